// Whose session each recording is filed under, in a real browser: a start from the tray
// after a client's recording, New recording with the service answering 503, a client id
// the backend gave as text, and the refused-Quit banner once the recording ended.
import { it } from 'node:test';
import assert from 'node:assert/strict';
import {
  MODAL_SIZE,
  WIDGET_SIZE,
  calls,
  clearCalls,
  describeInSchemes,
  emit,
  finish,
  names,
  openWidget,
  screenshot,
  setReplies,
  settle,
  waitForCall,
  waitForToast,
} from './screens-support.js';

const CLIENTS = [
  { id: '42', name: 'Alice Example', notes_count: 2, created_at: null, updated_at: null },
  { id: 'b-7', name: 'Bob Example', notes_count: 0, created_at: null, updated_at: null },
];
const ALICE = {
  session_id: '7001',
  patient_folder_id: '42',
  patient_folder_name: 'Alice Example',
  return_url: null,
  note_type: 'intake_note',
  summary_type: null,
};
const QUIT_REFUSED = 'A recording is in progress. Please Finish the recording before quitting.';
const OFFLINE = {
  autoSend:
    'The service cannot be reached: recording on this computer. When you finish, GalvoRue tries to send it; if that fails, send it from Uploads.',
  manual:
    'The service cannot be reached: recording on this computer. Automatic sending is off, so it stays in Uploads until you send it from there.',
};
/** Texts that would tell the clinician a recording goes to the service by itself. */
const AUTOMATIC_PROMISE = /will be uploaded|when the service is back|tries to send|Uploading…|uploaded once/i;

/** The native side starts or ends a recording: its clock and its event agree. */
async function nativeRecording(page, recording) {
  const status = { is_recording: recording, is_paused: false };
  await setReplies(page, {
    get_recording_clock: { value: { ...status, elapsed_ms: recording ? 4000 : 0 } },
    get_recording_status: { value: status },
    get_recording_state: { value: recording },
  });
  await emit(page, 'recording-status-changed', status);
  await settle(page, 600);
}

async function startNewRecording(page, destination) {
  await page.getByRole('button', { name: 'New recording' }).click();
  const dialog = page.getByRole('dialog', { name: 'New Recording' });
  await dialog.waitFor();
  await page.setViewportSize(MODAL_SIZE);
  await dialog.getByRole('option', { name: destination }).click();
  await dialog.getByRole('button', { name: 'Intake Note' }).click();
  await clearCalls(page);
  await dialog.getByRole('button', { name: 'Start Recording' }).click();
  await waitForCall(page, 'start_recording');
  await page.setViewportSize(WIDGET_SIZE);
}

const chip = (page) => page.locator('.widget-context-chip').textContent();

describeInSchemes('whose session a recording is', (scheme, browser) => {
  it('a tray Start after a finished client recording records as Unsorted and says so', async () => {
    const page = await openWidget(browser(), scheme, { get_recording_context: { value: ALICE } });
    assert.equal(await page.getByRole('button', { name: 'Start recording' }).count(), 1);
    await nativeRecording(page, true);
    assert.equal(await chip(page), 'Alice Example');

    // Finished and saved: the native side no longer holds Alice's context.
    await setReplies(page, { get_recording_context: { value: null } });
    await nativeRecording(page, false);
    await page.getByRole('button', { name: 'New recording' }).waitFor();

    await nativeRecording(page, true); // the tray's Start
    assert.equal(await chip(page), 'Unsorted Notes');
    assert.equal(await page.getByText('Alice Example').count(), 0);
    await screenshot(page, `widget-tray-unsorted-${scheme}`);
    await finish(page);
  });

  it('New recording with the service answering 503 records, then uploads once saved', async () => {
    const page = await openWidget(browser(), scheme, {
      list_client_folders: { value: CLIENTS },
      create_recording_session: { reject: 'Service unreachable: HTTP 503: {"error":"maintenance"}' },
    });
    await startNewRecording(page, 'Bob Example');
    assert.deepEqual(await calls(page, 'set_recording_context'), [
      {
        payload: {
          session_id: null,
          patient_folder_id: 'b-7',
          patient_folder_name: 'Bob Example',
          return_url: null,
          note_type: 'intake_note',
          summary_type: null,
        },
      },
    ]);
    await waitForToast(page, OFFLINE.autoSend);
    const errors = await page.locator('.toast.error').allTextContents();
    assert.deepEqual(errors, []);

    await setReplies(page, { get_recording_context: { value: { ...ALICE, session_id: null, patient_folder_id: 'b-7', patient_folder_name: 'Bob Example' } } });
    await nativeRecording(page, true);
    assert.equal(await chip(page), 'Bob Example');
    await screenshot(page, `widget-recording-offline-${scheme}`);

    // Saved: the normal road sends it, as any other recording.
    await setReplies(page, { get_recording_context: { value: null } });
    await nativeRecording(page, false);
    await clearCalls(page);
    await emit(page, 'recording-saved', { path: '/r/recording_2026-01-05_09-31-00.ogg.age', elapsedMs: 4000 });
    await waitForCall(page, 'upload_last_recording_background');
    const order = (await names(page)).filter((n) => ['finalize_recording', 'upload_last_recording_background'].includes(n));
    assert.deepEqual(order, ['finalize_recording', 'upload_last_recording_background']);
    await finish(page);
  });

  it('New recording with no reply and automatic sending off records, and nothing promises an automatic upload', async () => {
    const page = await openWidget(browser(), scheme, {
      list_client_folders: { value: CLIENTS },
      create_recording_session: { reject: "Service unreachable: Request failed: Failed to connect to 127.0.0.1 port 18090 after 0 ms: Couldn't connect to server" },
      get_auto_send_to_transcription: { value: false },
    });
    const seen = new Set();
    const look = async () => (await page.app.toasts()).forEach((text) => seen.add(text));
    await startNewRecording(page, 'Bob Example');
    await waitForToast(page, OFFLINE.manual);
    await look();
    await setReplies(page, { get_recording_context: { value: { ...ALICE, session_id: null, patient_folder_id: 'b-7', patient_folder_name: 'Bob Example' } } });
    await nativeRecording(page, true);
    await look();
    assert.equal(await chip(page), 'Bob Example');
    await screenshot(page, `widget-recording-offline-manual-${scheme}`);

    await setReplies(page, { get_recording_context: { value: null } });
    await nativeRecording(page, false);
    await clearCalls(page);
    await emit(page, 'recording-saved', { path: '/r/recording_2026-01-05_09-31-00.ogg.age', elapsedMs: 4000 });
    await waitForToast(page, 'Recording saved. Upload from Uploads when ready.');
    await look();
    await settle(page, 30_000);
    assert.deepEqual((await names(page)).filter((n) => n.startsWith('upload_') || n === 'retry_upload'), []);
    assert.ok(seen.has(OFFLINE.manual));
    assert.deepEqual([...seen].filter((text) => AUTOMATIC_PROMISE.test(text)), []);
    await finish(page);
  });

  it('a client id the backend gave as text reaches it as that text', async () => {
    const page = await openWidget(browser(), scheme, { list_client_folders: { value: CLIENTS } });
    await startNewRecording(page, 'Bob Example');
    assert.deepEqual(await calls(page, 'create_recording_session'), [
      { payload: { client_id: 'b-7', note_type: 'intake_note' } },
    ]);
    const order = (await names(page)).filter((n) => ['set_recording_context', 'get_recording_context', 'start_recording'].includes(n));
    assert.deepEqual(order, ['set_recording_context', 'get_recording_context', 'start_recording']);
    await finish(page);
  });

  it('the refused-Quit banner goes once no recording runs', async () => {
    const page = await openWidget(browser(), scheme);
    await nativeRecording(page, true);
    await emit(page, 'critical-banner', QUIT_REFUSED);
    await page.locator('.critical-banner').waitFor();
    await nativeRecording(page, false);
    assert.equal(await page.locator('.critical-banner').count(), 0);
    assert.equal(await page.locator('.widget-status-text').textContent(), 'Ready');
    await finish(page);
  });
});
