// Texts the root shows, and those it builds from outside input.

/**
 * New recording went on without the service. Nothing sends a recording once the service
 * is back: with automatic sending on, the attempts made when it is saved are all there is.
 */
export const RECORDING_OFFLINE_TEXTS = {
  autoSend:
    'The service cannot be reached: recording on this computer. When you finish, GalvoRue tries to send it; if that fails, send it from Uploads.',
  manual:
    'The service cannot be reached: recording on this computer. Automatic sending is off, so it stays in Uploads until you send it from there.',
} as const;

export function recordingOfflineText(autoSend: boolean): string {
  return autoSend ? RECORDING_OFFLINE_TEXTS.autoSend : RECORDING_OFFLINE_TEXTS.manual;
}

/**
 * A recording saved while nobody is signed in stays in the signed-out recordings folder:
 * no upload takes it, and a sign-in does not bring it into the account's list.
 */
export const RECORDED_SIGNED_OUT_TEXT =
  'Recorded while signed out: kept on this computer in the signed-out recordings folder, and not uploaded.';

export const SAVED_FOR_MANUAL_UPLOAD_TEXT = 'Recording saved. Upload from Uploads when ready.';

/** The native side's banner when Quit is refused: true only while a recording runs. */
export const RECORDING_IN_PROGRESS_BANNER = 'A recording is in progress. Please Finish the recording before quitting.';

/** The native side's refusal of a start for want of the recipient key names this. */
export const RECIPIENT_KEY_SETTING = 'GALVORUE_BACKEND_AGE_PUBLIC_KEY';

export const NO_RECIPIENT_KEY_ADVICE = `GalvoRue is not set up to encrypt recordings: set ${RECIPIENT_KEY_SETTING} to the service’s age public key and start GalvoRue again.`;

export const START_ADVICE = 'Check your microphone and try again.';

export const WATCHDOG_TEXT =
  'Recording did not start in time. If you don’t see "Recording" above, check your microphone and permissions, then try again.';

/** The first `limit` characters followed by "…" when the text is longer. */
export function cutText(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit)}…` : text;
}
