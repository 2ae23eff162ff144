// The recording as the page sees it: status and clock, the context it is filed under,
// the critical banner, and the start, finish and pause steps.
import { useCallback, useEffect, useRef, useState } from 'react';
import { createValueStore } from '../lib/valueStore';
import type { NativeBridge, RecordingContext, RecordingStatus } from '../lib/native';
import { refusedForRecipientKey } from '../lib/nativeErrors';
import { NO_RECIPIENT_KEY_ADVICE, RECORDING_IN_PROGRESS_BANNER, START_ADVICE, WATCHDOG_TEXT } from './messages';
import type { ReportFailure } from './useFailureToast';
import type { AddToast } from './useToasts';
import { FILE_FLOW } from './toastGroups';
import { sameSecond, unlessSame } from '../lib/unlessSame';

export const CLOCK_POLL_MS = 500;
export const START_WATCHDOG_MS = 8000;

const IDLE_STATUS: RecordingStatus = { is_recording: false, is_paused: false };

export function statusOf(reply: Partial<RecordingStatus> | null | undefined): RecordingStatus {
  return { is_recording: Boolean(reply?.is_recording), is_paused: Boolean(reply?.is_paused) };
}

function warn(what: string, error: unknown) {
  console.warn(`[GalvoRue UI] ${what}`, error);
}

export function useRecording(bridge: NativeBridge, addToast: AddToast, reportFailure: ReportFailure) {
  const [status, setStatus] = useState<RecordingStatus>(IDLE_STATUS);
  const [isStarting, setIsStarting] = useState(false);
  // The clock is polled twice a second and shown by one text: kept outside React's state,
  // a new second re-renders that text, not the page.
  const [elapsed] = useState(() => createValueStore<number>(0, sameSecond));
  const [recordingContext, setRecordingContext] = useState<RecordingContext | null>(null);
  const [criticalMessage, setCriticalMessage] = useState('');
  const clockRequestSeq = useRef(0);

  const loadRecordingContext = useCallback(async () => {
    try {
      setRecordingContext((await bridge.invoke('get_recording_context')) ?? null);
    } catch (error) {
      warn('get_recording_context failed:', error);
      setRecordingContext(null);
    }
  }, [bridge]);

  const loadStatus = useCallback(async () => {
    try {
      setStatus(unlessSame(statusOf(await bridge.invoke('get_recording_status'))));
    } catch (error) {
      warn('get_recording_status failed:', error);
    }
  }, [bridge]);

  /** Reads the clock; a reply overtaken by a later request is dropped. */
  const pollClock = useCallback(async () => {
    // Nothing is drawn for a hidden window; the first poll once it shows catches up.
    if (document.visibilityState === 'hidden') return;
    const seq = ++clockRequestSeq.current;
    try {
      const reply = await bridge.invoke('get_recording_clock');
      if (seq !== clockRequestSeq.current) return;
      setStatus(unlessSame(statusOf(reply)));
      elapsed.set(Number(reply?.elapsed_ms ?? 0) || 0);
    } catch {
      // the next poll tries again
    }
  }, [bridge, elapsed]);

  const pushStatus = useCallback(() => {
    bridge.invoke('push_desktop_recording_status').catch(() => {});
  }, [bridge]);

  const onStart = useCallback(async () => {
    setIsStarting(true);
    try {
      const started = await bridge.invoke('start_recording');
      if (started) addToast('success', 'Recording started — session is being recorded');
      else addToast('warning', 'Recording was already in progress');
    } catch (error) {
      const advice = refusedForRecipientKey(error) ? NO_RECIPIENT_KEY_ADVICE : START_ADVICE;
      reportFailure('Recording could not start', error, { advice });
    } finally {
      setIsStarting(false);
    }
  }, [bridge, addToast, reportFailure]);

  useEffect(() => {
    if (!isStarting) return;
    const timer = setTimeout(() => {
      setIsStarting(false);
      addToast('error', WATCHDOG_TEXT);
    }, START_WATCHDOG_MS);
    return () => clearTimeout(timer);
  }, [isStarting, addToast]);

  // A recording that starts or ends, from this page, a link or the tray, changes the
  // context the native side holds (it drops it once the recording stops): read it again.
  const recordingSeen = useRef<boolean | null>(null);
  useEffect(() => {
    const seen = recordingSeen.current;
    recordingSeen.current = status.is_recording;
    if (seen !== null && seen !== status.is_recording) void loadRecordingContext();
  }, [status.is_recording, loadRecordingContext]);

  // The refused Quit's banner is about the running recording, and is false once it ended.
  useEffect(() => {
    if (!status.is_recording) setCriticalMessage((text) => (text === RECORDING_IN_PROGRESS_BANNER ? '' : text));
  }, [status.is_recording]);

  const onFinish = useCallback(async () => {
    try {
      if (await bridge.invoke('stop_recording')) addToast('info', 'Recording stopped. Saving file…', FILE_FLOW);
    } catch (error) {
      reportFailure('Stop failed', error);
    }
  }, [bridge, addToast, reportFailure]);

  const onTogglePause = useCallback(async () => {
    try {
      if (status.is_paused) {
        if (await bridge.invoke('resume_recording')) addToast('info', 'Resumed');
      } else if (await bridge.invoke('pause_recording')) {
        addToast('info', 'Paused');
      }
      await pollClock();
    } catch (error) {
      reportFailure('Pause failed', error);
    }
  }, [bridge, addToast, reportFailure, pollClock, status.is_paused]);

  return {
    status,
    isStarting,
    elapsed,
    recordingContext,
    criticalMessage,
    setStatus,
    setIsStarting,
    setCriticalMessage,
    loadRecordingContext,
    loadStatus,
    pollClock,
    pushStatus,
    onStart,
    onFinish,
    onTogglePause,
  };
}
