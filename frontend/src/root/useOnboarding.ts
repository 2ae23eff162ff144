import { useEffect } from 'react';
import type { Session } from '../lib/native';

export const ONBOARDING_KEY = 'galvorue.permissions_onboarding.v1';

function looksLikeMac(): boolean {
  return /macintosh|mac os x|mac os/i.test(navigator.userAgent) || navigator.platform === 'MacIntel';
}

function onboardingDone(): boolean {
  try {
    return Boolean(window.localStorage.getItem(ONBOARDING_KEY));
  } catch {
    return true;
  }
}

/** Opens the permissions onboarding once signed in on a Mac that has not been through it. */
export function useOnboarding(available: boolean, sessionChecked: boolean, session: Session | null, open: () => void) {
  useEffect(() => {
    if (!available || !sessionChecked || !session) return;
    if (looksLikeMac() && !onboardingDone()) open();
  }, [available, sessionChecked, session, open]);
}
