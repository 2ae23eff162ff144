// Whose session a recording is filed under, from the page's side: New recording with the
// service up, down or refusing, a client id the backend gave as text, a start from the
// tray after a client's recording, and the texts that must stay true around them.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from './App';
import type { EventName, RecordingContext, UploadQueueItem } from './lib/native';
import { RECORDED_SIGNED_OUT_TEXT, RECORDING_IN_PROGRESS_BANNER, RECORDING_OFFLINE_TEXTS } from './root/messages';
import { installFakeBridge } from './test/fakeBridge';
import type { FakeBridge, ReplyTable } from './test/fakeBridge';

// As get_session answers: the address only, never the token.
const SESSION = { email: 'a@b.c' };
const CLIENTS = [
  { id: '42', name: 'Alice Example', notes_count: 1, created_at: null, updated_at: null },
  { id: 'b-7', name: 'Bob Example', notes_count: 0, created_at: null, updated_at: null },
];
const ALICE: RecordingContext = {
  session_id: '55',
  patient_folder_id: '42',
  patient_folder_name: 'Alice Example',
  return_url: null,
  note_type: 'intake_note',
  summary_type: null,
};
const RECORDING = { is_recording: true, is_paused: false };
const IDLE = { is_recording: false, is_paused: false };

let fake: FakeBridge;

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function start(replies: ReplyTable = {}) {
  fake = installFakeBridge({ get_session: { value: SESSION }, list_client_folders: { value: CLIENTS }, ...replies });
  render(<App />);
  await flush();
}

function emit(event: EventName, payload?: unknown) {
  return act(async () => {
    fake.emit(event, payload);
    await vi.advanceTimersByTimeAsync(0);
  });
}

async function click(element: Element) {
  await act(async () => {
    fireEvent.click(element);
    await vi.advanceTimersByTimeAsync(0);
  });
}

/** The native side starts or ends a recording (from anywhere): its clock and its event agree. */
async function nativeRecording(recording: boolean) {
  const status = recording ? RECORDING : IDLE;
  fake.setReplies({ get_recording_clock: { value: { ...status, elapsed_ms: recording ? 1000 : 0 } } });
  await emit('recording-status-changed', status);
}

const argsOf = (cmd: string) => fake.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
const toastTexts = () => [...document.querySelectorAll('.toast')].map((node) => node.textContent);
const chip = () => document.querySelector('.widget-context-chip')?.textContent ?? null;

/** New recording → the destination → Intake Note → Start Recording. */
async function recordFor(destination: string) {
  await click(screen.getByRole('button', { name: 'New recording' }));
  await click(screen.getByRole('option', { name: destination }));
  await click(screen.getByRole('button', { name: 'Intake Note' }));
  await click(screen.getByRole('button', { name: 'Start Recording' }));
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('New recording', () => {
  it('sends a client id the backend gave as text as that text, and reads the context back', async () => {
    await start({
      create_recording_session: {
        value: { session_id: 9, patient_folder_id: 'b-7', patient_folder_name: null, return_url: 'r', summary_type: 's' },
      },
      get_recording_context: [{ value: null }, { value: { ...ALICE, session_id: '9', patient_folder_id: 'b-7', patient_folder_name: 'Bob Example' } }],
    });
    await recordFor('Bob Example');
    expect(argsOf('create_recording_session')).toEqual([{ payload: { client_id: 'b-7', note_type: 'intake_note' } }]);
    expect(argsOf('set_recording_context')).toEqual([
      {
        payload: {
          session_id: '9',
          patient_folder_id: 'b-7',
          patient_folder_name: 'Bob Example',
          return_url: 'r',
          note_type: 'intake_note',
          summary_type: 's',
        },
      },
    ]);
    const order = fake.names().filter((name) => ['set_recording_context', 'get_recording_context', 'start_recording'].includes(name));
    expect(order.slice(-3)).toEqual(['set_recording_context', 'get_recording_context', 'start_recording']);
  });

  it('sends a numeric id as a number', async () => {
    await start();
    await recordFor('Alice Example');
    expect(argsOf('create_recording_session')).toEqual([{ payload: { client_id: 42, note_type: 'intake_note' } }]);
  });

  it.each([
    ['no network', 'Service unreachable: Request failed: Could not connect to server', { value: true }, 'autoSend'],
    ['a 503', 'Service unreachable: HTTP 503: {"error":"maintenance"}', { value: true }, 'autoSend'],
    ['no network and automatic sending off', 'Service unreachable: Request failed: Could not connect to server', { value: false }, 'manual'],
    ['a 503 and the setting unreadable', 'Service unreachable: HTTP 503: {}', { reject: 'Lock error: poisoned' }, 'autoSend'],
  ] as const)('records anyway with %s, filed by client and note type, and says how it will be sent', async (_name, failure, autoSend, text) => {
    await start({ create_recording_session: { reject: failure }, get_auto_send_to_transcription: autoSend });
    await recordFor('Bob Example');
    expect(argsOf('set_recording_context')).toEqual([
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
    expect(argsOf('start_recording')).toHaveLength(1);
    expect(toastTexts()).toContain(RECORDING_OFFLINE_TEXTS[text]);
    expect(toastTexts().some((text) => text?.startsWith('Could not set recording options'))).toBe(false);
    expect(screen.queryByRole('dialog', { name: 'New Recording' })).toBeNull();
  });

  it('stops at a refusal from the service, with its words', async () => {
    await start({ create_recording_session: { reject: 'HTTP 422: {"error":"client archived"}' } });
    await recordFor('Bob Example');
    expect(argsOf('set_recording_context')).toEqual([]);
    expect(argsOf('start_recording')).toEqual([]);
    expect(toastTexts()).toContain('Could not set recording options: HTTP 422: client archived');
    expect(screen.getByRole('dialog', { name: 'New Recording' })).toBeInTheDocument();
  });
});

/** Texts that would tell the clinician a recording goes to the service by itself. */
const AUTOMATIC_PROMISE = /will be uploaded|when the service is back|tries to send|Uploading…|uploaded once/i;

describe('what the page says happens to a recording', () => {
  it('with automatic sending off and the service away, records, saves and sends nothing until asked', async () => {
    await start({
      create_recording_session: { reject: 'Service unreachable: Request failed: Could not connect to server' },
      get_auto_send_to_transcription: { value: false },
    });
    const seen = new Set<string>();
    const look = () => toastTexts().forEach((text) => seen.add(text ?? ''));
    await recordFor('Bob Example');
    look();
    await nativeRecording(true);
    look();
    await nativeRecording(false);
    await emit('recording-saved', { path: '/r/recording_2026-01-05_09-31-00.ogg.age', elapsedMs: 4000 });
    look();
    expect(argsOf('start_recording')).toHaveLength(1);
    expect(argsOf('finalize_recording')).toHaveLength(1);
    expect(fake.names()).not.toContain('upload_last_recording_background');
    expect([...seen]).toEqual(
      expect.arrayContaining([RECORDING_OFFLINE_TEXTS.manual, 'Recording saved. Upload from Uploads when ready.']),
    );
    expect([...seen].filter((text) => AUTOMATIC_PROMISE.test(text))).toEqual([]);
  });

  // The native side's answer for a recording it kept back for want of an account.
  const HELD = 'Recorded while signed out: kept on this computer in the signed-out recordings folder, and not uploaded';

  it.each([
    ['automatic sending on', true, ['upload_last_recording_background']],
    ['automatic sending off', false, []],
  ])('says a recording saved while signed out stays here, with %s', async (_name, autoSend, uploads) => {
    fake = installFakeBridge({ get_auto_send_to_transcription: { value: autoSend } });
    render(<App />);
    await flush();
    expect(screen.getByRole('heading', { name: 'Login required' })).toBeInTheDocument();
    await emit('recording-saved', { path: '/s/recording_2026-01-05_09-31-00.ogg.age', elapsedMs: 4000 });
    if (autoSend) await emit('upload-finished', { success: false, error: HELD });
    expect(fake.names().filter((name) => name === 'upload_last_recording_background')).toEqual(uploads);
    expect(toastTexts()).toEqual([RECORDED_SIGNED_OUT_TEXT]);
    expect(document.querySelector('.toast')).toHaveClass('warning');
    expect(toastTexts().filter((text) => AUTOMATIC_PROMISE.test(text ?? '') || /Upload from Uploads/.test(text ?? ''))).toEqual([]);
  });
});

describe('whose session a running recording is', () => {
  it('names the client while it records, and no one once the native side dropped the context', async () => {
    await start({ get_recording_context: { value: ALICE } });
    expect(screen.getByRole('button', { name: 'Start recording' })).toBeInTheDocument();
    await nativeRecording(true);
    expect(chip()).toBe('Alice Example');

    // Saved: the native side forgot the context, and the page reads that back.
    fake.setReplies({ get_recording_context: { value: null } });
    await nativeRecording(false);
    expect(screen.getByRole('button', { name: 'New recording' })).toBeInTheDocument();

    // The tray starts the next one: it is unsorted, and the widget says so.
    await nativeRecording(true);
    expect(chip()).toBe('Unsorted Notes');
    expect(document.body.textContent).not.toContain('Alice Example');
  });
});

describe('texts that stay true', () => {
  it('clears the refused-Quit banner once no recording runs, and keeps any other', async () => {
    await start();
    await nativeRecording(true);
    await emit('critical-banner', RECORDING_IN_PROGRESS_BANNER);
    expect(screen.getByText(RECORDING_IN_PROGRESS_BANNER)).toBeInTheDocument();
    await nativeRecording(false);
    expect(screen.queryByText(RECORDING_IN_PROGRESS_BANNER)).toBeNull();

    await nativeRecording(true);
    await emit('critical-banner', 'Recording failed: the microphone went away');
    await nativeRecording(false);
    expect(screen.getByText('Recording failed: the microphone went away')).toBeInTheDocument();
  });

  const WAITING: UploadQueueItem[] = (['failed', 'pending'] as const).map((status, i) => ({
    recording_path: `/r/${status}.ogg.age`,
    status,
    attempts: 1 - i,
    last_error: status === 'failed' ? 'HTTP 503: down' : null,
    created_at: '2026-01-05 09:30:00',
    updated_at: '2026-01-05 09:30:00',
    key_id: null,
    session_id: null,
    patient_folder_id: null,
    patient_folder_name: null,
    return_url: null,
    note_type: null,
    duration_minutes: null,
  }));
  const DOT = 'Settings, pending uploads need attention';

  /** Signs out through Settings; the signed-out folder holds nothing. */
  async function signOut() {
    await click(screen.getByRole('button', { name: /^Settings/ }));
    await click(screen.getByRole('button', { name: /log out/i }));
    await flush();
  }

  // The session as get_session answers it, before and after; the queue the native side
  // reads for the account now signed in has one failed and one waiting recording.
  it.each([
    ['a sign-in at start-up signed out', [null], 'galvorue://auth/callback?token=T&email=a%40b.c', false],
    ['a sign-in after a sign-out', [SESSION, null], 'galvorue://auth/callback?token=T&email=a%40b.c', false],
    ['a sign-in to another account', [{ email: 'other@b.c' }], 'galvorue://auth/callback?token=T&email=a%40b.c', true],
    ['a sign-in without an address', [null], 'galvorue://auth/callback?token=T', false],
  ])('shows the attention dot without opening Settings after %s', async (_name, before, link, confirm) => {
    const after = link.includes('email') ? SESSION : { email: null };
    fake = installFakeBridge({
      get_session: [...before.map((value) => ({ value })), { value: after }],
      list_upload_queue: { value: [] },
    });
    render(<App />);
    await flush();
    if (before.length > 1) await signOut();
    expect(screen.queryByRole('button', { name: DOT })).toBeNull();
    fake.setReplies({ list_upload_queue: { value: WAITING } });
    if (!confirm) await click(screen.getByRole('button', { name: 'Sign in' }));
    await emit('deep-link-opened', link);
    if (confirm) await click(screen.getAllByRole('button', { name: 'Sign in' }).at(-1)!);
    await flush();
    expect(argsOf('set_session')).toHaveLength(1);
    expect(screen.getByRole('button', { name: DOT })).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('says after "Sign in" that the browser was opened and the page waits', async () => {
    fake = installFakeBridge();
    render(<App />);
    await flush();
    expect(document.body.textContent).not.toMatch(/sign-in sheet/);
    expect(screen.getByRole('status')).toHaveTextContent('');
    await click(screen.getByRole('button', { name: 'Sign in' }));
    await flush();
    expect(argsOf('open_web')).toHaveLength(1);
    expect(screen.getByRole('status')).toHaveTextContent(
      'Your browser was opened on the sign-in page. Waiting for the sign-in to come back…',
    );
  });
});
