import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderHook } from '@testing-library/react';
import { BRIDGE_UNAVAILABLE_TEXT, resolveNativeBridge, useNativeBridge } from './native';

type Scope = { GalvoRueNative?: unknown };

function injectedGlobal() {
  const invoke = vi.fn((command: string, args?: unknown) => Promise.resolve({ command, args }));
  const unlisten = vi.fn();
  const listen = vi.fn(() => Promise.resolve(unlisten));
  return { invoke, listen, unlisten, global: { core: { invoke }, event: { listen } } };
}

afterEach(() => {
  delete (window as Scope).GalvoRueNative;
});

describe('resolveNativeBridge', () => {
  it.each([
    ['no global', {}],
    ['core without invoke', { GalvoRueNative: { core: {}, event: { listen: () => Promise.resolve() } } }],
    ['event without listen', { GalvoRueNative: { core: { invoke: () => Promise.resolve() }, event: {} } }],
    ['members that are not functions', { GalvoRueNative: { core: { invoke: 1 }, event: { listen: 'x' } } }],
  ])('falls back with %s: both operations reject', async (_name, scope) => {
    const bridge = resolveNativeBridge(scope);
    expect(bridge.available).toBe(false);
    await expect(bridge.invoke('get_session')).rejects.toThrow(BRIDGE_UNAVAILABLE_TEXT);
    await expect(bridge.listen('critical-banner', () => {})).rejects.toThrow(BRIDGE_UNAVAILABLE_TEXT);
  });

  it('passes the name and arguments through, and omits arguments when none are given', async () => {
    const native = injectedGlobal();
    const bridge = resolveNativeBridge({ GalvoRueNative: native.global });
    expect(bridge.available).toBe(true);
    await expect(bridge.invoke('set_audio_gain', { gain: 2 })).resolves.toEqual({
      command: 'set_audio_gain',
      args: { gain: 2 },
    });
    await bridge.invoke('get_session');
    expect(native.invoke).toHaveBeenLastCalledWith('get_session');
    expect(native.invoke.mock.calls[1]).toHaveLength(1);
  });

  it('keeps the plain error text of a rejected call', async () => {
    const invoke = vi.fn(() => Promise.reject('Command nope not found'));
    const bridge = resolveNativeBridge({ GalvoRueNative: { core: { invoke }, event: { listen: vi.fn() } } });
    await expect(bridge.invoke('nope' as 'get_session')).rejects.toBe('Command nope not found');
  });

  it('hands the handler to the native listener and returns its release function', async () => {
    const native = injectedGlobal();
    const bridge = resolveNativeBridge({ GalvoRueNative: native.global });
    const handler = vi.fn();
    const release = await bridge.listen('recording-saved', handler);
    expect(native.listen).toHaveBeenCalledWith('recording-saved', handler);
    release();
    expect(native.unlisten).toHaveBeenCalledTimes(1);
  });
});

describe('useNativeBridge', () => {
  it('chooses the bridge once, at mount', async () => {
    const native = injectedGlobal();
    (window as Scope).GalvoRueNative = native.global;
    const { result, rerender } = renderHook(() => useNativeBridge());
    const first = result.current;
    expect(first.available).toBe(true);
    delete (window as Scope).GalvoRueNative;
    rerender();
    expect(result.current).toBe(first);
    await result.current.invoke('get_session');
    expect(native.invoke).toHaveBeenCalledWith('get_session');
  });

  it('uses the fallback when the page has no bridge global', async () => {
    const { result } = renderHook(() => useNativeBridge());
    expect(result.current.available).toBe(false);
    await expect(result.current.invoke('get_session')).rejects.toThrow(BRIDGE_UNAVAILABLE_TEXT);
  });
});

describe('command typing', () => {
  it('refuses misspelt commands, argument keys and missing arguments at type-check time', async () => {
    const bridge = resolveNativeBridge({});
    const calls = [
      // @ts-expect-error misspelt command
      bridge.invoke('get_sesion'),
      // @ts-expect-error misspelt argument key
      bridge.invoke('set_audio_gain', { gian: 2 }),
      // @ts-expect-error a command with arguments called without them
      bridge.invoke('finalize_recording'),
      // @ts-expect-error misspelt event
      bridge.listen('recording_saved', () => {}),
    ];
    await Promise.allSettled(calls);
    expect(calls).toHaveLength(4);
  });
});
