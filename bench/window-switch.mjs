// The program's window while it starts and while it switches screens, filmed through the
// X server: a release build run as a user runs it (no automation, so the page paints as it
// does on a desktop), its window on Xvfb, driven by clicks (xdotool) at the places the
// screens put their buttons, a frame of the window asked for every 100 ms.
//
// It starts the program STARTS times on a desktop in the light colour scheme and STARTS
// times in the dark one (GTK's prefer-dark setting, as a desktop's settings hold it). Each
// start is filmed from before the window exists until its first screen is at rest, and
// each frame judged: mostly pure white, or blank in a colour other than the page's
// background, is a flash. The first run signs in (the sign-in confirmation's "Sign in":
// sign-in screen to widget); every run then opens New recording and cancels it ROUNDS times
// (widget to dialog and back), so each run's first opening is filmed. Each frame of a
// switch is judged against pictures of the two screens at rest (see window_frames.mjs): a
// frame at the new size that is not the new screen (the old screen laid out at the new
// size, cut, or still under the new one fading in), at the old size that is not the old
// screen, blank, white, or of a third size, is a flash. The frames are kept under OUT for
// a person to look at.
//
//   node bench/window-switch.mjs --executable build/bench/galvorue --out DIR [--starts 5] [--rounds 1]
//
// It prints a line a film and the counts of each verdict:
//   start-dark-2: 31 frames, 0 flashed
//   widget-to-new-recording-dark-2: 42 frames, 0 flashed
//   starts, light: 160 frames: 160 good
//   all: 612 frames, 0 flashed
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, openSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { PATIENCE, World } from '../tests/e2e-app/world.mjs';
import { FrameRecorder, captureWindow, judgeFrames, judgeStartFrame, meanBrightness, writePng } from './window_frames.mjs';

const { values: options } = parseArgs({
  options: {
    executable: { type: 'string' },
    out: { type: 'string' },
    starts: { type: 'string', default: '5' },
    rounds: { type: 'string', default: '1' },
  },
});
if (!options.executable || !options.out) {
  console.error('usage: window-switch.mjs --executable PATH --out DIR [--starts N] [--rounds N]');
  process.exit(2);
}

const SIGN_IN_LINK = 'galvorue://auth/callback?token=bench-token&email=bench%40example.org';
// Where the screens put the buttons, in window coordinates.
const CONFIRM_SIGN_IN = [367, 377]; // the confirmation dialog's "Sign in", 520x600
const NEW_RECORDING = [465, 205]; // the widget's microphone button, 520x260
const CANCEL = [268, 537]; // the New recording dialog's "Cancel", 560x640
const WIDGET = [520, 260];
const DIALOG = [560, 640];
const SIGN_IN = [520, 600];
// The page's backgrounds (the style sheet's --color-bg and --color-sidebar) in each scheme.
const SCHEMES = {
  light: { backgrounds: [[0xfb, 0xfa, 0xf6]], dark: false },
  dark: { backgrounds: [[0x14, 0x12, 0x1a], [0x17, 0x14, 0x25]], dark: true },
};

const sizeOf = (frame) => `${frame.width}x${frame.height}`;

async function stillOf(display) {
  for (;;) {
    const frame = await captureWindow(display);
    if (frame) return frame;
    await sleep(100);
  }
}

// Waits for a frame of that size among those filmed (a second series of dumps would
// halve the rate of the film on a busy machine).
async function waitForSize(recorder, [width, height], timeoutMs) {
  const start = Date.now();
  while (Date.now() - start < timeoutMs) {
    const frame = recorder.frames.at(-1);
    if (frame?.width === width && frame?.height === height) return true;
    await sleep(50);
  }
  return false;
}

function clickAt(world, [x, y]) {
  const xdotool = (...args) => execFileSync('xdotool', args, { env: world.env() }).toString().trim();
  const window = xdotool('search', '--onlyvisible', '--name', 'GalvoRue').split('\n')[0];
  xdotool('mousemove', '--window', window, String(x), String(y), 'click', '1');
}

// The desktop's colour scheme as GTK reads it when no settings daemon runs.
function setScheme(world, scheme) {
  const file = join(world.configHome, 'gtk-3.0', 'settings.ini');
  rmSync(file, { force: true });
  if (!SCHEMES[scheme].dark) return;
  mkdirSync(join(world.configHome, 'gtk-3.0'), { recursive: true });
  writeFileSync(file, '[Settings]\ngtk-application-prefer-dark-theme=true\n');
}

function keepFrames(name, frames, stills) {
  const folder = join(options.out, name);
  mkdirSync(folder, { recursive: true });
  for (const [still, frame] of Object.entries(stills)) writePng(join(folder, `${still}.png`), frame);
  frames.forEach((frame, i) => writePng(join(folder, `${String(i).padStart(3, '0')}-${frame.at}ms-${sizeOf(frame)}.png`), frame));
}

// Verdict counts, by kind, for each group of films.
class Tally {
  constructor() {
    this.groups = new Map();
  }

  add(group, frames, bad) {
    const counts = this.groups.get(group) ?? { frames: 0, kinds: new Map() };
    counts.frames += frames;
    for (const { kind } of bad) counts.kinds.set(kind, (counts.kinds.get(kind) ?? 0) + 1);
    this.groups.set(group, counts);
  }

  print() {
    let frames = 0;
    let flashed = 0;
    for (const [group, counts] of this.groups) {
      const bad = [...counts.kinds.values()].reduce((a, b) => a + b, 0);
      const kinds = [...counts.kinds].map(([kind, n]) => `, ${n} ${kind}`).join('');
      console.log(`${group}: ${counts.frames} frames: ${counts.frames - bad} good${kinds}`);
      frames += counts.frames;
      flashed += bad;
    }
    console.log(`all: ${frames} frames, ${flashed} flashed`);
    return flashed;
  }
}

function report(name, frames, bad, note = '') {
  const list = bad.map((f) => `${f.at} ms ${f.reason}`).join('; ');
  console.log(`${name}: ${note}${frames.length} frames, ${bad.length} flashed${list ? `: ${list}` : ''}`);
}

// Films one start: from before the program runs until its first screen has been at rest a
// while (a signed-in start goes through the loading screen to the widget).
async function filmStart(world, tally, { name, scheme, screen }) {
  const recorder = new FrameRecorder(world.display, 100);
  recorder.start();
  const output = openSync(join(options.out, `${name}.log`), 'w');
  const program = spawn(options.executable, [], { env: world.env(), stdio: ['ignore', output, output] });
  const reached = await waitForSize(recorder, screen, 60_000 * PATIENCE);
  await sleep(4000);
  const frames = await recorder.stop();
  const still = await stillOf(world.display);
  keepFrames(name, frames, { still });
  if (!reached) throw new Error(`${name}: the ${screen.join('x')} screen never came`);
  const dark = meanBrightness(still) < 100;
  if (dark !== SCHEMES[scheme].dark) throw new Error(`${name}: the page is not in the ${scheme} scheme`);
  const bad = frames.flatMap((frame) => {
    const verdict = judgeStartFrame(frame, SCHEMES[scheme].backgrounds, still);
    return verdict ? [{ at: frame.at, ...verdict }] : [];
  });
  report(name, frames, bad);
  tally.add(`starts, ${scheme}`, frames.length, bad);
  return program;
}

// Films one switch: from a still of the window at rest, through the click, to two seconds
// after the window has the new size (the dialog's own fade ends well within that).
async function filmSwitch(world, tally, group, name, button, size) {
  await sleep(1500);
  const before = await stillOf(world.display);
  const recorder = new FrameRecorder(world.display, 100);
  recorder.start();
  await sleep(300);
  clickAt(world, button);
  const reached = await waitForSize(recorder, size, 30_000 * PATIENCE);
  await sleep(2000);
  const frames = await recorder.stop();
  const after = await stillOf(world.display);
  keepFrames(name, frames, { before, after });
  const bad = judgeFrames(frames, before, after);
  if (!reached) bad.push({ at: 0, kind: 'the size never came', reason: 'the size never came' });
  report(name, frames, bad);
  tally.add(group, frames.length, bad);
}

async function stop(program) {
  if (program.exitCode !== null || program.signalCode !== null) return;
  const gone = new Promise((done) => program.once('exit', done));
  program.kill('SIGTERM');
  if (await Promise.race([gone.then(() => true), sleep(15_000)])) return;
  program.kill('SIGKILL');
  await gone;
}

// One run of the program: its start, the sign-in on the first run, and the openings of
// New recording.
async function filmRun(world, tally, scheme, index, signIn) {
  setScheme(world, scheme);
  const program = await filmStart(world, tally, { name: `start-${scheme}-${index}`, scheme, screen: signIn ? SIGN_IN : WIDGET });
  try {
    if (signIn) {
      // A sign-in link that arrives unasked is confirmed in the window.
      execFileSync(options.executable, [SIGN_IN_LINK], { env: world.env(), timeout: 20_000 });
      await sleep(4000);
      await filmSwitch(world, tally, 'sign-in to widget', `sign-in-to-widget-${scheme}-${index}`, CONFIRM_SIGN_IN, WIDGET);
      await sleep(3000);
    }
    for (let round = 1; round <= Number(options.rounds); ++round) {
      const suffix = `${scheme}-${index}${Number(options.rounds) > 1 ? `-${round}` : ''}`;
      await filmSwitch(world, tally, `widget to New recording, ${round === 1 ? 'first' : 'later'} openings`, `widget-to-new-recording-${suffix}`, NEW_RECORDING, DIALOG);
      await filmSwitch(world, tally, 'New recording to widget', `new-recording-to-widget-${suffix}`, CANCEL, WIDGET);
    }
  } finally {
    await stop(program);
  }
}

async function main() {
  mkdirSync(options.out, { recursive: true });
  const world = new World();
  await world.start();
  const tally = new Tally();
  try {
    let signedIn = false;
    for (const scheme of ['light', 'dark']) {
      for (let index = 1; index <= Number(options.starts); ++index) {
        await filmRun(world, tally, scheme, index, !signedIn);
        signedIn = true;
      }
    }
    if (tally.print()) process.exitCode = 1;
  } catch (error) {
    console.error(`window-switch: ${error.message}`);
    process.exitCode = 1;
  } finally {
    await world.stop();
  }
}

await main();
process.exit();
