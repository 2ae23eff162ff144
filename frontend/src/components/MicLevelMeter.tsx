import { useEffect, useState } from 'react';
import { useNativeBridge } from '../lib/native';
import type { NativeBridge } from '../lib/native';
import { LEVEL_BIN_COUNT, barHeight, normalizeLevelBins } from '../lib/format';

export type MicLevelMeterProps = {
  active: boolean;
};

const SILENCE: number[] = new Array<number>(LEVEL_BIN_COUNT).fill(0);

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

export default function MicLevelMeter({ active }: MicLevelMeterProps) {
  const bridge = useNativeBridge();
  const [levels, setLevels] = useState<number[]>(SILENCE);

  useEffect(() => {
    if (!active) {
      setLevels(SILENCE);
      return;
    }
    return subscribeToLevels(bridge, setLevels);
  }, [active, bridge]);

  if (!active) return null;
  return (
    <div
      className="mic-widget-bars"
      role="meter"
      aria-label="Nível do microfone durante a gravação"
      aria-live="polite"
    >
      {levels.map((level, index) => (
        <div key={index} className="mic-widget-bar" style={{ height: `${barHeight(level)}px` }} />
      ))}
    </div>
  );
}
