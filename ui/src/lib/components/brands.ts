// Logo marks of the outside services, filled in a 24 x 24 box.

export type BrandName = 'jira' | 'bitbucket' | 'gitlab' | 'github' | 'azure';

interface BrandMark {
  fill: string;
  /** Filled with the even-odd rule, so inner shapes cut holes. */
  paths: { d: string; opacity?: number }[];
}

const jiraTile = 'M21.2 2H11.7a4.3 4.3 0 0 0 4.3 4.3h1.75V8a4.3 4.3 0 0 0 4.3 4.3V2.8a.8.8 0 0 0-.85-.8Z';

export const brandMarks: Record<BrandName, BrandMark> = {
  jira: {
    fill: '#2684ff',
    paths: [
      { d: jiraTile },
      { d: jiraTile, opacity: 0.8 },
      { d: jiraTile, opacity: 0.6 }
    ]
  },
  bitbucket: {
    fill: '#2684ff',
    paths: [
      {
        d: 'M2.9 3a.7.7 0 0 0-.7.8l2.8 17a.95.95 0 0 0 .93.8h12.3a.7.7 0 0 0 .7-.6l2.8-17.2a.7.7 0 0 0-.7-.8ZM14.3 15.3H9.8L8.6 8.8h6.9Z'
      }
    ]
  },
  gitlab: {
    fill: '#fc6d26',
    paths: [
      {
        d: 'M12 21.6 21.3 14.8a.9.9 0 0 0 .33-1l-1.1-3.45-2.3-7.05a.45.45 0 0 0-.86 0L15.1 10H8.9L6.63 3.3a.45.45 0 0 0-.86 0l-2.3 7.05-1.1 3.45a.9.9 0 0 0 .33 1Z'
      }
    ]
  },
  github: {
    fill: 'var(--color-text)',
    paths: [
      {
        d:
          'M12 2a10 10 0 0 0-2.8 19.6v-3.3c-2.8.6-3.4-1.2-3.4-1.2-.45-1.15-1.1-1.45-1.1-1.45-.9-.62.07-.6.07-.6 1 .07 1.53 1.03 1.53 1.03.9 1.52 2.34 1.08 2.9.83.1-.65.35-1.08.64-1.33-2.22-.25-4.56-1.1-4.56-4.95 0-1.1.39-2 1.03-2.7-.1-.25-.45-1.27.1-2.65 0 0 .84-.27 2.75 1.02a9.5 9.5 0 0 1 5 0c1.9-1.3 2.74-1.02 2.74-1.02.55 1.38.2 2.4.1 2.65.64.7 1.03 1.6 1.03 2.7 0 3.86-2.34 4.7-4.57 4.95.36.31.68.92.68 1.85v3.3A10 10 0 0 0 12 2Z'
      }
    ]
  },
  azure: {
    fill: '#0078d7',
    paths: [
      {
        d: 'M22 6.3v11l-4.5 3.7-7-2.55V21l-3.95-5.17 11.52.9V6.85ZM18.16 6.85 11.7 2.8v2.66L5.77 7.2 3.99 9.5v5.21l2.55 1.12V9.04Z'
      }
    ]
  }
};

/** Where each of the three Jira tiles stands: one tile, repeated down and to the left. */
export const jiraOffsets = [
  [0, 0],
  [-4.75, 4.75],
  [-9.5, 9.5]
];
