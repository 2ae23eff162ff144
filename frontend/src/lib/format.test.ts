// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { barHeight, formatElapsed, normalizeLevelBins } from './format';

describe('formatElapsed', () => {
  it.each([
    [0, '00:00:00'],
    [61_500, '00:01:01'],
    [3_599_999, '00:59:59'],
    [3_600_000, '01:00:00'],
    [360_000_000, '100:00:00'],
    [-5_000, '00:00:00'],
    [undefined, '00:00:00'],
    [null, '00:00:00'],
    [Number.NaN, '00:00:00'],
  ])('%s ms reads %s', (ms, text) => {
    expect(formatElapsed(ms as number)).toBe(text);
  });
});

describe('normalizeLevelBins', () => {
  const zeros = new Array(16).fill(0);

  it.each([
    ['not a list', { a: 1 }, zeros],
    ['an empty list', [], zeros],
    ['nothing', undefined, zeros],
  ])('gives sixteen zeros for %s', (_name, bins, expected) => {
    expect(normalizeLevelBins(bins)).toEqual(expected);
  });

  it('clamps finite values, zeroes bad ones and pads short lists', () => {
    const bins = [1.7, 0.5, -0.3, Number.NaN, null, 'x', Infinity, 0.25, 1, 0];
    expect(normalizeLevelBins(bins)).toEqual([1, 0.5, 0, 0, 0, 0, 0, 0.25, 1, 0, 0, 0, 0, 0, 0, 0]);
  });

  it('ignores everything past the sixteenth value', () => {
    const bins = Array.from({ length: 20 }, (_, i) => (i < 16 ? 0.5 : 1));
    expect(normalizeLevelBins(bins)).toEqual(new Array(16).fill(0.5));
  });
});

describe('barHeight', () => {
  it.each([
    [0, 4],
    [0.05, 4],
    [0.5, 18],
    [1, 36],
    [0.125, 5], // 4.5 rounds half up
  ])('level %s is %s px', (level, px) => {
    expect(barHeight(level)).toBe(px);
  });
});
