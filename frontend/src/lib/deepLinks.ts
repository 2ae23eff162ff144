// Links the web application sends to the desktop app ("galvorue://…"), read into the
// one action each stands for. Anything unknown or malformed reads as null and is dropped.

export const DEEP_LINK_PREFIXES = ['galvorue://', 'galvorue-dev://'] as const;

export type WebView = 'uploads' | 'sessions' | 'clients';
export type RecordAction = 'pause' | 'resume' | 'finish';

export type RecordLinkParams = {
  session_id: string | null;
  client_id: string | null;
  patient_folder_id: string | null;
  patient_folder_name: string | null;
  return_url: string | null;
  note_type: string | null;
  summary_type: string | null;
  handshake: string | null;
};

export type DeepLink =
  | { kind: 'view'; view: WebView }
  | { kind: 'auth'; token: string | null; email: string | null }
  | { kind: 'record_control'; action: RecordAction }
  | ({ kind: 'record' } & RecordLinkParams);

const RECORD_KEYS: (keyof RecordLinkParams)[] = [
  'session_id',
  'client_id',
  'patient_folder_id',
  'patient_folder_name',
  'return_url',
  'note_type',
  'summary_type',
  'handshake',
];

/**
 * The most bytes (UTF-8, once trimmed) a field of a recording's context may hold. The native
 * side refuses more: the recording's upload entry could never be written.
 */
export const RECORD_FIELD_MAX_BYTES = 1024;

/** The handshake is no part of the context: the backend judges it. */
const CONTEXT_KEYS = RECORD_KEYS.filter((key) => key !== 'handshake');

const utf8 = new TextEncoder();

/** The first context field of a record link that is too long to keep, or null. */
export function overlongRecordField(link: RecordLinkParams): keyof RecordLinkParams | null {
  for (const key of CONTEXT_KEYS) {
    const value = link[key];
    if (value != null && utf8.encode(value.trim()).length > RECORD_FIELD_MAX_BYTES) return key;
  }
  return null;
}

/** "host/path" in lower case, without the slashes that lead the path. */
function routeOf(url: URL): string {
  const host = url.hostname.toLowerCase();
  const path = url.pathname.replace(/^\/+/, '').toLowerCase();
  if (host && path) return `${host}/${path}`;
  return host || path;
}

/** The query value when present and not empty, else the fragment's, else null. */
function paramReader(url: URL): (name: string) => string | null {
  const fragment = new URLSearchParams(url.hash.replace(/^#/, ''));
  return (name) => {
    const query = url.searchParams.get(name);
    if (query) return query;
    return fragment.get(name);
  };
}

export function isDeepLinkText(text: string): boolean {
  return DEEP_LINK_PREFIXES.some((prefix) => text.startsWith(prefix));
}

export function parseDeepLink(text: string): DeepLink | null {
  if (typeof text !== 'string' || !isDeepLinkText(text)) return null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  const param = paramReader(url);
  const route = routeOf(url);
  switch (route) {
    case 'uploads':
    case 'sessions':
    case 'clients':
      return { kind: 'view', view: route };
    case 'auth/callback':
      return { kind: 'auth', token: param('token'), email: param('email') };
    case 'record/pause':
    case 'record/resume':
    case 'record/finish':
      return { kind: 'record_control', action: route.slice('record/'.length) as RecordAction };
    case 'record': {
      const params = Object.fromEntries(RECORD_KEYS.map((key) => [key, param(key)])) as RecordLinkParams;
      return { kind: 'record', ...params };
    }
    default:
      return null;
  }
}

/** The web application's login page, asked to send the session back through an auth link. */
export function buildLoginPath(): string {
  const query = new URLSearchParams({
    source: 'desktop',
    client: 'galvorue_desktop',
    redirect_uri: 'galvorue://auth/callback',
    force_login: '1',
  });
  return `login?${query.toString()}`;
}
