import { icons } from "./icons.generated";

const SVG_PREFIX = "data:image/svg+xml,";
const EMPTY_SVG = SVG_PREFIX + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg"/>');

// Tint names that are shorthands for longer colour tokens.
const aliases: Record<string, string> = {
  muted: "text-muted",
  dim: "text-dim",
  credits: "currency-credits",
  crystal: "currency-crystal",
  gold: "currency-gold",
};

// Lives as long as the page: each name and tint is resolved and encoded once.
const cache = new Map<string, string>();

export function iconUrl(name: string, tint: string): string {
  if (name === "") return EMPTY_SVG;
  const key = `${name}|${tint}`;
  const hit = cache.get(key);
  if (hit !== undefined) return hit;
  if (!Object.hasOwn(icons, name)) {
    throw new Error(`no icon "${name}" in assets/icons (add it to tools/import-icons)`);
  }
  const svg = icons[name];
  const colour = tint === "none" ? "" : tintColour(tint);
  const url = SVG_PREFIX + encodeURIComponent(colour ? tintSvg(svg, colour) : svg);
  cache.set(key, url);
  return url;
}

function tintColour(tint: string): string {
  const token = Object.hasOwn(aliases, tint) ? aliases[tint] : tint;
  if (typeof document === "undefined") return "";
  return getComputedStyle(document.documentElement).getPropertyValue(`--qk-color-${token}`).trim();
}

interface Rgba {
  r: number;
  g: number;
  b: number;
  a: number;
}

function parseColour(text: string): Rgba | undefined {
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
  if (hex) return { r: parseInt(hex[1], 16), g: parseInt(hex[2], 16), b: parseInt(hex[3], 16), a: 1 };
  const rgb = /^rgb\((\d+), *(\d+), *(\d+)\)$/.exec(text);
  if (rgb) return { r: Number(rgb[1]), g: Number(rgb[2]), b: Number(rgb[3]), a: 1 };
  const rgba = /^rgba\((\d+), *(\d+), *(\d+)(?:, *(\d*\.?\d+))?\)$/.exec(text);
  if (rgba) {
    const a = rgba[4] === undefined ? 1 : Number(rgba[4]);
    return { r: Number(rgba[1]), g: Number(rgba[2]), b: Number(rgba[3]), a };
  }
  return undefined;
}

/**
 * Recolours a white icon: white becomes the colour, and a grey #kkkkkk a proportionally darker
 * version of it. A colour that does not parse (one with an alpha byte, say) replaces white as text.
 */
export function tintSvg(svg: string, colour: string): string {
  const c = parseColour(colour);
  if (!c) return svg.replace(/#(?:ffffff|fff)\b/gi, colour);
  return svg
    .replace(/#fff\b/gi, "#ffffff")
    .replace(/#([0-9a-f]{2})\1\1\b/gi, (_, grey: string) => {
      const k = parseInt(grey, 16) / 255;
      return `rgba(${Math.round(c.r * k)}, ${Math.round(c.g * k)}, ${Math.round(c.b * k)}, ${c.a})`;
    });
}
