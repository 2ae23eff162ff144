import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { failureText, useFailureToast } from './useFailureToast';

type Case = [string, Parameters<typeof failureText>, string];

describe('failureText', () => {
  it.each<Case>([
    ['a rejected text after its step', ['Stop failed', 'no recorder'], 'Stop failed: no recorder'],
    ['an Error by its message, not "Error: …"', ['Pause failed', new Error('gone')], 'Pause failed: gone'],
    ['the words alone without a step', [null, 'Invalid model'], 'Invalid model'],
    [
      'advice after the words',
      ['Recording could not start', 'no mic', { advice: 'Check your microphone and try again.' }],
      'Recording could not start: no mic. Check your microphone and try again.',
    ],
    ['the words cut to the limit', ['Upload failed', 'x'.repeat(12), { limit: 10 }], `Upload failed: ${'x'.repeat(10)}…`],
  ])('shows %s', (_name, args, expected) => {
    expect(failureText(...args)).toBe(expected);
  });
});

describe('useFailureToast', () => {
  it('reports through an error toast', () => {
    const addToast = vi.fn();
    const { result } = renderHook(() => useFailureToast(addToast));
    result.current('Save failed', 'disk full');
    expect(addToast).toHaveBeenCalledWith('error', 'Save failed: disk full');
  });
});
