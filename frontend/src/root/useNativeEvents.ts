import { useEffect } from 'react';
import type { NativeBridge, RecordingStatus, Unlisten, UploadFinishedPayload } from '../lib/native';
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
      const autoSend = await bridge.invoke('get_auto_send_to_transcription').catch(() => true);
      if (!alive) return;
      if (autoSend) {
        addToast('info', 'Uploading…', FILE_FLOW);
        bridge.invoke('upload_last_recording_background').catch(() => {});
      } else {
        addToast('info', 'Recording saved. Upload from Uploads when ready.', FILE_FLOW);
        void loadUploads();
      }
    };

    const onUploadFinished = (payload: UploadFinishedPayload | null) => {
      if (payload?.success) {
        if (payload.uploaded_summary) addSessionHistoryEntry(payload.uploaded_summary);
        addToast('success', 'Upload successful', FILE_FLOW);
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
