import { cssPx, themeValue } from "./theme";

/** Where a select list sits, as percentages of the kit root it is rendered into. */
export interface ListPlacement {
  left: string;
  top: string;
  width: string;
}

function percent(part: number, whole: number): string {
  const value = whole === 0 ? 0 : (part / whole) * 100;
  return `${Number(value.toFixed(6))}%`;
}

/**
 * Places a select's list under its box, or above it when it would run past the bottom of the
 * root's padded area and fits above. Works on the root's drawn box so a scaled root still lines up.
 */
export function placeList(anchor: Element, root: HTMLElement, list: HTMLElement): ListPlacement {
  const a = anchor.getBoundingClientRect();
  const r = root.getBoundingClientRect();
  const scale = root.offsetWidth === 0 ? 1 : r.width / root.offsetWidth;
  const gap = cssPx(themeValue("--qk-space-6")) * scale;
  const height = list.getBoundingClientRect().height;
  const style = getComputedStyle(root);
  const usableTop = r.top + cssPx(style.paddingTop) * scale;
  const usableBottom = r.bottom - cssPx(style.paddingBottom) * scale;
  const overflows = a.bottom + gap + height > usableBottom;
  const fitsAbove = a.top - gap - height >= usableTop;
  // Below, the list's own top margin makes the gap; above, it has to clear that margin too.
  const top = height > 0 && overflows && fitsAbove ? a.top - height - 2 * gap : a.bottom;
  return {
    left: percent(a.left - r.left, r.width),
    top: percent(top - r.top, r.height),
    width: percent(a.width, r.width),
  };
}

export function samePlacement(x: ListPlacement | null, y: ListPlacement): boolean {
  return x !== null && x.left === y.left && x.top === y.top && x.width === y.width;
}
