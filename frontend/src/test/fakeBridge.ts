// The browser tests' fake native side, reused as is in jsdom: the same script runs
// here, so both suites drive the page through one reply table and one call log.
import fakeBridgeSource from '../../e2e/fake-bridge.js?raw';

export type FakeReply = { value: unknown } | { reject: string } | 'hold';
export type FakeCall = { cmd: string; args: Record<string, unknown> | undefined; t: number };

export type FakeBridge = {
  calls: FakeCall[];
  setReplies: (table: Record<string, FakeReply | FakeReply[]>) => void;
  emit: (event: string, payload?: unknown) => number;
  resolve: (cmd: string, value?: unknown) => void;
  reject: (cmd: string, error: string) => void;
  heldCommands: () => string[];
  listenerCount: (event: string) => number;
  names: () => string[];
  clear: () => void;
};

type FakeScope = { __fake?: FakeBridge; __fakeReplies?: unknown; GalvoRueNative?: unknown };

/** Installs a fresh fake native side on window, with replies over the defaults. */
export function installFakeBridge(replies: Record<string, FakeReply | FakeReply[]> = {}): FakeBridge {
  const scope = window as unknown as FakeScope;
  removeFakeBridge();
  scope.__fakeReplies = replies;
  new Function(fakeBridgeSource)();
  delete scope.__fakeReplies;
  return scope.__fake as FakeBridge;
}

export function removeFakeBridge(): void {
  const scope = window as unknown as FakeScope;
  delete scope.__fake;
  delete scope.GalvoRueNative;
}
