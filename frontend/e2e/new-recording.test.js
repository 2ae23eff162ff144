import { it } from 'node:test';
import assert from 'node:assert/strict';
import {
  MODAL_SIZE,
  finish,
  calls,
  clearCalls,
  describeInSchemes,
  names,
  openWidget,
  screenshot,
  setReplies,
  settle,
  waitForCall,
  waitForToast,
} from './screens-support.js';

const CLIENTS = [
  { id: '42', name: 'Jane Roe', notes_count: 3, created_at: null, updated_at: null },
  { id: '43', name: 'Maximilian Bartholomew Fitzgerald-Montgomery of the Very Long Family Name', notes_count: 0, created_at: null, updated_at: null },
  { id: '44', name: 'Ana Lima', notes_count: 1, created_at: null, updated_at: null },
];

const optionNames = (page) =>
  page.getByRole('listbox', { name: 'Save recording to' }).getByRole('option').allTextContents();

async function openDialog(browser, scheme, replies = {}) {
  const page = await openWidget(browser, scheme, { list_client_folders: { value: CLIENTS }, ...replies });
  await clearCalls(page);
  await page.getByRole('button', { name: 'New recording' }).click();
  const dialog = page.getByRole('dialog', { name: 'New Recording' });
  await dialog.waitFor();
  await waitForCall(page, 'set_modal_window_layout');
  await page.setViewportSize(MODAL_SIZE);
  await settle(page, 300);
  return { page, dialog };
}

const overlap = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

/** Every toast on screen is clear of the dialog's title and of its close button. */
async function assertToastsClearOfHeader(page, dialog) {
  const title = await dialog.locator('.modal-title').boundingBox();
  const close = await dialog.getByRole('button', { name: 'Close' }).boundingBox();
  const toasts = await page.locator('.toast').all();
  assert.ok(toasts.length > 0, 'a toast is shown');
  for (const toast of toasts) {
    const box = await toast.boundingBox();
    assert.ok(!overlap(box, title), `toast ${JSON.stringify(box)} covers the title ${JSON.stringify(title)}`);
    assert.ok(!overlap(box, close), `toast ${JSON.stringify(box)} covers the close button ${JSON.stringify(close)}`);
  }
}

describeInSchemes('new recording', (scheme, browser) => {
  it('searches, keeps a hidden choice, and starts for the chosen client', async () => {
    const { page, dialog } = await openDialog(browser(), scheme);
    assert.equal((await calls(page, 'list_client_folders')).length, 1);
    assert.deepEqual(await optionNames(page), ['Unsorted Notes', ...CLIENTS.map((c) => c.name)]);
    const start = dialog.getByRole('button', { name: 'Start Recording' });
    assert.ok(await start.isDisabled());

    const longRow = dialog.getByRole('option', { name: CLIENTS[1].name });
    assert.equal(await longRow.getAttribute('title'), CLIENTS[1].name);
    const cut = await longRow.locator('.new-recording-client-name').evaluate((el) => el.scrollWidth > el.clientWidth);
    assert.ok(cut, 'a long client name is cut with an ellipsis');

    await dialog.getByRole('option', { name: 'Jane Roe' }).click();
    await dialog.getByRole('button', { name: 'Intake Note' }).click();
    await screenshot(page, `new-recording-${scheme}`);

    await page.getByRole('searchbox', { name: 'Search clients / folders' }).fill('zzz');
    assert.equal(await dialog.getByRole('status').textContent(), 'No matches');
    assert.ok(await start.isEnabled());
    await screenshot(page, `new-recording-no-matches-${scheme}`);

    await page.getByRole('searchbox').fill(' UNS ');
    assert.deepEqual(await optionNames(page), ['Unsorted Notes']);

    await clearCalls(page);
    await start.click();
    await waitForCall(page, 'start_recording');
    assert.deepEqual(await calls(page, 'create_recording_session'), [
      { payload: { client_id: 42, note_type: 'intake_note' } },
    ]);
    const [context] = await calls(page, 'set_recording_context');
    assert.equal(context.payload.session_id, '7001');
    assert.equal(context.payload.patient_folder_name, 'Jane Roe');
    assert.equal(context.payload.note_type, 'intake_note');
    const order = (await names(page)).filter((n) =>
      ['create_recording_session', 'set_recording_context', 'push_desktop_recording_status', 'start_recording'].includes(n),
    );
    assert.deepEqual(order.slice(0, 4), [
      'create_recording_session',
      'set_recording_context',
      'push_desktop_recording_status',
      'start_recording',
    ]);
    assert.equal(await dialog.count(), 0);
    await waitForToast(page, 'Recording started — session is being recorded');
    await finish(page);
  });

  it('keeps the dialog open with its choice when the backend refuses the session', async () => {
    const { page, dialog } = await openDialog(browser(), scheme, {
      create_recording_session: { reject: 'HTTP 403: subscription inactive' },
    });
    await dialog.getByRole('option', { name: 'Unsorted Notes' }).click();
    await dialog.getByRole('button', { name: 'Start Recording' }).click();
    await waitForToast(page, 'Could not set recording options: HTTP 403: subscription inactive');
    assert.deepEqual(await calls(page, 'create_recording_session'), [
      { payload: { client_id: null, note_type: 'progress_note' } },
    ]);
    assert.equal(await dialog.count(), 1);
    assert.equal(await dialog.getByRole('option', { name: 'Unsorted Notes' }).getAttribute('aria-selected'), 'true');
    assert.equal((await calls(page, 'start_recording')).length, 0);
    const toastOnTop = await page.locator('.toast').first().evaluate((toast) => {
      const box = toast.getBoundingClientRect();
      return toast.contains(document.elementFromPoint(box.left + 5, box.top + 5));
    });
    assert.ok(toastOnTop, 'the toast sits above the open dialog');
    await assertToastsClearOfHeader(page, dialog);
    await screenshot(page, `new-recording-refused-${scheme}`);
    await finish(page);
  });

  it('says in short words that the service cannot be reached for the client list, clear of the title', async () => {
    const failure = "Request failed: Failed to connect to 127.0.0.1 port 18090 after 0 ms: Couldn't connect to server";
    const { page, dialog } = await openDialog(browser(), scheme, { list_client_folders: { reject: failure } });
    await waitForToast(page, 'Clients: The service cannot be reached');
    assert.deepEqual(await page.app.toasts(), ['Clients: The service cannot be reached']);
    const lines = await page.locator('.toast-text').evaluate((el) => Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)));
    assert.equal(lines, 1, 'the failure takes one line');
    assert.ok(page.app.warnings().includes(`[GalvoRue UI] error: Clients: ${failure}`), 'the console keeps the whole text');
    await assertToastsClearOfHeader(page, dialog);
    assert.deepEqual(await optionNames(page), ['Unsorted Notes']);
    await screenshot(page, `new-recording-clients-unreachable-${scheme}`);
    await finish(page);
  });

  it('is usable from the keyboard, with focus kept inside the dialog', async () => {
    const { page, dialog } = await openDialog(browser(), scheme);
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'new-recording-client-search');
    for (let i = 0; i < 12; i += 1) {
      await page.keyboard.press('Tab');
      assert.ok(await dialog.evaluate((d) => d.contains(document.activeElement)), 'focus stays in the dialog');
    }
    await page.keyboard.press('Escape');
    assert.equal(await dialog.count(), 1, 'Escape does not close the dialog');
    await page.getByRole('button', { name: 'Cancel' }).focus();
    await page.keyboard.press('Enter');
    assert.equal(await dialog.count(), 0);
    await setReplies(page, {});
    await finish(page);
  });
});
