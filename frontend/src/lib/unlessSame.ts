// Polls write state with the same values again and again; a new object for an equal reply
// would render the whole page each time. These keep the state object when nothing changed.

export type Same<T> = (a: T, b: T) => boolean;

/** Equal when both are plain objects (or arrays) with equal members, compared one level deep. */
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const keysA = Object.keys(a);
  if (keysA.length !== Object.keys(b).length) return false;
  return keysA.every((key) => Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]));
}

/** Equal when the lists' entries are shallowly equal in order: a queue read twice the same. */
export function sameList<T>(a: T[], b: T[]): boolean {
  return a === b || (a.length === b.length && a.every((item, index) => shallowEqual(item, b[index])));
}

/** The timer shows whole seconds: two readings within one second look the same. */
export function sameSecond(a: number, b: number): boolean {
  return Math.floor(a / 1000) === Math.floor(b / 1000);
}

/**
 * A state updater that keeps the current value when `next` is the same by `same`:
 * `setStatus(unlessSame(reply))`. React renders nothing for an update that keeps it.
 */
export function unlessSame<T>(next: T, same: Same<T> = shallowEqual): (current: T) => T {
  return (current) => (same(current, next) ? current : next);
}
