import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { AppRoot } from './useAppRoot';
import { useStartup } from './useStartup';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

/** A fresh set of loaders, each writing its name to the log, as a re-render would give. */
function loaders(log: string[]) {
  const step = (name: string) => async () => void log.push(name);
  return {
    load: {
      loadSession: step('session'),
      loadRecordingContext: step('context'),
      loadUploads: step('uploads'),
      loadDevices: step('devices'),
      loadGain: step('gain'),
      refreshSettings: step('settings'),
      loadStatus: step('status'),
      pollClock: step('clock'),
    } as unknown as AppRoot['load'],
    set: { setSessionChecked: () => log.push('checked') } as unknown as AppRoot['set'],
  };
}

it('runs the start-up sequence once, whatever loaders later renders hand it', async () => {
  const log: string[] = [];
  const { rerender } = renderHook((props) => useStartup(props), { initialProps: loaders(log) });
  for (let i = 0; i < 3; ++i) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    rerender(loaders(log));
  }
  await act(async () => {
    await vi.advanceTimersByTimeAsync(1000);
  });
  expect(log.filter((name) => name === 'session')).toHaveLength(1);
  expect(log.slice(0, 9)).toEqual(['session', 'checked', 'context', 'uploads', 'devices', 'gain', 'settings', 'status', 'clock']);
  expect(log.filter((name) => name === 'clock')).toHaveLength(3); // the first read, then every 500 ms
});
