import logoUrl from '../assets/Faviocon_Galvorue.png';
import Button from './Button';
import Icon from './Icon';
import MicLevelMeter from './MicLevelMeter';
import { formatElapsed } from '../lib/format';
import { useStoreValue } from '../lib/valueStore';
import type { ValueStore } from '../lib/valueStore';
import type { RecordingContext, RecordingStatus } from './uiTypes';

export type RecordingWidgetProps = {
  status: RecordingStatus | null | undefined;
  isStarting: boolean;
  /** The recording's clock in milliseconds. */
  elapsed: ValueStore<number>;
  recordingContext: RecordingContext | null | undefined;
  settingsNeedsAttention?: boolean;
  settingsDisabled?: boolean;
  onSettings: () => void;
  onOpenDashboard: () => void;
  onNewRecording: () => void;
  onStart: () => void;
  onFinish: () => void;
  onTogglePause: () => void;
};

export function statusText(isStarting: boolean, running: boolean, paused: boolean): string {
  if (isStarting) return 'Starting…';
  if (running && paused) return 'Paused';
  if (running) return 'Recording';
  return 'Ready';
}

export function statusClass(isStarting: boolean, running: boolean, paused = false): string {
  if (isStarting) return 'starting';
  if (running && paused) return 'paused';
  if (running) return 'recording';
  return 'idle';
}

export const UNSORTED_LABEL = 'Unsorted Notes';

/** Whose session a recording is filed under: the client's name, or the account's unsorted notes. */
export function contextLabel(context: RecordingContext | null | undefined): string {
  const name = context?.patient_folder_name;
  return typeof name === 'string' && name.trim() !== '' ? name : UNSORTED_LABEL;
}

type SettingsButtonProps = { attention: boolean; disabled: boolean; onClick: () => void };

function SettingsButton({ attention, disabled, onClick }: SettingsButtonProps) {
  const tooltip = attention ? 'Settings — pending or failed uploads need attention' : 'Settings';
  const name = attention ? 'Settings, pending uploads need attention' : 'Settings';
  return (
    <button
      type="button"
      className={attention ? 'widget-icon-btn widget-icon-btn--attention' : 'widget-icon-btn'}
      title={tooltip}
      aria-label={name}
      disabled={disabled}
      onClick={onClick}
    >
      <Icon name="cog-6-tooth" />
      {attention ? <span className="widget-attention-dot" aria-hidden="true" /> : null}
    </button>
  );
}

type ActiveCentreProps = {
  label: string;
  isStarting: boolean;
  text: string;
  stateClass: string;
  live: boolean;
  elapsed: ValueStore<number>;
};

/** The only part of the page that a new second re-renders. */
function ElapsedTime({ elapsed, live }: { elapsed: ValueStore<number>; live: boolean }) {
  const elapsedMs = useStoreValue(elapsed);
  return <div className={live ? 'widget-timer widget-timer--live' : 'widget-timer'}>{formatElapsed(elapsedMs)}</div>;
}

function ActiveCentre({ label, isStarting, text, stateClass, live, elapsed }: ActiveCentreProps) {
  return (
    <div className="widget-pill-center widget-pill-center--active">
      <span className="widget-context-chip widget-context-chip--bar" title={label}>
        {label}
      </span>
      <div className="widget-recording-display">
        <div className={`widget-status-row ${stateClass}`}>
          {isStarting ? (
            <span className="status-spinner widget-status-spinner" aria-hidden="true" />
          ) : (
            <span className="widget-status-dot" aria-hidden="true" />
          )}
          <span className="widget-status-text">{text}</span>
        </div>
        <ElapsedTime elapsed={elapsed} live={live} />
        {live ? <MicLevelMeter active /> : null}
      </div>
    </div>
  );
}

function IdleCentre() {
  return (
    <div className="widget-pill-center">
      <div className="widget-status-row idle">
        <span className="widget-status-dot widget-status-dot--ready" aria-hidden="true" />
        <span className="widget-status-text">Ready</span>
      </div>
    </div>
  );
}

export default function RecordingWidget({
  status,
  isStarting,
  elapsed,
  recordingContext,
  settingsNeedsAttention = false,
  settingsDisabled = false,
  onSettings,
  onOpenDashboard,
  onNewRecording,
  onStart,
  onFinish,
  onTogglePause,
}: RecordingWidgetProps) {
  const running = Boolean(status?.is_recording);
  const paused = Boolean(status?.is_paused);
  const active = running || isStarting;
  const live = running && !paused;
  const controlsEnabled = running && !isStarting;
  const recordLabel = recordingContext ? 'Start recording' : 'New recording';

  return (
    <div className="widget-shell">
      <div className="widget-footer-stack">
        <div className="widget-logo-watermark" aria-hidden="true">
          <img className="widget-logo widget-logo--watermark" src={logoUrl} width={80} height={80} alt="" />
        </div>
        <div className="widget-pill" role="toolbar" aria-label="Recording controls">
          <SettingsButton
            attention={settingsNeedsAttention}
            disabled={isStarting || settingsDisabled}
            onClick={onSettings}
          />
          {active ? (
            <ActiveCentre
              label={contextLabel(recordingContext)}
              isStarting={isStarting}
              text={statusText(isStarting, running, paused)}
              stateClass={statusClass(isStarting, running, paused)}
              live={live}
              elapsed={elapsed}
            />
          ) : (
            <IdleCentre />
          )}
          <div className="widget-pill-right">
            <button
              type="button"
              className="widget-icon-btn"
              title="Home — open web dashboard"
              aria-label="Home — open web dashboard"
              disabled={isStarting}
              onClick={onOpenDashboard}
            >
              <Icon name="home" />
            </button>
            {active ? (
              <>
                <button
                  type="button"
                  className="widget-icon-btn widget-pause-toggle-btn"
                  title={paused ? 'Resume' : 'Pause'}
                  aria-label={paused ? 'Resume recording' : 'Pause recording'}
                  disabled={!controlsEnabled}
                  onClick={onTogglePause}
                >
                  <Icon name={paused ? 'play' : 'pause'} />
                </button>
                <Button
                  variant="stop"
                  className="widget-action-btn"
                  leftIcon={<Icon name="stop-circle" />}
                  disabled={!controlsEnabled}
                  onClick={onFinish}
                >
                  Finish
                </Button>
              </>
            ) : (
              <button
                type="button"
                className="widget-record-fab"
                title={recordLabel}
                aria-label={recordLabel}
                onClick={recordingContext ? onStart : onNewRecording}
              >
                <Icon name="microphone" />
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
