// The browser tests' fake native side, reused in jsdom: the page talks to it through the
// real bridge script, so both suites drive the page through one reply table and one
// call log, over the same bridge the program injects.
import bridgeSource from '../../../src/shell/bridge.js?raw';
import { installFakeNative } from '../../e2e/fake-native';
import type { BridgeScope, FakeNative, ReplyTable } from '../../e2e/fake-native';

export type { FakeCall, FakeReply, ReplyTable } from '../../e2e/fake-native';
export type FakeBridge = FakeNative;

type PageScope = { __fake?: FakeBridge; GalvoRueNative?: unknown };

/**
 * Installs a fresh fake native side with replies over the defaults. The bridge script
 * pins its global for good, so it runs on a scope of its own and the page's window gets
 * a plain (removable) copy of the global it defines.
 */
export function installFakeBridge(replies: ReplyTable = {}): FakeBridge {
  removeFakeBridge();
  const scope: BridgeScope & { GalvoRueNative?: unknown } = {};
  const fake = installFakeNative(scope, replies);
  new Function('window', bridgeSource)(scope);
  const page = window as unknown as PageScope;
  page.GalvoRueNative = scope.GalvoRueNative;
  page.__fake = fake;
  return fake;
}

export function removeFakeBridge(): void {
  const page = window as unknown as PageScope;
  delete page.__fake;
  delete page.GalvoRueNative;
}
