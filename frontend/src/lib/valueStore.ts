// A value that changes often outside React, read by the few components that show it: a
// change re-renders those readers alone, not the page that holds the store.
import { useSyncExternalStore } from 'react';
import type { Same } from './unlessSame';

export type ValueStore<T> = {
  get: () => T;
  /** Keeps the current value, and tells nobody, when `next` is the same by the store's rule. */
  set: (next: T) => void;
  subscribe: (listener: () => void) => () => void;
};

export function createValueStore<T>(initial: T, same: Same<T> = Object.is): ValueStore<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => value,
    set: (next) => {
      if (same(value, next)) return;
      value = next;
      listeners.forEach((listener) => listener());
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useStoreValue<T>(store: ValueStore<T>): T {
  return useSyncExternalStore(store.subscribe, store.get);
}
