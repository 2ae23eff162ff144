import { act, renderHook } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { sameList, sameSecond, shallowEqual, unlessSame } from './unlessSame';

describe('sameness', () => {
  it.each([
    [{ is_recording: false, is_paused: false }, { is_recording: false, is_paused: false }, true],
    [{ is_recording: true, is_paused: false }, { is_recording: false, is_paused: false }, false],
    [{ a: 1 }, { a: 1, b: 2 }, false],
    [{ a: { deep: 1 } }, { a: { deep: 1 } }, false],
    [[1, 2], { 0: 1, 1: 2 }, false],
    [1, 1, true],
    [null, {}, false],
  ])('%j vs %j: %s', (a, b, equal) => {
    expect(shallowEqual<unknown>(a, b)).toBe(equal);
  });

  it.each([
    [[{ path: 'a', status: 'failed' }], [{ path: 'a', status: 'failed' }], true],
    [[{ path: 'a', status: 'failed' }], [{ path: 'a', status: 'pending' }], false],
    [[], [{}], false],
  ])('lists %j vs %j: %s', (a, b, equal) => {
    expect(sameList<object>(a, b)).toBe(equal);
  });

  it.each([
    [1200, 1700, true],
    [1700, 2100, false],
    [0, 999, true],
  ])('%s ms and %s ms in one displayed second: %s', (a, b, equal) => {
    expect(sameSecond(a, b)).toBe(equal);
  });
});

type Status = { is_recording: boolean; is_paused: boolean };

describe('unlessSame', () => {
  it('renders nothing for an equal reply and keeps the first object', () => {
    let renders = 0;
    const { result } = renderHook(() => {
      renders += 1;
      return useState<Status>({ is_recording: false, is_paused: false });
    });
    const first = result.current[0];
    const before = renders;
    act(() => result.current[1](unlessSame<Status>({ is_recording: false, is_paused: false })));
    expect(renders).toBe(before);
    expect(result.current[0]).toBe(first);
    act(() => result.current[1](unlessSame<Status>({ is_recording: true, is_paused: false })));
    expect(renders).toBe(before + 1);
    expect(result.current[0]).toEqual({ is_recording: true, is_paused: false });
  });
});
