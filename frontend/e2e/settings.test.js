import { it } from 'node:test';
import assert from 'node:assert/strict';
import {
  MODAL_SIZE,
  finish,
  calls,
  clearCalls,
  describeInSchemes,
  openWidget,
  screenshot,
  setReplies,
  settle,
  waitForCall,
  waitForToast,
} from './screens-support.js';

const DEVICES = [
  { id: 'builtin', name: 'Built-in Audio Analog Stereo', is_default: true, is_likely_bluetooth: false },
  { id: 'bt', name: 'WH-1000XM4', is_default: false, is_likely_bluetooth: true },
];

async function openSettings(browser, scheme, replies = {}) {
  const page = await openWidget(browser, scheme, {
    get_audio_devices: { value: DEVICES },
    get_current_device: { value: 'builtin' },
    get_audio_gain: { value: 1.5 },
    ...replies,
  });
  await page.getByRole('button', { name: /^Settings/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.waitFor();
  await waitForCall(page, 'set_modal_window_layout');
  await page.setViewportSize(MODAL_SIZE);
  await settle(page, 300);
  await clearCalls(page);
  return { page, dialog };
}

describeInSchemes('settings', (scheme, browser) => {
  it('changes device and gain at once and sends each change', async () => {
    const { page, dialog } = await openSettings(browser(), scheme);
    await screenshot(page, `settings-${scheme}`);
    const mic = dialog.getByLabel('Microphone', { exact: true });
    assert.deepEqual(await mic.locator('option').allTextContents(), [
      'Built-in Audio Analog Stereo (Default)',
      'WH-1000XM4 — Bluetooth',
    ]);
    await mic.selectOption('bt');
    await waitForCall(page, 'set_audio_device');
    assert.deepEqual(await calls(page, 'set_audio_device'), [{ deviceId: 'bt' }]);
    assert.equal(await mic.inputValue(), 'bt');

    assert.equal(await dialog.locator('.gain-value').textContent(), '1.5x');
    await dialog.getByRole('slider').fill('2.5');
    await waitForCall(page, 'set_audio_gain');
    assert.deepEqual(await calls(page, 'set_audio_gain'), [{ gain: 2.5 }]);
    assert.equal(await dialog.locator('.gain-value').textContent(), '2.5x');
    await finish(page);
  });

  it('reverts a model the native side refuses, and applies toggles it accepts', async () => {
    const { page, dialog } = await openSettings(browser(), scheme, {
      set_backend_model: { reject: 'Unsupported model: birp' },
      set_auto_send_to_transcription: { value: false },
      set_record_system_audio: { value: false },
      set_avoid_bluetooth_input: { value: false },
      set_default_note_type: { value: 'intake_note' },
    });
    const model = dialog.getByLabel('Summary Model');
    await model.selectOption('birp');
    await waitForToast(page, 'Unsupported model: birp');
    await settle(page);
    assert.equal(await model.inputValue(), 'soap');

    const toggles = [
      ['Automatically send to transcription', 'set_auto_send_to_transcription'],
      [/Mix computer audio/, 'set_record_system_audio'],
      [/Avoid Bluetooth headset microphone/, 'set_avoid_bluetooth_input'],
    ];
    for (const [name, command] of toggles) {
      const box = dialog.getByRole('checkbox', { name });
      assert.ok(await box.isChecked());
      await box.click();
      await waitForCall(page, command);
      assert.deepEqual(await calls(page, command), [{ value: false }]);
      await settle(page);
      assert.equal(await box.isChecked(), false);
    }
    await dialog.getByLabel('Default Note Type').selectOption('intake_note');
    await waitForCall(page, 'set_default_note_type');
    assert.deepEqual(await calls(page, 'set_default_note_type'), [{ noteType: 'intake_note' }]);
    await finish(page);
  });

  it('opens the web pages and logs out', async () => {
    const { page, dialog } = await openSettings(browser(), scheme);
    for (const name of ['Account settings & delete account', 'Dashboard', 'Sessions', 'Uploads', 'Clients']) {
      await dialog.getByRole('button', { name, exact: true }).click();
    }
    await settle(page);
    assert.deepEqual(
      (await calls(page, 'open_web')).map((args) => args.path),
      ['dashboard/settings', null, 'sessions', 'uploads', 'clients'],
    );
    await setReplies(page, { get_session: { value: null } });
    await dialog.getByRole('button', { name: 'Log out' }).click();
    await waitForCall(page, 'clear_session');
    await page.getByText('Login required').waitFor();
    assert.equal(await dialog.count(), 0);
    await finish(page);
  });

  it('disables the setting controls while a recording runs but keeps links and Log out', async () => {
    const { page, dialog } = await openSettings(browser(), scheme);
    await setReplies(page, {
      get_recording_clock: { value: { is_recording: true, is_paused: false, elapsed_ms: 1000 } },
    });
    await page.evaluate(() => window.__fake.emit('recording-status-changed', { is_recording: true, is_paused: false }));
    await settle(page, 600);
    for (const label of ['Microphone', 'Summary Model', 'Default Note Type']) {
      assert.ok(await dialog.getByLabel(label, { exact: true }).isDisabled(), `${label} disabled`);
    }
    assert.ok(await dialog.getByRole('slider').isDisabled());
    assert.equal(await dialog.getByRole('checkbox', { disabled: false }).count(), 0);
    assert.ok(await dialog.getByRole('button', { name: 'Log out' }).isEnabled());
    assert.ok(await dialog.getByRole('button', { name: 'Dashboard' }).isEnabled());
    await finish(page);
  });
});
