// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { backendClientId } from './clientId';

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
