import { useCallback, useEffect, useRef, useState } from 'react';
import type { Toast, ToastKind } from '../components/ToastStack';

export const TOAST_LIFETIME_MS = 3200;

export type AddToast = (kind: ToastKind, msg: string) => void;

function toastId(): string {
  return `${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

/** Toasts on screen, oldest first; each leaves on its own after a fixed time. */
export function useToasts(): { toasts: Toast[]; addToast: AddToast } {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const addToast = useCallback<AddToast>((kind, msg) => {
    const id = toastId();
    setToasts((list) => [...list, { id, kind, msg }]);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setToasts((list) => list.filter((toast) => toast.id !== id));
    }, TOAST_LIFETIME_MS);
    timers.current.add(timer);
  }, []);

  return { toasts, addToast };
}
