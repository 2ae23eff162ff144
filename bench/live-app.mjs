// The whole program in the live recording benchmark: the executable with its window open on a
// virtual display, its tray on a private session bus, signed in against the backend double,
// either recording from the sound server PULSE_SERVER names (bench/run-live-recording.sh
// starts a private one), recording with its window hidden, or idle. It measures the program's process and every process under it
// (WebKit's web and network processes) over the same stretch, so start-up, the stop and the
// upload that follows are not counted.
//
//   node bench/live-app.mjs --executable build/bench/galvorue --mode record|record-hidden|idle --seconds 60 \
//     --server-pid PID --clock-ticks 100
//
// It is driven as a user drives a release build, with no automation: the session file a
// sign-in link leaves, a record link to start (`gio open`, through the desktop's handler
// the program registers), the tray's Finish Recording to stop and its Quit to end; in
// record-hidden its window is unmapped once the recording runs, as a window manager does with a
// minimised window (the display has no window manager of its own). It prints
//   whole:  cpu_s=… rss_kib=… switches=… wall_s=… server_s=…
//   webkit: cpu_s=… rss_kib=… switches=… processes=…
//   recording: seconds=…          (record mode: the upload, decrypted with age and decoded;
//                                   "recording: not checked" past what the backend double keeps)
// cpu_s is user + system time; rss_kib sums each process's peak; switches are voluntary.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, openSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { World, waitFor, UPLOAD_PATH } from '../tests/e2e-app/world.mjs';
import { filePart, openRecording } from '../tests/e2e-app/upload_check.mjs';

const STATUS_PATH = '/api/recording/desktop-status';
const RECORD_LINK = 'galvorue://record?session_id=4242&patient_folder_id=42';
const SAMPLE_EVERY_MS = 500;

const { values: options } = parseArgs({
  options: {
    executable: { type: 'string' },
    mode: { type: 'string' },
    seconds: { type: 'string' },
    'server-pid': { type: 'string' },
    'clock-ticks': { type: 'string', default: '100' },
  },
});
const MODES = ['record', 'record-hidden', 'idle'];
if (!options.executable || !MODES.includes(options.mode) || !options.seconds || !options['server-pid']) {
  console.error(
    'usage: live-app.mjs --executable PATH --mode record|record-hidden|idle --seconds N --server-pid PID [--clock-ticks HZ]',
  );
  process.exit(2);
}
const seconds = Number(options.seconds);
const recording = options.mode !== 'idle';
const hz = Number(options['clock-ticks']);

// --- what /proc says of a process

// Fields of /proc/PID/stat after the command name, which may hold spaces and parentheses.
function statFields(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return text.slice(text.lastIndexOf(')') + 2).split(' ');
}

function statusField(pid, name) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${name}:`));
  return line ? parseInt(line.slice(name.length + 1), 10) : 0;
}

// The process and all below it, by walking every process's parent.
function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(statFields(entry)[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // it ended meanwhile
    }
  }
  const tree = [];
  const pending = [root];
  while (pending.length) {
    const pid = pending.pop();
    tree.push(pid);
    pending.push(...(children.get(pid) ?? []));
  }
  return tree;
}

// The program's name as it was started (the kernel's own name for it is cut at 15 characters).
function processName(pid) {
  const argv0 = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
  return argv0 ? argv0.slice(argv0.lastIndexOf('/') + 1) : readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
}

function sampleProcess(pid) {
  try {
    const fields = statFields(pid);
    return {
      name: processName(pid),
      ticks: Number(fields[11]) + Number(fields[12]), // utime + stime
      switches: statusField(pid, 'voluntary_ctxt_switches'),
      peakKib: statusField(pid, 'VmHWM'),
    };
  } catch {
    return null; // it ended meanwhile
  }
}

const serverTicks = () => {
  const fields = statFields(options['server-pid']);
  return Number(fields[11]) + Number(fields[12]);
};

// Samples the tree every SAMPLE_EVERY_MS for the stretch: each process counts from its first
// sample (from zero when it started during the stretch) to its last, so a process that ends
// meanwhile still counts up to its last sample.
async function measureTree(root, length) {
  const seen = new Map();
  const sample = (first) => {
    for (const pid of processTree(root)) {
      const now = sampleProcess(pid);
      if (!now) continue;
      const known = seen.get(pid);
      if (known) known.last = now;
      else seen.set(pid, { first: first ? now : { ticks: 0, switches: 0 }, last: now });
    }
  };
  const server0 = serverTicks();
  const start = performance.now();
  sample(true);
  const end = start + length * 1000;
  while (performance.now() < end) {
    await sleep(Math.min(SAMPLE_EVERY_MS, Math.max(0, end - performance.now())));
    sample(false);
  }
  const wall = (performance.now() - start) / 1000;
  const server = (serverTicks() - server0) / hz;
  const sum = (pids) => {
    const entries = [...seen].filter(([pid]) => pids(pid)).map(([, e]) => e);
    return {
      cpu: entries.reduce((t, e) => t + e.last.ticks - e.first.ticks, 0) / hz,
      switches: entries.reduce((t, e) => t + e.last.switches - e.first.switches, 0),
      peakKib: entries.reduce((t, e) => t + e.last.peakKib, 0),
      names: [...new Set(entries.map((e) => e.last.name))].sort(),
    };
  };
  return { wall, server, whole: sum(() => true), webkit: sum((pid) => pid !== root) };
}

// --- the desktop the program runs on

async function startWorld() {
  const world = new World();
  await world.startDisplay();
  await world.startBus();
  world.pulseServer = process.env.PULSE_SERVER;
  await world.startBackend();
  world.makeHome();
  world.makeBrowser();
  world.makeAgeKey();
  await world.startTrayHost();
  return world;
}

// The session file a sign-in link leaves behind.
function signIn(world) {
  const state = join(world.dataHome, 'GalvoRue');
  mkdirSync(state, { recursive: true, mode: 0o700 });
  writeFileSync(join(state, 'session.json'), JSON.stringify({ token: 'bench-token', email: 'bench@example.org' }), {
    mode: 0o600,
  });
}

const statusPushes = async (world) =>
  (await world.requests())
    .filter((r) => r.method === 'POST' && r.path === STATUS_PATH && r.body_hex)
    .map((r) => JSON.parse(Buffer.from(r.body_hex, 'hex').toString()));

const uploads = async (world) => (await world.requests()).filter((r) => r.method === 'POST' && r.path === UPLOAD_PATH);

function launch(world) {
  const output = openSync(join(world.root, 'galvorue.log'), 'a');
  const program = spawn(options.executable, [], { env: world.env(), stdio: ['ignore', output, output] });
  program.on('error', (error) => console.error(`live-app: ${error.message}`));
  program.exited = new Promise((done) => program.once('exit', (code, signal) => done(code ?? signal)));
  return program;
}

async function end(program) {
  if (program.exitCode !== null || program.signalCode !== null) return program.exitCode ?? program.signalCode;
  program.kill('SIGTERM');
  const code = await Promise.race([program.exited, sleep(15_000).then(() => null)]);
  if (code !== null) return code;
  program.kill('SIGKILL');
  return program.exited;
}

// The program's windows on screen; xdotool finds none (and fails) once all are unmapped.
function shownWindows(world, pid) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { env: world.env() })
      .toString()
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

async function hideWindow(world, program) {
  const windows = shownWindows(world, program.pid);
  if (windows.length === 0) throw new Error('the program shows no window to hide');
  for (const id of windows) execFileSync('xdotool', ['windowunmap', id], { env: world.env() });
  await waitFor('the window to be hidden', async () => shownWindows(world, program.pid).length === 0, {
    timeout: 10_000,
  });
  await sleep(1000); // the page settles
}

async function main() {
  const world = await startWorld();
  let program;
  const stop = async () => {
    if (program) await end(program);
    await world.stop();
  };
  for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => stop().finally(() => process.exit(1)));
  try {
    signIn(world);
    program = launch(world);
    // The page pushes the desktop's status once it runs signed in.
    await waitFor('the signed-in page', async () => (await statusPushes(world)).length > 0, { timeout: 60_000 });
    if (recording) {
      execFileSync('gio', ['open', RECORD_LINK], { env: world.env(), stdio: 'inherit', timeout: 20_000 });
      await waitFor('the recording', async () => (await statusPushes(world)).some((s) => s.is_recording), {
        timeout: 30_000,
      });
      if (options.mode === 'record-hidden') await hideWindow(world, program);
    } else {
      await sleep(3000); // the page's start-up calls settle
    }
    const figures = await measureTree(program.pid, seconds);
    if (recording) {
      const before = (await uploads(world)).length;
      world.trayClick('Finish Recording');
      const upload = await waitFor(
        'the upload to be answered',
        async () => {
          const sent = (await uploads(world))[before];
          return sent?.reply_status != null && sent;
        },
        { timeout: 60_000 },
      );
      if (upload.reply_status !== 201) throw new Error(`the upload was answered ${upload.reply_status}`);
      if (upload.body_hex) {
        const scratch = world.dir('check');
        console.log(`recording: seconds=${openRecording(filePart(upload), world.ageKey, scratch).seconds.toFixed(1)}`);
      } else {
        console.log('recording: not checked (larger than the backend double keeps)');
      }
    }
    world.trayClick('Quit');
    const code = await Promise.race([program.exited, sleep(20_000).then(() => 'no exit')]);
    if (code !== 0) throw new Error(`the program ended with ${code} after Quit`);
    const { whole, webkit } = figures;
    console.log(
      `whole: cpu_s=${whole.cpu.toFixed(3)} rss_kib=${whole.peakKib} switches=${whole.switches} wall_s=${figures.wall.toFixed(3)} server_s=${figures.server.toFixed(3)}`,
    );
    console.log(
      `webkit: cpu_s=${webkit.cpu.toFixed(3)} rss_kib=${webkit.peakKib} switches=${webkit.switches} processes=${webkit.names.join(',')}`,
    );
  } catch (error) {
    console.error(`live-app: ${error.message}`);
    try {
      console.error(readFileSync(join(world.root, 'galvorue.log'), 'utf8').split('\n').slice(-20).join('\n'));
    } catch {
      // no output to show
    }
    process.exitCode = 1;
  } finally {
    await stop();
    rmSync(world.root, { recursive: true, force: true });
  }
}

await main();
