import { describe, expect, it } from 'vitest';
import { authorInitials } from './avatar';

describe('authorInitials', () => {
  it.each([
    ['Ana Test', 'AT'],
    ['jean-luc.picard', 'JL'],
    ['élodie_martin dupont', 'ÉM'],
    ['cher', 'C'],
    ['  ', '?'],
    ['', '?'],
    ['𝒜lice bob', '𝒜B']
  ])('%j gives %j', (name, expected) => {
    expect(authorInitials(name)).toBe(expected);
  });
});
