// The one road from a failed step to the screen: the step's name, a colon and the
// failure's own words, with advice where there is some, in an error toast.
import { useCallback } from 'react';
import { errorText } from '../lib/native';
import { cutText } from './messages';
import type { AddToast } from './useToasts';

export type FailureOptions = {
  /** A sentence after the failure's words, telling what to do about it. */
  advice?: string;
  /** The most characters of the failure's words to show. */
  limit?: number;
};

export type ReportFailure = (step: string | null, error: unknown, options?: FailureOptions) => void;

export function failureText(step: string | null, error: unknown, { advice, limit }: FailureOptions = {}): string {
  const words = limit == null ? errorText(error) : cutText(errorText(error), limit);
  const text = step ? `${step}: ${words}` : words;
  return advice ? `${text}. ${advice}` : text;
}

export function useFailureToast(addToast: AddToast): ReportFailure {
  return useCallback<ReportFailure>(
    (step, error, options) => addToast('error', failureText(step, error, options)),
    [addToast],
  );
}
