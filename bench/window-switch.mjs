// The program's window while it switches screens, filmed through the X server: a release
// build run as a user runs it (no automation, so the page paints as it does on a desktop),
// its window on Xvfb, driven by clicks (xdotool) at the places the screens put their
// buttons. It films the sign-in confirmation's "Sign in" (sign-in screen to widget), then
// ROUNDS times New recording and Cancel (widget to dialog and back), asking for a frame of
// the window every 100 ms, and judges every frame taken against pictures of the two screens
// at rest (see window_frames.mjs): a blank frame, or one that shows a screen at another size
// than the window's, is a flash. The frames are kept under OUT for a person to look at.
//
//   node bench/window-switch.mjs --executable build/bench/galvorue --out DIR [--rounds 3]
//
// It prints a line a switch and a total:
//   sign-in-to-widget: 17 frames, 0 flashed
//   all: 88 frames, 0 flashed
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, openSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { World } from '../tests/e2e-app/world.mjs';
import { FrameRecorder, captureWindow, judgeFrames, writePng } from './window_frames.mjs';

const { values: options } = parseArgs({
  options: { executable: { type: 'string' }, out: { type: 'string' }, rounds: { type: 'string', default: '3' } },
});
if (!options.executable || !options.out) {
  console.error('usage: window-switch.mjs --executable PATH --out DIR [--rounds N]');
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

const sizeOf = (frame) => `${frame.width}x${frame.height}`;

async function stillOf(display) {
  for (;;) {
    const frame = await captureWindow(display);
    if (frame) return frame;
    await sleep(100);
  }
}

async function waitForSize(display, [width, height], timeoutMs) {
  const start = Date.now();
  while (Date.now() - start < timeoutMs) {
    const frame = await captureWindow(display);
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

// Films one switch: from a still of the window at rest, through the click, to two seconds
// after the window has the new size (the dialog's own fade ends well within that).
async function filmSwitch(world, name, button, size) {
  await sleep(1500);
  const before = await stillOf(world.display);
  const recorder = new FrameRecorder(world.display, 100);
  recorder.start();
  await sleep(300);
  clickAt(world, button);
  const reached = await waitForSize(world.display, size, 30_000);
  await sleep(2000);
  const frames = await recorder.stop();
  const after = await stillOf(world.display);
  const folder = join(options.out, name);
  mkdirSync(folder, { recursive: true });
  writePng(join(folder, 'before.png'), before);
  writePng(join(folder, 'after.png'), after);
  frames.forEach((frame, i) =>
    writePng(join(folder, `${String(i).padStart(3, '0')}-${frame.at}ms-${sizeOf(frame)}.png`), frame),
  );
  const flashed = judgeFrames(frames, before, after);
  const list = flashed.map((f) => `${f.at} ms ${f.reason}`).join('; ');
  console.log(`${name}: ${reached ? '' : 'the size never came; '}${frames.length} frames, ${flashed.length} flashed${list ? `: ${list}` : ''}`);
  return { frames: frames.length, flashed: flashed.length + (reached ? 0 : 1) };
}

async function main() {
  mkdirSync(options.out, { recursive: true });
  const world = new World();
  await world.start();
  const output = openSync(join(options.out, 'galvorue.log'), 'w');
  const program = spawn(options.executable, [], { env: world.env(), stdio: ['ignore', output, output] });
  const totals = { frames: 0, flashed: 0 };
  const add = (result) => {
    totals.frames += result.frames;
    totals.flashed += result.flashed;
  };
  try {
    if (!(await waitForSize(world.display, SIGN_IN, 60_000))) throw new Error('the sign-in screen never came');
    await sleep(5000);
    // A sign-in link that arrives unasked is confirmed in the window.
    execFileSync(options.executable, [SIGN_IN_LINK], { env: world.env(), timeout: 20_000 });
    await sleep(4000);
    add(await filmSwitch(world, 'sign-in-to-widget', CONFIRM_SIGN_IN, WIDGET));
    await sleep(3000);
    for (let round = 1; round <= Number(options.rounds); ++round) {
      add(await filmSwitch(world, `widget-to-new-recording-${round}`, NEW_RECORDING, DIALOG));
      add(await filmSwitch(world, `new-recording-to-widget-${round}`, CANCEL, WIDGET));
    }
    console.log(`all: ${totals.frames} frames, ${totals.flashed} flashed`);
    if (totals.flashed) process.exitCode = 1;
  } catch (error) {
    console.error(`window-switch: ${error.message}`);
    process.exitCode = 1;
  } finally {
    program.kill('SIGTERM');
    await Promise.race([new Promise((done) => program.once('exit', done)), sleep(15_000)]);
    program.kill('SIGKILL');
    await world.stop();
  }
}

await main();
process.exit();
