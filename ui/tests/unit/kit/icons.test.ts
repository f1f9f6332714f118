import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { iconUrl, tintSvg } from "../../../src/kit/iconUrl";
import { icons } from "../../../src/kit/icons.generated";
// @ts-expect-error: plain JavaScript tool module without types
import { renderRegistry } from "../../../tools/icon-registry.mjs";

const ui = join(import.meta.dirname, "../../..");
const decode = (url: string) => decodeURIComponent(url.slice("data:image/svg+xml,".length));

describe("icon registry", () => {
  it("is the module tools/import-icons builds from assets/icons (run the tool when this fails)", () => {
    const committed = readFileSync(join(ui, "src/kit/icons.generated.ts"), "utf8");
    expect(committed).toBe(renderRegistry(join(ui, "assets/icons")));
  });

  const viewBoxes: Record<string, number> = {
    corner_tl: 18, corner_tr: 18, corner_bl: 18, corner_br: 18, dot_diamond: 18, frame_dash: 10,
    gem_credits: 24, gem_crystals: 24, gem_gold: 24, glyph_ban: 24, glyph_check: 24, glyph_chevron: 24,
    glyph_clipboard: 24, glyph_close: 24, glyph_download: 24, glyph_layers: 24, glyph_lock: 24,
    glyph_play: 24, glyph_settings: 24, glyph_shield_check: 18, glyph_sparkles: 24, glyph_spinner: 18,
    glyph_star: 24, glyph_warn: 24, grip_tl: 12, grip_tr: 12, grip_bl: 12, grip_br: 12,
  };

  it("holds the 28 icons, each square in its view box and drawn only in white", () => {
    expect(Object.keys(icons).sort()).toEqual(Object.keys(viewBoxes).sort());
    expect(readdirSync(join(ui, "assets/icons")).filter((f) => f.endsWith(".svg"))).toHaveLength(28);
    for (const [name, box] of Object.entries(viewBoxes)) {
      const svg = icons[name];
      expect(svg, name).toMatch(new RegExp(`^<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${box} ${box}"`));
      const colours = [...svg.matchAll(/(?:fill|stroke)="([^"]+)"/g)].map((m) => m[1]);
      expect(colours.length, name).toBeGreaterThan(0);
      for (const c of colours) expect(["#fff", "#FFFFFF", "#ffffff", "none"], `${name}: ${c}`).toContain(c);
    }
  });

  it("draws the spinner as a faint ring under a solid arc", () => {
    expect(icons.glyph_spinner).toContain('stroke-opacity=".18"');
    expect(icons.glyph_spinner.match(/stroke-width="2.2"/g)).toHaveLength(2);
  });
});

describe("iconUrl", () => {
  const root = document.documentElement;
  afterEach(() => root.style.removeProperty("--qk-color-accent"));

  it("gives an empty SVG picture for an empty name", () => {
    expect(iconUrl("", "accent")).toBe("data:image/svg+xml," + encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg"/>'));
  });

  it("tints every white of an icon with the accent colour", () => {
    const svg = decode(iconUrl("glyph_play", "accent"));
    expect(svg).toContain('stroke="rgba(158, 228, 255, 1)"');
    expect(svg).not.toMatch(/#fff/i);
  });

  it("resolves a name and tint once and serves the cached address afterwards", () => {
    const first = iconUrl("glyph_check", "accent");
    root.style.setProperty("--qk-color-accent", "#ff0000");
    expect(iconUrl("glyph_check", "accent")).toBe(first);
    expect(decode(iconUrl("glyph_close", "accent"))).toContain("rgba(255, 0, 0, 1)");
  });

  it.each([
    ["line-strong", 'stroke="#cde4f24d"'],
    ["muted", 'stroke="rgba(147, 163, 176, 1)"'],
    ["dim", 'stroke="rgba(98, 113, 125, 1)"'],
    ["none", 'stroke="#fff"'],
    ["no-such-token", 'stroke="#fff"'],
  ])("tint %s draws %s", (tint, expected) => {
    expect(decode(iconUrl("glyph_chevron", tint))).toContain(expected);
  });

  it("percent-encodes like a URI component", () => {
    const url = iconUrl("dot_diamond", "none");
    expect(url.slice("data:image/svg+xml,".length)).toBe(encodeURIComponent(icons.dot_diamond));
    expect(url).not.toMatch(/[<>" #]/);
  });

  it("refuses a name the registry does not hold", () => {
    expect(() => iconUrl("glyph_missing", "accent")).toThrow(
      'no icon "glyph_missing" in assets/icons (add it to tools/import-icons)',
    );
  });
});

describe("tintSvg", () => {
  it.each([
    ["six-digit colour", '<path fill="#fff"/>', "#9EE4FF", '<path fill="rgba(158, 228, 255, 1)"/>'],
    ["grey 80 darkens the colour", '<path fill="#808080"/>', "#9ee4ff", '<path fill="rgba(79, 114, 128, 1)"/>'],
    ["an eight-digit grey is left, upper-case white is tinted", '<path fill="#80808080"/><path fill="#FFFFFF"/>', "#9ee4ff", '<path fill="#80808080"/><path fill="rgba(158, 228, 255, 1)"/>'],
    ["rgb()", '<path stroke="#FFF"/>', "rgb(10, 20,30)", '<path stroke="rgba(10, 20, 30, 1)"/>'],
    ["rgba() keeps its alpha", '<path stroke="#ffffff"/>', "rgba(10, 20, 30, 0.5)", '<path stroke="rgba(10, 20, 30, 0.5)"/>'],
    ["longer hex is not a white", '<path fill="#fffa"/>', "#9ee4ff", '<path fill="#fffa"/>'],
    ["alpha byte replaces white as text", '<path fill="#fff"/><path fill="#ffffff"/><path fill="#808080"/>', "#cde4f24d", '<path fill="#cde4f24d"/><path fill="#cde4f24d"/><path fill="#808080"/>'],
    ["named colour replaces white as text", '<path fill="#FFF"/>', "red", '<path fill="red"/>'],
  ])("%s", (_, svg, colour, expected) => {
    expect(tintSvg(svg, colour)).toBe(expected);
  });
});
