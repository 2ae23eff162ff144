// Texts the root shows that are built from outside input.

export const WATCHDOG_TEXT =
  'Recording did not start in time. If you don’t see "Recording" above, check your microphone and permissions, then try again.';

/** The first `limit` characters followed by "…" when the text is longer. */
export function cutText(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit)}…` : text;
}
