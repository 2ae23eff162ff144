import { describe, expect, it, vi } from 'vitest';
import type { RecordingIndexEntry } from './native';
import { addSessionHistoryEntry, clearSessionHistory, loadSessionHistory, SESSION_HISTORY_KEY } from './sessionHistory';

function memoryStore(initial?: string) {
  const data = new Map<string, string>();
  if (initial !== undefined) data.set(SESSION_HISTORY_KEY, initial);
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
    removeItem: (key: string) => void data.delete(key),
  };
}

function entry(path: string, title = 'Session'): RecordingIndexEntry {
  return {
    path,
    title,
    created_at: 'Mon, Jan 05, 2026 at 09:30 AM',
    duration_minutes: null,
    status: 'processed',
    attempts: 0,
    last_error: null,
    encrypted: true,
    patient_folder_id: '42',
    patient_folder_name: 'Ann Lee',
    note_type: 'intake_note',
    session_id: '55',
    history_only: true,
    sort_key: 1767605400000,
  };
}

describe('loadSessionHistory', () => {
  it.each([
    ['absent', undefined],
    ['not JSON', '{oops'],
    ['not a list', '{"path":"hist-1"}'],
  ])('reads %s as an empty list', (_name, stored) => {
    expect(loadSessionHistory(memoryStore(stored))).toEqual([]);
  });

  it('reads an unreadable store as an empty list', () => {
    const store = { ...memoryStore(), getItem: () => { throw new Error('denied'); } };
    expect(loadSessionHistory(store)).toEqual([]);
  });
});

describe('addSessionHistoryEntry', () => {
  it('puts new entries first and keeps the stored one on a repeated path', () => {
    const store = memoryStore();
    addSessionHistoryEntry(entry('hist-1'), store);
    addSessionHistoryEntry(entry('hist-2'), store);
    addSessionHistoryEntry(entry('hist-1', 'Changed'), store);
    expect(loadSessionHistory(store).map((e) => [e.path, e.title])).toEqual([
      ['hist-2', 'Session'],
      ['hist-1', 'Session'],
    ]);
  });

  it.each([
    ['no entry', null],
    ['an entry without a path', { ...entry('x'), path: '' }],
  ])('stores nothing for %s', (_name, value) => {
    const store = memoryStore();
    addSessionHistoryEntry(value, store);
    expect(store.data.has(SESSION_HISTORY_KEY)).toBe(false);
  });

  it('replaces a malformed stored value with a one-entry list', () => {
    const store = memoryStore('"not a list"');
    addSessionHistoryEntry(entry('hist-9'), store);
    expect(JSON.parse(store.data.get(SESSION_HISTORY_KEY)!)).toEqual([entry('hist-9')]);
  });

  it('only warns when the store refuses the write', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = { ...memoryStore(), setItem: () => { throw new Error('quota'); } };
    expect(() => addSessionHistoryEntry(entry('hist-1'), store)).not.toThrow();
    expect(warn).toHaveBeenCalledWith('[GalvoRue UI] session history save failed:', expect.any(Error));
    warn.mockRestore();
  });
});

describe('clearSessionHistory', () => {
  it('removes the key', () => {
    const store = memoryStore('[]');
    clearSessionHistory(store);
    expect(store.data.has(SESSION_HISTORY_KEY)).toBe(false);
  });
});
