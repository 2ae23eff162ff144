import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import App from './App';
import type { EventName } from './lib/native';
import { SESSION_HISTORY_KEY } from './lib/sessionHistory';
import { installFakeBridge } from './test/fakeBridge';
import type { FakeBridge, FakeReply } from './test/fakeBridge';
import { WATCHDOG_TEXT } from './root/messages';
import { RECORD_LINK_SIGNED_OUT_TEXT, RECORDING_BLOCKS_SIGN_IN_TEXT } from './root/useDeepLinks';

// As get_session answers: the address only, never the token.
const SESSION = { email: 'a@b.c' };
const SIGNED_IN: Record<string, FakeReply | FakeReply[]> = { get_session: { value: SESSION } };
const RECORDING = { is_recording: true, is_paused: false };
const CONTEXT = {
  session_id: '55',
  patient_folder_id: '42',
  patient_folder_name: 'Ann Lee',
  return_url: null,
  note_type: 'intake_note',
  summary_type: null,
};
const LOGIN_PATH =
  'login?source=desktop&client=galvorue_desktop&redirect_uri=galvorue%3A%2F%2Fauth%2Fcallback&force_login=1';

let fake: FakeBridge;
let warn: ReturnType<typeof vi.spyOn>;

async function flush(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function start(replies: Record<string, FakeReply | FakeReply[]> = {}) {
  fake = installFakeBridge(replies);
  render(<App />);
  await flush();
  return fake;
}

function argsOf(cmd: string) {
  return fake.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
}

function emit(event: EventName, payload?: unknown) {
  return act(async () => {
    fake.emit(event, payload);
    await vi.advanceTimersByTimeAsync(0);
  });
}

/** Commands in call order, without the background clock and listener traffic. */
function foreground(names = fake.names()) {
  return names.filter(
    (name) => name !== 'get_recording_clock' && name !== 'drain_pending_deep_links' && !name.startsWith('plugin:event|'),
  );
}

async function click(element: Element) {
  await act(async () => {
    fireEvent.click(element);
    await vi.advanceTimersByTimeAsync(0);
  });
}

function toastTexts() {
  return [...document.querySelectorAll('.toast')].map((node) => node.textContent);
}

beforeEach(() => {
  vi.useFakeTimers();
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('start-up', () => {
  it('checks the session, loads in order, then polls the clock every 500 ms, with no status report signed out', async () => {
    await start({ get_session: 'hold' });
    expect(screen.getByText('Checking login...')).toBeInTheDocument();
    expect(document.documentElement.dataset.appMode).toBe('loading');
    await act(async () => fake.resolve('get_session', null));
    await flush();

    expect(screen.getByRole('heading', { name: 'Login required' })).toBeInTheDocument();
    expect(document.documentElement.dataset.appMode).toBe('login');
    expect(fake.names()[0]).toBe('set_login_window_layout');
    const order = fake.names().filter((name) => !name.startsWith('plugin:') && !/deep_link|layout/.test(name));
    expect(order).toEqual([
      'get_session',
      'get_recording_context',
      'list_upload_queue',
      'get_audio_devices',
      'get_current_device',
      'get_audio_gain',
      'get_backend_model',
      'get_auto_send_to_transcription',
      'get_default_note_type',
      'get_record_system_audio',
      'get_avoid_bluetooth_input',
      'get_recording_status',
      'get_recording_clock',
    ]);
    const clockCalls = () => fake.names().filter((name) => name === 'get_recording_clock').length;
    await flush(1500);
    expect(clockCalls()).toBe(4);
    expect(fake.names()).not.toContain('push_desktop_recording_status');
  });

  it('registers both link listeners before it drains the pending links and reads the current one', async () => {
    await start();
    const intake = fake.calls
      .filter((call) => call.cmd.includes('deep') || String(call.args?.event ?? '').includes('deep-link'))
      .map((call) => (call.cmd === 'plugin:event|listen' ? `listen ${call.args?.event}` : call.cmd));
    expect(intake).toEqual([
      'listen deep-link://new-url',
      'listen deep-link-opened',
      'drain_pending_deep_links',
      'plugin:deep-link|get_current',
    ]);
  });

  it.each([
    ['fails', { reject: 'Invalid session file: broken' } as FakeReply],
    ['answers null', { value: null } as FakeReply],
  ])('shows the sign-in screen when get_session %s', async (_name, reply) => {
    await start({ get_session: reply });
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeInTheDocument();
  });

  it('keeps the loading screen while the backend settings of a stored session load', async () => {
    await start({ ...SIGNED_IN, fetch_backend_settings: 'hold' });
    expect(screen.getByText('Checking login...')).toBeInTheDocument();
    await act(async () => fake.resolve('fetch_backend_settings', null));
    await flush();
    expect(document.documentElement.dataset.appMode).toBe('widget');
    expect(fake.names()).toContain('set_widget_window_layout');
  });
});

describe('permissions onboarding', () => {
  const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15';
  const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';

  it.each([
    ['a Mac that has not been through it', MAC, null, true],
    ['a Mac that has', MAC, '1', false],
    ['Linux', LINUX, null, false],
  ])('opens on %s', async (_name, agent, stored, opens) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    if (stored) localStorage.setItem('galvorue.permissions_onboarding.v1', stored);
    await start(SIGNED_IN);
    expect(screen.queryByRole('dialog', { name: 'Microphone and screen access' }) !== null).toBe(opens);
    expect(fake.names().includes('set_modal_window_layout')).toBe(opens);
  });
});

describe('unmounting', () => {
  const EVENTS: EventName[] = [
    'recording-status-changed',
    'critical-banner',
    'recording-saved',
    'upload-finished',
    'deep-link://new-url',
    'deep-link-opened',
  ];

  it('releases every listener, stops the clock and removes the mode attribute', async () => {
    await start(SIGNED_IN);
    expect(EVENTS.map((event) => fake.listenerCount(event))).toEqual([1, 1, 1, 1, 1, 1]);
    cleanup();
    await flush();
    expect(EVENTS.map((event) => fake.listenerCount(event))).toEqual([0, 0, 0, 0, 0, 0]);
    expect(document.documentElement.hasAttribute('data-app-mode')).toBe(false);
    const polls = fake.names().filter((name) => name === 'get_recording_clock').length;
    await flush(2000);
    expect(fake.names().filter((name) => name === 'get_recording_clock').length).toBe(polls);
  });

  it('releases a registration that completes after unmount', async () => {
    await start({ ...SIGNED_IN, 'plugin:event|listen': 'hold' });
    cleanup();
    for (const command of fake.heldCommands()) {
      if (command === 'plugin:event|listen') await act(async () => fake.resolve(command, null));
    }
    await flush();
    expect(EVENTS.map((event) => fake.listenerCount(event))).toEqual([0, 0, 0, 0, 0, 0]);
  });
});

describe('clock and status', () => {
  it('drops a clock reply that a later request overtook', async () => {
    await start({
      ...SIGNED_IN,
      get_recording_clock: [
        { value: { is_recording: true, is_paused: false, elapsed_ms: 1000 } },
        'hold',
        { value: { is_recording: true, is_paused: false, elapsed_ms: 61500 } },
      ],
    });
    await flush(500);
    await flush(500);
    expect(screen.getByText('00:01:01')).toBeInTheDocument();
    await act(async () => fake.resolve('get_recording_clock', { is_recording: true, is_paused: false, elapsed_ms: 2000 }));
    await flush();
    expect(screen.getByText('00:01:01')).toBeInTheDocument();
  });

  it('reports the status at once and every 1.5 s while recording, and every 45 s when idle', async () => {
    await start({ ...SIGNED_IN, get_recording_clock: { value: { ...RECORDING, elapsed_ms: 0 } } });
    const reports = () => fake.names().filter((name) => name === 'push_desktop_recording_status').length;
    const atStart = reports();
    await flush(3000);
    expect(reports() - atStart).toBe(2);

    fake.setReplies({ get_recording_clock: { value: { is_recording: false, is_paused: false, elapsed_ms: 0 } } });
    await emit('recording-status-changed', { is_recording: false, is_paused: false });
    const idle = reports();
    await flush(44000);
    expect(reports()).toBe(idle);
    await flush(1000);
    expect(reports()).toBe(idle + 1);
  });

  it('shows the critical banner for a non-empty text and ignores an empty one', async () => {
    await start(SIGNED_IN);
    await emit('critical-banner', 'A recording is in progress. Please Finish the recording before quitting.');
    await emit('critical-banner', '');
    expect(screen.getByText('A recording is in progress. Please Finish the recording before quitting.')).toBeInTheDocument();
  });
});

describe('starting', () => {
  it('clears "Starting…" with the watchdog after 8 s and still shows a late success', async () => {
    await start({ ...SIGNED_IN, get_recording_context: { value: CONTEXT }, start_recording: 'hold' });
    await click(screen.getByRole('button', { name: 'Start recording' }));
    expect(screen.getByText('Starting…')).toBeInTheDocument();
    await flush(7999);
    expect(toastTexts()).not.toContain(WATCHDOG_TEXT);
    await flush(1);
    expect(toastTexts()).toContain(WATCHDOG_TEXT);
    expect(screen.queryByText('Starting…')).not.toBeInTheDocument();
    await act(async () => fake.resolve('start_recording', true));
    await flush();
    expect(toastTexts()).toContain('Recording started — session is being recorded');
  });

  it.each([
    [{ value: false } as FakeReply, 'Recording was already in progress'],
    [
      { reject: 'Missing env var GALVORUE_BACKEND_AGE_PUBLIC_KEY (AGE recipient public key)' } as FakeReply,
      'Recording could not start: Missing env var GALVORUE_BACKEND_AGE_PUBLIC_KEY (AGE recipient public key). GalvoRue is not set up to encrypt recordings: set GALVORUE_BACKEND_AGE_PUBLIC_KEY to the service’s age public key and start GalvoRue again.',
    ],
    [
      { reject: 'Invalid AGE recipient public key: incorrect HRP' } as FakeReply,
      'Recording could not start: Invalid AGE recipient public key: incorrect HRP. GalvoRue is not set up to encrypt recordings: set GALVORUE_BACKEND_AGE_PUBLIC_KEY to the service’s age public key and start GalvoRue again.',
    ],
    [
      { reject: 'Failed to open the microphone: No such entity' } as FakeReply,
      'Recording could not start: Failed to open the microphone: No such entity. Check your microphone and try again.',
    ],
  ])('reports a refused start', async (reply, text) => {
    await start({ ...SIGNED_IN, get_recording_context: { value: CONTEXT }, start_recording: reply });
    await click(screen.getByRole('button', { name: 'Start recording' }));
    await flush();
    expect(toastTexts()).toContain(text);
  });

  it.each([
    ['a success', { value: true } as FakeReply, 3200],
    ['a warning', { value: false } as FakeReply, 10_000],
    ['an error', { reject: 'device busy' } as FakeReply, 10_000],
  ])('removes %s toast after its lifetime', async (_kind, reply, lifetime) => {
    await start({ ...SIGNED_IN, get_recording_context: { value: CONTEXT }, start_recording: reply });
    await click(screen.getByRole('button', { name: 'Start recording' }));
    await flush();
    expect(toastTexts()).toHaveLength(1);
    await flush(lifetime - 1);
    expect(toastTexts()).toHaveLength(1);
    await flush(1);
    expect(toastTexts()).toHaveLength(0);
  });

  it('keeps an error until its dismiss button is pressed, announced as an alert', async () => {
    await start({ ...SIGNED_IN, get_recording_context: { value: CONTEXT }, start_recording: { reject: 'device busy' } });
    await click(screen.getByRole('button', { name: 'Start recording' }));
    const alert = screen.getByRole('alert');
    expect(alert).toHaveTextContent('Recording could not start: device busy');
    await click(alert.querySelector('button[aria-label="Dismiss"]')!);
    expect(toastTexts()).toEqual([]);
  });

  it('shows a repeated message once, and the repeat renews its lifetime', async () => {
    await start({ ...SIGNED_IN, get_recording_context: { value: CONTEXT }, start_recording: { reject: 'device busy' } });
    await click(screen.getByRole('button', { name: 'Start recording' }));
    await flush(6000);
    await click(screen.getByRole('button', { name: 'Start recording' }));
    expect(toastTexts()).toHaveLength(1);
    await flush(9999);
    expect(toastTexts()).toHaveLength(1);
    await flush(1);
    expect(toastTexts()).toHaveLength(0);
  });

  it('shows the short form of a native failure and logs the full text', async () => {
    const full =
      'Upload failed (HTTP 503): {"detail":"maintenance"}. URL: https://api.example.org/upload';
    await start({ ...SIGNED_IN, get_recording_context: { value: CONTEXT }, start_recording: { reject: full } });
    await click(screen.getByRole('button', { name: 'Start recording' }));
    expect(toastTexts()).toEqual([
      'Recording could not start: Upload failed (HTTP 503): maintenance. Check your microphone and try again.',
    ]);
    expect(warn.mock.calls.some((call: unknown[]) => String(call[1]).includes('URL: https://api.example.org/upload'))).toBe(true);
  });
});

describe('new recording', () => {
  it.each([
    ['a server error', 'HTTP 503: {"detail":"down"}', 'Clients: HTTP 503: down'],
    [
      'no reply',
      "Request failed: Failed to connect to 127.0.0.1 port 18090 after 0 ms: Couldn't connect to server",
      'Clients: The service cannot be reached',
    ],
  ])('asks for the clients once and shows their failure once, for %s', async (_name, failure, toast) => {
    await start({ ...SIGNED_IN, list_client_folders: { reject: failure } });
    fake.clear();
    await click(screen.getByRole('button', { name: 'New recording' }));
    await flush();
    expect(foreground().filter((name) => name === 'list_client_folders')).toHaveLength(1);
    expect(toastTexts()).toEqual([toast]);
    expect(warn).toHaveBeenCalledWith('[GalvoRue UI] error:', `Clients: ${failure}`);
  });
});

describe('saving and uploading', () => {
  it('finalizes a saved recording and starts the background upload', async () => {
    await start(SIGNED_IN);
    fake.clear();
    await emit('recording-saved', { path: '/r/recording_2026-01-05_09-30-00.ogg.age', elapsedMs: 90000 });
    expect(foreground()).toEqual(['finalize_recording', 'get_auto_send_to_transcription', 'upload_last_recording_background']);
    expect(argsOf('finalize_recording')).toEqual([
      { path: '/r/recording_2026-01-05_09-30-00.ogg.age', durationMinutes: 1.5 },
    ]);
    // One toast at a time for the steps of one recording's file.
    expect(toastTexts()).toEqual(['Uploading…']);
  });

  it.each([
    [
      'automatic sending off',
      { get_auto_send_to_transcription: { value: false } },
      ['finalize_recording', 'get_auto_send_to_transcription', 'list_upload_queue'],
      ['Recording saved. Upload from Uploads when ready.'],
    ],
    [
      'a failed save',
      { finalize_recording: { reject: 'Lock error: poisoned' } },
      ['finalize_recording'],
      ['Save failed: Lock error: poisoned'],
    ],
  ])('with %s', async (_name, replies, calls, toasts) => {
    await start({ ...SIGNED_IN, ...(replies as Record<string, FakeReply>) });
    fake.clear();
    await emit('recording-saved', '/r/a.ogg.age');
    expect(foreground()).toEqual(calls);
    expect(toastTexts()).toEqual(toasts);
  });

  it('ignores a saved event without a path', async () => {
    await start(SIGNED_IN);
    fake.clear();
    await emit('recording-saved', { path: '  ', elapsedMs: 5 });
    expect(foreground()).toEqual([]);
  });

  it('keeps the uploaded summary once and cuts a long upload error', async () => {
    await start(SIGNED_IN);
    const summary = { path: 'hist-1-55', title: 'Session', status: 'processed', history_only: true };
    await emit('upload-finished', { success: true, uploaded_summary: summary });
    await emit('upload-finished', { success: true, uploaded_summary: summary });
    expect(JSON.parse(localStorage.getItem(SESSION_HISTORY_KEY)!)).toEqual([summary]);

    await emit('upload-finished', { success: false, error: 'x'.repeat(181) });
    await emit('upload-finished', { success: false, error: 'y'.repeat(180) });
    await emit('upload-finished', { success: false });
    const prefix = 'Upload failed after automatic retries — file kept on this computer: ';
    const cut = (text: string) => `${text.slice(0, 160)}…`;
    // The error replaces the success before it; two different errors both stay.
    expect(toastTexts()).toEqual([cut(prefix + 'x'.repeat(180)), cut(prefix + 'y'.repeat(180))]);
    expect(fake.names().filter((name) => name === 'list_upload_queue').length).toBeGreaterThanOrEqual(6);
  });
});

describe('sign-in links', () => {
  const AUTH = 'galvorue://auth/callback?token=T&email=a%40b.c';

  it('takes a link without asking after "Sign in", and only once for the same link from both events', async () => {
    await start({ get_session: [{ value: null }, { value: SESSION }] });
    await click(screen.getByRole('button', { name: 'Sign in' }));
    await flush();
    expect(argsOf('start_web_authentication_session')).toEqual([{ path: LOGIN_PATH }]);
    expect(argsOf('open_web')).toEqual([{ path: LOGIN_PATH }]);
    expect(warn).toHaveBeenCalledWith(
      '[GalvoRue UI] system sign-in sheet unavailable or cancelled:',
      'ASWebAuthenticationSession is only available on macOS.',
    );

    fake.clear();
    await emit('deep-link://new-url', [AUTH]);
    await flush(1000);
    await emit('deep-link-opened', AUTH);
    expect(argsOf('set_session')).toEqual([{ payload: { token: 'T', email: 'a@b.c' } }]);
    expect(foreground().slice(0, 6)).toEqual([
      'get_recording_state',
      'set_session',
      'get_session',
      'fetch_backend_settings',
      'fetch_backend_settings',
      'show_main_window',
    ]);
    expect(toastTexts()).toContain('Logged in');
    expect(document.documentElement.dataset.appMode).toBe('widget');
    expect(fake.names()).toContain('set_widget_window_layout');
    expect(fake.names()).toContain('push_desktop_recording_status');
  });

  it.each([
    ['14 minutes', 14, true],
    ['16 minutes', 16, false],
  ])('after "Sign in", a link %s later is taken without asking: %s', async (_name, minutes, taken) => {
    await start({ get_session: [{ value: null }, { value: SESSION }] });
    await click(screen.getByRole('button', { name: 'Sign in' }));
    await flush(minutes * 60 * 1000);
    await emit('deep-link-opened', AUTH);
    expect(fake.names().includes('set_session')).toBe(taken);
    expect(screen.queryByRole('dialog', { name: 'Confirm sign-in' }) !== null).toBe(!taken);
  });

  it('handles a repeated link again once 1.2 s have passed', async () => {
    await start(SIGNED_IN);
    fake.clear();
    await emit('deep-link-opened', 'galvorue://sessions');
    await flush(1199);
    await emit('deep-link-opened', 'galvorue://sessions');
    await flush(2);
    await emit('deep-link-opened', 'galvorue://sessions');
    expect(argsOf('open_web')).toEqual([{ path: 'sessions' }, { path: 'sessions' }]);
  });

  it('asks before an unexpected link switches the account, and takes it only when confirmed', async () => {
    await start({ get_session: [{ value: null }, { value: SESSION }] });
    await emit('deep-link-opened', 'galvorue://auth/callback#token=T2&email=<b>x</b>@evil.test');
    expect(fake.names()).not.toContain('set_session');
    const dialog = screen.getByRole('dialog', { name: 'Confirm sign-in' });
    expect(dialog).toHaveTextContent('<b>x</b>@evil.test');
    expect(dialog.querySelector('b')).toBeNull();
    await click(screen.getAllByRole('button', { name: 'Sign in' }).at(-1)!);
    await flush();
    expect(argsOf('set_session')).toEqual([{ payload: { token: 'T2', email: '<b>x</b>@evil.test' } }]);
  });

  it.each([
    ['with an e-mail address', 'galvorue://auth/callback?token=T5&email=ann%40clinic.test', 'It names the account ann@clinic.test, but GalvoRue cannot check here which account the link really signs in to.'],
    ['without one', 'galvorue://auth/callback?token=T5', 'It names no account, and GalvoRue cannot check here which account the link signs in to.'],
  ])('says an unasked sign-in link cannot be vouched for, %s, with Cancel focused', async (_name, link, names) => {
    await start(SIGNED_IN);
    await emit('deep-link-opened', link);
    const dialog = screen.getByRole('dialog', { name: 'Confirm sign-in' });
    expect(dialog).toHaveTextContent(`A sign-in link arrived from outside this window. ${names}`);
    expect(dialog).toHaveTextContent(
      'Continue only if you just signed in on the web yourself. Your next recordings go to the account of this link.',
    );
    expect(dialog).not.toHaveTextContent('sign GalvoRue in as');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
  });

  it('drops an unexpected link the clinician declines', async () => {
    await start();
    await emit('deep-link-opened', 'galvorue://auth/callback?token=T3');
    await click(screen.getByRole('button', { name: 'Cancel' }));
    await flush();
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(fake.names()).not.toContain('set_session');
    expect(toastTexts()).toContain('Sign-in link ignored');
  });

  it('refuses a sign-in link while a recording runs', async () => {
    await start({ ...SIGNED_IN, get_recording_state: { value: true } });
    await emit('deep-link-opened', 'galvorue://auth/callback?token=T4&email=other%40b.c');
    expect(fake.names()).not.toContain('set_session');
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
    expect(toastTexts()).toContain(RECORDING_BLOCKS_SIGN_IN_TEXT);
  });

  it('ignores an auth link without a token', async () => {
    await start();
    fake.clear();
    await emit('deep-link-opened', 'galvorue://auth/callback?email=a%40b.c');
    expect(foreground()).toEqual([]);
  });

  it('never writes the token to the console', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await start({ set_session: { reject: 'Failed to write session file: disk full' } });
    await click(screen.getByRole('button', { name: 'Sign in' }));
    await flush();
    await emit('deep-link-opened', 'galvorue://auth/callback?token=SECRET-TOKEN');
    expect(toastTexts()).toContain('Deep link failed: Failed to write session file: disk full');
    const printed = JSON.stringify([warn.mock.calls, log.mock.calls, error.mock.calls]);
    expect(printed).not.toContain('SECRET-TOKEN');
    log.mockRestore();
    error.mockRestore();
  });
});

describe('record links', () => {
  const SIGNED_OUT_REFUSAL = { calls: ['show_main_window', 'get_session'], toast: RECORD_LINK_SIGNED_OUT_TEXT };
  const tooLong = (field: string) => ({ calls: ['show_main_window'], toast: `Record link not used: its ${field} is too long.` });
  type Refusal = { calls: string[]; toast: string };
  it.each<[string, typeof SESSION | null, string, string | Refusal]>([
    ['signed out, with a session id', null, 'galvorue://record?session_id=4242&handshake=h1', SIGNED_OUT_REFUSAL],
    ['signed out, without a session id', null, 'galvorue://record?client_id=7', SIGNED_OUT_REFUSAL],
    ['signed in, with a session id', SESSION, 'galvorue://record?session_id=4242&handshake=h1', '4242'],
    ['signed in, without a session id', SESSION, 'galvorue://record?client_id=7', '7001'],
    [
      'signed in, a session id of 70 KB',
      SESSION,
      `galvorue://record?session_id=${'7'.repeat(70_000)}&handshake=h1`,
      tooLong('session id'),
    ],
    [
      'signed in, a client name one byte over 1 KiB',
      SESSION,
      `galvorue://record?client_id=7&patient_folder_name=${'n'.repeat(1025)}`,
      tooLong('client name'),
    ],
    ['signed out, a return address too long', null, `galvorue://record?session_id=1&return_url=${'r'.repeat(1025)}`, tooLong('return address')],
  ])('%s', async (_name, session, link, outcome) => {
    await start({ get_session: { value: session } });
    fake.clear();
    await emit('deep-link-opened', link);
    const started = fake.names().includes('start_recording');
    expect(started).toBe(typeof outcome === 'string');
    expect(fake.names()).toContain('show_main_window');
    if (typeof outcome !== 'string') {
      expect(foreground()).toEqual(outcome.calls);
      expect(toastTexts()).toEqual([outcome.toast]);
    } else {
      expect(argsOf('set_recording_context')).toMatchObject([{ payload: { session_id: outcome } }]);
      expect(toastTexts()).not.toContain(RECORD_LINK_SIGNED_OUT_TEXT);
    }
  });

  it('stops with the failure when the recording state cannot be read', async () => {
    await start({ ...SIGNED_IN, get_recording_state: { reject: 'Lock error: recording state' } });
    await emit('deep-link-opened', 'galvorue://record?session_id=9');
    expect(fake.names()).not.toContain('set_recording_context');
    expect(fake.names()).not.toContain('start_recording');
    expect(toastTexts()).toContain('Deep link failed: Lock error: recording state');
  });

  it('takes the launch link once per window: a reload of the page does not start again', async () => {
    const launch = { 'plugin:deep-link|get_current': { value: ['galvorue://record?client_id=7'] } };
    await start({ ...SIGNED_IN, ...launch });
    expect(argsOf('create_recording_session')).toHaveLength(1);
    expect(argsOf('start_recording')).toHaveLength(1);
    cleanup();
    await start({ ...SIGNED_IN, ...launch });
    await flush(5000);
    expect(fake.names()).not.toContain('create_recording_session');
    expect(fake.names()).not.toContain('start_recording');
    expect(fake.names()).toContain('drain_pending_deep_links');
  });

  it('empties the native queue when a later link arrives, so a reload finds nothing to take again', async () => {
    await start(SIGNED_IN);
    const drains = () => fake.names().filter((name) => name === 'drain_pending_deep_links').length;
    expect(drains()).toBe(1);
    await emit('deep-link-opened', 'galvorue://sessions');
    expect(drains()).toBe(2);
    expect(argsOf('open_web')).toEqual([{ path: 'sessions' }]);
  });

  it('with a session id: acknowledges, names the folder from the clients, sets the context, then starts', async () => {
    await start({
      ...SIGNED_IN,
      list_client_folders: { value: [{ id: '42', name: 'Ann Lee' }] },
    });
    fake.clear();
    await emit('deep-link-opened', 'galvorue://record?session_id=55&patient_folder_id=42&note_type=intake_note&handshake=%20h1%20');
    expect(foreground()).toEqual([
      'show_main_window',
      'get_session',
      'ack_desktop_handshake',
      'get_recording_state',
      'list_client_folders',
      'set_recording_context',
      'get_recording_context',
      'push_desktop_recording_status',
      'start_recording',
    ]);
    expect(argsOf('ack_desktop_handshake')).toEqual([{ handshakeToken: 'h1' }]);
    expect(argsOf('set_recording_context')).toEqual([
      {
        payload: {
          session_id: '55',
          patient_folder_id: '42',
          patient_folder_name: 'Ann Lee',
          return_url: null,
          note_type: 'intake_note',
          summary_type: null,
        },
      },
    ]);
  });

  it('without a session id: creates one, sending a text client id as its text, and takes its reply', async () => {
    await start(SIGNED_IN);
    await emit('deep-link-opened', 'galvorue://record?client_id=abc&handshake=%20');
    expect(fake.names()).not.toContain('ack_desktop_handshake');
    expect(argsOf('create_recording_session')).toEqual([{ payload: { client_id: 'abc', note_type: 'Progress Note' } }]);
    expect(argsOf('set_recording_context')).toEqual([
      {
        payload: {
          session_id: '7001',
          patient_folder_id: '42',
          patient_folder_name: null,
          return_url: 'https://web.test/s/7001',
          note_type: null,
          summary_type: 'soap',
        },
      },
    ]);
  });

  it('keeps a null folder name for folder "0" but still lists the clients', async () => {
    await start({ ...SIGNED_IN, list_client_folders: { value: [{ id: '0', name: 'Zero' }] } });
    await emit('deep-link-opened', 'galvorue://record?session_id=9&patient_folder_id=0');
    expect(fake.names()).toContain('list_client_folders');
    expect(argsOf('set_recording_context')[0]).toMatchObject({ payload: { patient_folder_name: null } });
  });

  it('stops before the context when the acknowledgement fails', async () => {
    await start({ ...SIGNED_IN, ack_desktop_handshake: { reject: 'Handshake failed (410): expired' } });
    await emit('deep-link-opened', 'galvorue://record?session_id=9&handshake=h');
    expect(fake.names()).not.toContain('set_recording_context');
    expect(toastTexts()).toContain('Deep link failed: Handshake failed (410): expired');
  });

  it('leaves the running recording’s context alone and warns', async () => {
    await start({ ...SIGNED_IN, get_recording_state: { value: true } });
    await emit('deep-link-opened', 'galvorue://record?session_id=9');
    expect(fake.names()).not.toContain('set_recording_context');
    expect(fake.names()).not.toContain('start_recording');
    expect(toastTexts()).toContain('Recording already in progress');
  });

  it('drops a record link while another is being handled', async () => {
    await start({ ...SIGNED_IN, ack_desktop_handshake: 'hold' });
    await emit('deep-link-opened', 'galvorue://record?session_id=1&handshake=h');
    await emit('deep-link-opened', 'galvorue://record?session_id=2&handshake=h');
    expect(argsOf('ack_desktop_handshake')).toHaveLength(1);
    await act(async () => fake.resolve('ack_desktop_handshake', null));
    await flush();
    await emit('deep-link-opened', 'galvorue://record?session_id=3');
    expect(argsOf('set_recording_context').map((args) => (args?.payload as { session_id: string }).session_id)).toEqual([
      '1',
      '3',
    ]);
  });

  it.each([
    ['pause', 'pause_recording'],
    ['resume', 'resume_recording'],
    ['finish', 'stop_recording'],
  ])('record/%s shows the window and sends %s', async (action, command) => {
    await start(SIGNED_IN);
    fake.clear();
    await emit('deep-link-opened', `galvorue://record/${action}`);
    expect(foreground()).toEqual(['show_main_window', command]);
  });
});

describe('view links', () => {
  it.each([
    ['uploads', ['show_main_window', 'open_web', 'list_upload_queue']],
    ['clients', ['show_main_window', 'open_web', 'list_client_folders']],
    ['sessions', ['show_main_window', 'open_web']],
  ])('%s', async (view, calls) => {
    await start(SIGNED_IN);
    fake.clear();
    await emit('deep-link-opened', `galvorue://${view}`);
    expect(foreground()).toEqual(calls);
    expect(argsOf('open_web')).toEqual([{ path: view }]);
  });

  it('goes on after the browser fails to open', async () => {
    await start({ ...SIGNED_IN, open_web: { reject: 'Failed to open URL: no browser' } });
    await emit('deep-link-opened', 'galvorue://uploads');
    expect(toastTexts()).toContain('Open web failed: Failed to open URL: no browser');
    expect(fake.names().at(-1)).toBe('list_upload_queue');
  });
});

describe('sign-out', () => {
  async function signOutThroughSettings() {
    await click(screen.getByRole('button', { name: 'Settings' }));
    await flush();
    fake.clear();
    await click(screen.getByRole('button', { name: /log out/i }));
    await flush();
  }

  it('clears the session and history, reloads, then opens the web logout', async () => {
    localStorage.setItem(SESSION_HISTORY_KEY, '[{"path":"hist-1"}]');
    await start({ get_session: [{ value: SESSION }, { value: null }] });
    await signOutThroughSettings();
    expect(fake.names()).toContain('set_login_window_layout');
    expect(foreground().filter((name) => !name.startsWith('set_'))).toEqual([
      'clear_session',
      'get_session',
      'get_recording_context',
      'list_upload_queue',
      'open_web',
    ]);
    expect(argsOf('open_web')).toEqual([{ path: 'logout' }]);
    expect(localStorage.getItem(SESSION_HISTORY_KEY)).toBeNull();
    expect(toastTexts()).toContain('Logged out');
    expect(screen.getByRole('heading', { name: 'Login required' })).toBeInTheDocument();
  });

  it('stays signed in when clearing the session fails', async () => {
    await start({ ...SIGNED_IN, clear_session: { reject: 'Failed to create recordings directory: denied' } });
    await signOutThroughSettings();
    expect(foreground().filter((name) => !name.startsWith('set_'))).toEqual(['clear_session']);
    expect(toastTexts()).toContain('Logout failed: Failed to create recordings directory: denied');
    expect(document.documentElement.dataset.appMode).toBe('widget');
  });
});
