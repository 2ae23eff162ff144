// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { fileBaseName, parseRecordingSaved } from './recordingSaved';

describe('parseRecordingSaved', () => {
  it.each([
    ['a path text', '  /r/a.ogg.age ', { path: '/r/a.ogg.age', durationMinutes: null }],
    ['an empty text', '   ', null],
    ['elapsedMs', { path: '/r/a.ogg.age', elapsedMs: 90000 }, { path: '/r/a.ogg.age', durationMinutes: 1.5 }],
    ['elapsed_ms when elapsedMs is missing', { path: '/r/a', elapsed_ms: 30000 }, { path: '/r/a', durationMinutes: 0.5 }],
    ['elapsedMs over elapsed_ms', { path: '/r/a', elapsedMs: 60000, elapsed_ms: 1 }, { path: '/r/a', durationMinutes: 1 }],
    ['zero elapsed time', { path: '/r/a', elapsedMs: 0 }, { path: '/r/a', durationMinutes: null }],
    ['no elapsed time', { path: '/r/a' }, { path: '/r/a', durationMinutes: null }],
    ['an elapsed time that is no number', { path: '/r/a', elapsedMs: 'soon' }, { path: '/r/a', durationMinutes: null }],
    ['a numeric text', { path: '/r/a', elapsedMs: '120000' }, { path: '/r/a', durationMinutes: 2 }],
    ['a blank path', { path: '  ', elapsedMs: 5000 }, null],
    ['a path that is no text', { path: 12, elapsedMs: 5000 }, null],
    ['null', null, null],
    ['a number', 42, null],
    ['a list', ['/r/a'], null],
  ])('%s', (_name, payload, expected) => {
    expect(parseRecordingSaved(payload)).toEqual(expected);
  });
});

describe('fileBaseName', () => {
  it.each([
    ['/home/c/Recordings/recording_2026-01-02_03-04-05.ogg.age', 'recording_2026-01-02_03-04-05.ogg.age'],
    ['C:\\Users\\c\\rec.ogg.age', 'rec.ogg.age'],
    ['plain.ogg', 'plain.ogg'],
    ['/dir/with/trailing/', 'trailing'],
  ])('%s', (path, expected) => {
    expect(fileBaseName(path)).toBe(expected);
  });
});
