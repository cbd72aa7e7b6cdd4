// Size limits of the sidebar and of the repository view's two panels. A size is clamped into
// its range and rounded to a whole pixel.

export interface SizeRange {
  min: number;
  max: number;
}

export function sidebarRange(windowWidth: number): SizeRange {
  return { min: 160, max: Math.max(160, Math.min(480, windowWidth - 620)) };
}

export function rightPanelRange(contentWidth: number): SizeRange {
  return { min: 240, max: Math.max(240, Math.min(900, contentWidth - 480)) };
}

export function bottomPanelRange(contentHeight: number): SizeRange {
  return { min: 120, max: Math.max(120, Math.min(900, contentHeight - 252)) };
}

export function clampSize(size: number, range: SizeRange): number {
  return Math.round(Math.min(range.max, Math.max(range.min, size)));
}
