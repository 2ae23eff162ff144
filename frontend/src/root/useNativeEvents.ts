import { useEffect, useRef } from 'react';
import type { NativeBridge, RecordingStatus, Unlisten, UploadFinishedPayload } from '../lib/native';
import { readAutoSend } from '../lib/native';
import { heldWhileSignedOut } from '../lib/nativeErrors';
import { RECORDED_SIGNED_OUT_TEXT, SAVED_FOR_MANUAL_UPLOAD_TEXT } from './messages';
import { parseRecordingSaved } from '../lib/recordingSaved';
import { addSessionHistoryEntry } from '../lib/sessionHistory';
import { useFailureToast } from './useFailureToast';
import { statusOf } from './useRecording';
import type { AddToast } from './useToasts';
import { FILE_FLOW } from './toastGroups';

type Handlers = {
  bridge: NativeBridge;
  addToast: AddToast;
  setStatus: (status: RecordingStatus) => void;
  clearStarting: () => void;
  setCriticalMessage: (message: string) => void;
  pollClock: () => Promise<void>;
  loadUploads: () => Promise<void>;
  pushStatus: () => void;
  /** Whether an account is signed in now: a recording saved without one is never uploaded. */
  signedIn: boolean;
};

function warn(what: string, error: unknown) {
  console.warn(`[GalvoRue UI] ${what}`, error);
}

/** A registration that completes after the page let go of it is released at once. */
function keep(registration: Promise<Unlisten>, alive: () => boolean, released: Unlisten[]): Promise<void> {
  return registration.then((unlisten) => {
    if (alive()) released.push(unlisten);
    else unlisten();
  });
}

/** The native events the root turns into state and toasts, from mount to unmount. */
export function useNativeEvents(handlers: Handlers) {
  const { bridge, addToast, setStatus, clearStarting, setCriticalMessage, pollClock, loadUploads, pushStatus } =
    handlers;
  const reportFailure = useFailureToast(addToast);
  // Read when a recording is saved; a change of account does not register the listeners again.
  const signedIn = useRef(handlers.signedIn);
  useEffect(() => {
    signedIn.current = handlers.signedIn;
  }, [handlers.signedIn]);

  useEffect(() => {
    let alive = true;
    const isAlive = () => alive;
    const releases: Unlisten[] = [];

    const onStatus = (payload: RecordingStatus | null) => {
      const status = statusOf(payload);
      setStatus(status);
      if (status.is_recording) clearStarting();
      void pollClock();
      if (!status.is_recording) void loadUploads();
      pushStatus();
    };

    const onBanner = (payload: unknown) => {
      const text = payload == null ? '' : String(payload);
      if (text) setCriticalMessage(text);
    };

    const onSaved = async (payload: unknown) => {
      const saved = parseRecordingSaved(payload);
      if (!saved) return;
      addToast('info', 'Saving file…', FILE_FLOW);
      try {
        await bridge.invoke('finalize_recording', { path: saved.path, durationMinutes: saved.durationMinutes });
      } catch (error) {
        if (alive) reportFailure('Save failed', error, FILE_FLOW);
        return;
      }
      if (!alive) return;
      const autoSend = await readAutoSend(bridge);
      if (!alive) return;
      if (!signedIn.current) {
        // The native side still hears of it, to note in the recording's entry why it stays.
        addToast('warning', RECORDED_SIGNED_OUT_TEXT, FILE_FLOW);
        if (autoSend) bridge.invoke('upload_last_recording_background').catch(() => {});
        void loadUploads();
      } else if (autoSend) {
        addToast('info', 'Uploading…', FILE_FLOW);
        bridge.invoke('upload_last_recording_background').catch(() => {});
      } else {
        addToast('info', SAVED_FOR_MANUAL_UPLOAD_TEXT, FILE_FLOW);
        void loadUploads();
      }
    };

    const onUploadFinished = (payload: UploadFinishedPayload | null) => {
      if (payload?.success) {
        if (payload.uploaded_summary) addSessionHistoryEntry(payload.uploaded_summary);
        addToast('success', 'Upload successful', FILE_FLOW);
      } else if (payload?.error != null && heldWhileSignedOut(payload.error)) {
        // Nothing was tried: no attempt failed, and no sign-in will send it.
        addToast('warning', RECORDED_SIGNED_OUT_TEXT, FILE_FLOW);
      } else if (payload?.error != null) {
        reportFailure('Upload failed after automatic retries — file kept on this computer', String(payload.error), {
          limit: 180,
          ...FILE_FLOW,
        });
      }
      void loadUploads();
    };

    (async () => {
      await keep(bridge.listen('recording-status-changed', (event) => onStatus(event.payload)), isAlive, releases);
      if (alive) await keep(bridge.listen('critical-banner', (event) => onBanner(event.payload)), isAlive, releases);
    })().catch((error: unknown) => warn('failed to register events:', error));

    keep(bridge.listen('recording-saved', (event) => void onSaved(event.payload)), isAlive, releases).catch(
      (error: unknown) => warn('recording-saved listener failed:', error),
    );

    keep(bridge.listen('upload-finished', (event) => onUploadFinished(event.payload)), isAlive, releases).catch(
      (error: unknown) => warn('upload-finished listener failed:', error),
    );

    return () => {
      alive = false;
      for (const release of releases.splice(0)) release();
    };
  }, [bridge, addToast, reportFailure, setStatus, clearStarting, setCriticalMessage, pollClock, loadUploads, pushStatus]);
}
