// The page's root in a real browser: start-up, sign-in and its links, record and view
// links, the banner, starting, finishing and signing out, in light and dark.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, LOGIN_PATH, openApp, SESSION } from './harness.js';

const SIGNED_IN = { get_session: { value: SESSION } };
const CONTEXT = {
  session_id: '55',
  patient_folder_id: '42',
  patient_folder_name: 'Ann Lee',
  return_url: null,
  note_type: 'intake_note',
  summary_type: null,
};
const AUTH_LINK = 'galvorue://auth/callback?token=T&email=a%40b.c';
const SIGNS_IN_LATER = { get_session: [{ value: null }, { value: SESSION }] };

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function withApp(options, body) {
  const app = await openApp(browser, options);
  try {
    await body(app);
    assert.deepEqual(app.pageErrors, []);
  } finally {
    await app.close();
  }
}

describe('cold start signed out', () => {
  for (const colorScheme of ['light', 'dark']) {
    test(`shows the loading screen, then the sign-in screen (${colorScheme})`, () =>
      withApp({ colorScheme, hold: true, replies: { get_session: 'hold' } }, async (app) => {
        const { page } = app;
        await app.waitForCall('get_session');
        await page.getByText('Checking login...').waitFor();
        assert.equal(await page.locator('img.login-gate-loading-logo[alt="GalvoRue"]').count(), 1);
        assert.equal(await app.appMode(), 'loading');
        await app.screenshot(`root-loading-${colorScheme}`);

        await app.resolve('get_session', null);
        await page.getByRole('heading', { name: 'Login required' }).waitFor();
        assert.equal(await app.appMode(), 'login');
        assert.equal(await page.locator('.login-gate-actions .btn-accent svg').count(), 1);
        await app.screenshot(`root-sign-in-${colorScheme}`);

        const names = await app.names();
        assert.equal(names[0], 'set_login_window_layout');
        const startup = names.filter((name) => !name.startsWith('plugin:') && !/deep_link|layout/.test(name));
        assert.deepEqual(startup, [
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
        const clock = await app.count('get_recording_clock');
        await app.advance(1000);
        assert.equal(await app.count('get_recording_clock'), clock + 2);
        assert.ok(!(await app.names()).includes('push_desktop_recording_status'));
      }));
  }
});

describe('a recording saved while signed out', () => {
  // The native side's answer when it kept the recording back for want of an account.
  const HELD = 'Recorded while signed out: kept on this computer in the signed-out recordings folder, and not uploaded';
  const SAID = `${HELD}.`;
  for (const [colorScheme, autoSend] of [['light', true], ['dark', false]]) {
    test(`says it stays on this computer and is not uploaded, automatic sending ${autoSend ? 'on' : 'off'} (${colorScheme})`, () =>
      withApp({ colorScheme, replies: { get_auto_send_to_transcription: { value: autoSend } } }, async (app) => {
        await app.emit('recording-saved', { path: '/s/recording_2026-01-05_09-31-00.ogg.age', elapsedMs: 4000 });
        if (autoSend) {
          await app.waitForCall('upload_last_recording_background');
          await app.emit('upload-finished', { success: false, error: HELD });
        }
        await app.page.locator('.toast.warning', { hasText: SAID }).waitFor();
        assert.deepEqual(await app.toasts(), [SAID]);
        assert.equal(await app.count('upload_last_recording_background'), autoSend ? 1 : 0);
        assert.equal(await app.appMode(), 'login');
        await app.screenshot(`root-saved-signed-out-${colorScheme}`);
      }));
  }
});

describe('signing in through a link', () => {
  for (const colorScheme of ['light', 'dark']) {
    test(`"Sign in" opens the browser and the link signs in (${colorScheme})`, () =>
      withApp({ colorScheme, replies: SIGNS_IN_LATER }, async (app) => {
        const { page } = app;
        await page.getByRole('button', { name: 'Sign in' }).click();
        await app.waitForCall('open_web');
        assert.deepEqual(await app.argsOf('start_web_authentication_session'), [{ path: LOGIN_PATH }]);
        assert.deepEqual(await app.argsOf('open_web'), [{ path: LOGIN_PATH }]);
        assert.ok(app.warnings().some((line) => line.startsWith('[GalvoRue UI] system sign-in sheet unavailable or cancelled:')));
        assert.equal(await app.appMode(), 'login');
        await page.getByRole('status').getByText('Your browser was opened on the sign-in page. Waiting for the sign-in to come back…').waitFor();
        assert.doesNotMatch(await page.locator('.login-gate-copy').textContent(), /sheet/);
        await app.screenshot(`root-sign-in-waiting-${colorScheme}`);

        const from = (await app.names()).length;
        await app.emit('deep-link-opened', AUTH_LINK);
        await page.getByText('Ready').waitFor();
        assert.deepEqual(await app.argsOf('set_session'), [{ payload: { token: 'T', email: 'a@b.c' } }]);
        const after = await app.foreground(from);
        assert.deepEqual(
          after.filter((name) => ['set_session', 'get_session', 'fetch_backend_settings', 'show_main_window'].includes(name)),
          ['set_session', 'get_session', 'fetch_backend_settings', 'fetch_backend_settings', 'show_main_window'],
        );
        assert.ok(after.includes('set_widget_window_layout'));
        assert.ok(after.includes('push_desktop_recording_status'));
        assert.equal(await app.appMode(), 'widget');
        assert.ok((await app.toasts()).includes('Logged in'));
        await page.getByRole('button', { name: 'New recording' }).waitFor();
        await app.screenshot(`root-signed-in-${colorScheme}`);
      }));
  }

  // One failed and one waiting recording in the account's folder: the dot comes with the
  // sign-in, not when Settings is opened.
  const waiting = (status, i) => ({
    recording_path: `/r/recording_2026010${i}_090000.ogg.age`,
    status,
    attempts: status === 'failed' ? 4 : 0,
    last_error: status === 'failed' ? 'Upload failed after 4 automatic attempts. Last error: HTTP 503: down' : null,
    created_at: '2026-01-05T09:00:00Z',
    updated_at: '2026-01-05T09:00:00Z',
  });
  for (const colorScheme of ['light', 'dark']) {
    test(`a sign-in shows the attention dot for the account's waiting uploads at once (${colorScheme})`, () =>
      withApp({ colorScheme, replies: SIGNS_IN_LATER }, async (app) => {
        const { page } = app;
        await page.getByRole('button', { name: 'Sign in' }).click();
        await app.waitForCall('open_web');
        await app.setReplies({ list_upload_queue: { value: [waiting('failed', 1), waiting('pending', 2)] } });
        await app.emit('deep-link-opened', AUTH_LINK);
        await page.getByText('Ready').waitFor();
        await page.getByRole('button', { name: 'Settings, pending uploads need attention' }).waitFor({ timeout: 3000 });
        assert.equal(await page.locator('.widget-attention-dot').count(), 1);
        assert.equal(await page.getByRole('dialog').count(), 0, 'Settings was not opened');
        await app.screenshot(`root-signed-in-attention-${colorScheme}`);
      }));
  }

  test('a token in the fragment, delivered by both events, signs in once with no e-mail', () =>
    withApp({ replies: SIGNS_IN_LATER }, async (app) => {
      await app.page.getByRole('button', { name: 'Sign in' }).click();
      await app.waitForCall('open_web');
      const link = 'galvorue://auth/callback#token=T&email=';
      await app.emit('deep-link://new-url', [link]);
      await app.advance(1000);
      await app.emit('deep-link-opened', link);
      await app.page.getByText('Ready').waitFor();
      assert.deepEqual(await app.argsOf('set_session'), [{ payload: { token: 'T', email: null } }]);
    }));

  test('an auth link without a token does nothing', () =>
    withApp({}, async (app) => {
      const from = (await app.names()).length;
      await app.emit('deep-link-opened', 'galvorue://auth/callback?email=a%40b.c');
      assert.deepEqual(await app.foreground(from), []);
    }));

  test('a link pending at start asks first, then signs in when confirmed', () =>
    withApp({ replies: { ...SIGNS_IN_LATER, drain_pending_deep_links: { value: [AUTH_LINK] } } }, async (app) => {
      const { page } = app;
      const dialog = page.getByRole('dialog', { name: 'Confirm sign-in' });
      await dialog.waitFor();
      assert.match(await dialog.textContent(), /a@b\.c/);
      assert.equal(await app.count('set_session'), 0);
      await app.screenshot('root-confirm-sign-in-light');
      await dialog.getByRole('button', { name: 'Sign in' }).click();
      await page.getByText('Ready').waitFor();
      assert.deepEqual(await app.argsOf('set_session'), [{ payload: { token: 'T', email: 'a@b.c' } }]);
    }));

  test('an unexpected link while signed in asks, and Cancel keeps the account', () =>
    withApp({ colorScheme: 'dark', replies: SIGNED_IN }, async (app) => {
      const { page } = app;
      await app.emit('deep-link-opened', 'galvorue://auth/callback?token=OTHER&email=%3Cb%3Eother%3C%2Fb%3E%40x.test');
      const dialog = page.getByRole('dialog', { name: 'Confirm sign-in' });
      await dialog.waitFor();
      assert.equal(await dialog.locator('b').count(), 0);
      assert.match(await dialog.textContent(), /<b>other<\/b>@x\.test/);
      assert.ok((await app.names()).includes('set_modal_window_layout'));
      await app.screenshot('root-confirm-sign-in-dark');
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await app.count('set_session'), 0);
      assert.ok((await app.toasts()).includes('Sign-in link ignored'));
    }));

  test('a sign-in link while recording is refused', () =>
    withApp(
      {
        replies: {
          ...SIGNED_IN,
          get_recording_state: { value: true },
          get_recording_clock: { value: { is_recording: true, is_paused: false, elapsed_ms: 61500 } },
        },
      },
      async (app) => {
        await app.emit('deep-link-opened', AUTH_LINK);
        assert.equal(await app.count('set_session'), 0);
        assert.equal(await app.page.getByRole('dialog').count(), 0);
        assert.ok(
          (await app.toasts()).includes('Sign-in link ignored: a recording is in progress. Finish it before switching accounts.'),
        );
      },
    ));
});

describe('record links', () => {
  test('with a session id: acknowledge, context from the link, then start', () =>
    withApp({ replies: { ...SIGNED_IN, list_client_folders: { value: [{ id: '42', name: 'Ann Lee' }] } } }, async (app) => {
      const from = (await app.names()).length;
      await app.emit('deep-link-opened', 'galvorue://record?session_id=55&patient_folder_id=42&note_type=intake_note&handshake=h1');
      await app.waitForCall('start_recording');
      assert.deepEqual(
        (await app.foreground(from)).filter((name) => !name.endsWith('_window_layout')).slice(0, 9),
        [
          'show_main_window',
          'get_session',
          'ack_desktop_handshake',
          'get_recording_state',
          'list_client_folders',
          'set_recording_context',
          'get_recording_context',
          'push_desktop_recording_status',
          'start_recording',
        ],
      );
      assert.deepEqual(await app.argsOf('set_recording_context'), [{ payload: CONTEXT }]);
      assert.ok((await app.toasts()).includes('Recording started — session is being recorded'));
    }));

  for (const [name, link] of [
    ['with a session id', 'galvorue://record?session_id=4242&handshake=h1'],
    ['without a session id', 'galvorue://record?client_id=42'],
  ]) {
    test(`signed out, ${name}: nothing starts and the toast asks to sign in first`, () =>
      withApp({}, async (app) => {
        await app.emit('deep-link-opened', link);
        await app.page.getByText('Record link ignored: sign in first, then open the link again.').waitFor();
        for (const cmd of ['ack_desktop_handshake', 'create_recording_session', 'set_recording_context', 'start_recording'])
          assert.equal(await app.count(cmd), 0, cmd);
        if (name === 'with a session id') await app.screenshot('root-record-link-signed-out');
      }));
  }

  test('without a session id: a new session from the backend', () =>
    withApp({ replies: SIGNED_IN }, async (app) => {
      await app.emit('deep-link-opened', 'galvorue://record?client_id=42&note_type=intake_note');
      await app.waitForCall('start_recording');
      assert.deepEqual(await app.argsOf('create_recording_session'), [{ payload: { client_id: 42, note_type: 'intake_note' } }]);
      const [{ payload }] = await app.argsOf('set_recording_context');
      assert.equal(payload.session_id, '7001');
      assert.equal(payload.patient_folder_id, '42');
    }));

  test('a failed session request ends with one error toast and no start', () =>
    withApp({ replies: { ...SIGNED_IN, create_recording_session: { reject: 'HTTP 500: down' } } }, async (app) => {
      await app.emit('deep-link-opened', 'galvorue://record');
      assert.ok((await app.toasts()).includes('Deep link failed: HTTP 500: down'));
      assert.equal(await app.count('start_recording'), 0);
    }));

  for (const [action, command] of [
    ['pause', 'pause_recording'],
    ['resume', 'resume_recording'],
    ['finish', 'stop_recording'],
  ]) {
    test(`record/${action} shows the window and sends ${command}`, () =>
      withApp({ replies: SIGNED_IN }, async (app) => {
        const from = (await app.names()).length;
        await app.emit('deep-link-opened', `galvorue://record/${action}`);
        assert.deepEqual(await app.foreground(from), ['show_main_window', command]);
      }));
  }
});

test('view links open the web page and refresh what they name', () =>
  withApp({ replies: SIGNED_IN }, async (app) => {
    for (const [view, refresh] of [
      ['uploads', 'list_upload_queue'],
      ['clients', 'list_client_folders'],
      ['sessions', null],
    ]) {
      const from = (await app.names()).length;
      await app.emit('deep-link-opened', `galvorue://${view}`);
      const expected = ['show_main_window', 'open_web', ...(refresh ? [refresh] : [])];
      assert.deepEqual(await app.foreground(from), expected, view);
    }
    assert.deepEqual(await app.argsOf('open_web'), [{ path: 'uploads' }, { path: 'clients' }, { path: 'sessions' }]);
  }));

describe('widget', () => {
  for (const colorScheme of ['light', 'dark']) {
    test(`the critical banner shows the native text (${colorScheme})`, () =>
      withApp({ colorScheme, replies: SIGNED_IN }, async (app) => {
        const text = 'A recording is in progress. Please Finish the recording before quitting.';
        await app.emit('critical-banner', text);
        await app.page.getByText(text).waitFor();
        await app.screenshot(`root-critical-banner-${colorScheme}`);
      }));
  }

  test('a refused start shows its error', () =>
    withApp(
      { replies: { ...SIGNED_IN, get_recording_context: { value: CONTEXT }, start_recording: { reject: 'No input device' } } },
      async (app) => {
        await app.page.getByRole('button', { name: 'Start recording' }).click();
        await app.waitForCall('start_recording');
        await app.settle();
        assert.ok(
          (await app.toasts()).includes('Recording could not start: No input device. Check your microphone and try again.'),
        );
        await app.screenshot('root-start-refused-light');
      }));

  test('a start held past 8 s gives way to the watchdog, and a late success still shows', () =>
    withApp({ replies: { ...SIGNED_IN, get_recording_context: { value: CONTEXT }, start_recording: 'hold' } }, async (app) => {
      const { page } = app;
      await page.getByRole('button', { name: 'Start recording' }).click();
      await page.getByText('Starting…').waitFor();
      await app.screenshot('root-starting-light');
      await app.advance(8000);
      await page.getByText('Starting…').waitFor({ state: 'detached' });
      assert.ok((await app.toasts()).some((text) => text.startsWith('Recording did not start in time.')));
      await app.resolve('start_recording', true);
      await app.settle();
      assert.ok((await app.toasts()).includes('Recording started — session is being recorded'));
    }));

  test('finish with automatic sending: saved, uploading, then the upload result', () =>
    withApp(
      {
        replies: {
          ...SIGNED_IN,
          get_recording_context: { value: CONTEXT },
          get_recording_status: { value: { is_recording: true, is_paused: false } },
          get_recording_clock: { value: { is_recording: true, is_paused: false, elapsed_ms: 90000 } },
        },
      },
      async (app) => {
        const { page } = app;
        await page.getByRole('button', { name: 'Finish' }).waitFor();
        await app.screenshot('root-recording-light');
        const pushes = await app.count('push_desktop_recording_status');
        await app.advance(3000);
        assert.ok((await app.count('push_desktop_recording_status')) >= pushes + 2);

        await page.getByRole('button', { name: 'Finish' }).click();
        await app.waitForCall('stop_recording');
        await app.setReplies({ get_recording_clock: { value: { is_recording: false, is_paused: false, elapsed_ms: 0 } } });
        const queueLoads = await app.count('list_upload_queue');
        await app.emit('recording-status-changed', { is_recording: false, is_paused: false });
        assert.equal(await app.count('list_upload_queue'), queueLoads + 1);

        await app.emit('recording-saved', { path: '/r/recording_2026-01-05_09-30-00.ogg.age', elapsedMs: 90000 });
        await app.waitForCall('upload_last_recording_background');
        assert.deepEqual(await app.argsOf('finalize_recording'), [
          { path: '/r/recording_2026-01-05_09-30-00.ogg.age', durationMinutes: 1.5 },
        ]);
        // Stopping, saving and uploading: one toast, each step in place of the last.
        assert.deepEqual(await app.toasts(), ['Uploading…']);

        const summary = { path: 'hist-1767605400000-55', title: 'Session', status: 'processed', history_only: true };
        await app.emit('upload-finished', { success: true, uploaded_summary: summary });
        assert.deepEqual(await app.toasts(), ['Upload successful']);
        const stored = await page.evaluate(() => localStorage.getItem('galvorue.sessionHistory.v1'));
        assert.deepEqual(JSON.parse(stored), [summary]);
        await app.screenshot('root-upload-finished-light');
      },
    ));
});

describe('signing out', () => {
  test('clears the session and history and returns to the sign-in screen', () =>
    withApp(
      {
        colorScheme: 'dark',
        replies: { get_session: [{ value: SESSION }, { value: null }] },
        storage: { 'galvorue.sessionHistory.v1': '[{"path":"hist-1"}]' },
      },
      async (app) => {
        const { page } = app;
        await page.getByRole('button', { name: 'Settings', exact: true }).click();
        await page.getByRole('button', { name: /log out/i }).click();
        await page.getByRole('heading', { name: 'Login required' }).waitFor();
        assert.deepEqual(await app.argsOf('open_web'), [{ path: 'logout' }]);
        assert.equal(await page.evaluate(() => localStorage.getItem('galvorue.sessionHistory.v1')), null);
        assert.ok((await app.toasts()).includes('Logged out'));
        await app.screenshot('root-signed-out-dark');
      },
    ));

  test('a failed sign-out keeps the clinician signed in', () =>
    withApp(
      { replies: { ...SIGNED_IN, clear_session: { reject: 'Failed to create recordings directory: denied' } } },
      async (app) => {
        const { page } = app;
        await page.getByRole('button', { name: 'Settings', exact: true }).click();
        await page.getByRole('button', { name: /log out/i }).click();
        await app.waitForCall('clear_session');
        await app.settle();
        assert.ok((await app.toasts()).includes('Logout failed: Failed to create recordings directory: denied'));
        assert.equal(await app.appMode(), 'widget');
        assert.equal(await app.count('open_web'), 0);
      },
    ));
});
