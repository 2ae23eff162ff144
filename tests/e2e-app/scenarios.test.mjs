// The real program end to end: its own page in its own window, driven as a clinician
// would, with a real sound server, the backend double, a stand-in browser and the tray.
// The scenarios follow one another: each starts where the one before it left off.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { App, EXECUTABLE } from './app.mjs';
import { World, waitFor, MIC_HZ, SYSTEM_HZ, UPLOAD_PATH } from './world.mjs';
import { filePart, openRecording, toneAmplitude, decibels, unexpectedComplaints } from './upload_check.mjs';

const TOKEN = 'e2e-token-5f1c';
const EMAIL = 'ada@example.org';
const CLIENTS = [
  { id: 42, name: 'Ada Lovelace' },
  { id: 7, name: 'Grace Hopper' },
  { id: 'b-7', name: 'Bob Example' },
];
const SESSION_INIT = '/api/recording/session-init';
const OFFLINE_LINE = 'it will be uploaded when the service is back';
const SIGN_IN_QUERY = 'login?source=desktop&client=galvorue_desktop&redirect_uri=galvorue%3A%2F%2Fauth%2Fcallback&force_login=1';
const QUIT_REFUSED = 'A recording is in progress. Please Finish the recording before quitting.';

// What this build carries, read from what was built: a scenario that needs a part the
// build does not have yet is skipped with the reason; once the part is built in, the
// scenario has to pass.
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
  return { skip: missing.length ? `not in this build yet: ${missing.join(', ')}` : false, timeout: 150_000 };
}

let world;
let app;
let timerAtFinish;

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

  test('the window opens on the embedded page with the bridge', { timeout: 60_000 }, async () => {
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

  test('2. the web application answers with a link: signed in, the window becomes the widget', needs('the sign-in screen', 'the link handler'), async () => {
    const link = `galvorue://auth/callback?token=${TOKEN}&email=${encodeURIComponent(EMAIL)}`;
    execFileSync('gio', ['open', link], { env: world.env(), stdio: 'inherit', timeout: 20_000 });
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
    await app.until('the meter to show the tones', '[...document.querySelectorAll(".mic-widget-bar")].some(b => parseFloat(b.style.height) > 4)', { timeout: 5000 });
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
    timerAtFinish = seconds(await timerText());
    await app.click('Finish');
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
    // As long as the timer said: the pause is left out.
    assert.ok(Math.abs(recording.seconds - timerAtFinish) < 2, `${recording.seconds} s recorded, the timer said ${timerAtFinish} s`);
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
});
