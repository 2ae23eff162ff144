import { useCallback, useState } from 'react';
import CriticalBanner from './components/CriticalBanner';
import LoadingScreen from './components/LoadingScreen';
import LoginGate from './components/LoginGate';
import NewRecordingModal from './components/NewRecordingModal';
import PermissionsOnboardingModal from './components/PermissionsOnboardingModal';
import RecordingWidget from './components/RecordingWidget';
import SettingsModal from './components/SettingsModal';
import ToastStack from './components/ToastStack';
import type { ToastKind } from './components/ToastStack';
import { useNativeBridge } from './lib/native';
import ConfirmSignInModal from './root/ConfirmSignInModal';
import { useAppRoot } from './root/useAppRoot';
import { useDeepLinks } from './root/useDeepLinks';
import type { PendingSignIn } from './root/useDeepLinks';
import { useNativeEvents } from './root/useNativeEvents';
import { useOnboarding } from './root/useOnboarding';
import { useStartup } from './root/useStartup';
import { useStatusReports } from './root/useStatusReports';
import { useToasts } from './root/useToasts';
import { appModeOf, useAppModeAttribute, useWindowLayout } from './root/useWindowLayout';

export default function App() {
  const bridge = useNativeBridge();
  const { toasts, addToast, dismissToast } = useToasts();
  const root = useAppRoot(bridge, addToast);
  const { state, set, load, actions } = root;
  const { setIsStarting, setCriticalMessage, setNewRecordingOpen, setSettingsOpen, setOnboardingOpen } = set;

  const [pendingSignIn, setPendingSignIn] = useState<PendingSignIn | null>(null);
  const anyModalOpen =
    state.onboardingOpen || state.newRecordingOpen || state.settingsOpen || pendingSignIn !== null;
  useWindowLayout(bridge, state.sessionChecked, state.session, anyModalOpen);
  useAppModeAttribute(appModeOf(state.sessionChecked, state.session));

  const links = useDeepLinks({
    bridge,
    addToast,
    status: state.status,
    loadSession: load.loadSession,
    loadUploads: load.loadUploads,
    loadClients: load.loadClients,
    loadRecordingContext: load.loadRecordingContext,
    onStart: actions.onStart,
    onOpenWeb: actions.onOpenWeb,
    pendingSignIn,
    setPendingSignIn,
  });

  const clearStarting = useCallback(() => setIsStarting(false), [setIsStarting]);
  const openOnboarding = useCallback(() => setOnboardingOpen(true), [setOnboardingOpen]);

  useStartup(root);
  useNativeEvents({
    bridge,
    addToast,
    setStatus: set.setStatus,
    clearStarting,
    setCriticalMessage,
    pollClock: load.pollClock,
    loadUploads: load.loadUploads,
    pushStatus: load.pushStatus,
    // Until the session is read it counts as signed in: the native side holds back what it cannot send.
    signedIn: !state.sessionChecked || state.session !== null,
  });
  useStatusReports({
    available: bridge.available,
    sessionChecked: state.sessionChecked,
    session: state.session,
    isRecording: state.status.is_recording,
    pushStatus: load.pushStatus,
  });
  useOnboarding(bridge.available, state.sessionChecked, state.session, openOnboarding);


  const confirm = (
    <ConfirmSignInModal
      signIn={pendingSignIn}
      onConfirm={() => void links.confirmSignIn()}
      onDecline={links.declineSignIn}
    />
  );

  if (!state.sessionChecked) {
    return (
      <>
        <LoadingScreen />
        <ToastStack toasts={toasts} onDismiss={dismissToast} />
      </>
    );
  }

  if (!state.session) {
    return (
      <>
        <LoginGate onSignIn={links.signIn} />
        <ToastStack toasts={toasts} onDismiss={dismissToast} />
        {confirm}
      </>
    );
  }

  const recording = state.status.is_recording;
  return (
    <>
      <CriticalBanner message={state.criticalMessage} onClose={() => setCriticalMessage('')} />
      <RecordingWidget
        status={state.status}
        isStarting={state.isStarting}
        elapsed={state.elapsed}
        recordingContext={state.recordingContext}
        settingsNeedsAttention={state.pendingUploadCount > 0}
        settingsDisabled={recording}
        onSettings={() => void actions.onSettings()}
        onOpenDashboard={() => void actions.onOpenWeb()}
        onNewRecording={() => void actions.onNewRecording()}
        onStart={() => void actions.onStart()}
        onFinish={() => void actions.onFinish()}
        onTogglePause={() => void actions.onTogglePause()}
      />
      <ToastStack toasts={toasts} onDismiss={dismissToast} />
      <PermissionsOnboardingModal
        open={state.onboardingOpen}
        onClose={() => setOnboardingOpen(false)}
        bridge={bridge}
        addToast={(kind, text) => addToast(kind as ToastKind, text)}
      />
      <NewRecordingModal
        open={state.newRecordingOpen}
        onClose={() => setNewRecordingOpen(false)}
        clients={state.clients}
        defaultNoteType={state.defaultNoteType}
        onStartRecording={(request) => void actions.onStartRecording(request)}
      />
      <SettingsModal
        open={state.settingsOpen}
        onClose={() => setSettingsOpen(false)}
        disabled={recording}
        devices={state.devices}
        selectedDeviceId={state.selectedDeviceId}
        gain={state.gain}
        onSetDevice={(id) => void actions.onSetDevice(id)}
        onSetGain={(value) => void actions.onSetGain(value)}
        backendModel={state.backendModel}
        autoSendToTranscription={state.autoSendToTranscription}
        defaultNoteType={state.defaultNoteType}
        onSetBackendModel={(model) => void actions.onSetBackendModel(model)}
        onSetAutoSendToTranscription={(value) => void actions.onSetAutoSendToTranscription(value)}
        onSetDefaultNoteType={(noteType) => void actions.onSetDefaultNoteType(noteType)}
        recordSystemAudio={state.recordSystemAudio}
        onSetRecordSystemAudio={(value) => void actions.onSetRecordSystemAudio(value)}
        avoidBluetoothInput={state.avoidBluetoothInput}
        onSetAvoidBluetoothInput={(value) => void actions.onSetAvoidBluetoothInput(value)}
        onOpenWeb={(path) => void actions.onOpenWeb(path)}
        onLogout={() => void actions.onLogout()}
        uploads={state.uploads}
        onRefreshUploads={() => void load.loadUploads()}
        onRetryUpload={(path) => void actions.onRetryUpload(path)}
        onRemoveUploadEntry={(path) => void actions.onRemoveUploadEntry(path)}
        loadBackendLogTail={actions.loadBackendLogTail}
      />
      {confirm}
    </>
  );
}
