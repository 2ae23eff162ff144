// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { shortToastText, TOAST_TEXT_LIMIT } from './toastText';

describe('shortToastText', () => {
  it.each([
    [
      'a repeated step, a JSON body and the address',
      'Upload failed: Upload failed (HTTP 503): {"detail":"Service is down for maintenance"}. URL: https://api.example.org/api/upload?x=1',
      'Upload failed (HTTP 503): Service is down for maintenance',
    ],
    [
      'a JSON body without readable words',
      'Clients: HTTP 503: {"code":17,"retry":true}',
      'Clients: HTTP 503: service unavailable',
    ],
    ['a nested error message', 'HTTP 400: {"error":{"message":"note_type unknown"}}', 'HTTP 400: note_type unknown'],
    ['a JSON body cut short', 'HTTP 502: {"message":"upstream gone","trace":"abc', 'HTTP 502: upstream gone'],
    ['a markup body', 'HTTP 502: <html><body><h1>502 Bad Gateway</h1></body></html>', 'HTTP 502: service unreachable'],
    ['a plain text, unchanged', 'Recording stopped. Saving file…', 'Recording stopped. Saving file…'],
    [
      'the operating system\'s error number',
      'Uploaded, but the local file could not be removed: Operation not permitted (os error 1)',
      'Uploaded, but the local file could not be removed: Operation not permitted',
    ],
    ['spaces and line breaks collapsed', 'Stop failed:\n  device\tgone ', 'Stop failed: device gone'],
    ['"URL" in words, not an address', 'Open web failed: Failed to open URL: no browser', 'Open web failed: Failed to open URL: no browser'],
    ['a step that only starts like the next', 'Open: Opener missing', 'Open: Opener missing'],
  ])('%s', (_case, text, expected) => {
    expect(shortToastText(text)).toBe(expected);
  });

  // Every failure in which no reply came reads the same, whichever step it ended.
  it.each([
    [
      'a backend call that could not connect, over three lines',
      'Clients: Request failed: Failed to connect to 127.0.0.1\nport 18090 after 0 ms:\nCouldn\'t connect to server',
      'Clients: The service cannot be reached',
    ],
    [
      'an upload that could not connect, with its address',
      'Upload failed: Upload request failed: Could not connect to server. URL: http://127.0.0.1:9/api/upload',
      'Upload failed: The service cannot be reached',
    ],
    [
      'the last of four automatic attempts',
      'Upload failed after 4 automatic attempts. Last error: Upload request failed: Timeout was reached. URL: https://api.example.org/api/upload',
      'Upload failed after 4 automatic attempts. Last error: The service cannot be reached',
    ],
    ['a bare send failure', 'Request failed: Could not resolve host: api.example.org', 'The service cannot be reached'],
    [
      'one the native side already marked',
      'Could not set recording options: Service unreachable: Request failed: SSL connect error',
      'Could not set recording options: The service cannot be reached',
    ],
    [
      'a body that only quotes the words',
      'HTTP 400: {"error":"Bad Request failed: field x"}',
      'HTTP 400: Bad Request failed: field x',
    ],
  ])('%s', (_case, text, expected) => {
    expect(shortToastText(text)).toBe(expected);
  });

  it('cuts a long text to the limit with an ellipsis', () => {
    const short = shortToastText(`Save failed: ${'x'.repeat(400)}`);
    expect(short).toHaveLength(TOAST_TEXT_LIMIT + 1);
    expect(short.endsWith('…')).toBe(true);
  });
});
