export const LEVEL_BIN_COUNT = 16;
export const BAR_MIN_PX = 4;
export const BAR_MAX_PX = 36;

function pad2(value: number): string {
  return String(value).padStart(2, '0');
}

/** "HH:MM:SS" of a millisecond count; hours grow past two digits, negatives show zero. */
export function formatElapsed(ms: number | null | undefined): string {
  const raw = typeof ms === 'number' && Number.isFinite(ms) ? ms : 0;
  const s = Math.max(0, Math.floor(raw / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return `${pad2(h)}:${pad2(m)}:${pad2(s % 60)}`;
}

function clampLevel(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  return Math.min(1, Math.max(0, value));
}

/** Sixteen levels in 0..1 from whatever the level event carried. */
export function normalizeLevelBins(bins: unknown): number[] {
  if (!Array.isArray(bins) || bins.length === 0) return new Array<number>(LEVEL_BIN_COUNT).fill(0);
  return Array.from({ length: LEVEL_BIN_COUNT }, (_, index) => clampLevel(bins[index]));
}

/**
 * Pixel height of one meter bar: a silent bar keeps the 4 px floor, a full one is 36 px. The
 * native side hands the page only level rows that change one of these heights, by the same rule.
 */
export function barHeight(level: number): number {
  return Math.max(BAR_MIN_PX, Math.round(level * BAR_MAX_PX));
}

/** The bar's height as a vertical scale of a full-height bar: drawn by the compositor, no layout. */
export function barTransform(level: number): string {
  return `scaleY(${barHeight(level) / BAR_MAX_PX})`;
}
