// Reads the payload of the "recording saved" event: the finished file's path and its
// length in minutes (null when unknown), or nothing when the payload names no file.

export type SavedRecording = { path: string; durationMinutes: number | null };

function minutesOf(milliseconds: unknown): number | null {
  const value = Number(milliseconds ?? 0);
  return Number.isFinite(value) && value > 0 ? value / 60000 : null;
}

export function parseRecordingSaved(payload: unknown): SavedRecording | null {
  if (typeof payload === 'string') {
    const path = payload.trim();
    return path ? { path, durationMinutes: null } : null;
  }
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) return null;
  const record = payload as { path?: unknown; elapsedMs?: unknown; elapsed_ms?: unknown };
  const path = typeof record.path === 'string' ? record.path.trim() : '';
  if (!path) return null;
  const elapsed = record.elapsedMs !== undefined ? record.elapsedMs : record.elapsed_ms;
  return { path, durationMinutes: minutesOf(elapsed) };
}

/** The last part of a path, for either separator; the whole text when it has none. */
export function fileBaseName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return cut >= 0 ? trimmed.slice(cut + 1) : trimmed;
}
