import { it } from 'node:test';
import assert from 'node:assert/strict';
import {
  MODAL_SIZE,
  finish,
  calls,
  clearCalls,
  describeInSchemes,
  emit,
  openWidget,
  screenshot,
  setReplies,
  settle,
  waitForCall,
  waitForToast,
} from './screens-support.js';

const FAILED = {
  recording_path: '/home/clinician/Documents/GalvoRue/Recordings/recording_20260105_101500_session_with_long_name.ogg.age',
  status: 'failed',
  attempts: 4,
  last_error: 'HTTP 502 Bad Gateway: upstream did not answer within 30 s while sending part 3 of 3',
  created_at: '2026-01-05T10:15:00Z',
  updated_at: '2026-01-05T10:20:00Z',
};
const PENDING = { ...FAILED, recording_path: '/r/recording_20260105_090000.ogg.age', status: 'pending', attempts: 0, last_error: null };
const DONE = { ...FAILED, recording_path: '/r/recording_20260101.ogg.age', status: 'uploaded', last_error: null };
const LONG_ERROR = `HTTP 500: ${'x'.repeat(300)}`;

const ONE_OF_EACH = 'One recording failed to upload. One recording is waiting to be uploaded.';

async function openQueue(browser, scheme, replies = {}, attention = ONE_OF_EACH) {
  const page = await openWidget(browser, scheme, {
    list_upload_queue: { value: [FAILED, PENDING, DONE] },
    get_backend_log_tail: { value: '10:20:00 upload start\n10:20:30 HTTP 502 Bad Gateway\n' },
    ...replies,
  });
  await page.getByRole('button', { name: 'Settings, pending uploads need attention' }).click();
  await page.getByRole('dialog', { name: 'Settings' }).waitFor();
  await page.setViewportSize(MODAL_SIZE);
  await page
    .getByRole('status')
    .getByText(attention, { exact: false })
    .waitFor();
  await screenshot(page, `settings-attention-${scheme}`);
  await clearCalls(page);
  await page.getByRole('button', { name: 'Open upload queue' }).click();
  const dialog = page.getByRole('dialog', { name: 'Upload queue' });
  await dialog.waitFor();
  await waitForCall(page, 'list_upload_queue');
  await settle(page, 300);
  return { page, dialog };
}

const item = (dialog, name) => dialog.locator('li.uploads-item', { hasText: name });

// Raw texts as the native side stores them, each with the short form its row shows.
const ROW_ERRORS = [
  {
    recording_path: '/r/recording_20260105_110000.ogg.age',
    status: 'failed',
    last_error: 'Upload failed (HTTP 503): {"success":false,"error":"Service Unavailable"}. URL: http://127.0.0.1:18090/api/upload',
    short: 'Upload failed (HTTP 503): Service Unavailable',
  },
  {
    recording_path: '/r/recording_20260105_120000.ogg.age',
    status: 'failed',
    last_error: "Upload failed after 4 automatic attempts. Last error: Upload request failed: Couldn't connect to server. URL: http://127.0.0.1:18090/api/upload",
    short: 'Upload failed after 4 automatic attempts. Last error: The service cannot be reached',
  },
  {
    recording_path: '/r/recording_20260105_130000.ogg.age',
    status: 'uploaded',
    last_error: 'Uploaded, but the local file could not be removed: Operation not permitted (os error 1)',
    short: 'Uploaded, but the local file could not be removed: Operation not permitted',
  },
];

describeInSchemes('uploads panel', (scheme, browser) => {
  it('lists the queue with cut names and retries with success', async () => {
    const { page, dialog } = await openQueue(browser(), scheme);
    const failed = item(dialog, 'failed (attempts: 4)');
    const name = failed.locator('.uploads-path');
    assert.equal(await name.getAttribute('title'), FAILED.recording_path);
    assert.ok(await name.evaluate((el) => el.scrollWidth > el.clientWidth), 'a long file name is cut');
    assert.equal(await dialog.locator('.uploads-item--done .uploads-path').textContent(), 'recording_20260101.ogg.age');
    await screenshot(page, `uploads-${scheme}`);

    await clearCalls(page);
    await failed.getByRole('button', { name: 'Retry' }).click();
    await waitForToast(page, 'Uploading…');
    await waitForCall(page, 'retry_upload');
    // The native side reports a successful upload with its event, and only there.
    await emit(page, 'upload-finished', { success: true });
    await waitForToast(page, 'Upload successful');
    assert.deepEqual(await page.app.toasts(), ['Upload successful']);
    assert.deepEqual(await calls(page, 'retry_upload'), [{ path: FAILED.recording_path }]);
    await waitForCall(page, 'list_upload_queue');
    await finish(page);
  });

  it('reports a failed retry with the error in its short form', async () => {
    const { page, dialog } = await openQueue(browser(), scheme, { retry_upload: { reject: LONG_ERROR } });
    await item(dialog, 'pending (attempts: 0)').getByRole('button', { name: 'Upload now' }).click();
    const expected = `${`Upload failed: ${LONG_ERROR.slice(0, 200)}`.slice(0, 160)}…`;
    await waitForToast(page, expected.slice(0, 60));
    const texts = await page.locator('.toast.error').allTextContents();
    assert.ok(texts.includes(expected), `toast reads the cut error: ${texts}`);
    assert.deepEqual(await page.app.toasts(), [expected], 'the failure takes the place of "Uploading…"');
    await waitForCall(page, 'list_upload_queue');
    await screenshot(page, `uploads-retry-failed-${scheme}`);
    await finish(page);
  });

  it('shows each row\'s error in its short form, the whole text in its tooltip', async () => {
    const queue = ROW_ERRORS.map(({ recording_path, status, last_error }) => ({ ...FAILED, attempts: 1, recording_path, status, last_error }));
    const { page, dialog } = await openQueue(browser(), scheme, { list_upload_queue: { value: queue } }, '2 recordings failed to upload.');
    for (const { recording_path, last_error, short } of ROW_ERRORS) {
      const name = recording_path.split('/').at(-1);
      const detail = dialog.locator('li', { hasText: name }).locator('.uploads-status--error-detail');
      assert.equal(await detail.textContent(), short);
      assert.equal(await detail.getAttribute('title'), last_error);
    }
    await dialog.locator('.uploads-item--done').scrollIntoViewIfNeeded();
    await screenshot(page, `uploads-row-errors-${scheme}`);
    await finish(page);
  });

  it('removes entries only once asked, keeps their files, and loads the log tail', async () => {
    const { page, dialog } = await openQueue(browser(), scheme);
    await setReplies(page, { list_upload_queue: { value: [PENDING, DONE] } });
    const failed = item(dialog, 'failed (attempts: 4)');
    await failed.getByRole('button', { name: 'Delete' }).click();
    const question = failed.getByRole('group', { name: 'Remove from the upload queue' });
    assert.equal(
      await question.locator('.uploads-confirm-text').textContent(),
      'Remove from the upload queue? The recording stays in the recordings folder and will not be uploaded.',
    );
    await settle(page);
    assert.deepEqual(await calls(page, 'delete_upload_entry'), []);
    await question.scrollIntoViewIfNeeded();
    await screenshot(page, `uploads-confirm-delete-${scheme}`);
    await question.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await question.count(), 0);
    assert.deepEqual(await calls(page, 'delete_upload_entry'), []);

    await failed.getByRole('button', { name: 'Delete' }).click();
    await question.getByRole('button', { name: 'Remove' }).click();
    await waitForToast(page, 'Removed from upload queue');
    await settle(page);
    assert.equal(await item(dialog, 'failed (attempts: 4)').count(), 0);
    await dialog.getByRole('button', { name: 'Remove from list' }).click();
    await waitForCall(page, 'delete_upload_entry');
    await settle(page);
    assert.deepEqual(await calls(page, 'delete_upload_entry'), [
      { path: FAILED.recording_path, deleteFile: false },
      { path: DONE.recording_path, deleteFile: false },
    ]);

    await dialog.getByRole('button', { name: 'Load recent log lines' }).click();
    const log = dialog.locator('pre.uploads-log-pre');
    await log.waitFor();
    assert.deepEqual(await calls(page, 'get_backend_log_tail'), [{ maxLines: 160 }]);
    assert.match(await log.textContent(), /HTTP 502 Bad Gateway/);
    assert.equal(await log.evaluate((el) => getComputedStyle(el).userSelect), 'none');
    await log.scrollIntoViewIfNeeded();
    await screenshot(page, `uploads-log-${scheme}`);

    await dialog.getByRole('button', { name: 'Back to settings' }).click();
    await page.getByRole('dialog', { name: 'Settings' }).waitFor();
    await finish(page);
  });
});
