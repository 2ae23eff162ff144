import { useEffect, useRef } from 'react';
import { useNativeBridge } from '../lib/native';
import type { NativeBridge } from '../lib/native';
import { LEVEL_BIN_COUNT, barTransform, normalizeLevelBins } from '../lib/format';

export type MicLevelMeterProps = {
  active: boolean;
};

const BINS = Array.from({ length: LEVEL_BIN_COUNT }, (_, index) => index);
const FLOOR = barTransform(0);

/** Listens to the level events while active; late events and late subscriptions are dropped. */
function subscribeToLevels(bridge: NativeBridge, apply: (levels: number[]) => void): () => void {
  let stopped = false;
  let unlisten: (() => void) | null = null;
  bridge
    .listen('mic-input-level', (event) => {
      if (!stopped) apply(normalizeLevelBins((event?.payload as { bins?: unknown } | null | undefined)?.bins));
    })
    .then((release) => {
      if (stopped) release();
      else unlisten = release;
    })
    .catch(() => {
      // Without the events the bars simply stay at their floor.
    });
  return () => {
    stopped = true;
    unlisten?.();
  };
}

/**
 * Sixteen bars that follow the level events. The events come up to 24 times a second, so
 * they bypass React: each changed bar gets a new transform and nothing else is rendered,
 * and nothing at all is drawn while the window is hidden.
 */
export default function MicLevelMeter({ active }: MicLevelMeterProps) {
  const bridge = useNativeBridge();
  const bars = useRef<(HTMLDivElement | null)[]>([]);

  useEffect(() => {
    if (!active) return;
    // What each bar was given last. The engine reads a transform back rounded (4/36 as
    // scaleY(0.111111)), so comparing with the element would rewrite most bars every time.
    const written = BINS.map(() => FLOOR);
    // Once the page was hidden, the first draw after it shows again writes every bar.
    const forget = () => {
      if (document.visibilityState === 'hidden') written.fill('');
    };
    const draw = (levels: number[]) => {
      if (document.visibilityState === 'hidden') return;
      levels.forEach((level, index) => {
        const bar = bars.current[index];
        const transform = barTransform(level);
        if (!bar || written[index] === transform) return;
        bar.style.transform = transform;
        written[index] = transform;
      });
    };
    document.addEventListener('visibilitychange', forget);
    const unsubscribe = subscribeToLevels(bridge, draw);
    return () => {
      document.removeEventListener('visibilitychange', forget);
      unsubscribe();
    };
  }, [active, bridge]);

  if (!active) return null;
  // A picture of the sound for the eye; the status text says what a screen reader needs.
  return (
    <div className="mic-widget-bars" aria-hidden="true">
      {BINS.map((index) => (
        <div
          key={index}
          ref={(bar) => {
            bars.current[index] = bar;
          }}
          className="mic-widget-bar"
          style={{ transform: FLOOR }}
        />
      ))}
    </div>
  );
}
