// The state every screen shares, the loaders that fill it from the native side, and
// the steps the widget and the modals call. Timers, events and links live beside it.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type {
  AudioDevice,
  ClientFolder,
  NativeBridge,
  RecordingContext,
  RecordingStatus,
  Session,
  UploadQueueItem,
} from '../lib/native';
import type { StartRequest } from '../components/uiTypes';
import { clearSessionHistory } from '../lib/sessionHistory';
import { cutText, messageOf, WATCHDOG_TEXT } from './messages';
import type { AddToast } from './useToasts';
import { FILE_FLOW } from './toastGroups';
import { sameList, sameSecond, unlessSame } from '../lib/unlessSame';

export const CLOCK_POLL_MS = 500;
export const START_WATCHDOG_MS = 8000;

const IDLE_STATUS: RecordingStatus = { is_recording: false, is_paused: false };

function warn(what: string, error: unknown) {
  console.warn(`[GalvoRue UI] ${what}`, error);
}

function statusOf(reply: Partial<RecordingStatus> | null | undefined): RecordingStatus {
  return { is_recording: Boolean(reply?.is_recording), is_paused: Boolean(reply?.is_paused) };
}

function quietly(promise: Promise<unknown>) {
  promise.catch(() => {});
}

export function useAppRoot(bridge: NativeBridge, addToast: AddToast) {
  const [status, setStatus] = useState<RecordingStatus>(IDLE_STATUS);
  const [isStarting, setIsStarting] = useState(false);
  const [elapsedMs, setElapsedMs] = useState(0);
  const [criticalMessage, setCriticalMessage] = useState('');
  const [uploads, setUploads] = useState<UploadQueueItem[]>([]);
  const [clients, setClients] = useState<ClientFolder[]>([]);
  const [newRecordingOpen, setNewRecordingOpen] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [onboardingOpen, setOnboardingOpen] = useState(false);
  const [devices, setDevices] = useState<AudioDevice[]>([]);
  const [selectedDeviceId, setSelectedDeviceId] = useState('');
  const [gain, setGain] = useState(1);
  const [backendModel, setBackendModel] = useState('soap');
  const [autoSendToTranscription, setAutoSendToTranscription] = useState(true);
  const [defaultNoteType, setDefaultNoteType] = useState('progress_note');
  const [recordSystemAudio, setRecordSystemAudio] = useState(true);
  const [avoidBluetoothInput, setAvoidBluetoothInput] = useState(true);
  const [session, setSession] = useState<Session | null>(null);
  const [recordingContext, setRecordingContext] = useState<RecordingContext | null>(null);
  const [sessionChecked, setSessionChecked] = useState(false);

  const clockRequestSeq = useRef(0);

  // ---- loaders ----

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

  const loadRecordingContext = useCallback(async () => {
    try {
      setRecordingContext((await bridge.invoke('get_recording_context')) ?? null);
    } catch (error) {
      warn('get_recording_context failed:', error);
      setRecordingContext(null);
    }
  }, [bridge]);

  const loadUploads = useCallback(async () => {
    try {
      const reply = await bridge.invoke('list_upload_queue');
      setUploads(unlessSame(Array.isArray(reply) ? reply : [], sameList));
    } catch (error) {
      warn('list_upload_queue failed:', error);
      addToast('error', `Could not refresh uploads: ${messageOf(error)}`);
    }
  }, [bridge, addToast]);

  const loadClients = useCallback(async (): Promise<ClientFolder[]> => {
    try {
      const reply = await bridge.invoke('list_client_folders');
      const list = Array.isArray(reply) ? reply : [];
      setClients(unlessSame(list, sameList));
      return list;
    } catch (error) {
      warn('list_client_folders failed:', error);
      setClients([]);
      const message = messageOf(error);
      if (!/no api token|not logged in/i.test(message)) addToast('error', `Clients: ${message}`);
      return [];
    }
  }, [bridge, addToast]);

  const loadDevices = useCallback(async () => {
    try {
      const list = await bridge.invoke('get_audio_devices');
      setDevices(Array.isArray(list) ? list : []);
      setSelectedDeviceId((await bridge.invoke('get_current_device')) || '');
    } catch (error) {
      warn('get_audio_devices failed:', error);
    }
  }, [bridge]);

  const loadGain = useCallback(async () => {
    try {
      setGain(Number(await bridge.invoke('get_audio_gain')) || 1);
    } catch (error) {
      warn('get_audio_gain failed:', error);
    }
  }, [bridge]);

  const refreshSettings = useCallback(async () => {
    try {
      const [model, autoSend, noteType, systemAudio, avoidBluetooth] = await Promise.all([
        bridge.invoke('get_backend_model').catch(() => 'soap'),
        bridge.invoke('get_auto_send_to_transcription').catch(() => true),
        bridge.invoke('get_default_note_type').catch(() => 'progress_note'),
        bridge.invoke('get_record_system_audio').catch(() => true),
        bridge.invoke('get_avoid_bluetooth_input').catch(() => true),
      ]);
      setBackendModel(typeof model === 'string' ? model.toLowerCase() : 'soap');
      setAutoSendToTranscription(Boolean(autoSend));
      setDefaultNoteType(typeof noteType === 'string' ? noteType : 'progress_note');
      setRecordSystemAudio(systemAudio !== false);
      setAvoidBluetoothInput(avoidBluetooth !== false);
    } catch (error) {
      warn('refreshSettings failed:', error);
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
      setElapsedMs(unlessSame(Number(reply?.elapsed_ms ?? 0) || 0, sameSecond));
    } catch {
      // the next poll tries again
    }
  }, [bridge]);

  const pushStatus = useCallback(() => quietly(bridge.invoke('push_desktop_recording_status')), [bridge]);

  // ---- recording steps ----

  const onStart = useCallback(async () => {
    setIsStarting(true);
    try {
      const started = await bridge.invoke('start_recording');
      if (started) addToast('success', 'Recording started — session is being recorded');
      else addToast('warning', 'Recording was already in progress');
    } catch (error) {
      addToast('error', `Recording could not start: ${String(error)}. Check your microphone and try again.`);
    } finally {
      setIsStarting(false);
    }
  }, [bridge, addToast]);

  useEffect(() => {
    if (!isStarting) return;
    const timer = setTimeout(() => {
      setIsStarting(false);
      addToast('error', WATCHDOG_TEXT);
    }, START_WATCHDOG_MS);
    return () => clearTimeout(timer);
  }, [isStarting, addToast]);

  const onFinish = useCallback(async () => {
    try {
      if (await bridge.invoke('stop_recording')) addToast('info', 'Recording stopped. Saving file…', FILE_FLOW);
    } catch (error) {
      addToast('error', `Stop failed: ${String(error)}`);
    }
  }, [bridge, addToast]);

  const onTogglePause = useCallback(async () => {
    try {
      if (status.is_paused) {
        if (await bridge.invoke('resume_recording')) addToast('info', 'Resumed');
      } else if (await bridge.invoke('pause_recording')) {
        addToast('info', 'Paused');
      }
      await pollClock();
    } catch (error) {
      addToast('error', `Pause failed: ${String(error)}`);
    }
  }, [bridge, addToast, pollClock, status.is_paused]);

  const onOpenWeb = useCallback(
    async (path?: string | null) => {
      const trimmed = typeof path === 'string' ? path.trim() : '';
      try {
        await bridge.invoke('open_web', { path: trimmed || null });
      } catch (error) {
        addToast('error', `Open failed: ${String(error)}`);
      }
    },
    [bridge, addToast],
  );

  const onSettings = useCallback(async () => {
    setSettingsOpen(true);
    await loadUploads();
    await loadDevices();
    await loadGain();
    await refreshSettings();
  }, [loadUploads, loadDevices, loadGain, refreshSettings]);

  const onNewRecording = useCallback(async () => {
    await loadClients();
    setNewRecordingOpen(true);
  }, [loadClients]);

  const onStartRecording = useCallback(
    async ({ noteType, saveTo }: StartRequest) => {
      const client = saveTo == null ? undefined : clients.find((folder) => String(folder.id) === String(saveTo));
      const clientId = saveTo != null && saveTo !== '' ? Number(saveTo) : null;
      try {
        const reply = await bridge.invoke('create_recording_session', {
          payload: { client_id: clientId, note_type: noteType || null },
        });
        const replyName = typeof reply.patient_folder_name === 'string' ? reply.patient_folder_name.trim() : '';
        await bridge.invoke('set_recording_context', {
          payload: {
            session_id: String(reply.session_id),
            patient_folder_id: reply.patient_folder_id == null ? null : String(reply.patient_folder_id),
            patient_folder_name: client?.name?.trim() || replyName || null,
            return_url: reply.return_url || null,
            note_type: noteType || null,
            summary_type: reply.summary_type || null,
          },
        });
      } catch (error) {
        addToast('error', `Could not set recording options: ${String(error)}`);
        return;
      }
      pushStatus();
      setNewRecordingOpen(false);
      await onStart();
    },
    [bridge, addToast, clients, onStart, pushStatus],
  );

  // ---- settings ----

  const onSetDevice = useCallback(
    async (deviceId: string) => {
      setSelectedDeviceId(deviceId);
      try {
        await bridge.invoke('set_audio_device', { deviceId });
      } catch (error) {
        addToast('error', `Device set failed: ${String(error)}`);
      }
    },
    [bridge, addToast],
  );

  const onSetGain = useCallback(
    async (value: number) => {
      setGain(value);
      try {
        await bridge.invoke('set_audio_gain', { gain: value });
      } catch (error) {
        addToast('error', `Gain set failed: ${String(error)}`);
      }
    },
    [bridge, addToast],
  );

  const onSetBackendModel = useCallback(
    async (model: string) => {
      try {
        setBackendModel((await bridge.invoke('set_backend_model', { model })) || model);
      } catch (error) {
        addToast('error', String(error));
      }
    },
    [bridge, addToast],
  );

  const onSetAutoSendToTranscription = useCallback(
    async (value: boolean) => {
      try {
        await bridge.invoke('set_auto_send_to_transcription', { value });
        setAutoSendToTranscription(value);
      } catch (error) {
        addToast('error', String(error));
      }
    },
    [bridge, addToast],
  );

  const onSetDefaultNoteType = useCallback(
    async (noteType: string) => {
      try {
        setDefaultNoteType((await bridge.invoke('set_default_note_type', { noteType })) || noteType);
      } catch (error) {
        addToast('error', String(error));
      }
    },
    [bridge, addToast],
  );

  const onSetRecordSystemAudio = useCallback(
    async (value: boolean) => {
      try {
        setRecordSystemAudio(Boolean(await bridge.invoke('set_record_system_audio', { value })));
      } catch (error) {
        addToast('error', String(error));
      }
    },
    [bridge, addToast],
  );

  const onSetAvoidBluetoothInput = useCallback(
    async (value: boolean) => {
      try {
        setAvoidBluetoothInput(Boolean(await bridge.invoke('set_avoid_bluetooth_input', { value })));
      } catch (error) {
        addToast('error', String(error));
      }
    },
    [bridge, addToast],
  );

  // ---- upload queue ----

  const onRetryUpload = useCallback(
    async (path: string) => {
      addToast('info', 'Uploading…', FILE_FLOW);
      try {
        // Its success toast comes with the upload-finished event.
        await bridge.invoke('retry_upload', { path });
      } catch (error) {
        addToast('error', `Upload failed: ${cutText(messageOf(error), 200)}`, FILE_FLOW);
      }
      await loadUploads();
    },
    [bridge, addToast, loadUploads],
  );

  const onRemoveUploadEntry = useCallback(
    async (path: string) => {
      try {
        await bridge.invoke('delete_upload_entry', { path, deleteFile: false });
        addToast('info', 'Removed from upload queue');
      } catch (error) {
        addToast('error', messageOf(error));
      }
      await loadUploads();
    },
    [bridge, addToast, loadUploads],
  );

  const loadBackendLogTail = useCallback(() => bridge.invoke('get_backend_log_tail', { maxLines: 160 }), [bridge]);

  // ---- sign-out ----

  const signOut = useCallback(async () => {
    try {
      await bridge.invoke('clear_session');
    } catch (error) {
      addToast('error', `Logout failed: ${String(error)}`);
      return;
    }
    clearSessionHistory();
    await loadSession();
    setUploads([]);
    setClients([]);
    await loadRecordingContext();
    await loadUploads();
    addToast('info', 'Logged out');
    try {
      await bridge.invoke('open_web', { path: 'logout' });
    } catch (error) {
      warn('browser logout open failed:', error);
    }
  }, [bridge, addToast, loadSession, loadRecordingContext, loadUploads]);

  const onLogout = useCallback(async () => {
    setSettingsOpen(false);
    await signOut();
  }, [signOut]);

  const pendingUploadCount = useMemo(
    () => uploads.filter((item) => item.status === 'pending' || item.status === 'failed').length,
    [uploads],
  );

  return {
    state: {
      status,
      isStarting,
      elapsedMs,
      criticalMessage,
      uploads,
      clients,
      newRecordingOpen,
      settingsOpen,
      onboardingOpen,
      devices,
      selectedDeviceId,
      gain,
      backendModel,
      autoSendToTranscription,
      defaultNoteType,
      recordSystemAudio,
      avoidBluetoothInput,
      session,
      recordingContext,
      sessionChecked,
      pendingUploadCount,
    },
    set: {
      setStatus,
      setIsStarting,
      setCriticalMessage,
      setNewRecordingOpen,
      setSettingsOpen,
      setOnboardingOpen,
      setSessionChecked,
    },
    load: {
      loadSession,
      loadRecordingContext,
      loadUploads,
      loadClients,
      loadDevices,
      loadGain,
      refreshSettings,
      loadStatus,
      pollClock,
      pushStatus,
    },
    actions: {
      onStart,
      onFinish,
      onTogglePause,
      onOpenWeb,
      onSettings,
      onNewRecording,
      onStartRecording,
      onSetDevice,
      onSetGain,
      onSetBackendModel,
      onSetAutoSendToTranscription,
      onSetDefaultNoteType,
      onSetRecordSystemAudio,
      onSetAvoidBluetoothInput,
      onRetryUpload,
      onRemoveUploadEntry,
      loadBackendLogTail,
      signOut,
      onLogout,
    },
  };
}

export type AppRoot = ReturnType<typeof useAppRoot>;
export { statusOf };
