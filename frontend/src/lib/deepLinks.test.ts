// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildLoginPath, parseDeepLink } from './deepLinks';

describe('parseDeepLink routes', () => {
  it.each([
    ['galvorue://uploads', { kind: 'view', view: 'uploads' }],
    ['galvorue://Uploads/', { kind: 'view', view: 'uploads' }],
    ['galvorue:///uploads', { kind: 'view', view: 'uploads' }],
    ['galvorue-dev://sessions', { kind: 'view', view: 'sessions' }],
    ['galvorue://CLIENTS', { kind: 'view', view: 'clients' }],
    ['galvorue://record/pause', { kind: 'record_control', action: 'pause' }],
    ['galvorue://Record/RESUME', { kind: 'record_control', action: 'resume' }],
    ['galvorue://record/finish?x=1', { kind: 'record_control', action: 'finish' }],
    ['galvorue://auth/callback?token=T&email=a%40b.c', { kind: 'auth', token: 'T', email: 'a@b.c' }],
  ])('%s', (url, expected) => {
    expect(parseDeepLink(url)).toEqual(expected);
  });

  it.each([
    ['a prefix in another letter case', 'GalvoRue://uploads'],
    ['a leading blank', ' galvorue://uploads'],
    ['a trailing slash after a two-part route', 'galvorue://record/pause/'],
    ['an unknown route', 'galvorue://settings'],
    ['another scheme', 'https://web.test/uploads'],
    ['an empty route', 'galvorue://'],
    ['a text that is no URL', 'galvorue://[bad'],
  ])('drops %s', (_name, url) => {
    expect(parseDeepLink(url)).toBeNull();
  });
});

describe('parseDeepLink parameters', () => {
  it.each([
    ['query only', 'galvorue://auth/callback?token=Q&email=q%40x.y', 'Q', 'q@x.y'],
    ['fragment only', 'galvorue://auth/callback#token=F&email=f%40x.y', 'F', 'f@x.y'],
    ['empty query value falls back to the fragment', 'galvorue://auth/callback?token=&email=#token=F', 'F', null],
    ['query wins over fragment', 'galvorue://auth/callback?token=Q#token=F', 'Q', null],
    ['empty fragment value stays empty', 'galvorue://auth/callback#token=T&email=', 'T', ''],
    ['no token at all', 'galvorue://auth/callback', null, null],
  ])('%s', (_name, url, token, email) => {
    expect(parseDeepLink(url)).toEqual({ kind: 'auth', token, email });
  });

  it('reads every record parameter, missing ones as null', () => {
    const link = parseDeepLink(
      'galvorue://record?session_id=55&patient_folder_id=42&patient_folder_name=Ann%20Lee&note_type=intake_note&handshake=h1#return_url=https%3A%2F%2Fweb.test%2Fs%2F55',
    );
    expect(link).toEqual({
      kind: 'record',
      session_id: '55',
      client_id: null,
      patient_folder_id: '42',
      patient_folder_name: 'Ann Lee',
      return_url: 'https://web.test/s/55',
      note_type: 'intake_note',
      summary_type: null,
      handshake: 'h1',
    });
  });

  it('keeps markup in parameters as plain text', () => {
    const link = parseDeepLink('galvorue://record?patient_folder_name=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E');
    expect(link).toMatchObject({ patient_folder_name: '<img src=x onerror=alert(1)>' });
  });
});

describe('buildLoginPath', () => {
  it('asks the web login to come back through the auth link', () => {
    expect(buildLoginPath()).toBe(
      'login?source=desktop&client=galvorue_desktop&redirect_uri=galvorue%3A%2F%2Fauth%2Fcallback&force_login=1',
    );
  });
});
