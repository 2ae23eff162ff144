import { describe, expect, it, vi } from 'vitest';
import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import UploadsPanel, {
  activeUploads,
  completedUploads,
  fileBaseName,
  REMOVE_QUESTION,
  UPLOADS_HELP,
  uploadActionLabel,
} from './UploadsPanel';
import type { UploadsPanelProps } from './UploadsPanel';
import type { UploadQueueItem } from './uiTypes';

const entry = (recording_path: string, status: string, extra: Partial<UploadQueueItem> = {}): UploadQueueItem => ({
  recording_path,
  status,
  attempts: 1,
  last_error: null,
  updated_at: '2026-01-01T00:00:00Z',
  ...extra,
});

function renderPanel(overrides: Partial<UploadsPanelProps> = {}) {
  const props: UploadsPanelProps = {
    uploads: [],
    onRefresh: vi.fn(),
    onRetry: vi.fn(),
    onRemove: vi.fn(),
    ...overrides,
  };
  return { ...render(<UploadsPanel {...props} />), props };
}

describe('upload lists', () => {
  it.each([
    ['/r/a/recording_1.ogg.age', 'recording_1.ogg.age'],
    ['C:\\Users\\x\\rec.ogg', 'rec.ogg'],
    ['mixed/dir\\name.ogg', 'name.ogg'],
    ['/r/ends/', ''],
    ['', ''],
    [undefined, ''],
  ])('fileBaseName(%j) is %j', (path, name) => {
    expect(fileBaseName(path)).toBe(name);
  });

  it('keeps pending and failed entries in the given order and nothing else', () => {
    const list = [entry('a', 'failed'), entry('b', 'uploaded'), entry('c', 'pending'), entry('d', 'PENDING'), entry('e', 'weird')];
    expect(activeUploads(list).map((e) => e.recording_path)).toEqual(['a', 'c']);
  });

  it('sorts completed entries newest first, missing dates last, stable, and keeps twelve', () => {
    const list = [
      entry('undated-1', 'uploaded', { updated_at: null }),
      ...Array.from({ length: 12 }, (_, i) =>
        entry(`u${i}`, 'uploaded', { updated_at: `2026-01-${String(i + 1).padStart(2, '0')}` }),
      ),
      entry('tie-a', 'uploaded', { updated_at: '2026-01-05' }),
      entry('failed', 'failed', { updated_at: '2027-01-01' }),
    ];
    const names = completedUploads(list).map((e) => e.recording_path);
    expect(names).toHaveLength(12);
    expect(names.slice(0, 3)).toEqual(['u11', 'u10', 'u9']);
    expect(names.slice(7, 9)).toEqual(['u4', 'tie-a']);
    expect(names).not.toContain('u0');
    expect(names).not.toContain('undated-1');
    const few = completedUploads([entry('x', 'uploaded', { updated_at: undefined }), entry('y', 'uploaded')]);
    expect(few.map((e) => e.recording_path)).toEqual(['y', 'x']);
  });
});

describe('UploadsPanel', () => {
  it('shows both empty texts for an empty queue and no log block by default', () => {
    renderPanel({ uploads: undefined });
    expect(screen.getByText('No pending or failed uploads.')).toHaveClass('uploads-empty');
    expect(screen.getByText('No completed uploads in the local queue yet.')).toHaveClass('uploads-empty', 'text-sm');
    expect(screen.queryByText('Backend log (tail)')).toBeNull();
  });

  it('lists a failed entry with its name, attempts, error and actions', async () => {
    const user = userEvent.setup();
    const path = '/home/c/Recordings/recording_20260101.ogg.age';
    const { props, container } = renderPanel({
      uploads: [entry(path, 'failed', { attempts: 2, last_error: 'HTTP 502' }), entry('/r/quiet.ogg', 'pending')],
    });
    const item = container.querySelector('.uploads-list > li.uploads-item')! as HTMLElement;
    const name = within(item).getByText('recording_20260101.ogg.age');
    expect(name).toHaveClass('uploads-path');
    expect(name).toHaveAttribute('title', path);
    expect(within(item).getByText('failed (attempts: 2)')).toHaveClass('uploads-status');
    expect(within(item).getByText('HTTP 502')).toHaveAttribute('title', 'HTTP 502');
    await user.click(within(item).getByRole('button', { name: 'Retry' }));
    expect(props.onRetry).toHaveBeenCalledWith(path);
    expect(within(item).getByRole('button', { name: 'Delete' })).toHaveAttribute('class', 'btn btn-stop btn-small');
    const second = container.querySelectorAll('.uploads-list > li.uploads-item')[1];
    expect(second.querySelector('.uploads-status--error-detail')!.textContent).toBe('');
    await user.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(props.onRefresh).toHaveBeenCalledTimes(1);
  });

  it('asks before the red Delete removes an entry, and says what removing does', async () => {
    const user = userEvent.setup();
    const { props } = renderPanel({ uploads: [entry('/r/a.ogg.age', 'failed')] });
    const item = screen.getByText('a.ogg.age').closest('li')!;
    await user.click(within(item).getByRole('button', { name: 'Delete' }));
    const question = within(item).getByRole('group', { name: 'Remove from the upload queue' });
    expect(question).toHaveTextContent(REMOVE_QUESTION);
    expect(within(question).getByRole('button', { name: 'Cancel' })).toHaveFocus();
    expect(within(item).getByRole('button', { name: 'Delete' })).toBeDisabled();
    expect(props.onRemove).not.toHaveBeenCalled();

    await user.click(within(question).getByRole('button', { name: 'Cancel' }));
    expect(within(item).queryByRole('group')).toBeNull();
    expect(props.onRemove).not.toHaveBeenCalled();

    await user.click(within(item).getByRole('button', { name: 'Delete' }));
    await user.click(within(item).getByRole('button', { name: 'Remove' }));
    expect(props.onRemove).toHaveBeenCalledExactlyOnceWith('/r/a.ogg.age');
  });

  it.each([
    ['pending', 0, 'Upload now'],
    ['pending', undefined, 'Upload now'],
    ['pending', 2, 'Retry'],
    ['failed', 1, 'Retry'],
    ['failed', 0, 'Retry'],
  ])('offers a %s entry with %j attempts "%s"', (status, attempts, label) => {
    expect(uploadActionLabel(entry('/r/x.ogg.age', status, { attempts }))).toBe(label);
    renderPanel({ uploads: [entry('/r/x.ogg.age', status, { attempts })] });
    expect(screen.getByRole('button', { name: label })).toBeInTheDocument();
  });

  it('promises only what the queue does', () => {
    renderPanel();
    expect(screen.getByText(UPLOADS_HELP)).toHaveClass('uploads-help');
    expect(UPLOADS_HELP).not.toMatch(/move to Recent|is uploaded as soon as/);
  });

  it('lists completed entries with their date and a remove button', async () => {
    const { props } = renderPanel({
      uploads: [entry('/r/done.ogg', 'uploaded', { updated_at: '2026-02-03T10:00:00Z' })],
    });
    const item = screen.getByText('done.ogg').closest('li')!;
    expect(item).toHaveClass('uploads-item', 'uploads-item--done');
    expect(within(item).getByText('uploaded')).toHaveClass('uploads-status', 'text-emerald-600/90');
    expect(within(item).getByText('Completed 2026-02-03T10:00:00Z')).toHaveClass('uploads-status');
    await userEvent.click(within(item).getByRole('button', { name: 'Remove from list' }));
    expect(props.onRemove).toHaveBeenCalledWith('/r/done.ogg');
  });

  it('shows why an uploaded recording is still listed, and only then', () => {
    const why = 'Uploaded, but the local file could not be removed: Is a directory (os error 21)';
    renderPanel({
      uploads: [entry('/r/kept.ogg', 'uploaded', { last_error: why }), entry('/r/done.ogg', 'uploaded')],
    });
    const kept = screen.getByText('kept.ogg').closest('li')!;
    const shown = within(kept).getByText('Uploaded, but the local file could not be removed: Is a directory');
    expect(shown).toHaveClass('uploads-status--error-detail');
    expect(shown).toHaveAttribute('title', why);
    const done = screen.getByText('done.ogg').closest('li')!;
    expect(done.querySelector('.uploads-status--error-detail')).toBeNull();
  });

  // A row reads as the toast of the same failure does; the whole text stays its tooltip.
  it.each([
    [
      'failed',
      'Upload failed (HTTP 503): {"success":false,"error":"Service Unavailable"}. URL: http://127.0.0.1:18090/api/upload',
      'Upload failed (HTTP 503): Service Unavailable',
    ],
    [
      'failed',
      'Upload failed after 4 automatic attempts. Last error: Upload request failed: Couldn\'t connect to server. URL: http://127.0.0.1:18090/api/upload',
      'Upload failed after 4 automatic attempts. Last error: The service cannot be reached',
    ],
    [
      'uploaded',
      'Uploaded, but the local file could not be removed: Operation not permitted (os error 1)',
      'Uploaded, but the local file could not be removed: Operation not permitted',
    ],
  ])('shows a %s entry\'s error in its short form', (status, error, short) => {
    const { container } = renderPanel({ uploads: [entry('/r/x.ogg.age', status, { last_error: error })] });
    const detail = container.querySelector('.uploads-status--error-detail')!;
    expect(detail.textContent).toBe(short);
    expect(detail).toHaveAttribute('title', error);
  });

  it('loads the log tail once at a time and shows the text or the error', async () => {
    let finish: (text: string) => void = () => {};
    const load = vi
      .fn<() => Promise<string>>()
      .mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)))
      .mockRejectedValueOnce(new Error('log unreadable'));
    const user = userEvent.setup();
    const { container } = renderPanel({ showBackendLogSection: true, loadBackendLogTail: load });
    expect(screen.getByText('Backend log (tail)')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Load recent log lines' }));
    const busy = screen.getByRole('button', { name: 'Loading…' });
    expect(busy).toBeDisabled();
    await user.click(busy);
    expect(load).toHaveBeenCalledTimes(1);
    await act(async () => finish('line 1\nline 2'));
    expect(container.querySelector('pre.uploads-log-pre')!.textContent).toBe('line 1\nline 2');
    await user.click(screen.getByRole('button', { name: 'Load recent log lines' }));
    expect(container.querySelector('pre.uploads-log-pre')!.textContent).toBe('log unreadable');
  });

  it('shows no log block without a loader', () => {
    renderPanel({ showBackendLogSection: true, loadBackendLogTail: undefined });
    expect(screen.queryByText('Backend log (tail)')).toBeNull();
  });
});
