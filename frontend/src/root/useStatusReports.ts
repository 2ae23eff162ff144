import { useEffect } from 'react';
import type { Session } from '../lib/native';

export const RECORDING_REPORT_MS = 1500;
export const IDLE_REPORT_MS = 45000;
export const SLOW_REPORT_MS = 120000;

type Reports = {
  available: boolean;
  sessionChecked: boolean;
  session: Session | null;
  isRecording: boolean;
  pushStatus: () => void;
};

/** Keeps the web application told whether this desktop is recording. */
export function useStatusReports({ available, sessionChecked, session, isRecording, pushStatus }: Reports) {
  useEffect(() => {
    if (!isRecording) return;
    pushStatus();
    const timer = setInterval(pushStatus, RECORDING_REPORT_MS);
    return () => clearInterval(timer);
  }, [isRecording, pushStatus]);

  useEffect(() => {
    if (!available || !session || isRecording) return;
    pushStatus();
    const timer = setInterval(pushStatus, IDLE_REPORT_MS);
    return () => clearInterval(timer);
  }, [available, session, isRecording, pushStatus]);

  useEffect(() => {
    if (!available || !sessionChecked || !session) return;
    const timer = setInterval(pushStatus, SLOW_REPORT_MS);
    const onVisibility = () => {
      if (document.visibilityState === 'visible') pushStatus();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [available, sessionChecked, session, pushStatus]);
}
