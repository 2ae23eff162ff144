// The real program end to end: its own page in its own window, driven as a clinician
// would, with a real sound server, the backend double, a stand-in browser and the tray.
// The scenarios follow one another: each starts where the one before it left off.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { App, EXECUTABLE } from './app.mjs';
import { World, waitFor, PATIENCE, MIC_HZ, SYSTEM_HZ, UPLOAD_PATH } from './world.mjs';
import { filePart, openRecording, toneAmplitude, decibels, unexpectedComplaints } from './upload_check.mjs';

const TOKEN = 'e2e-token-5f1c';
const EMAIL = 'ada@example.org';
const CLIENTS = [
  { id: 42, name: 'Ada Lovelace' },
  { id: 7, name: 'Grace Hopper' },
  { id: 'b-7', name: 'Bob Example' },
];
const SESSION_INIT = '/api/recording/session-init';
const OFFLINE_LINE = 'When you finish, GalvoRue tries to send it';
const SIGN_IN_QUERY = 'login?source=desktop&client=galvorue_desktop&redirect_uri=galvorue%3A%2F%2Fauth%2Fcallback&force_login=1';
const RECORD_LINK_SIGNED_OUT = 'Record link ignored: sign in first, then open the link again.';
const QUIT_REFUSED = 'A recording is in progress. Please Finish the recording before quitting.';

// What each scenario drives, read from what was built: a build without one of these parts
// fails the run with the reason before any scenario starts; nothing is skipped.
function bundleHas(text) {
  const assets = join(process.env.GALVORUE_FRONTEND_DIST ?? '', 'assets');
  if (!existsSync(assets)) return false;
  return readdirSync(assets).some((f) => f.endsWith('.js') && readFileSync(join(assets, f), 'utf8').includes(text));
}
const executableHas = (text) => readFileSync(EXECUTABLE).includes(text);
const built = {
  'the sign-in screen': bundleHas('Login required'),
  'the tray menu': executableHas('Finish Recording'),
  'the link handler': executableHas('-handler.desktop'),
};
function needs(...parts) {
  const missing = parts.filter((p) => !built[p]);
  if (missing.length) throw new Error(`this build does not carry ${missing.join(', ')}`);
  return { timeout: 420_000 }; // a restart alone may take minutes on a busy machine
}

let world;
let app;
let timerAtFinish;
let finishLate;

async function uploads() {
  return (await world.requests()).filter((r) => r.method === 'POST' && r.path === UPLOAD_PATH);
}

// The text fields of an upload's multipart body, by name.
function uploadFields(record) {
  const fields = record.multipart.parts.filter((part) => part.name !== 'file' && part.text !== undefined);
  return Object.fromEntries(fields.map((part) => [part.name, part.text]));
}

// Waits for the first upload after the `before` ones to be answered 201.
function acceptedUploadAfter(before) {
  return waitFor('the upload to be answered', async () => {
    const sent = (await uploads()).slice(before);
    return sent.length > 0 && sent[0].reply_status === 201 && sent[0];
  }, { timeout: 45_000 });
}

function recordingsOnDisk() {
  const found = [];
  const walk = (dir) => {
    if (!existsSync(dir)) return;
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.isDirectory()) walk(join(dir, entry.name));
      else found.push(entry.name);
    }
  };
  walk(join(world.documents, 'GalvoRue', 'Recordings'));
  return found;
}

const invoke = (cmd, args = {}) =>
  app.session.executeAsync(`GalvoRueNative.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}).then(arguments[0], (e) => arguments[0]("rejected: " + e))`);
const seconds = (hms) => hms.split(':').reduce((total, part) => total * 60 + Number(part), 0);
const timerText = () => app.session.execute('return document.querySelector(".widget-timer")?.textContent ?? null');
const chipText = () => app.session.execute('return document.querySelector(".widget-context-chip")?.textContent ?? null');
const waitForStatus = (text) => app.until(`the widget to read "${text}"`, `document.querySelector(".widget-status-text")?.textContent === ${JSON.stringify(text)}`, { timeout: 20_000 });
const appMode = (mode) => app.until(`html[data-app-mode=${mode}]`, `document.documentElement.dataset.appMode === ${JSON.stringify(mode)}`, { timeout: 20_000 });

async function openSettings() {
  await app.clickElement('.widget-pill button.widget-icon-btn[title^="Settings"]');
  await app.element('.modal-content');
}

async function closeModal() {
  await app.clickElement('.modal-content .btn-close');
  await app.until('the dialog to close', '!document.querySelector(".modal-content")');
}

async function recordVia(destination, noteType, seconds) {
  await app.click('New recording');
  await app.element('.new-recording-client-list');
  await app.click(destination);
  await app.click(noteType);
  await app.click('Start Recording');
  await waitForStatus('Recording');
  await sleep(seconds * 1000);
}

describe('the desktop recorder, driven through its window and its tray', { concurrency: false }, () => {
  before(async () => {
    world = new World();
    await world.start();
    await world.script('GET', '/api/clients', [{ body_json: { success: true, data: CLIENTS } }], true);
  });

  after(async () => {
    await app?.close();
    await world?.stop();
  });

  test('the window opens on the embedded page with the bridge', { timeout: 60_000 * PATIENCE }, async () => {
    app = await App.launch(world, { name: 'first-start' });
    const page = await app.session.execute('return [location.href, Object.keys(window.GalvoRueNative ?? {}).sort()]');
    assert.deepEqual(page, ['galvorue-ui://localhost/index.html', ['core', 'deepLink', 'event', 'opener']]);
    const rect = await app.waitForWindowSize(520, 600);
    assert.deepEqual([rect.x, rect.y], [(world.screen.width - 520) / 2, (world.screen.height - 600) / 2], 'centred');
    // The world's stand-in browser is the one the program's URL opener reaches.
    await app.session.executeAsync('GalvoRueNative.core.invoke("open_web", { path: "uploads" }).then(arguments[0], arguments[0])');
    await waitFor('the stand-in browser', () => world.browserVisits().includes(`${world.webUrl}/uploads`));
    world.forgetBrowserVisits();
  });

  test('1. first start signed out: the sign-in screen; "Sign in" opens the web sign-in page', needs('the sign-in screen'), async () => {
    await appMode('login');
    await app.waitForText('Login required');
    const rect = await app.waitForWindowSize(520, 600);
    assert.deepEqual([rect.x, rect.y], [(world.screen.width - 520) / 2, (world.screen.height - 600) / 2], 'centred');
    await app.screenshot('sign-in');

    await app.click('Sign in');
    const visits = await waitFor('the stand-in browser to open a page', () => world.browserVisits().length > 0 && world.browserVisits());
    assert.deepEqual(visits, [`${world.webUrl}/${SIGN_IN_QUERY}`]);
    assert.equal(await app.session.execute('return document.documentElement.dataset.appMode'), 'login');
    await app.waitForText('Waiting for the sign-in to come back');
    await app.screenshot('sign-in-waiting');
  });

  test('1b. record links while signed out start nothing and ask to sign in first', needs('the sign-in screen', 'the link handler'), async () => {
    const before = (await world.requests()).length;
    for (const link of ['galvorue://record?session_id=4242&handshake=h1', 'galvorue://record?client_id=42']) {
      world.openLink(link);
      await app.waitForText(RECORD_LINK_SIGNED_OUT);
      await app.until('the toast to go', `![...document.querySelectorAll(".toast")].some((t) => t.textContent.includes(${JSON.stringify(RECORD_LINK_SIGNED_OUT)}))`, { timeout: 20_000 });
    }
    const asked = (await world.requests()).slice(before).map((r) => `${r.method} ${r.path}`);
    assert.deepEqual(asked, [], 'no backend call for a refused link');
    assert.equal(await invoke('get_recording_state'), false);
    assert.deepEqual(recordingsOnDisk(), []);
    assert.equal(await app.session.execute('return document.documentElement.dataset.appMode'), 'login');
  });

  test('2. the web application answers with a link: signed in, the window becomes the widget', needs('the sign-in screen', 'the link handler'), async () => {
    const link = `galvorue://auth/callback?token=${TOKEN}&email=${encodeURIComponent(EMAIL)}`;
    world.openLink(link);
    await appMode('widget');
    await app.waitForWindowSize(520, 260);
    await waitForStatus('Ready');
    await app.control('New recording');
    const session = JSON.parse(readFileSync(join(world.dataHome, 'GalvoRue', 'session.json'), 'utf8'));
    assert.deepEqual(session, { token: TOKEN, email: EMAIL });
    await app.screenshot('widget');
  });

  test('3. a new recording for a client: timer and meter move, pause and resume, finish', needs('the sign-in screen', 'the link handler'), async () => {
    await app.click('New recording');
    await app.waitForWindowSize(560, 640);
    const list = await app.element('.new-recording-client-list');
    assert.deepEqual(
      await app.session.execute('return [...arguments[0].querySelectorAll("[role=option]")].map(e => e.textContent.trim())', list),
      ['Unsorted Notes', 'Ada Lovelace', 'Grace Hopper', 'Bob Example'],
    );
    assert.equal(await app.session.enabled(await app.control('Start Recording')), false, 'Start waits for a destination');
    await app.screenshot('new-recording');
    await app.click('Ada Lovelace');
    await app.click('Intake Note');
    await app.click('Start Recording');

    await waitForStatus('Recording');
    await app.waitForWindowSize(520, 260);
    assert.equal(await chipText(), 'Ada Lovelace', 'the widget names whose session it is');
    const sessionInit = (await world.requests()).find((r) => r.path === SESSION_INIT);
    const asked = JSON.parse(Buffer.from(sessionInit.body_hex, 'hex').toString());
    assert.deepEqual([asked.client_id, asked.note_type], [42, 'intake_note']);
    const first = await timerText();
    await app.until('the timer to move', `document.querySelector(".widget-timer")?.textContent !== ${JSON.stringify(first)}`, { timeout: 5000 });
    await app.until('the meter to show the tones', '[...document.querySelectorAll(".mic-widget-bar")].some(b => parseFloat(/scaleY\\(([^)]*)\\)/.exec(b.style.transform)?.[1] ?? "0") * 36 > 4)', { timeout: 5000 });
    await app.screenshot('recording');
    await sleep(2500);

    await app.clickElement('button.widget-pause-toggle-btn[title="Pause"]');
    await waitForStatus('Paused');
    assert.equal(await app.session.execute('return document.querySelectorAll(".mic-widget-bar").length'), 0, 'no meter while paused');
    await sleep(300);
    const pausedAt = await timerText();
    await sleep(1500);
    assert.equal(await timerText(), pausedAt, 'the timer stands still while paused');
    await app.screenshot('paused');

    await app.clickElement('button.widget-pause-toggle-btn[title="Resume"]');
    await waitForStatus('Recording');
    await sleep(2500);
    assert.notEqual(await timerText(), pausedAt, 'the timer runs again');
    const read = Date.now();
    timerAtFinish = seconds(await timerText());
    await app.click('Finish');
    // The recording goes on until the click arrives: on a busy machine, seconds after the read.
    finishLate = (Date.now() - read) / 1000;
    await waitForStatus('Ready');
  });

  test('4. the recording is uploaded in the background: age, opusinfo, both tones; nothing left on disk', needs('the sign-in screen', 'the link handler'), async () => {
    const [upload] = await waitFor('the upload to be answered', async () => {
      const sent = await uploads();
      return sent.length > 0 && sent[0].reply_status === 201 && sent;
    }, { timeout: 30_000 });
    await app.waitForText('Upload successful');
    await app.screenshot('uploaded');
    assert.equal((await uploads()).length, 1, 'one upload');
    assert.equal(upload.headers.find(([k]) => k.toLowerCase() === 'authorization')?.[1], `Bearer ${TOKEN}`);

    const scratch = world.dir('upload-1');
    const recording = openRecording(filePart(upload), world.ageKey, scratch);
    assert.match(recording.opusinfo, /Logical stream 1 ended/);
    assert.deepEqual(unexpectedComplaints(recording.opusinfo), []);
    // As long as the timer said, give or take its whole seconds and the click's delay: the
    // pause (at least 1.8 s) is left out.
    const over = recording.seconds - timerAtFinish;
    assert.ok(over > -1 && over < 1 + finishLate + 0.5, `${recording.seconds} s recorded, the timer said ${timerAtFinish} s, the click came ${finishLate} s after it was read`);
    const mic = toneAmplitude(recording.samples, MIC_HZ);
    const system = toneAmplitude(recording.samples, SYSTEM_HZ);
    const nobody = toneAmplitude(recording.samples, 1700);
    assert.ok(decibels(mic, nobody) > 20, `microphone tone ${decibels(mic, nobody)} dB above silence`);
    assert.ok(decibels(system, nobody) > 20, `speaker tone ${decibels(system, nobody)} dB above silence`);

    await waitFor('the recording and its sidecar to be removed', () => recordingsOnDisk().length === 0);
    const history = JSON.parse(await app.session.execute('return localStorage.getItem("galvorue.sessionHistory.v1")'));
    assert.equal(history.length, 1);
    assert.match(history[0].path, /^hist-/);
    assert.equal(history[0].patient_folder_name, 'Ada Lovelace');
  });

  test('5. a backend that answers 503: the recording waits as failed; Retry sends it once it recovers', needs('the sign-in screen', 'the link handler'), async () => {
    await world.script('POST', UPLOAD_PATH, [{ status: 503, body: 'maintenance' }], true);
    const before = (await uploads()).length;
    await recordVia('Grace Hopper', 'Progress Note', 2);
    await app.click('Finish');
    await waitForStatus('Ready');
    await app.waitForText('Upload failed after automatic retries', { timeout: 45_000 });
    assert.equal((await uploads()).length - before, 4, 'four attempts');
    const waiting = recordingsOnDisk().filter((f) => f.endsWith('.ogg.age'));
    assert.equal(waiting.length, 1);

    await openSettings();
    await app.waitForText('Upload needs attention');
    await app.screenshot('settings-attention');
    await app.click('Open upload queue');
    const item = await app.element('.uploads-item');
    assert.equal(await app.session.execute('return arguments[0].querySelector(".uploads-path").textContent', item), waiting[0]);
    assert.equal(await app.session.execute('return arguments[0].querySelector(".uploads-status").textContent', item), 'failed (attempts: 1)', 'one failed series');
    await app.screenshot('uploads-failed');

    await world.backend('POST', '/__double/reset');
    await world.script('GET', '/api/clients', [{ body_json: { success: true, data: CLIENTS } }], true);
    await app.click('Retry');
    await app.waitForText('No pending or failed uploads.', { timeout: 20_000 });
    const sent = await uploads();
    assert.equal(sent.length, 1);
    assert.equal(sent[0].reply_status, 201);
    await waitFor('the retried recording to be removed', () => recordingsOnDisk().length === 0);
    await app.screenshot('uploads-empty');
    await closeModal();
    await app.waitForWindowSize(520, 260);
  });

  test('6. New recording while the service answers 503, for a client whose id is text: it records, and its upload files it', needs('the sign-in screen', 'the link handler'), async () => {
    await world.script('POST', SESSION_INIT, [{ status: 503, body_json: { error: 'maintenance' } }], true);
    const before = (await uploads()).length;
    await app.click('New recording');
    await app.element('.new-recording-client-list');
    await app.click('Bob Example');
    await app.click('Intake Note');
    await app.click('Start Recording');
    await app.waitForText(OFFLINE_LINE); // a toast: read before it leaves
    await waitForStatus('Recording');
    await sleep(2000);
    assert.equal(await chipText(), 'Bob Example');
    await app.screenshot('recording-offline');
    const asked = (await world.requests()).filter((r) => r.path === SESSION_INIT).at(-1);
    assert.equal(asked.reply_status, 503);
    assert.deepEqual(JSON.parse(Buffer.from(asked.body_hex, 'hex').toString()), { client_id: 'b-7', note_type: 'intake_note' });

    await app.click('Finish');
    await waitForStatus('Ready');
    const upload = await acceptedUploadAfter(before);
    const fields = uploadFields(upload);
    assert.equal(fields.patient_folder_id, 'b-7');
    assert.equal(fields.note_type, 'intake_note');
    assert.equal(fields.session_id, undefined, 'no session was opened for it');
    await waitFor('the recording to be removed', () => recordingsOnDisk().length === 0);
    await world.backend('POST', '/__double/reset');
    await world.script('GET', '/api/clients', [{ body_json: { success: true, data: CLIENTS } }], true);
  });

  test('7. the tray starts as Unsorted after a client\'s recording and finishes; Quit is refused while recording and ends the program after', needs('the sign-in screen', 'the link handler', 'the tray menu'), async () => {
    const before = (await uploads()).length;
    world.trayClick('Start Recording');
    await waitForStatus('Recording');
    assert.equal(await chipText(), 'Unsorted Notes', 'the tray files under no client, and the widget says so');
    await app.screenshot('tray-recording');
    await sleep(1500);
    world.trayClick('Quit');
    const banner = await app.element('.critical-banner-text');
    assert.equal(await app.session.text(banner), QUIT_REFUSED);
    await app.screenshot('quit-refused');
    assert.equal(app.exitCode(), null, 'still running');

    world.trayClick('Finish Recording');
    await waitForStatus('Ready');
    await app.until('the banner to go once no recording runs', '!document.querySelector(".critical-banner")');
    const upload = await acceptedUploadAfter(before);
    const fields = uploadFields(upload);
    assert.equal(fields.session_id, undefined, 'not the previous client\'s session');
    assert.equal(fields.patient_folder_id, undefined, 'not the previous client');
    await waitFor('the tray recording to be removed', () => recordingsOnDisk().length === 0, { timeout: 30_000 });
    world.trayClick('Quit');
    assert.equal(await app.waitForExit(), 0);
    await app.close();
    app = undefined;
  });

  test('8. a restart is still signed in; signing out returns to the sign-in screen and opens the logout page', needs('the sign-in screen', 'the link handler'), async () => {
    await app?.close();
    app = await App.launch(world, { name: 'restart' });
    await appMode('widget');
    await app.waitForWindowSize(520, 260);
    await waitForStatus('Ready');
    const visitsBefore = world.browserVisits().length;

    await openSettings();
    await app.screenshot('settings');
    await app.click('Log out');
    await appMode('login');
    await app.waitForText('Login required');
    await app.waitForWindowSize(520, 600);
    const visits = await waitFor('the logout page', () => world.browserVisits().length > visitsBefore && world.browserVisits());
    assert.equal(visits.at(-1), `${world.webUrl}/logout`);
    assert.equal(await app.session.execute('return localStorage.getItem("galvorue.sessionHistory.v1")'), null);
    await app.screenshot('signed-out');
  });

  test('the screens in a dark desktop', needs('the sign-in screen'), async () => {
    await app?.close();
    app = await App.launch(world, { name: 'dark', dark: true });
    assert.equal(await app.session.execute('return matchMedia("(prefers-color-scheme: dark)").matches'), true);
    await appMode('login');
    await app.waitForText('Login required');
    await app.screenshot('sign-in', 'dark');
    await app.close();

    // Signed in the way a link would leave it, to see the signed-in screens.
    writeFileSync(join(world.dataHome, 'GalvoRue', 'session.json'), JSON.stringify({ token: TOKEN, email: EMAIL }));
    app = await App.launch(world, { name: 'dark-signed-in', dark: true });
    await appMode('widget');
    await waitForStatus('Ready');
    await app.screenshot('widget', 'dark');
    await app.click('New recording');
    await app.element('.new-recording-client-list');
    await app.screenshot('new-recording', 'dark');
    await app.click('Cancel');
    await openSettings();
    await app.screenshot('settings', 'dark');
    await closeModal();
  });

  test('8. record links signed in start for their session; a reload of the page takes none again', needs('the sign-in screen', 'the link handler'), async () => {
    const sessionInits = async () => (await world.requests()).filter((r) => r.path === '/api/recording/session-init').length;
    const uploadsBefore = (await uploads()).length;
    for (const [link, sessionId] of [
      ['galvorue://record?session_id=4242&patient_folder_id=42&handshake=h1', '4242'],
      ['galvorue://record?client_id=7', '101'],
    ]) {
      const initsBefore = await sessionInits();
      world.openLink(link);
      await waitForStatus('Recording');
      assert.equal((await invoke('get_recording_context'))?.session_id, sessionId);
      assert.equal(await sessionInits(), initsBefore + (sessionId === '101' ? 1 : 0));

      world.openLink('galvorue://record/finish');
      await waitForStatus('Ready');
      // The page saves and sends the recording it was told of; the reload comes after that.
      const uploadsNow = uploadsBefore + (sessionId === '4242' ? 1 : 2);
      await waitFor('the recording to be uploaded', async () => (await uploads()).length === uploadsNow, { timeout: 30_000 });

      // The page reloads: the link it took is not taken again. A view link sent after the
      // reload marks the point by which a replayed link would have been handled.
      await app.session.execute('setTimeout(() => location.reload(), 0)');
      await app.until('the reloaded page', 'performance.getEntriesByType("navigation")[0]?.type === "reload"', { timeout: 20_000 });
      await waitForStatus('Ready');
      world.forgetBrowserVisits();
      world.openLink('galvorue://sessions');
      await waitFor('the view link after the reload', () => world.browserVisits().includes(`${world.webUrl}/sessions`));
      assert.equal(await invoke('get_recording_state'), false);
      assert.equal(await sessionInits(), initsBefore + (sessionId === '101' ? 1 : 0));
    }
    await waitFor('both recordings to be uploaded', async () => (await uploads()).length === uploadsBefore + 2 && recordingsOnDisk().length === 0, { timeout: 30_000 });
    const sent = (await uploads()).slice(uploadsBefore).map((r) => r.multipart.parts.find((p) => p.name === 'session_id')?.text);
    assert.deepEqual(sent, ['4242', '101']);
  });

  test('8b. a hidden window draws nothing: the page reads hidden, its clock and meter stand still; shown from the tray, both move again', needs('the sign-in screen', 'the link handler', 'the tray menu'), async () => {
    const uploadsBefore = (await uploads()).length;
    const filesBefore = recordingsOnDisk();
    const bars = () => app.session.execute('return [...document.querySelectorAll(".mic-widget-bar")].map(b => b.style.transform).join()');
    world.openLink('galvorue://record?session_id=4343&patient_folder_id=42');
    await waitForStatus('Recording');
    const meterBefore = await bars();
    await app.until('the meter to move', `[...document.querySelectorAll(".mic-widget-bar")].map(b => b.style.transform).join() !== ${JSON.stringify(meterBefore)}`, { timeout: 5000 });

    await invoke('hide_main_window');
    await app.until('the page to read hidden', 'document.visibilityState === "hidden" && document.hidden', { timeout: 5000 });
    const hiddenTimer = await timerText();
    // Every bar is given a height no level draws, so any draw would show, however steady
    // the tone, and the first draw after the window is shown shows too.
    await app.session.execute('document.querySelectorAll(".mic-widget-bar").forEach((b) => { b.style.transform = "scaleY(0.123)"; })');
    const hiddenMeter = await bars();
    await sleep(2500);
    assert.equal(await timerText(), hiddenTimer, 'the clock is not polled while hidden');
    assert.equal(await bars(), hiddenMeter, 'the meter draws nothing while hidden');
    assert.equal(await invoke('get_recording_state'), true, 'the recording goes on');

    world.trayClick('Open GalvoRue');
    await app.until('the page to read visible', 'document.visibilityState === "visible"', { timeout: 5000 });
    await app.until('the timer to move again', `document.querySelector(".widget-timer")?.textContent !== ${JSON.stringify(hiddenTimer)}`, { timeout: 5000 });
    await app.until('the meter to move again', `[...document.querySelectorAll(".mic-widget-bar")].map(b => b.style.transform).join() !== ${JSON.stringify(hiddenMeter)}`, { timeout: 5000 });

    world.openLink('galvorue://record/finish');
    await waitForStatus('Ready');
    await acceptedUploadAfter(uploadsBefore);
    await waitFor('the recording to be removed', () => recordingsOnDisk().every((f) => filesBefore.includes(f)), { timeout: 30_000 });
  });

  test('9. a token given in the environment reaches neither the browser that "Open" starts nor WebKit\'s processes', needs('the sign-in screen'), async () => {
    await app?.close();
    rmSync(join(world.dataHome, 'GalvoRue', 'session.json'), { force: true });
    const token = 'env-token-7d2e9a';
    app = await App.launch(world, { name: 'env-token', env: { GALVORUE_BACKEND_BEARER_TOKEN: token } });
    await app.until('the page to start', 'document.documentElement.dataset.appMode !== "loading"', { timeout: 20_000 });
    world.forgetBrowserVisits();
    rmSync(world.browserEnvironment, { force: true });
    await invoke('open_web', { path: 'uploads' });
    await waitFor('the stand-in browser', () => world.browserVisits().length > 0 && existsSync(world.browserEnvironment));
    const browserEnv = readFileSync(world.browserEnvironment, 'utf8').split('\0');
    assert.ok(browserEnv.includes(`HOME=${world.home}`), 'the browser of this world');
    assert.ok(!browserEnv.some((v) => v.includes(token)), 'no token in the browser');

    // WebKit's helper processes of this world: started by the program, none with the token.
    const webkit = readdirSync('/proc').filter((pid) => /^\d+$/.test(pid)).flatMap((pid) => {
      try {
        const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
        const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
        if (!/WebKit(Web|Network)Process/.test(cmdline) || !environ.includes(`HOME=${world.home}`)) return [];
        return [{ pid, hasToken: environ.some((v) => v.includes(token)) }];
      } catch {
        return [];
      }
    });
    assert.ok(webkit.length >= 2, `WebKit's processes found: ${JSON.stringify(webkit)}`);
    assert.deepEqual(webkit.filter((p) => p.hasToken), []);
  });
});
