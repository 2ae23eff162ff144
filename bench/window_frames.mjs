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

// The share of the frame taken by its commonest colour (each channel in steps of 8).
export function flatShare({ rgb }) {
  const counts = new Map();
  let best = 0;
  for (let i = 0; i < rgb.length; i += 3) {
    const key = ((rgb[i] >> 3) << 10) | ((rgb[i + 1] >> 3) << 5) | (rgb[i + 2] >> 3);
    const n = (counts.get(key) ?? 0) + 1;
    counts.set(key, n);
    if (n > best) best = n;
  }
  return best / (rgb.length / 3);
}

// Whether the drawn page ends short of the window's right or bottom edge: a strip along
// that edge (at least `strip` pixels) is one flat colour from end to end, and the line
// just inside it differs from that colour nearly all along: the edge of a smaller
// picture, with the toolkit's background past it.
export function endsShortOfEdge({ width, height, rgb }, strip = 8, tolerance = 2) {
  const at = (x, y) => (y * width + x) * 3;
  const same = (i, j) => Math.abs(rgb[i] - rgb[j]) <= tolerance && Math.abs(rgb[i + 1] - rgb[j + 1]) <= tolerance && Math.abs(rgb[i + 2] - rgb[j + 2]) <= tolerance;
  const side = (length, across, pixel) => {
    const corner = pixel(across - 1, 0);
    const flat = (line) => Array.from({ length }, (_, k) => k).every((k) => same(pixel(line, k), corner));
    let line = across - 1;
    while (line >= 0 && flat(line)) line -= 1;
    if (across - 1 - line < strip || line < 0) return false;
    let differing = 0;
    for (let k = 0; k < length; ++k) if (!same(pixel(line, k), corner)) differing += 1;
    return differing / length > 0.9;
  };
  return side(height, width, (x, y) => at(x, y)) || side(width, height, (y, x) => at(x, y));
}

export const BLANK_SHARE = 0.97;
export const SAME_SCREEN_SHARE = 0.01;

const sizeOf = (frame) => `${frame.width}x${frame.height}`;

// What is wrong with each frame taken while the window went from the screen `before` to
// the screen `after` (each a frame of that screen at rest, at its own size):
// - a window of neither size;
// - blank: one colour covers nearly all of it;
// - stale: the window has one screen's size but shows the other screen as it was drawn
//   at that other size, cut at or short of the window's edge; or the page ends short of
//   the window's edge.
export function judgeFrames(frames, before, after) {
  const bad = [];
  for (const frame of frames) {
    const size = sizeOf(frame);
    const other = size === sizeOf(after) ? before : size === sizeOf(before) ? after : null;
    let reason = null;
    if (!other) reason = `a ${size} window`;
    else if (flatShare(frame) > BLANK_SHARE) reason = `blank: ${(100 * flatShare(frame)).toFixed(1)}% one colour`;
    else if (size !== sizeOf(other) && differingShare(frame, other) < SAME_SCREEN_SHARE)
      reason = `stale: the ${sizeOf(other)} screen in a ${size} window`;
    else if (endsShortOfEdge(frame)) reason = `stale: the page ends short of the edge of a ${size} window`;
    if (reason) bad.push({ at: frame.at, size, reason, frame });
  }
  return bad;
}
