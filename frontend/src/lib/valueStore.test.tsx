import { describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { createValueStore, useStoreValue } from './valueStore';
import type { ValueStore } from './valueStore';
import { sameSecond } from './unlessSame';

describe('createValueStore', () => {
  it('tells its readers of a change, and of nothing its rule calls the same', () => {
    const store = createValueStore<number>(0, sameSecond);
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    store.set(999);
    expect(listener).not.toHaveBeenCalled();
    expect(store.get()).toBe(0);
    store.set(1000);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(store.get()).toBe(1000);
    unsubscribe();
    store.set(5000);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('re-renders the component that reads it and not its parent', () => {
    const renders = { parent: 0, reader: 0 };
    function Reader({ store }: { store: ValueStore<number> }) {
      renders.reader += 1;
      return <span>{useStoreValue(store)}</span>;
    }
    function Parent({ store }: { store: ValueStore<number> }) {
      renders.parent += 1;
      return <Reader store={store} />;
    }
    const store = createValueStore(1);
    render(<Parent store={store} />);
    act(() => store.set(2));
    expect(screen.getByText('2')).toBeInTheDocument();
    expect(renders).toEqual({ parent: 1, reader: 2 });
  });
});
