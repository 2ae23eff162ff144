// Texts the root shows, and those it builds from outside input.

export const RECORDING_OFFLINE_TEXT =
  'The service cannot be reached: recording on this computer; it will be uploaded when the service is back.';

/** The native side's banner when Quit is refused: true only while a recording runs. */
export const RECORDING_IN_PROGRESS_BANNER = 'A recording is in progress. Please Finish the recording before quitting.';

/** The native side's refusal of a start for want of the recipient key names this. */
export const RECIPIENT_KEY_SETTING = 'GALVORUE_BACKEND_AGE_PUBLIC_KEY';

export const NO_RECIPIENT_KEY_ADVICE = `GalvoRue is not set up to encrypt recordings: set ${RECIPIENT_KEY_SETTING} to the service’s age public key and start GalvoRue again.`;

export const START_ADVICE = 'Check your microphone and try again.';

/** Whether a refused start names the missing or unusable recipient key rather than the sound. */
export function refusedForRecipientKey(errorText: string): boolean {
  return /AGE recipient public key/.test(errorText);
}

export const WATCHDOG_TEXT =
  'Recording did not start in time. If you don’t see "Recording" above, check your microphone and permissions, then try again.';

/** The first `limit` characters followed by "…" when the text is longer. */
export function cutText(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit)}…` : text;
}
