import { describe, expect, it } from 'vitest';
import { readCoBrand, safeReturnUrl } from './coBrand';

const ORIGIN = 'http://127.0.0.1:4100';
const PARTNERS = { acme: 'Acme Reader' };

describe('co-brand return address', () => {
  it.each([
    ['/library/42?tab=notes#top', '/library/42?tab=notes#top'],
    ['https://partner.example/back?x=1', 'https://partner.example/back?x=1'],
    ['HTTP://partner.example', 'http://partner.example/'],
    ['//evil.example/phish', null],
    ['/\\evil.example', null],
    ['/\t/evil.example', null],
    ['/\n/evil.example', null],
    [' https://partner.example', null],
    ['javascript:alert(1)', null],
    ['JaVaScRiPt:alert(1)', null],
    ['java\tscript:alert(1)', null],
    ['data:text/html,<script>alert(1)</script>', null],
    ['vbscript:msgbox', null],
    ['ftp://partner.example/file', null],
    ['https:evil.example', null],
    ['mailto:someone@example.com', null],
    ['library', null],
    ['', null],
    [null, null],
  ])('%j → %j', (raw, expected) => {
    expect(safeReturnUrl(raw, ORIGIN)).toBe(expected);
  });
});

describe('co-brand entry', () => {
  it('names a known partner and decodes its return address once', () => {
    expect(readCoBrand('?source=acme&return=%2Fhome%3Ftab%3D1', PARTNERS, ORIGIN)).toEqual({ partnerName: 'Acme Reader', returnUrl: '/home?tab=1' });
    expect(readCoBrand('?source=acme&return=javascript%3Aalert(1)', PARTNERS, ORIGIN)).toEqual({ partnerName: 'Acme Reader', returnUrl: null });
    expect(readCoBrand('?source=acme', PARTNERS, ORIGIN)?.returnUrl).toBeNull();
  });

  it.each(['?source=unknown', '?source=toString', '?source=__proto__', '?return=/home', ''])('%j shows no chip', (search) => {
    expect(readCoBrand(search, PARTNERS, ORIGIN)).toBeNull();
  });
});
