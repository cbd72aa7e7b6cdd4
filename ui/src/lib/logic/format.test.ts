import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe('motionDuration', () => {
  it('keeps the duration without a media query (Node) and when motion is allowed', async () => {
    expect((await import('./format')).motionDuration(160)).toBe(160);
    vi.resetModules();
    vi.stubGlobal('matchMedia', () => ({ matches: false }));
    expect((await import('./format')).motionDuration(140)).toBe(140);
  });

  it('gives 0 under reduced motion and follows a later change of the setting', async () => {
    const query = { matches: true, media: '' };
    const asked: string[] = [];
    vi.stubGlobal('matchMedia', (media: string) => (asked.push(media), query));
    const { motionDuration } = await import('./format');
    expect(motionDuration(220)).toBe(0);
    query.matches = false;
    expect(motionDuration(220)).toBe(220);
    expect(asked).toEqual(['(prefers-reduced-motion: reduce)']);
  });
});
