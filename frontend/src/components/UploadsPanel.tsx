import { useEffect, useMemo, useRef, useState } from 'react';
import Button from './Button';
import Card from './Card';
import type { UploadQueueItem } from './uiTypes';
import { shortToastText } from '../lib/toastText';

export type UploadsPanelProps = {
  uploads?: UploadQueueItem[] | null;
  onRefresh: () => void;
  onRetry: (path: string) => void;
  onRemove: (path: string) => void;
  showBackendLogSection?: boolean;
  loadBackendLogTail?: () => string | Promise<string>;
};

const RECENT_LIMIT = 12;

export const UPLOADS_HELP =
  'With automatic sending on, GalvoRue tries to upload each recording as soon as it is saved, up to four times. A recording that was not sent stays here until you upload it or remove it. A successful upload leaves this list and appears under Sessions in the web application; “Recent completed” lists only uploads whose file could not be removed from this computer.';

export const REMOVE_QUESTION =
  'Remove from the upload queue? The recording stays in the recordings folder and will not be uploaded.';

/** A recording that was never tried is uploaded for the first time, not retried. */
export function uploadActionLabel(entry: UploadQueueItem): string {
  return entry.status === 'failed' || (entry.attempts ?? 0) > 0 ? 'Retry' : 'Upload now';
}

export function fileBaseName(path: string | null | undefined): string {
  if (!path) return '';
  const pieces = path.split(/[/\\]/);
  return pieces[pieces.length - 1];
}

export function activeUploads(uploads: UploadQueueItem[]): UploadQueueItem[] {
  return uploads.filter((entry) => entry.status === 'pending' || entry.status === 'failed');
}

export function completedUploads(uploads: UploadQueueItem[]): UploadQueueItem[] {
  return uploads
    .filter((entry) => entry.status === 'uploaded')
    .sort((a, b) => (b.updated_at ?? '').localeCompare(a.updated_at ?? ''))
    .slice(0, RECENT_LIMIT);
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && 'message' in error) return String(error.message);
  return String(error);
}

/** The error in its short form; the whole text is its tooltip. */
function LastError({ text }: { text: string }) {
  return (
    <span className="uploads-status uploads-status--error-detail" title={text}>
      {shortToastText(text)}
    </span>
  );
}

function FileName({ path }: { path: string }) {
  return (
    <span className="uploads-path" title={path}>
      {fileBaseName(path)}
    </span>
  );
}

type EntryProps = { entry: UploadQueueItem; onRetry: (path: string) => void; onRemove: (path: string) => void };

type ConfirmRemoveProps = { onConfirm: () => void; onCancel: () => void };

/** The red Delete only asks; this says what removing does and does it. */
function ConfirmRemove({ onConfirm, onCancel }: ConfirmRemoveProps) {
  const cancelRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    cancelRef.current?.querySelector('button')?.focus();
  }, []);
  return (
    <div className="uploads-item-row uploads-confirm" role="group" aria-label="Remove from the upload queue">
      <span className="uploads-confirm-text">{REMOVE_QUESTION}</span>
      <div className="uploads-actions" ref={cancelRef}>
        <Button size="sm" onClick={onCancel}>
          Cancel
        </Button>
        <Button variant="stop" size="sm" onClick={onConfirm}>
          Remove
        </Button>
      </div>
    </div>
  );
}

function ActiveEntry({ entry, onRetry, onRemove }: EntryProps) {
  const lastError = entry.last_error ?? '';
  const [confirming, setConfirming] = useState(false);
  return (
    <li className="uploads-item">
      <div className="uploads-item-row">
        <FileName path={entry.recording_path} />
        <span className="uploads-status">
          {entry.status} (attempts: {entry.attempts ?? 0})
        </span>
      </div>
      <div className="uploads-item-row">
        <LastError text={lastError} />
        <div className="uploads-actions">
          <Button size="sm" onClick={() => onRetry(entry.recording_path)}>
            {uploadActionLabel(entry)}
          </Button>
          <Button variant="stop" size="sm" disabled={confirming} onClick={() => setConfirming(true)}>
            Delete
          </Button>
        </div>
      </div>
      {confirming ? (
        <ConfirmRemove onConfirm={() => onRemove(entry.recording_path)} onCancel={() => setConfirming(false)} />
      ) : null}
    </li>
  );
}

function CompletedEntry({ entry, onRemove }: Omit<EntryProps, 'onRetry'>) {
  // Set only when the recording was uploaded but could not be removed from this computer.
  const lastError = entry.last_error ?? '';
  return (
    <li className="uploads-item uploads-item--done">
      <div className="uploads-item-row">
        <FileName path={entry.recording_path} />
        <span className="uploads-status text-emerald-600/90">uploaded</span>
      </div>
      {lastError ? (
        <div className="uploads-item-row">
          <LastError text={lastError} />
        </div>
      ) : null}
      <div className="uploads-item-row">
        <span className="uploads-status text-xs text-fg/60">{entry.updated_at ? `Completed ${entry.updated_at}` : ''}</span>
        <div className="uploads-actions">
          <Button size="sm" onClick={() => onRemove(entry.recording_path)}>
            Remove from list
          </Button>
        </div>
      </div>
    </li>
  );
}

function BackendLogBlock({ load }: { load: () => string | Promise<string> }) {
  const [text, setText] = useState('');
  const [loading, setLoading] = useState(false);
  const busy = useRef(false);

  const loadTail = async () => {
    if (busy.current) return;
    busy.current = true;
    setLoading(true);
    try {
      const result: unknown = await load();
      setText(typeof result === 'string' ? result : result == null ? '' : String(result));
    } catch (error) {
      setText(errorText(error));
    } finally {
      busy.current = false;
      setLoading(false);
    }
  };

  return (
    <div className="uploads-log-block">
      <h3 className="text-sm font-semibold text-fg mb-1">Backend log (tail)</h3>
      <p className="text-sm text-fg/70 mb-2" style={{ margin: 0 }}>
        Same file the app writes for upload HTTP traces. Use after a failed retry to see the latest lines.
      </p>
      <Button size="sm" disabled={loading} onClick={loadTail}>
        {loading ? 'Loading…' : 'Load recent log lines'}
      </Button>
      {text ? <pre className="uploads-log-pre">{text}</pre> : null}
    </div>
  );
}

export default function UploadsPanel({
  uploads,
  onRefresh,
  onRetry,
  onRemove,
  showBackendLogSection = false,
  loadBackendLogTail,
}: UploadsPanelProps) {
  const active = useMemo(() => activeUploads(uploads ?? []), [uploads]);
  const completed = useMemo(() => completedUploads(uploads ?? []), [uploads]);

  return (
    <Card>
      <div className="uploads-header">
        <h2 className="uploads-title">Uploads</h2>
        <Button onClick={onRefresh}>Refresh</Button>
      </div>
      <p className="uploads-help text-sm text-fg/70 mb-3">{UPLOADS_HELP}</p>
      {active.length === 0 ? (
        <div className="uploads-empty">No pending or failed uploads.</div>
      ) : (
        <ul className="uploads-list">
          {active.map((entry) => (
            <ActiveEntry key={entry.recording_path} entry={entry} onRetry={onRetry} onRemove={onRemove} />
          ))}
        </ul>
      )}
      <div className="uploads-recent mt-6">
        <h3 className="text-sm font-semibold text-fg mb-2">Recent completed</h3>
        {completed.length === 0 ? (
          <div className="uploads-empty text-sm">No completed uploads in the local queue yet.</div>
        ) : (
          <ul className="uploads-list">
            {completed.map((entry) => (
              <CompletedEntry key={entry.recording_path} entry={entry} onRemove={onRemove} />
            ))}
          </ul>
        )}
      </div>
      {showBackendLogSection && typeof loadBackendLogTail === 'function' ? (
        <BackendLogBlock load={loadBackendLogTail} />
      ) : null}
    </Card>
  );
}
