/** One entry of a `ContextMenu`; `label` is unique within its menu. */
export interface ContextMenuItem {
  label: string;
  run: () => void;
  checked?: boolean;
  disabled?: boolean;
  danger?: boolean;
}

/** Keeps a box of the given size at least `margin` pixels inside the window, near the point. */
export function placeInWindow(
  x: number,
  y: number,
  width: number,
  height: number,
  windowWidth: number,
  windowHeight: number,
  margin = 8
): { left: number; top: number } {
  return {
    left: Math.max(margin, Math.min(x, windowWidth - width - margin)),
    top: Math.max(margin, Math.min(y, windowHeight - height - margin))
  };
}
