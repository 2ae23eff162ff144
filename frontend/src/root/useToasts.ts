import { useCallback, useEffect, useRef, useState } from 'react';
import type { Toast, ToastKind } from '../components/ToastStack';
import { shortToastText } from '../lib/toastText';

export const TOAST_LIFETIME_MS = 3200;
/** Room for a failure in its short form and a sentence of advice after it. */
const TOAST_WITH_ADVICE_LIMIT = 320;
/** Errors and warnings need reading, not a glance: they stay this long unless dismissed. */
export const ERROR_TOAST_LIFETIME_MS = 10_000;

export type ToastOptions = {
  /**
   * The steps of one flow (stopping, saving, uploading) share a group: each new toast of
   * the group takes the place of the one before it (an error excepted) instead of piling
   * up beside it.
   */
  group?: string;
};

export type AddToast = (kind: ToastKind, msg: string, options?: ToastOptions) => void;

type Timer = ReturnType<typeof setTimeout>;

function toastId(): string {
  return `${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

export function toastLifetime(kind: ToastKind): number {
  return kind === 'error' || kind === 'warning' ? ERROR_TOAST_LIFETIME_MS : TOAST_LIFETIME_MS;
}

/**
 * Toasts on screen, oldest first. Each leaves on its own after its lifetime or when
 * dismissed; one that repeats a toast still on screen renews that one instead.
 */
export function useToasts(): { toasts: Toast[]; addToast: AddToast; dismissToast: (id: Toast['id']) => void } {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const shown = useRef<Toast[]>([]);
  const timers = useRef(new Map<Toast['id'], Timer>());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const publish = useCallback((list: Toast[]) => {
    shown.current = list;
    setToasts(list);
  }, []);

  const dismissToast = useCallback(
    (id: Toast['id']) => {
      clearTimeout(timers.current.get(id));
      timers.current.delete(id);
      if (shown.current.some((toast) => toast.id === id)) publish(shown.current.filter((toast) => toast.id !== id));
    },
    [publish],
  );

  const expireLater = useCallback(
    (id: Toast['id'], kind: ToastKind) => {
      clearTimeout(timers.current.get(id));
      timers.current.set(
        id,
        setTimeout(() => dismissToast(id), toastLifetime(kind)),
      );
    },
    [dismissToast],
  );

  const addToast = useCallback<AddToast>(
    (kind, msg, options) => {
      const text = shortToastText(msg, TOAST_WITH_ADVICE_LIMIT);
      if (text !== msg) console.warn(`[GalvoRue UI] ${kind}:`, msg);
      const same = shown.current.find((toast) => toast.kind === kind && toast.msg === text);
      if (same) {
        expireLater(same.id, kind);
        return;
      }
      const group = options?.group;
      // An error stays until read: a later step of its flow does not take its place.
      const replaced = group ? shown.current.filter((toast) => toast.group === group && toast.kind !== 'error') : [];
      for (const toast of replaced) {
        clearTimeout(timers.current.get(toast.id));
        timers.current.delete(toast.id);
      }
      const id = toastId();
      const kept = shown.current.filter((toast) => !replaced.includes(toast));
      publish([...kept, { id, kind, msg: text, ...(text !== msg ? { detail: msg } : {}), ...(group ? { group } : {}) }]);
      expireLater(id, kind);
    },
    [expireLater, publish],
  );

  return { toasts, addToast, dismissToast };
}
