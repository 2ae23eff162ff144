// The account this page works for: the stored session, the first check of it, the web
// application it opens, and signing out.
import { useCallback, useState } from 'react';
import type { NativeBridge, Session } from '../lib/native';
import { clearSessionHistory } from '../lib/sessionHistory';
import type { ReportFailure } from './useFailureToast';
import type { AddToast } from './useToasts';

function warn(what: string, error: unknown) {
  console.warn(`[GalvoRue UI] ${what}`, error);
}

/** `forgetAccount` drops what the page held for the account that signed out. */
export function useSession(
  bridge: NativeBridge,
  addToast: AddToast,
  reportFailure: ReportFailure,
  forgetAccount: () => Promise<void>,
) {
  const [session, setSession] = useState<Session | null>(null);
  const [sessionChecked, setSessionChecked] = useState(false);

  const loadSession = useCallback(async () => {
    let reply: Session | null;
    try {
      reply = await bridge.invoke('get_session');
    } catch (error) {
      warn('get_session failed:', error);
      setSession(null);
      return;
    }
    setSession(reply ?? null);
    if (reply == null) return;
    try {
      await bridge.invoke('fetch_backend_settings');
    } catch (error) {
      warn('fetch_backend_settings failed:', error);
    }
  }, [bridge]);

  const onOpenWeb = useCallback(
    async (path?: string | null) => {
      const trimmed = typeof path === 'string' ? path.trim() : '';
      try {
        await bridge.invoke('open_web', { path: trimmed || null });
      } catch (error) {
        reportFailure('Open failed', error);
      }
    },
    [bridge, reportFailure],
  );

  const signOut = useCallback(async () => {
    try {
      await bridge.invoke('clear_session');
    } catch (error) {
      reportFailure('Logout failed', error);
      return;
    }
    clearSessionHistory();
    await loadSession();
    await forgetAccount();
    addToast('info', 'Logged out');
    try {
      await bridge.invoke('open_web', { path: 'logout' });
    } catch (error) {
      warn('browser logout open failed:', error);
    }
  }, [bridge, addToast, reportFailure, loadSession, forgetAccount]);

  return { session, sessionChecked, setSessionChecked, loadSession, onOpenWeb, signOut };
}
