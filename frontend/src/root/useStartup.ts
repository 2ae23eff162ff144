import { useEffect } from 'react';
import { CLOCK_POLL_MS } from './useRecording';
import type { AppRoot } from './useAppRoot';

/**
 * The start-up sequence: each loader awaited in turn (each handles its own failure),
 * the session check ending the loading screen, then the clock poll for the page's life.
 */
export function useStartup({ load, set }: Pick<AppRoot, 'load' | 'set'>) {
  const { loadSession, loadRecordingContext, loadUploads, loadDevices, loadGain, refreshSettings, loadStatus, pollClock } =
    load;
  const { setSessionChecked } = set;

  useEffect(() => {
    let alive = true;
    let clockTimer: ReturnType<typeof setInterval> | undefined;
    const steps = [loadRecordingContext, loadUploads, loadDevices, loadGain, refreshSettings, loadStatus, pollClock];
    (async () => {
      await loadSession();
      if (!alive) return;
      setSessionChecked(true);
      for (const step of steps) {
        await step();
        if (!alive) return;
      }
      clearInterval(clockTimer);
      clockTimer = setInterval(() => void pollClock(), CLOCK_POLL_MS);
    })();
    return () => {
      alive = false;
      clearInterval(clockTimer);
    };
  }, [loadSession, loadRecordingContext, loadUploads, loadDevices, loadGain, refreshSettings, loadStatus, pollClock, setSessionChecked]);
}
