import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import Button from './Button';
import Icon from './Icon';
import Modal from './Modal';
import UploadsPanel from './UploadsPanel';
import type { AudioDevice, UploadQueueItem } from './uiTypes';

export type SettingsModalProps = {
  open: boolean;
  onClose: () => void;
  disabled: boolean;
  devices: AudioDevice[];
  selectedDeviceId: string | null | undefined;
  gain: number | null | undefined;
  onSetDevice: (deviceId: string) => void;
  onSetGain: (gain: number) => void;
  backendModel?: string;
  autoSendToTranscription?: boolean;
  defaultNoteType?: string;
  onSetBackendModel: (model: string) => void;
  onSetAutoSendToTranscription: (value: boolean) => void;
  onSetDefaultNoteType: (noteType: string) => void;
  recordSystemAudio?: boolean;
  onSetRecordSystemAudio: (value: boolean) => void;
  avoidBluetoothInput?: boolean;
  onSetAvoidBluetoothInput: (value: boolean) => void;
  onOpenWeb?: (path?: string) => void;
  onLogout?: () => void;
  uploads?: UploadQueueItem[];
  onRefreshUploads: () => void;
  onRetryUpload: (path: string) => void;
  onRemoveUploadEntry: (path: string) => void;
  loadBackendLogTail?: () => string | Promise<string>;
};

type View = 'main' | 'uploads';

const SUMMARY_MODELS = [
  { value: 'soap', label: 'SOAP' },
  { value: 'dap', label: 'DAP' },
  { value: 'birp', label: 'BIRP' },
  { value: 'summary', label: 'Summary' },
];

const NOTE_TYPES = [
  { value: 'progress_note', label: 'Progress Note' },
  { value: 'intake_note', label: 'Intake Note' },
];

const BROWSER_LINKS: { label: string; path?: string }[] = [
  { label: 'Dashboard' },
  { label: 'Sessions', path: 'sessions' },
  { label: 'Uploads', path: 'uploads' },
  { label: 'Clients', path: 'clients' },
];

export function deviceLabel(device: AudioDevice): string {
  return `${device.name}${device.is_default ? ' (Default)' : ''}${device.is_likely_bluetooth ? ' — Bluetooth' : ''}`;
}

export function gainLabel(gain: number | null | undefined): string {
  return `${(gain || 1).toFixed(1)}x`;
}

/** Recordings whose upload failed, and those not tried yet (waiting for automatic sending or for the clinician). */
export type QueueCounts = { failed: number; waiting: number };

export function queueCounts(uploads: UploadQueueItem[]): QueueCounts {
  return {
    failed: uploads.filter((entry) => entry.status === 'failed').length,
    waiting: uploads.filter((entry) => entry.status === 'pending').length,
  };
}

export function attentionText({ failed, waiting }: QueueCounts): string {
  const parts: string[] = [];
  if (failed === 1) parts.push('One recording failed to upload.');
  else if (failed > 1) parts.push(`${failed} recordings failed to upload.`);
  if (waiting === 1) parts.push('One recording is waiting to be uploaded.');
  else if (waiting > 1) parts.push(`${waiting} recordings are waiting to be uploaded.`);
  parts.push(
    failed + waiting === 1
      ? 'The encrypted file stays on this computer until it is uploaded or you remove it from the queue.'
      : 'The encrypted files stay on this computer until they are uploaded or you remove them from the queue.',
  );
  return parts.join(' ');
}

function AttentionBanner({ counts, onOpenQueue }: { counts: QueueCounts; onOpenQueue: () => void }) {
  return (
    <div className="settings-attention-banner" role="status">
      <div className="settings-attention-banner-title">Upload needs attention</div>
      <p>{attentionText(counts)}</p>
      <div>
        <Button onClick={onOpenQueue}>Open upload queue</Button>
      </div>
    </div>
  );
}

type CheckRowProps = {
  checked: boolean;
  disabled: boolean;
  onChange: (value: boolean) => void;
  children: ReactNode;
  centred?: boolean;
};

function CheckRow({ checked, disabled, onChange, children, centred = false }: CheckRowProps) {
  return (
    <div className="settings-group">
      <label className={centred ? 'settings-check-row settings-check-row--centred' : 'settings-check-row'}>
        <input
          type="checkbox"
          checked={checked}
          disabled={disabled}
          onChange={(event) => onChange(event.target.checked)}
        />
        <span>{children}</span>
      </label>
    </div>
  );
}

function WebLinks({ onOpenWeb }: { onOpenWeb: (path?: string) => void }) {
  return (
    <>
      <div className="settings-group settings-web-links">
        <span className="settings-label">Account</span>
        <p className="settings-hint settings-account-hint">
          Manage billing, profile, and delete your account in the web dashboard (signed in with the same session).
        </p>
        <div className="settings-web-link-row">
          <button type="button" className="btn btn-secondary btn-small" onClick={() => onOpenWeb('dashboard/settings')}>
            Account settings &amp; delete account
          </button>
        </div>
      </div>
      <div className="settings-group settings-web-links">
        <span className="settings-label">Open in browser</span>
        <div className="settings-web-link-row">
          {BROWSER_LINKS.map((link) => (
            <button
              key={link.label}
              type="button"
              className="btn btn-secondary btn-small"
              onClick={() => (link.path ? onOpenWeb(link.path) : onOpenWeb())}
            >
              {link.label}
            </button>
          ))}
        </div>
      </div>
    </>
  );
}

type MainViewProps = Omit<SettingsModalProps, 'open' | 'onClose' | 'uploads' | 'onRetryUpload' | 'onRemoveUploadEntry'> & {
  counts: QueueCounts;
  onOpenQueue: () => void;
};

function MainView(props: MainViewProps) {
  const { disabled, devices, gain, counts, onOpenWeb, onLogout } = props;
  const model = (props.backendModel || 'soap').toLowerCase();
  const noteType = (props.defaultNoteType || 'progress_note').toLowerCase();
  const chosenDevice = devices.find((device) => device.id === props.selectedDeviceId);
  return (
    <>
      {counts.failed + counts.waiting > 0 ? <AttentionBanner counts={counts} onOpenQueue={props.onOpenQueue} /> : null}
      <div className="settings-group">
        <label className="settings-label" htmlFor="mic-select">
          <span className="settings-icon">
            <Icon name="microphone" />
          </span>
          Microphone
        </label>
        <select
          id="mic-select"
          className="mic-select"
          value={props.selectedDeviceId || ''}
          title={chosenDevice ? deviceLabel(chosenDevice) : undefined}
          disabled={disabled}
          onChange={(event) => props.onSetDevice(event.target.value)}
        >
          {devices.map((device) => (
            <option key={device.id} value={device.id}>
              {deviceLabel(device)}
            </option>
          ))}
        </select>
      </div>
      <div className="settings-group">
        <label className="settings-label" htmlFor="gain-slider">
          <span className="settings-icon">
            <Icon name="speaker-wave" />
          </span>
          Volume Boost
          <span className="gain-value">{gainLabel(gain)}</span>
        </label>
        <input
          type="range"
          id="gain-slider"
          className="gain-slider"
          min="0.5"
          max="5"
          step="0.1"
          value={gain || 1}
          disabled={disabled}
          onChange={(event) => props.onSetGain(Number(event.target.value))}
        />
      </div>
      <CheckRow
        checked={props.avoidBluetoothInput ?? true}
        disabled={disabled}
        onChange={props.onSetAvoidBluetoothInput}
      >
        <strong>Avoid Bluetooth headset microphone</strong> for recording when possible.
        <span className="settings-hint settings-check-hint">
          The system often switches Bluetooth headphones to &quot;call mode&quot; when their mic is in use, which lowers
          Spotify/Meet volume. If another microphone exists (for example this computer&apos;s built-in mic), GalvoRue
          records from that instead while you keep listening on the headset.
        </span>
      </CheckRow>
      <CheckRow checked={props.recordSystemAudio ?? true} disabled={disabled} onChange={props.onSetRecordSystemAudio}>
        <strong>Mix computer audio</strong> into the recording (Spotify, browser, Meet playback).
        <span className="settings-hint settings-check-hint">
          Turn this off during telehealth if headphones change output volume or you hear a short audio cut when
          recording starts — only your microphone will be captured.
        </span>
      </CheckRow>
      <div className="settings-group">
        <label className="settings-label" htmlFor="backend-model-select">
          Summary Model
        </label>
        <select
          id="backend-model-select"
          className="mic-select"
          value={model}
          disabled={disabled}
          onChange={(event) => props.onSetBackendModel(event.target.value)}
        >
          {SUMMARY_MODELS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </div>
      <CheckRow
        checked={props.autoSendToTranscription ?? true}
        disabled={disabled}
        onChange={props.onSetAutoSendToTranscription}
        centred
      >
        Automatically send to transcription
      </CheckRow>
      <div className="settings-group">
        <label className="settings-label" htmlFor="default-note-type-select">
          Default Note Type
        </label>
        <select
          id="default-note-type-select"
          className="mic-select"
          value={noteType}
          disabled={disabled}
          onChange={(event) => props.onSetDefaultNoteType(event.target.value)}
        >
          {NOTE_TYPES.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </div>
      {onOpenWeb ? <WebLinks onOpenWeb={onOpenWeb} /> : null}
      {onLogout ? (
        <div className="settings-group settings-logout-group">
          <button type="button" className="btn btn-secondary" onClick={onLogout}>
            Log out
          </button>
        </div>
      ) : null}
    </>
  );
}

export default function SettingsModal(props: SettingsModalProps) {
  const { open, onClose, uploads = [], onRefreshUploads, onRetryUpload, onRemoveUploadEntry, loadBackendLogTail } = props;
  const [view, setView] = useState<View>('main');

  const backRowRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) setView('main');
  }, [open]);

  // The banner button that led here is gone: start the queue at its top, focus on the way back.
  useEffect(() => {
    const backRow = backRowRef.current;
    if (view !== 'uploads' || !backRow) return;
    backRow.closest('.modal-body')?.scrollTo?.(0, 0);
    backRow.querySelector('button')?.focus();
  }, [view]);

  const openQueue = () => {
    void onRefreshUploads();
    setView('uploads');
  };

  const inQueue = view === 'uploads';
  return (
    <Modal
      open={open}
      title={inQueue ? 'Upload queue' : 'Settings'}
      titleIcon={<Icon name={inQueue ? 'arrow-up-tray' : 'cog-6-tooth'} />}
      wide={inQueue}
      onClose={onClose}
      initialFocus="dialog"
    >
      {inQueue ? (
        <>
          <div className="settings-back-row" ref={backRowRef}>
            <Button size="sm" onClick={() => setView('main')}>
              Back to settings
            </Button>
          </div>
          <UploadsPanel
            uploads={uploads}
            onRefresh={onRefreshUploads}
            onRetry={onRetryUpload}
            onRemove={onRemoveUploadEntry}
            showBackendLogSection
            loadBackendLogTail={loadBackendLogTail}
          />
        </>
      ) : (
        <MainView {...props} counts={queueCounts(uploads)} onOpenQueue={openQueue} />
      )}
    </Modal>
  );
}
