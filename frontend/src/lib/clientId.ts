// Client folder ids travel as text inside the page (the list's keys, the choice); the
// backend is sent each one as it gave it.
import type { BackendClientId } from './native';

/** A whole number in plain decimal goes as that number; any other id as its text. */
export function backendClientId(id: string): BackendClientId {
  const text = id.trim();
  if (/^-?(0|[1-9]\d*)$/.test(text)) {
    const number = Number(text);
    if (Number.isSafeInteger(number)) return number;
  }
  return text;
}
