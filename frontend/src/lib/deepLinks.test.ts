// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { buildLoginPath, overlongRecordField, parseDeepLink } from './deepLinks';
import type { RecordLinkParams } from './deepLinks';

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

describe('overlongRecordField', () => {
  const link = (params: string) => parseDeepLink(`galvorue://record?${params}`) as RecordLinkParams;
  const long = (piece: string, times: number) => encodeURIComponent(piece.repeat(times));

  it.each([
    ['fields at the bound', `session_id=${long('s', 1024)}&return_url=${long('r', 1024)}`, null],
    ['blanks around a field at the bound', `session_id=${long(' ', 3)}${long('s', 1024)}${long(' ', 3)}`, null],
    ['two-byte letters at the bound', `patient_folder_name=${long('é', 512)}`, null],
    ['three-byte signs over it', `patient_folder_name=${long('€', 342)}`, 'patient_folder_name'],
    ['a session id of 70 KB', `session_id=${long('7', 70_000)}`, 'session_id'],
    ['a client id one byte over', `client_id=${long('1', 1025)}`, 'client_id'],
    ['a client folder id', `patient_folder_id=${long('1', 1025)}`, 'patient_folder_id'],
    ['a return address in the fragment', `session_id=1#return_url=${long('r', 1025)}`, 'return_url'],
    ['a note type', `note_type=${long('n', 1025)}`, 'note_type'],
    ['a summary type', `summary_type=${long('m', 1025)}`, 'summary_type'],
    ['the first of two in the link’s order', `note_type=${long('n', 2000)}&session_id=${long('s', 2000)}`, 'session_id'],
    ['a long handshake, no part of the context', `session_id=1&handshake=${long('h', 4096)}`, null],
  ])('%s', (_name, params, expected) => {
    expect(overlongRecordField(link(params))).toBe(expected);
  });
});

describe('buildLoginPath', () => {
  it('asks the web login to come back through the auth link', () => {
    expect(buildLoginPath()).toBe(
      'login?source=desktop&client=galvorue_desktop&redirect_uri=galvorue%3A%2F%2Fauth%2Fcallback&force_login=1',
    );
  });
});
