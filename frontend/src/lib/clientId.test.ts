// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { backendClientId } from './clientId';
import { isServiceUnreachable } from './native';

describe('backendClientId', () => {
  it.each([
    ['42', 42],
    [' 7 ', 7],
    ['-3', -3],
    ['0', 0],
    ['b-7', 'b-7'],
    ['007', '007'],
    ['1e3', '1e3'],
    ['12.5', '12.5'],
    ['9007199254740993', '9007199254740993'],
    ['a1b2c3d4-0000-4000-8000-000000000000', 'a1b2c3d4-0000-4000-8000-000000000000'],
  ])('sends %j as %j', (id, sent) => {
    expect(backendClientId(id)).toBe(sent);
  });
});

describe('isServiceUnreachable', () => {
  it.each([
    ['Service unreachable: Request failed: Could not connect to server', true],
    ['Service unreachable: HTTP 503: {"error":"maintenance"}', true],
    [new Error('Service unreachable: HTTP 502: bad gateway'), true],
    ['HTTP 403: subscription inactive', false],
    ['Invalid response: Service unreachable: x', false],
    [null, false],
  ])('%j → %j', (error, unreachable) => {
    expect(isServiceUnreachable(error)).toBe(unreachable);
  });
});
