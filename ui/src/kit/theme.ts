/** The trimmed value of a theme custom property on the document root ("" when unset). */
export function themeValue(name: string): string {
  if (typeof document === "undefined") return "";
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

/** A CSS time ("11.25s", "80ms") in milliseconds; anything else counts as 0. */
export function cssTimeMs(text: string): number {
  const m = /^(-?\d*\.?\d+)(ms|s)$/i.exec(text.trim());
  if (!m) return 0;
  const n = Number(m[1]);
  return m[2].toLowerCase() === "s" ? n * 1000 : n;
}

/** A CSS length in pixels ("6px" or a bare number); anything else counts as 0. */
export function cssPx(text: string): number {
  const m = /^(-?\d*\.?\d+)(px)?$/i.exec(text.trim());
  return m ? Number(m[1]) : 0;
}
