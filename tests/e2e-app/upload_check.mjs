// What the backend double received, checked with tools that share no code with the
// program: the multipart file part is opened by `age -d`, judged by `opusinfo`, decoded by
// `opusdec`, and searched for the two tones.
import { execFileSync, spawnSync } from 'node:child_process';
import { writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const RATE = 48000;

// The content of the multipart part named `file`, from the recorded body.
export function filePart(record) {
  const body = Buffer.from(record.body_hex, 'hex');
  const boundary = Buffer.from(`--${record.multipart.boundary}`);
  let start = 0;
  for (;;) {
    const at = body.indexOf(boundary, start);
    if (at < 0) throw new Error('no part named file in the upload');
    const headEnd = body.indexOf('\r\n\r\n', at);
    const next = body.indexOf(Buffer.concat([Buffer.from('\r\n'), boundary]), headEnd);
    const head = body.subarray(at, headEnd).toString('latin1');
    if (/name="file"/.test(head)) return body.subarray(headEnd + 4, next);
    start = next;
  }
}

// The amplitude of one frequency in a stretch of samples (Goertzel).
export function toneAmplitude(samples, hz) {
  const k = (2 * Math.cos((2 * Math.PI * hz) / RATE));
  let s1 = 0;
  let s2 = 0;
  for (const x of samples) {
    const s0 = x + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return (2 * Math.sqrt(Math.max(power, 0))) / samples.length;
}

export function decibels(a, b) {
  return 20 * Math.log10(a / Math.max(b, 1e-9));
}

// Decrypts, checks and decodes one uploaded recording; its opusinfo report and samples.
export function openRecording(encrypted, ageKey, scratch) {
  const sealed = join(scratch, 'upload.ogg.age');
  const ogg = join(scratch, 'upload.ogg');
  const raw = join(scratch, 'upload.raw');
  writeFileSync(sealed, encrypted);
  execFileSync('age', ['-d', '-i', ageKey, '-o', ogg, sealed]);
  // opusinfo exits 1 on any warning, so its report is judged line by line instead.
  const info = spawnSync('opusinfo', [ogg], { encoding: 'utf8' });
  execFileSync('opusdec', ['--quiet', '--rate', String(RATE), '--float', ogg, raw]);
  const bytes = readFileSync(raw);
  const count = Math.floor(bytes.length / 4);
  const samples = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + count * 4));
  return { opusinfo: `${info.stdout}${info.stderr}`, samples, seconds: samples.length / RATE };
}

// opusinfo's complaints, less the two it makes about any live stream that starts or pauses.
export function unexpectedComplaints(report) {
  return report
    .split('\n')
    .filter((line) => /WARNING|ERROR/.test(line))
    .filter((line) => !/Invalid zero byte packet|high muxing delay/.test(line));
}
