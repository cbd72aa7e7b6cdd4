// The line-icon set: 16 x 16 drawings stroked in the current text colour. Every screen names
// icons only from this list.

export function circle(cx: number, cy: number, r: number): string {
  return `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;
}

export function rect(x: number, y: number, w: number, h: number, r: number): string {
  return (
    `M${x + r} ${y}h${w - 2 * r}a${r} ${r} 0 0 1 ${r} ${r}v${h - 2 * r}a${r} ${r} 0 0 1 ${-r} ${r}` +
    `h${-(w - 2 * r)}a${r} ${r} 0 0 1 ${-r} ${-r}v${-(h - 2 * r)}a${r} ${r} 0 0 1 ${r} ${-r}Z`
  );
}

const page = 'M9 2.5H4.5a1 1 0 0 0-1 1v9a1 1 0 0 0 1 1h7a1 1 0 0 0 1-1V6Z';
const pageFold = 'M9 2.5V6h3.5';
const tray = 'M2.5 10.5v2a1 1 0 0 0 1 1h9a1 1 0 0 0 1-1v-2';

export const iconPaths = {
  home: ['M2.5 7.5 8 3l5.5 4.5', 'M4 6.5v6a1 1 0 0 0 1 1h6a1 1 0 0 0 1-1v-6', 'M6.5 13.5V10h3v3.5'],
  settings: [
    'M12.53 6.75L14.13 7.07L14.13 8.93L12.53 9.25L12.09 10.32L12.99 11.67L11.67 12.99L10.32 12.09L9.25 12.53L8.93 14.13L7.07 14.13L6.75 12.53L5.68 12.09L4.33 12.99L3.01 11.67L3.91 10.32L3.47 9.25L1.87 8.93L1.87 7.07L3.47 6.75L3.91 5.68L3.01 4.33L4.33 3.01L5.68 3.91L6.75 3.47L7.07 1.87L8.93 1.87L9.25 3.47L10.32 3.91L11.67 3.01L12.99 4.33L12.09 5.68Z',
    circle(8, 8, 2)
  ],
  add: ['M8 3v10', 'M3 8h10'],
  bell: ['M4 11V7.5a4 4 0 0 1 8 0V11l1 1.5H3Z', 'M6.5 14.5h3'],
  remove: ['M2.5 4.5h11', 'M6 4.5V3h4v1.5', 'M4 4.5l.7 8.1a1 1 0 0 0 1 .9h4.6a1 1 0 0 0 1-.9l.7-8.1', 'M6.75 7v4', 'M9.25 7v4'],
  undo: ['M5.5 3.5 2.5 6.5l3 3', 'M2.5 6.5H9a4 4 0 0 1 0 8H6.5'],
  check: ['M3 8.5l3.2 3L13 4.5'],
  lock: [rect(3, 7, 10, 6.5, 1.5), 'M5.5 7V5a2.5 2.5 0 0 1 5 0v2'],
  star: ['M8 2.7L9.59 6.32L13.52 6.71L10.57 9.33L11.41 13.19L8 11.2L4.59 13.19L5.43 9.33L2.48 6.71L6.41 6.32Z'],
  branch: [circle(4.5, 3.5, 1.5), circle(4.5, 12.5, 1.5), circle(11.5, 5, 1.5), 'M4.5 5v6', 'M11.5 6.5c0 3-7 1.5-7 4.5'],
  cloud: ['M4.5 12.5h7.25a2.75 2.75 0 0 0 .3-5.48 4 4 0 0 0-7.7-.6A3.05 3.05 0 0 0 4.5 12.5Z'],
  tag: ['M2.5 3.5v4.1a1 1 0 0 0 .3.7l5.6 5.6a1 1 0 0 0 1.4 0l3.9-3.9a1 1 0 0 0 0-1.4L8.1 3a1 1 0 0 0-.7-.3H3.3a.8.8 0 0 0-.8.8Z', circle(5.5, 5.7, 1)],
  stash: [rect(2, 2.5, 12, 3.5, 1), 'M3 6v6.5a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1V6', 'M6.5 8.75h3'],
  fetch: ['M13 8.5A5 5 0 0 1 4 11.5', 'M3 7.5A5 5 0 0 1 12 4.5', 'M12.5 2v2.75H9.75', 'M3.5 14v-2.75h2.75'],
  pull: ['M8 2.5V10', 'M5 7l3 3 3-3', tray],
  push: ['M8 10V2.5', 'M5 5.5l3-3 3 3', tray],
  chevron: ['M6 3.5 10.5 8 6 12.5'],
  group: [rect(2.5, 2.5, 4.5, 4.5, 1), rect(9, 2.5, 4.5, 4.5, 1), rect(2.5, 9, 4.5, 4.5, 1), rect(9, 9, 4.5, 4.5, 1)],
  chevronDown: ['M3.5 6 8 10.5 12.5 6'],
  more: [circle(3.5, 8, 0.6), circle(8, 8, 0.6), circle(12.5, 8, 0.6)],
  close: ['M4 4l8 8', 'M12 4l-8 8'],
  folder: ['M2 4.5a1 1 0 0 1 1-1h3.2l1.5 1.5H13a1 1 0 0 1 1 1V12a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1Z'],
  clone: ['M4.5 10.5a2.75 2.75 0 0 1-.46-5.46 4 4 0 0 1 7.7-.6 2.75 2.75 0 0 1 .76 5.4', 'M8 7.5v6', 'M6 11.5l2 2 2-2'],
  create: [page, pageFold, 'M8 8v3.5', 'M6.25 9.75h3.5'],
  search: [circle(7, 7, 4.25), 'M10.2 10.2l3.3 3.3'],
  submodule: [rect(2.5, 2.5, 11, 11, 2), rect(5.5, 5.5, 5, 5, 1)],
  worktree: [circle(4, 3.5, 1.5), circle(12, 3.5, 1.5), circle(8, 12.5, 1.5), 'M4 5v.5a2 2 0 0 0 2 2h4a2 2 0 0 0 2-2V5', 'M8 7.5V11'],
  lfs: ['M3 4v8c0 1 2.24 1.75 5 1.75s5-.75 5-1.75V4', 'M3 8c0 1 2.24 1.75 5 1.75S13 9 13 8', 'M3 4c0-1 2.24-1.75 5-1.75S13 3 13 4s-2.24 1.75-5 1.75S3 5 3 4Z'],
  blame: [circle(3.5, 4, 1.25), circle(3.5, 12, 1.25), 'M7 4h6.5', 'M7 8h6.5', 'M7 12h4.5'],
  panelBottom: [rect(2, 2.5, 12, 11, 1.5), 'M2 10h12'],
  panelRight: [rect(2, 2.5, 12, 11, 1.5), 'M10 2.5v11'],
  pipeline: [circle(3, 8, 1.5), circle(8, 8, 1.5), circle(13, 8, 1.5), 'M4.5 8h2', 'M9.5 8h2'],
  pullRequest: [circle(4.5, 3.5, 1.5), circle(4.5, 12.5, 1.5), circle(11.5, 12.5, 1.5), 'M4.5 5v6', 'M11.5 11V6a2 2 0 0 0-2-2H7', 'M8.5 2.5 7 4l1.5 1.5'],
  sidebar: [rect(2, 2.5, 12, 11, 1.5), 'M6 2.5v11'],
  chevronUp: ['M3.5 10 8 5.5l4.5 4.5'],
  user: [circle(8, 5.5, 2.5), 'M3 13.5c.8-2.6 2.7-4 5-4s4.2 1.4 5 4'],
  copy: [rect(5.5, 5.5, 8, 8, 1.5), 'M3.5 10.5H3a1 1 0 0 1-1-1V3a1 1 0 0 1 1-1h6.5a1 1 0 0 1 1 1v.5'],
  file: [page, pageFold],
  key: [circle(5, 11, 2.5), 'M6.8 9.2 13 3', 'M10.5 5.5 12 7', 'M12 4l1.5 1.5'],
  info: [circle(8, 8, 5.75), 'M8 7.25v3.75', 'M8 5h.01'],
  sun: [
    circle(8, 8, 2.5),
    'M12.5 8H14',
    'M11.18 11.18l1.06 1.06',
    'M8 12.5V14',
    'M4.82 11.18l-1.06 1.06',
    'M3.5 8H2',
    'M4.82 4.82 3.76 3.76',
    'M8 3.5V2',
    'M11.18 4.82l1.06-1.06'
  ],
  bolt: ['M9 1.75 3.75 9H8l-1 5.25L12.25 7H8Z'],
  external: ['M9.5 2.5h4v4', 'M13.5 2.5l-6 6', 'M11.5 9v3.5a1 1 0 0 1-1 1h-7a1 1 0 0 1-1-1v-7a1 1 0 0 1 1-1H7'],
  commit: [circle(8, 8, 2.5), 'M2 8h3.5', 'M10.5 8H14']
} satisfies Record<string, string[]>;

export type IconName = keyof typeof iconPaths;

export const iconNames = Object.keys(iconPaths) as IconName[];
