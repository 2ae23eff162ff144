import { it } from 'node:test';
import assert from 'node:assert/strict';
import {
  finish,
  calls,
  clearCalls,
  emit,
  describeInSchemes,
  openWidget,
  screenshot,
  setReplies,
  settle,
  waitForCall,
  waitForToast,
} from './screens-support.js';

const CONTEXT = {
  session_id: '7001',
  patient_folder_id: '42',
  patient_folder_name: 'Jane Roe',
  return_url: null,
  note_type: 'progress_note',
  summary_type: null,
};

// Each bar's drawn height in full-bar pixels (36), read from its vertical scale.
const barHeights = (page) =>
  page
    .locator('.mic-widget-bar')
    .evaluateAll((bars) => bars.map((bar) => `${Math.round(36 * Number(/scaleY\(([\d.]+)\)/.exec(bar.style.transform)[1]))}px`));

async function goLive(page, paused = false, elapsed = 61_500) {
  await setReplies(page, {
    get_recording_clock: { value: { is_recording: true, is_paused: paused, elapsed_ms: elapsed } },
    get_recording_status: { value: { is_recording: true, is_paused: paused } },
  });
  await emit(page, 'recording-status-changed', { is_recording: true, is_paused: paused });
  await settle(page, 600);
}

describeInSchemes('recording widget', (scheme, browser) => {
  it('is ready with the record button, and marks pending uploads on the settings button', async () => {
    const page = await openWidget(browser(), scheme, {
      list_upload_queue: {
        value: [{ recording_path: '/r/a.ogg.age', status: 'failed', attempts: 4, last_error: 'HTTP 502', updated_at: 'x' }],
      },
    });
    const pill = page.getByRole('toolbar', { name: 'Recording controls' });
    assert.equal(await pill.locator('.widget-status-text').textContent(), 'Ready');
    assert.equal(await page.getByRole('button', { name: 'New recording' }).count(), 1);
    const settings = page.getByRole('button', { name: 'Settings, pending uploads need attention' });
    assert.equal(await settings.locator('.widget-attention-dot').count(), 1);
    const body = await page.locator('body').evaluate((b) => ({
      select: getComputedStyle(b).userSelect,
      overflow: getComputedStyle(b).overflow,
    }));
    assert.deepEqual(body, { select: 'none', overflow: 'hidden' });
    await screenshot(page, `widget-ready-${scheme}`);

    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => ({
      label: document.activeElement?.getAttribute('aria-label'),
      outline: getComputedStyle(document.activeElement).outlineStyle,
    }));
    assert.deepEqual(focused, { label: 'Settings, pending uploads need attention', outline: 'solid' });
    await finish(page);
  });

  it('records with a live timer and meter, pauses and resumes', async () => {
    const page = await openWidget(browser(), scheme, { get_recording_context: { value: CONTEXT } });
    await goLive(page);
    assert.equal(await page.locator('.widget-status-text').textContent(), 'Recording');
    assert.equal(await page.locator('.widget-timer.widget-timer--live').textContent(), '00:01:01');
    // The recording red, in the shade that reads on this scheme's background.
    assert.equal(
      await page.locator('.widget-timer').evaluate((t) => getComputedStyle(t).color),
      scheme === 'dark' ? 'rgb(255, 128, 128)' : 'rgb(176, 42, 55)',
    );
    assert.equal(await page.locator('.widget-context-chip').textContent(), 'Jane Roe');
    assert.ok(await page.getByRole('button', { name: 'Settings' }).isDisabled());
    assert.deepEqual(await barHeights(page), new Array(16).fill('4px'));

    await emit(page, 'mic-input-level', { bins: [1.7, 0.5, -0.3, 0.2, 0.4, 0.6, 0.8, 0.3, 0.1, 0.9] });
    await settle(page, 200);
    const heights = await barHeights(page);
    assert.deepEqual(heights.slice(0, 3), ['36px', '18px', '4px']);
    assert.deepEqual(heights.slice(10), new Array(6).fill('4px'));
    await screenshot(page, `widget-recording-${scheme}`);

    await clearCalls(page);
    await page.getByRole('button', { name: 'Pause recording' }).click();
    await waitForCall(page, 'pause_recording');
    await waitForToast(page, 'Paused');
    await waitForCall(page, 'get_recording_clock');
    await goLive(page, true);
    assert.equal(await page.locator('.widget-status-text').textContent(), 'Paused');
    assert.equal(await page.locator('.widget-timer--live').count(), 0);
    assert.equal(await page.locator('.mic-widget-bars').count(), 0);
    const resume = page.getByRole('button', { name: 'Resume recording' });
    assert.equal(await resume.getAttribute('title'), 'Resume');
    await screenshot(page, `widget-paused-${scheme}`);

    await resume.click();
    await waitForCall(page, 'resume_recording');
    await waitForToast(page, 'Resumed');
    await goLive(page, false);
    assert.deepEqual(await barHeights(page), new Array(16).fill('4px'));
    await finish(page);
  });

  it('finishes a recording', async () => {
    const page = await openWidget(browser(), scheme, { get_recording_context: { value: CONTEXT } });
    await goLive(page);
    await clearCalls(page);
    await page.getByRole('button', { name: 'Finish' }).click();
    await waitForCall(page, 'stop_recording');
    await waitForToast(page, 'Recording stopped. Saving file…');
    assert.deepEqual(await calls(page, 'stop_recording'), [{}]);
    await finish(page);
  });

  it('shows a dismissable critical banner', async () => {
    const page = await openWidget(browser(), scheme);
    await emit(page, 'critical-banner', 'Recording stopped: the microphone was disconnected.');
    await settle(page);
    const banner = page.locator('.critical-banner');
    await banner.waitFor();
    const pillBottom = await page.locator('.widget-pill').evaluate((pill) => pill.getBoundingClientRect().bottom);
    assert.ok(pillBottom <= 260, 'the banner leaves the widget controls inside the window');
    await screenshot(page, `widget-critical-banner-${scheme}`);
    await banner.getByRole('button', { name: 'Dismiss' }).click();
    assert.equal(await banner.count(), 0);
    await finish(page);
  });
});
