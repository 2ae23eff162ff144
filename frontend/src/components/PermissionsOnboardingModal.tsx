import { useRef, useState } from 'react';
import Button from './Button';
import Modal from './Modal';
import type { NativeBridge } from '../lib/native';

export const ONBOARDING_STORAGE_KEY = 'galvorue.permissions_onboarding.v1';

const MICROPHONE_WARNING =
  'Microphone access is required to record. Enable GalvoRue in System Settings → Privacy & Security → Microphone, then try again.';
const SCREEN_RECORDING_WARNING =
  'Screen Recording is required for system audio. Keep the GalvoRue window in front, then allow access in System Settings → Privacy & Security → Screen Recording. If it is already ON, toggle GalvoRue OFF and ON, then restart the app.';

type InvokeOnly = Partial<Pick<NativeBridge, 'invoke'>>;

export type PermissionsOnboardingModalProps = {
  open: boolean;
  onClose: () => void;
  bridge: InvokeOnly | null | undefined;
  addToast?: (kind: string, text: string) => void;
};

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function markDone() {
  try {
    window.localStorage.setItem(ONBOARDING_STORAGE_KEY, '1');
  } catch {
    // A storage failure only means the explanation may show once more.
  }
}

type Invoke = NonNullable<InvokeOnly['invoke']>;
type Warn = (text: string) => void;

async function requestMicrophone(invoke: Invoke, warn: Warn) {
  try {
    await invoke('ensure_microphone_permission');
  } catch (error) {
    console.warn('[GalvoRue] microphone preflight failed:', error);
    warn(MICROPHONE_WARNING);
  }
}

async function requestScreenRecording(invoke: Invoke, warn: Warn) {
  try {
    await wait(500);
    const capabilities = await invoke('get_macos_audio_recording_capabilities');
    if (capabilities?.system_audio === true) {
      const granted = await invoke('ensure_screen_recording_permission');
      if (granted === false) warn(SCREEN_RECORDING_WARNING);
    }
  } catch (error) {
    console.warn('[GalvoRue] permissions onboarding continue failed:', error);
  }
}

export default function PermissionsOnboardingModal({ open, onClose, bridge, addToast }: PermissionsOnboardingModalProps) {
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);

  const notNow = () => {
    if (!busyRef.current) onClose();
  };

  const proceed = async () => {
    if (busyRef.current) return;
    const invoke = bridge?.invoke;
    if (typeof window === 'undefined' || typeof invoke !== 'function') {
      onClose();
      return;
    }
    busyRef.current = true;
    setBusy(true);
    const warn: Warn = (text) => {
      if (typeof addToast === 'function') addToast('warning', text);
    };
    try {
      await requestMicrophone(invoke, warn);
      await requestScreenRecording(invoke, warn);
    } finally {
      busyRef.current = false;
      setBusy(false);
      markDone();
      onClose();
    }
  };

  return (
    <Modal open={open} title="Microphone and screen access" wide onClose={notNow}>
      <div className="settings-group">
        <p className="new-recording-modal-description onboarding-paragraph">
          <strong>Microphone:</strong> GalvoRue needs the microphone to record your session. When you tap Continue, we
          open the microphone briefly so macOS can show its permission prompt right away.
        </p>
        <p className="new-recording-modal-description onboarding-paragraph">
          <strong>Screen Recording (macOS 13+):</strong> To include system audio in the mix, Apple requires Screen
          Recording permission. After the microphone step, we request Screen Recording the same way—usually a second
          system dialog.
        </p>
        <p className="new-recording-modal-description">
          On older macOS versions, recordings use the microphone only; Continue requests the microphone, with no Screen
          Recording prompt.
        </p>
      </div>
      <div className="new-recording-modal-actions onboarding-actions">
        <Button size="sm" disabled={busy} onClick={notNow}>
          Not now
        </Button>
        <Button variant="accent" size="sm" disabled={busy} onClick={proceed}>
          {busy ? 'Please wait…' : 'Continue'}
        </Button>
      </div>
    </Modal>
  );
}
