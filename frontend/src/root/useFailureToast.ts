// The one road from a failed step to the screen: the step's name, a colon and the
// failure's own words, with advice where there is some, in an error toast.
import { useCallback } from 'react';
import { errorText } from '../lib/native';
import { cutText } from './messages';
import { shortToastText } from '../lib/toastText';
import type { AddToast, ToastOptions } from './useToasts';

export type FailureOptions = {
  /** A sentence after the failure's words, telling what to do about it. */
  advice?: string;
  /** The most characters of the failure's words to show. */
  limit?: number;
  /** The flow the toast belongs to (see toastGroups). */
  group?: ToastOptions['group'];
};

export type ReportFailure = (step: string | null, error: unknown, options?: FailureOptions) => void;

export function failureText(step: string | null, error: unknown, { advice, limit }: FailureOptions = {}): string {
  const words = limit == null ? errorText(error) : cutText(errorText(error), limit);
  // The failure's words are shortened here, before the advice, so the advice is never cut.
  const text = shortToastText(step ? `${step}: ${words}` : words);
  return advice ? `${text}. ${advice}` : text;
}

export function useFailureToast(addToast: AddToast): ReportFailure {
  return useCallback<ReportFailure>(
    (step, error, options) => {
      const text = failureText(step, error, options);
      // The toast shows the short form; the console keeps the failure's whole text.
      const whole = step ? `${step}: ${errorText(error)}` : errorText(error);
      if (!text.startsWith(whole)) console.warn('[GalvoRue UI] error:', whole);
      if (options?.group) addToast('error', text, { group: options.group });
      else addToast('error', text);
    },
    [addToast],
  );
}
