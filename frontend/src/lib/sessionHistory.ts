// Summaries of uploaded recordings, kept in the page's local storage across restarts
// and removed only by signing out. Nothing reads them back beyond the repeat check.
import type { RecordingIndexEntry } from './native';

export const SESSION_HISTORY_KEY = 'galvorue.sessionHistory.v1';

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function defaultStore(): Store {
  return window.localStorage;
}

export function loadSessionHistory(store: Store = defaultStore()): RecordingIndexEntry[] {
  try {
    const text = store.getItem(SESSION_HISTORY_KEY);
    if (text === null) return [];
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? (value as RecordingIndexEntry[]) : [];
  } catch {
    return [];
  }
}

export function saveSessionHistory(entries: RecordingIndexEntry[], store: Store = defaultStore()): void {
  try {
    store.setItem(SESSION_HISTORY_KEY, JSON.stringify(entries));
  } catch (error) {
    console.warn('[GalvoRue UI] session history save failed:', error);
  }
}

export function addSessionHistoryEntry(
  entry: RecordingIndexEntry | null | undefined,
  store: Store = defaultStore(),
): void {
  if (!entry || typeof entry.path !== 'string' || entry.path === '') return;
  const entries = loadSessionHistory(store);
  if (entries.some((stored) => stored?.path === entry.path)) return;
  saveSessionHistory([entry, ...entries], store);
}

export function clearSessionHistory(store: Store = defaultStore()): void {
  try {
    store.removeItem(SESSION_HISTORY_KEY);
  } catch (error) {
    console.warn('[GalvoRue UI] clear session history:', error);
  }
}
