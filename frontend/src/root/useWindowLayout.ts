import { useEffect, useLayoutEffect } from 'react';
import type { NativeBridge, Session } from '../lib/native';

export type AppMode = 'loading' | 'login' | 'widget';

export function appModeOf(sessionChecked: boolean, session: Session | null): AppMode {
  if (!sessionChecked) return 'loading';
  return session ? 'widget' : 'login';
}

/** Marks the html element with the screen shown; the style sheet keys on it. */
export function useAppModeAttribute(mode: AppMode) {
  useEffect(() => {
    const root = document.documentElement;
    root.removeAttribute('data-app-mode');
    root.setAttribute('data-app-mode', mode);
    return () => root.removeAttribute('data-app-mode');
  }, [mode]);
}

/**
 * Asks the native window for the size that suits the screen, at each change of it. The
 * request leaves before the new screen is first painted (a layout effect runs before the
 * paint), so the native side already keeps the window's last frame when that paint, still
 * at the old size, arrives; the window takes the new size with a frame of the new screen at
 * it, once the screen's entering animations (a dialog's fade-in) have ended.
 */
export function useWindowLayout(bridge: NativeBridge, sessionChecked: boolean, session: Session | null, anyModalOpen: boolean) {
  useLayoutEffect(() => {
    if (!bridge.available) return;
    let command: 'set_login_window_layout' | 'set_modal_window_layout' | 'set_widget_window_layout';
    if (!sessionChecked || !session) command = 'set_login_window_layout';
    else if (anyModalOpen) command = 'set_modal_window_layout';
    else command = 'set_widget_window_layout';
    bridge.invoke(command).catch((error: unknown) => console.warn('[GalvoRue UI] window layout:', error));
  }, [bridge, sessionChecked, session, anyModalOpen]);
}
