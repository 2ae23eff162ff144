// The only place the page reads the wording of a native failure. A call rejects with
// the failure's plain text and nothing else, so the few failures the page must tell
// apart are recognised here by the opening the native side gives each of them; every
// other file asks these functions and never looks at the words itself.
import { errorText } from './native';

/**
 * The native side opens a failure with this when the service never judged the request
 * (no reply, or a server error), as against a refusal.
 */
export const SERVICE_UNREACHABLE_TEXT = 'Service unreachable';

/** The one short form of every failure in which no reply came. */
export const NO_REPLY_TEXT = 'The service cannot be reached';

/**
 * A send step that got no reply head (no connection, TLS, a time limit), to the end of
 * the text: the backend calls name it "Request failed", an upload "Upload request failed".
 * It stands at the start of the text or after an earlier step's ": " or ". ".
 */
const NO_REPLY = /(?<=^|: |\. )(?:Service unreachable: )?(?:Upload request failed|Request failed): .*$/s;

const RECIPIENT_KEY = /AGE recipient public key/;

/** The opening of the native side's answer for a recording kept back because nobody is signed in. */
export const HELD_SIGNED_OUT_OPENING = 'Recorded while signed out';

/** Whether the service never judged the request, so the page may go on without it. */
export function isServiceUnreachable(error: unknown): boolean {
  return errorText(error).startsWith(`${SERVICE_UNREACHABLE_TEXT}: `);
}

/** Whether a refused start names the missing or unusable recipient key rather than the sound. */
export function refusedForRecipientKey(error: unknown): boolean {
  return RECIPIENT_KEY.test(errorText(error));
}

/** Whether an upload was not tried because the recording was made while nobody was signed in. */
export function heldWhileSignedOut(error: unknown): boolean {
  return errorText(error).startsWith(HELD_SIGNED_OUT_OPENING);
}

/** The text with a failure that got no reply put in its one short form. */
export function withNoReplyShortForm(text: string): string {
  return text.replace(NO_REPLY, NO_REPLY_TEXT);
}
