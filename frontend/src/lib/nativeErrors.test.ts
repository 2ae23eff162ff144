// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { heldWhileSignedOut, isServiceUnreachable, refusedForRecipientKey } from './nativeErrors';

describe('the native failures the page tells apart', () => {
  it.each([
    ['no reply', 'Service unreachable: Request failed: Could not connect to server', 'unreachable'],
    ['a server error', 'Service unreachable: HTTP 503: {"error":"maintenance"}', 'unreachable'],
    ['a server error as an Error', new Error('Service unreachable: HTTP 502: bad gateway'), 'unreachable'],
    ['a refusal', 'HTTP 403: subscription inactive', 'other'],
    ['the words inside another step', 'Invalid response: Service unreachable: x', 'other'],
    ['a missing recipient key', 'Missing env var GALVORUE_BACKEND_AGE_PUBLIC_KEY (AGE recipient public key)', 'recipient key'],
    ['an unusable recipient key', 'Invalid AGE recipient public key: bad checksum', 'recipient key'],
    ['a microphone failure', 'Failed to open input device: busy', 'other'],
    ['a recording made while signed out', 'Recorded while signed out: kept on this computer', 'signed out'],
    ['an upload failure that mentions signing in', 'Upload rejected: Recorded while signed out', 'other'],
    ['nothing', null, 'other'],
  ])('%s', (_case, error, kind) => {
    const kinds = [
      isServiceUnreachable(error) && 'unreachable',
      refusedForRecipientKey(error) && 'recipient key',
      heldWhileSignedOut(error) && 'signed out',
    ].filter(Boolean);
    expect(kinds).toEqual(kind === 'other' ? [] : [kind]);
  });
});
