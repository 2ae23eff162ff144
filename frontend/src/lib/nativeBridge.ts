import { useState } from 'react';

export type NativeEvent<T = unknown> = { event: string; id: number; payload: T };
export type Unlisten = () => void;

export type NativeBridge = {
  /** True when the native side injected its bridge global into this page. */
  available: boolean;
  invoke: <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;
  listen: <T = unknown>(event: string, handler: (event: NativeEvent<T>) => void) => Promise<Unlisten>;
};

type InjectedGlobal = {
  core?: { invoke?: (command: string, args?: Record<string, unknown>) => Promise<unknown> };
  event?: { listen?: (event: string, handler: (event: NativeEvent) => void) => Promise<Unlisten> };
};

export const BRIDGE_UNAVAILABLE_TEXT = 'The native bridge is not available';

const fallbackBridge: NativeBridge = {
  available: false,
  invoke: () => Promise.reject(new Error(BRIDGE_UNAVAILABLE_TEXT)),
  listen: () => Promise.reject(new Error(BRIDGE_UNAVAILABLE_TEXT)),
};

/** The page bridge over the injected global, or a bridge that rejects every call. */
export function resolveNativeBridge(scope: unknown): NativeBridge {
  const injected = (scope as { GalvoRueNative?: InjectedGlobal } | undefined)?.GalvoRueNative;
  const invoke = injected?.core?.invoke;
  const listen = injected?.event?.listen;
  if (typeof invoke !== 'function' || typeof listen !== 'function') return fallbackBridge;
  return {
    available: true,
    invoke: <T,>(command: string, args?: Record<string, unknown>) =>
      (args === undefined ? invoke(command) : invoke(command, args)) as Promise<T>,
    listen: <T,>(event: string, handler: (event: NativeEvent<T>) => void) =>
      listen(event, handler as (event: NativeEvent) => void),
  };
}

/** Chosen once, when the component mounts, and kept for its whole life. */
export function useNativeBridge(): NativeBridge {
  const [bridge] = useState(() => resolveNativeBridge(typeof window === 'undefined' ? undefined : window));
  return bridge;
}
