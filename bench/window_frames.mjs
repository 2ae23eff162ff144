// What the program's window shows on the X display, frame by frame: `xwd` reads the
// window's own pixels from the server (a WebDriver screenshot shows the page, not the
// window), and the frames are judged against pictures of the screens at rest.
import { execFile } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { deflateSync, crc32 } from 'node:zlib';
import { setTimeout as sleep } from 'node:timers/promises';

const WINDOW_TITLE = 'GalvoRue';

// --- reading a window dump (XWD, ZPixmap, 24 or 32 bits a pixel)

function maskShift(mask) {
  let shift = 0;
  while (shift < 32 && !((mask >>> shift) & 1)) shift += 1;
  return shift;
}

// A frame: its size and its pixels as RGB, three bytes each, row by row.
export function parseXwd(buffer) {
  const field = (i) => buffer.readUInt32BE(i * 4);
  const headerSize = field(0);
  const [format, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [field(2), field(4), field(5), field(7), field(11), field(12)];
  const [redMask, greenMask, blueMask, colours] = [field(14), field(15), field(16), field(19)];
  if (format !== 2 || (bitsPerPixel !== 32 && bitsPerPixel !== 24)) throw new Error(`xwd: format ${format} with ${bitsPerPixel} bits a pixel`);
  const start = headerSize + colours * 12;
  if (buffer.length < start + bytesPerLine * height) throw new Error('xwd: dump ends early');
  const bytes = bitsPerPixel / 8;
  const rgb = new Uint8Array(width * height * 3);
  const shifts = [redMask, greenMask, blueMask].map(maskShift);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const at = start + y * bytesPerLine + x * bytes;
      let pixel = 0;
      for (let b = 0; b < bytes; ++b) {
        const byte = buffer[at + (byteOrder === 0 ? b : bytes - 1 - b)];
        pixel |= byte << (8 * b);
      }
      const o = (y * width + x) * 3;
      rgb[o] = (pixel >>> shifts[0]) & 0xff;
      rgb[o + 1] = (pixel >>> shifts[1]) & 0xff;
      rgb[o + 2] = (pixel >>> shifts[2]) & 0xff;
    }
  }
  return { width, height, rgb };
}

// --- keeping a frame as a PNG for a person to look at

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

export function writePng(file, { width, height, rgb }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, RGB, no interlace
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; ++y) rows.set(rgb.subarray(y * width * 3, (y + 1) * width * 3), y * (width * 3 + 1) + 1);
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  writeFileSync(file, Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]));
}

// --- taking frames

// One dump of the program's window; null when the window changed under the dump (the
// server refuses to read a window whose size moved between the two requests).
export function captureWindow(display) {
  return new Promise((resolve) => {
    execFile('xwd', ['-silent', '-name', WINDOW_TITLE, '-display', display], { encoding: 'buffer', maxBuffer: 64 << 20, timeout: 10_000 }, (error, stdout) => {
      if (error) return resolve(null);
      try {
        resolve(parseXwd(stdout));
      } catch {
        resolve(null);
      }
    });
  });
}

// Takes a frame of the window every `everyMs` until stopped: however slow the machine,
// each frame is kept with the time it was asked for.
export class FrameRecorder {
  constructor(display, everyMs = 100) {
    this.display = display;
    this.everyMs = everyMs;
    this.frames = [];
    this.failed = 0;
    this.running = false;
  }

  start() {
    this.running = true;
    this.started = Date.now();
    this.loop = (async () => {
      while (this.running) {
        const asked = Date.now();
        const frame = await captureWindow(this.display);
        if (frame) this.frames.push({ ...frame, at: asked - this.started });
        else this.failed += 1;
        await sleep(Math.max(0, this.everyMs - (Date.now() - asked)));
      }
    })();
  }

  async stop() {
    this.running = false;
    await this.loop;
    return this.frames;
  }
}

// --- judging frames

// The share of pixels whose colour differs (by more than `tolerance` in a channel)
// between two frames over their common top-left area.
export function differingShare(a, b, tolerance = 24) {
  const width = Math.min(a.width, b.width);
  const height = Math.min(a.height, b.height);
  let differing = 0;
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = (y * a.width + x) * 3;
      const j = (y * b.width + x) * 3;
      if (Math.abs(a.rgb[i] - b.rgb[j]) > tolerance || Math.abs(a.rgb[i + 1] - b.rgb[j + 1]) > tolerance || Math.abs(a.rgb[i + 2] - b.rgb[j + 2]) > tolerance) differing += 1;
    }
  }
  return differing / (width * height);
}

// The share of the frame that is pure white (#FFFFFF): WebKit's own background before the
// page paints.
export function whiteShare({ rgb }) {
  let white = 0;
  for (let i = 0; i < rgb.length; i += 3) if (rgb[i] === 255 && rgb[i + 1] === 255 && rgb[i + 2] === 255) white += 1;
  return white / (rgb.length / 3);
}

// The commonest colour of the frame (each channel in steps of 8, given as the step's centre)
// and the share of the frame it takes.
export function commonestColour({ rgb }) {
  const counts = new Map();
  let best = 0;
  let bestKey = 0;
  for (let i = 0; i < rgb.length; i += 3) {
    const key = ((rgb[i] >> 3) << 10) | ((rgb[i + 1] >> 3) << 5) | (rgb[i + 2] >> 3);
    const n = (counts.get(key) ?? 0) + 1;
    counts.set(key, n);
    if (n > best) [best, bestKey] = [n, key];
  }
  const colour = [(bestKey >> 10) & 31, (bestKey >> 5) & 31, bestKey & 31].map((c) => c * 8 + 4);
  return { colour, share: best / (rgb.length / 3) };
}

export const flatShare = (frame) => commonestColour(frame).share;

export const hex = (rgb) => `#${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
const near = (a, b, tolerance = 12) => a.every((c, i) => Math.abs(c - b[i]) <= tolerance);

export const BLANK_SHARE = 0.97;
export const WHITE_SHARE = 0.5;
// A frame at a screen's size that differs from that screen at rest in more than this share
// of its pixels shows something else: a button's hover or press, a live meter or a clock
// stays well under it, another screen (a dialog and its shade, or its absence) well over.
export const OTHER_SCREEN_SHARE = 0.15;

const sizeOf = (frame) => `${frame.width}x${frame.height}`;

// Whether a frame is mostly pure white where the screen at rest (`rest`) is not.
const whiteFlash = (frame, rest) => whiteShare(frame) >= WHITE_SHARE && whiteShare(rest) < WHITE_SHARE;

// What is wrong with a frame of the window while the program starts, on a desktop whose
// page background is one of `backgrounds` (RGB triples), given the first screen at rest:
// mostly pure white, or one flat colour that is not the page's background (the toolkit's
// own, before the page paints). Null for a good frame, else { kind, reason }.
export function judgeStartFrame(frame, backgrounds, rest) {
  const white = whiteShare(frame);
  if (whiteFlash(frame, rest)) return { kind: 'white', reason: `white: ${(100 * white).toFixed(1)}% #ffffff` };
  if (flatShare(frame) > BLANK_SHARE) {
    const { colour } = commonestColour(frame);
    if (!backgrounds.some((background) => near(colour, background)))
      return { kind: 'blank in another colour', reason: `blank in ${hex(colour)}, not the page's background` };
  }
  return null;
}

// What is wrong with each frame taken while the window went from the screen `before` to
// the screen `after` (each a frame of that screen at rest, at its own size), as
// { at, size, kind, reason, frame }:
// - a window of neither size;
// - white: mostly pure white where the screen at rest is not; blank: one colour covers
//   nearly all of it;
// - not the new screen: the window has the new size but shows something other than the
//   new screen at rest (the old screen laid out at the new size, or cut, or short of the
//   edge; the new screen still fading in over the old one);
// - not the old screen: the window still has the old size but no longer shows the old
//   screen (the new one squeezed into it).
export function judgeFrames(frames, before, after) {
  const bad = [];
  const percent = (share) => `${(100 * share).toFixed(1)}%`;
  for (const frame of frames) {
    const size = sizeOf(frame);
    const rest = size === sizeOf(after) ? after : size === sizeOf(before) ? before : null;
    let verdict = null;
    if (!rest) verdict = { kind: 'another size', reason: `a ${size} window` };
    else if (whiteFlash(frame, rest)) verdict = { kind: 'white', reason: `white: ${percent(whiteShare(frame))} #ffffff` };
    else if (flatShare(frame) > BLANK_SHARE) verdict = { kind: 'blank', reason: `blank: ${percent(flatShare(frame))} one colour` };
    else if (differingShare(frame, rest) > OTHER_SCREEN_SHARE) {
      const differs = percent(differingShare(frame, rest));
      verdict =
        rest === after
          ? { kind: 'not the new screen at the new size', reason: `not the new screen in a ${size} window: ${differs} differs` }
          : { kind: 'not the old screen at the old size', reason: `not the old screen in a ${size} window: ${differs} differs` };
    }
    if (verdict) bad.push({ at: frame.at, size, ...verdict, frame });
  }
  return bad;
}

// The mean brightness of a frame, 0 to 255: tells a page in the dark scheme from a light one.
export function meanBrightness({ rgb }) {
  let sum = 0;
  for (let i = 0; i < rgb.length; i += 3) sum += 0.2126 * rgb[i] + 0.7152 * rgb[i + 1] + 0.0722 * rgb[i + 2];
  return sum / (rgb.length / 3);
}
