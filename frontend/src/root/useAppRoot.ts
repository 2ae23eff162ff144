// The root's state, put together from one hook per feature (recording, new recording,
// uploads, settings, session), in the shape the screens and the root's timers, events
// and links read it: state, setters, loaders and actions.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { NativeBridge } from '../lib/native';
import { useFailureToast } from './useFailureToast';
import { useNewRecording } from './useNewRecording';
import { useRecording } from './useRecording';
import { useSession } from './useSession';
import { useSettings } from './useSettings';
import type { AddToast } from './useToasts';
import { useUploads } from './useUploads';

export { CLOCK_POLL_MS, START_WATCHDOG_MS, statusOf } from './useRecording';

export function useAppRoot(bridge: NativeBridge, addToast: AddToast) {
  const reportFailure = useFailureToast(addToast);
  const recording = useRecording(bridge, addToast, reportFailure);
  const newRecording = useNewRecording(bridge, addToast, reportFailure, recording);
  const uploads = useUploads(bridge, addToast, reportFailure);
  const settings = useSettings(bridge, reportFailure, uploads.loadUploads);
  const [onboardingOpen, setOnboardingOpen] = useState(false);

  const { clearUploads, loadUploads } = uploads;
  const { clearClients } = newRecording;
  const { loadRecordingContext } = recording;
  const forgetAccount = useCallback(async () => {
    clearUploads();
    clearClients();
    await loadRecordingContext();
    await loadUploads();
  }, [clearUploads, clearClients, loadRecordingContext, loadUploads]);
  const session = useSession(bridge, addToast, reportFailure, forgetAccount);

  // Each account has its own recordings folder: the widget's attention dot must show the
  // queue of the account just signed in, not wait for Settings to read it. The folder
  // follows the address the session was stored with (the page never learns the token);
  // a sign-out reads its own folder in forgetAccount. The start-up sequence reads the
  // first account's queue itself.
  const account = session.session ? `account:${session.session.email ?? ''}` : null;
  const accountSeen = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (!session.sessionChecked) return;
    const seen = accountSeen.current;
    accountSeen.current = account;
    if (seen !== undefined && seen !== account && account !== null) void loadUploads();
  }, [session.sessionChecked, account, loadUploads]);

  const { setSettingsOpen } = settings;
  const { signOut } = session;
  const onLogout = useCallback(async () => {
    setSettingsOpen(false);
    await signOut();
  }, [setSettingsOpen, signOut]);

  return {
    state: {
      status: recording.status,
      isStarting: recording.isStarting,
      elapsed: recording.elapsed,
      criticalMessage: recording.criticalMessage,
      recordingContext: recording.recordingContext,
      uploads: uploads.uploads,
      pendingUploadCount: uploads.pendingUploadCount,
      clients: newRecording.clients,
      newRecordingOpen: newRecording.newRecordingOpen,
      settingsOpen: settings.settingsOpen,
      devices: settings.devices,
      selectedDeviceId: settings.selectedDeviceId,
      gain: settings.gain,
      backendModel: settings.backendModel,
      autoSendToTranscription: settings.autoSendToTranscription,
      defaultNoteType: settings.defaultNoteType,
      recordSystemAudio: settings.recordSystemAudio,
      avoidBluetoothInput: settings.avoidBluetoothInput,
      onboardingOpen,
      session: session.session,
      sessionChecked: session.sessionChecked,
    },
    set: {
      setStatus: recording.setStatus,
      setIsStarting: recording.setIsStarting,
      setCriticalMessage: recording.setCriticalMessage,
      setNewRecordingOpen: newRecording.setNewRecordingOpen,
      setSettingsOpen: settings.setSettingsOpen,
      setOnboardingOpen,
      setSessionChecked: session.setSessionChecked,
    },
    load: {
      loadSession: session.loadSession,
      loadRecordingContext: recording.loadRecordingContext,
      loadUploads: uploads.loadUploads,
      loadClients: newRecording.loadClients,
      loadDevices: settings.loadDevices,
      loadGain: settings.loadGain,
      refreshSettings: settings.refreshSettings,
      loadStatus: recording.loadStatus,
      pollClock: recording.pollClock,
      pushStatus: recording.pushStatus,
    },
    actions: {
      onStart: recording.onStart,
      onFinish: recording.onFinish,
      onTogglePause: recording.onTogglePause,
      onOpenWeb: session.onOpenWeb,
      onSettings: settings.onSettings,
      onNewRecording: newRecording.onNewRecording,
      onStartRecording: newRecording.onStartRecording,
      onSetDevice: settings.onSetDevice,
      onSetGain: settings.onSetGain,
      onSetBackendModel: settings.onSetBackendModel,
      onSetAutoSendToTranscription: settings.onSetAutoSendToTranscription,
      onSetDefaultNoteType: settings.onSetDefaultNoteType,
      onSetRecordSystemAudio: settings.onSetRecordSystemAudio,
      onSetAvoidBluetoothInput: settings.onSetAvoidBluetoothInput,
      onRetryUpload: uploads.onRetryUpload,
      onRemoveUploadEntry: uploads.onRemoveUploadEntry,
      loadBackendLogTail: uploads.loadBackendLogTail,
      signOut: session.signOut,
      onLogout,
    },
    reportFailure,
  };
}

export type AppRoot = ReturnType<typeof useAppRoot>;
