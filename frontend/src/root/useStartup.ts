import { useEffect, useRef } from 'react';
import { CLOCK_POLL_MS } from './useRecording';
import type { AppRoot } from './useAppRoot';

/**
 * The start-up sequence: each loader awaited in turn (each handles its own failure),
 * the session check ending the loading screen, then the clock poll for the page's life.
 * It runs once per page life: a loader that changes identity later is called in its
 * newest form, but never starts the sequence again.
 */
export function useStartup({ load, set }: Pick<AppRoot, 'load' | 'set'>) {
  const latest = useRef({ load, set });
  useEffect(() => {
    latest.current = { load, set };
  }, [load, set]);

  useEffect(() => {
    let alive = true;
    let clockTimer: ReturnType<typeof setInterval> | undefined;
    const current = () => latest.current.load;
    const steps = [
      () => current().loadRecordingContext(),
      () => current().loadUploads(),
      () => current().loadDevices(),
      () => current().loadGain(),
      () => current().refreshSettings(),
      () => current().loadStatus(),
      () => current().pollClock(),
    ];
    (async () => {
      await current().loadSession();
      if (!alive) return;
      latest.current.set.setSessionChecked(true);
      for (const step of steps) {
        await step();
        if (!alive) return;
      }
      clearInterval(clockTimer);
      clockTimer = setInterval(() => void current().pollClock(), CLOCK_POLL_MS);
    })();
    return () => {
      alive = false;
      clearInterval(clockTimer);
    };
  }, []);
}
