// The world the application runs in, started and stopped by process id, all inside one
// temporary folder: a virtual display, a session bus, a private sound server with a tone
// as the microphone and another played into the speakers, the backend double, a
// stand-in default browser, a tray host and a test age key.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, chmodSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

export const SOURCE_DIR = resolve(import.meta.dirname, '../..');
export const MIC_HZ = 440;
export const SYSTEM_HZ = 1000;
export const UPLOAD_PATH = '/api/e2e/upload';
// How long the desktop's own services may take to start: a busy machine can take many seconds.
const START_TIMEOUT_MS = 60_000;
const SYSTEM_PYTHON = '/usr/bin/python3'; // Debian's, with its gi bindings

const REQUIRED_TOOLS = [
  'Xvfb', 'dbus-daemon', 'pulseaudio', 'pactl', 'pacat', 'python3', SYSTEM_PYTHON, 'WebKitWebDriver',
  'gio', 'age', 'age-keygen', 'opusinfo', 'opusdec',
];

function onPath(tool) {
  if (tool.startsWith('/')) return existsSync(tool);
  return (process.env.PATH ?? '').split(':').some((dir) => dir && existsSync(join(dir, tool)));
}

// Every limit a scenario names is the time it may take on a quiet machine. A busy one (a load
// of 40 to 60 on 8 cores) takes several times as long (a link's hand-off: 2 s quiet, 9 to 20 s
// busy), and a limit only ends a wait that was going to fail, so each is stretched this much.
export const PATIENCE = 4;

// Waits for a condition, polling; the value it returned, or an error naming what was awaited.
export async function waitFor(what, probe, { timeout = 15_000, every = 100 } = {}) {
  const end = Date.now() + timeout * PATIENCE;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(every);
  }
}

class Processes {
  constructor() {
    this.children = [];
  }

  start(name, command, args, options = {}) {
    const child = spawn(command, args, { stdio: options.stdio ?? ['ignore', 'ignore', 'inherit'], env: options.env });
    child.on('error', (error) => console.error(`${name}: ${error.message}`));
    this.children.push({ name, child });
    return child;
  }

  async stopAll() {
    for (const { child } of this.children.reverse()) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      const gone = new Promise((done) => child.once('exit', done));
      child.kill('SIGTERM');
      const ended = await Promise.race([gone.then(() => true), sleep(3000).then(() => false)]);
      if (!ended) child.kill('SIGKILL');
    }
    this.children = [];
  }
}

function firstLine(stream) {
  return new Promise((resolve, reject) => {
    let text = '';
    stream.on('data', (chunk) => {
      text += chunk;
      const end = text.indexOf('\n');
      if (end >= 0) resolve(text.slice(0, end).trim());
    });
    stream.on('end', () => reject(new Error('closed before a line')));
  });
}

// Sine tone as 16-bit mono PCM at 16 kHz, fed to `pacat` as fast as it plays, for as
// long as the world lives.
function playTone(processes, env, device, hz) {
  const rate = 16000;
  const child = processes.start(`tone ${hz} Hz`, 'pacat', ['--raw', '--format=s16le', `--rate=${rate}`, '--channels=1', `--device=${device}`], {
    env,
    stdio: ['pipe', 'ignore', 'inherit'],
  });
  let n = 0;
  const chunk = () => {
    const samples = Buffer.alloc(rate / 5 * 2);
    for (let i = 0; i < rate / 5; ++i, ++n) samples.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * hz * n) / rate)), i * 2);
    return samples;
  };
  const pump = () => {
    while (child.stdin.writable && child.stdin.write(chunk()));
  };
  child.stdin.on('drain', pump);
  child.stdin.on('error', () => {});
  pump();
}

export class World {
  constructor() {
    this.processes = new Processes();
    this.root = mkdtempSync(join(tmpdir(), 'galvorue-e2e-'));
  }

  dir(...parts) {
    const path = join(this.root, ...parts);
    mkdirSync(path, { recursive: true, mode: 0o700 });
    return path;
  }

  async start() {
    const missing = REQUIRED_TOOLS.filter((tool) => !onPath(tool));
    if (missing.length) throw new Error(`missing tools (scripts/install-deps.sh installs them): ${missing.join(', ')}`);
    await this.startDisplay();
    await this.startBus();
    await this.startSoundServer();
    await this.startBackend();
    this.makeHome();
    this.makeBrowser();
    this.makeAgeKey();
    await this.startTrayHost();
  }

  async stop() {
    await this.processes.stopAll();
  }

  async startDisplay() {
    const child = this.processes.start('Xvfb', 'Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    this.display = `:${await firstLine(child.stdio[3])}`;
    this.screen = { width: 1280, height: 1024 };
  }

  async startBus() {
    const child = this.processes.start('dbus-daemon', 'dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    this.busAddress = await firstLine(child.stdout);
  }

  async startSoundServer() {
    const dir = this.dir('pulse');
    const socket = join(dir, 'pa.sock');
    writeFileSync(
      join(dir, 'test.pa'),
      [
        `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
        'load-module module-null-sink sink_name=spk rate=48000 channels=2 format=float32le',
        'set-default-sink spk',
        'load-module module-null-sink sink_name=micfeed rate=44100 channels=1 format=s16le',
        'load-module module-remap-source master=micfeed.monitor source_name=mic format=s16le rate=44100 channels=1 source_properties=device.description=Test_Mic',
        'set-default-source mic',
        '',
      ].join('\n'),
    );
    const env = { PATH: process.env.PATH, HOME: dir, XDG_RUNTIME_DIR: dir, PULSE_RUNTIME_PATH: dir };
    this.processes.start('pulseaudio', 'pulseaudio', [
      '-n', '-F', join(dir, 'test.pa'), '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
      '--system=false', '--disallow-exit', `--log-target=file:${join(dir, 'pa.log')}`,
    ], { env });
    this.pulseServer = `unix:${socket}`;
    const clientEnv = { ...env, PULSE_SERVER: this.pulseServer };
    await waitFor(
      'the sound server',
      () => {
        execFileSync('pactl', ['info'], { env: clientEnv, stdio: 'ignore' });
        return true;
      },
      { timeout: START_TIMEOUT_MS },
    );
    playTone(this.processes, clientEnv, 'micfeed', MIC_HZ);
    playTone(this.processes, clientEnv, 'spk', SYSTEM_HZ);
  }

  async startBackend() {
    const portFile = join(this.dir('backend'), 'port');
    this.processes.start('backend double', 'python3', [
      join(SOURCE_DIR, 'tools/fake_backend/fake_backend.py'), '--port-file', portFile, '--parent-pid', String(process.pid),
    ], { stdio: ['ignore', 'ignore', 'inherit'] });
    const port = await waitFor('the backend double', () => existsSync(portFile) && readFileSync(portFile, 'utf8').trim(), { timeout: START_TIMEOUT_MS });
    this.backendUrl = `http://127.0.0.1:${port}`;
  }

  makeHome() {
    this.home = this.dir('home');
    this.configHome = this.dir('home', '.config');
    this.dataHome = this.dir('home', '.local', 'share');
    this.cacheHome = this.dir('home', '.cache');
    this.runtimeDir = this.dir('runtime');
    this.documents = this.dir('home', 'Documents');
    writeFileSync(join(this.configHome, 'user-dirs.dirs'), `XDG_DOCUMENTS_DIR="${this.documents}"\n`);
    this.webUrl = 'http://127.0.0.1:9/web';
  }

  // A default browser that only writes down what it was asked to open, and its environment.
  makeBrowser() {
    this.browserLog = join(this.root, 'browser.log');
    const script = join(this.dir('bin'), 'stand-in-browser');
    this.browserEnvironment = join(this.root, 'browser.environ');
    // It also keeps the environment it was started with, as the system holds it.
    writeFileSync(script, `#!/bin/sh\ncp /proc/$$/environ '${this.browserEnvironment}'\nprintf '%s\\n' "$1" >> '${this.browserLog}'\n`);
    chmodSync(script, 0o755);
    writeFileSync(
      join(this.dir('home', '.local', 'share', 'applications'), 'stand-in-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=${script} %u\nNoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
    );
    writeFileSync(
      join(this.configHome, 'mimeapps.list'),
      '[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\nx-scheme-handler/https=stand-in-browser.desktop\n',
    );
  }

  browserVisits() {
    return existsSync(this.browserLog) ? readFileSync(this.browserLog, 'utf8').split('\n').filter(Boolean) : [];
  }

  forgetBrowserVisits() {
    rmSync(this.browserLog, { force: true });
  }

  makeAgeKey() {
    this.ageKey = join(this.root, 'age.key');
    execFileSync('age-keygen', ['-o', this.ageKey], { stdio: 'ignore' });
    this.ageRecipient = readFileSync(this.ageKey, 'utf8').match(/public key: (age1[0-9a-z]+)/)[1];
  }

  async startTrayHost() {
    this.trayItems = join(this.root, 'tray-items.json');
    this.processes.start('tray host', SYSTEM_PYTHON, [join(import.meta.dirname, 'tray.py'), 'host', this.trayItems], {
      env: this.env(),
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    await waitFor('the tray host', () => existsSync(this.trayItems), { timeout: START_TIMEOUT_MS });
  }

  // Opens a link as the desktop would: through its handler, which hands it to the program.
  openLink(link) {
    execFileSync('gio', ['open', link], { env: this.env(), stdio: 'inherit', timeout: 20_000 * PATIENCE });
  }

  // Clicks an entry of the application's tray menu, as a desktop's tray would.
  trayClick(label) {
    execFileSync(SYSTEM_PYTHON, [join(import.meta.dirname, 'tray.py'), 'click', this.trayItems, label], {
      env: this.env(),
      stdio: ['ignore', 'inherit', 'inherit'],
      timeout: 10_000,
    });
  }

  // The environment of everything that runs on this world's desktop.
  env(extra = {}) {
    return {
      PATH: process.env.PATH,
      LANG: 'C.UTF-8',
      HOME: this.home,
      XDG_CONFIG_HOME: this.configHome,
      XDG_DATA_HOME: this.dataHome,
      XDG_CACHE_HOME: this.cacheHome,
      XDG_RUNTIME_DIR: this.runtimeDir,
      XDG_DATA_DIRS: '/usr/local/share:/usr/share',
      DISPLAY: this.display,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
      DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      PULSE_SERVER: this.pulseServer,
      GALVORUE_BACKEND_URL: this.backendUrl,
      GALVORUE_BACKEND_UPLOAD_PATH: UPLOAD_PATH,
      GALVORUE_WEB_URL: this.webUrl,
      GALVORUE_BACKEND_AGE_PUBLIC_KEY: this.ageRecipient,
      GALVORUE_BACKEND_KEY_ID: 'e2e-key',
      // Sanitizer builds: GTK and WebKit keep their caches until the process ends.
      ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=0',
      ...(process.env.UBSAN_OPTIONS ? { UBSAN_OPTIONS: process.env.UBSAN_OPTIONS } : {}),
      ...extra,
    };
  }

  // The backend double's control API.
  async backend(method, path, body) {
    const response = await fetch(this.backendUrl + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`backend double ${method} ${path}: ${response.status}`);
    return response.json();
  }

  script(method, path, actions, repeatLast = false) {
    return this.backend('POST', '/__double/script', { method, path, actions, repeat_last: repeatLast });
  }

  async requests() {
    return (await this.backend('GET', '/__double/requests')).requests;
  }
}
