import { describe, expect, it } from 'vitest';
import { authorInitials, knownIdentity, profileInitials } from './profile';

describe('profileInitials', () => {
  it.each([
    ['  ana   maria  lima ', 'AM'],
    ['Ana Lima', 'AL'],
    ['élodie', 'É'],
    ['', '?'],
    ['   ', '?'],
    ['𝒜na b', '𝒜B']
  ])('%j gives %j', (name, letters) => {
    expect(profileInitials(name)).toBe(letters);
  });

  it('counts an identity with neither name nor e-mail as unknown', () => {
    expect(knownIdentity({ name: ' ', email: '' })).toBeNull();
    expect(knownIdentity({ name: '', email: 'ana@example.org' })).toEqual({ name: '', email: 'ana@example.org' });
    expect(knownIdentity(null)).toBeNull();
  });
});

describe('authorInitials', () => {
  it.each([
    ['ana maria lima', 'AL'],
    ['  élodie ', 'É'],
    ['jean', 'J'],
    ['', ''],
    ['   ', '']
  ])('%j gives %j', (name, letters) => {
    expect(authorInitials(name)).toBe(letters);
  });
});
