// The short form of a message for a toast or an upload's row. Native failures arrive as
// step chains with raw reply bodies and addresses ("Upload failed: Upload failed (HTTP
// 503): {json}. URL: …"); the short form keeps the failure's own words once, says "no
// reply" in one way, and the full text stays in the log or the row's tooltip.
import { withNoReplyShortForm } from './nativeErrors';

export const TOAST_TEXT_LIMIT = 160;

const STATUS_WORDS: Record<number, string> = {
  400: 'bad request',
  401: 'not signed in',
  403: 'refused',
  404: 'not found',
  408: 'timed out',
  413: 'too large',
  429: 'too many requests',
  500: 'server error',
  502: 'service unreachable',
  503: 'service unavailable',
  504: 'service timed out',
};

const READABLE_MEMBERS = ['detail', 'message', 'error', 'title', 'reason'];

/** The first readable text member of a JSON reply body, looking one level into objects. */
function readableMember(value: unknown, depth = 0): string | null {
  if (typeof value === 'string') return value.trim() || null;
  if (!value || typeof value !== 'object' || depth > 1) return null;
  for (const key of READABLE_MEMBERS) {
    const found = readableMember((value as Record<string, unknown>)[key], depth + 1);
    if (found) return found;
  }
  return null;
}

/** The end of the JSON value that opens `text`, or -1 when it is cut short. */
function jsonEnd(text: string): number {
  let depth = 0;
  let inString = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (inString) {
      if (c === '\\') i += 1;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '{' || c === '[') depth += 1;
    else if ((c === '}' || c === ']') && --depth === 0) return i + 1;
  }
  return -1;
}

/** The readable words of a reply body and what follows it; null when it has none. */
function bodyWords(body: string): { words: string | null; tail: string } | null {
  if (body.startsWith('<')) return { words: null, tail: '' };
  const end = jsonEnd(body);
  if (end < 0) {
    // Cut short: its first readable member, if it got that far.
    const member = /"(?:detail|message|error|title|reason)"\s*:\s*"([^"]+)"/.exec(body);
    return member ? { words: member[1], tail: '' } : null;
  }
  try {
    return { words: readableMember(JSON.parse(body.slice(0, end))), tail: body.slice(end) };
  } catch {
    return null;
  }
}

/** A reply body (JSON or markup) after "…: " replaced by its readable words. */
function replaceBody(text: string): string {
  const start = text.search(/: (\{|\[|<!?[a-zA-Z])/);
  if (start < 0) return text;
  const found = bodyWords(text.slice(start + 2));
  if (!found) return text;
  const head = text.slice(0, start);
  if (found.words) return `${head}: ${found.words}${found.tail}`;
  const status = /HTTP (\d{3})/.exec(head);
  const named = status ? STATUS_WORDS[Number(status[1])] : undefined;
  return `${head}${named ? `: ${named}` : ''}${found.tail}`;
}

/** "A: A (x): y" → "A (x): y": a step named twice in a row is shown once. */
function dropRepeatedSteps(text: string): string {
  let current = text;
  for (;;) {
    const colon = current.indexOf(': ');
    if (colon <= 0) return current;
    const step = current.slice(0, colon);
    const rest = current.slice(colon + 2);
    const repeated = rest.toLowerCase().startsWith(step.toLowerCase()) && !/^\w/.test(rest.slice(step.length));
    if (!repeated) return current;
    current = rest;
  }
}

/** The message cut to `limit` characters with "…", spaces collapsed, addresses dropped. */
export function shortToastText(text: string, limit: number = TOAST_TEXT_LIMIT): string {
  let short = text.replace(/\s+/g, ' ').trim();
  short = short.replace(/\.? ?URL: [a-z][a-z0-9+.-]*:\/\/\S+?(?=\.?(?:\s|$))/gi, '');
  short = short.replace(/ \(os error \d+\)/g, '');
  short = withNoReplyShortForm(short);
  short = dropRepeatedSteps(short);
  short = replaceBody(short);
  return short.length > limit ? `${short.slice(0, limit).trimEnd()}…` : short;
}
