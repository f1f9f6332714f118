import { describe, expect, it } from "vitest";
import { iconUrl } from "../../../src/kit/iconUrl";

const token = (name: string) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();
const decode = (url: string) => decodeURIComponent(url.slice("data:image/svg+xml,".length));

describe("theme tokens", () => {
  it.each(["muted", "dim", "credits", "crystal", "gold", "accent-soft", "accent-wash", "hostile-line", "hostile-wash"])(
    "tints an icon by the name %s, so no white is left",
    (tint) => {
      expect(decode(iconUrl("glyph_star", tint))).not.toMatch(/#fff/i);
    },
  );

  it.each([
    ["--qk-color-accent-soft", "#9ee4ff3d"],
    ["--qk-color-accent-wash", "#9ee4ff1a"],
    ["--qk-color-hostile-line", "#ff5f5780"],
    ["--qk-color-hostile-wash", "#ff5f572e"],
  ])("defines %s for the game's interface as %s", (name, value) => {
    expect(token(name)).toBe(value);
  });
});

// The standard curves of those names.
const c1 = 1.70158;
const c2 = c1 * 1.525;
const c3 = c1 + 1;
const bounceOut = (x: number) => {
  const [n, d] = [7.5625, 2.75];
  if (x < 1 / d) return n * x * x;
  if (x < 2 / d) return n * (x - 1.5 / d) ** 2 + 0.75;
  if (x < 2.5 / d) return n * (x - 2.25 / d) ** 2 + 0.9375;
  return n * (x - 2.625 / d) ** 2 + 0.984375;
};
const elastic = (x: number, f: (x: number) => number) => (x === 0 || x === 1 ? x : f(x));
const curves: Record<string, (x: number) => number> = {
  linear: (x) => x,
  "ease-in-cubic": (x) => x ** 3,
  "ease-out-cubic": (x) => 1 - (1 - x) ** 3,
  "ease-in-out-cubic": (x) => (x < 0.5 ? 4 * x ** 3 : 1 - (-2 * x + 2) ** 3 / 2),
  "ease-in-sine": (x) => 1 - Math.cos((x * Math.PI) / 2),
  "ease-out-sine": (x) => Math.sin((x * Math.PI) / 2),
  "ease-in-out-sine": (x) => -(Math.cos(Math.PI * x) - 1) / 2,
  "ease-in-circ": (x) => 1 - Math.sqrt(1 - x * x),
  "ease-out-circ": (x) => Math.sqrt(1 - (x - 1) ** 2),
  "ease-in-out-circ": (x) => (x < 0.5 ? (1 - Math.sqrt(1 - (2 * x) ** 2)) / 2 : (Math.sqrt(1 - (-2 * x + 2) ** 2) + 1) / 2),
  "ease-in-back": (x) => c3 * x ** 3 - c1 * x * x,
  "ease-out-back": (x) => 1 + c3 * (x - 1) ** 3 + c1 * (x - 1) ** 2,
  "ease-in-out-back": (x) =>
    x < 0.5 ? ((2 * x) ** 2 * ((c2 + 1) * 2 * x - c2)) / 2 : ((2 * x - 2) ** 2 * ((c2 + 1) * (x * 2 - 2) + c2) + 2) / 2,
  "ease-in-elastic": (x) => elastic(x, (x) => -(2 ** (10 * x - 10)) * Math.sin((x * 10 - 10.75) * ((2 * Math.PI) / 3))),
  "ease-out-elastic": (x) => elastic(x, (x) => 2 ** (-10 * x) * Math.sin((x * 10 - 0.75) * ((2 * Math.PI) / 3)) + 1),
  "ease-in-out-elastic": (x) =>
    elastic(x, (x) => {
      const s = Math.sin((20 * x - 11.125) * ((2 * Math.PI) / 4.5));
      return x < 0.5 ? -(2 ** (20 * x - 10) * s) / 2 : (2 ** (-20 * x + 10) * s) / 2 + 1;
    }),
  "ease-in-bounce": (x) => 1 - bounceOut(1 - x),
  "ease-out-bounce": bounceOut,
  "ease-in-out-bounce": (x) => (x < 0.5 ? (1 - bounceOut(1 - 2 * x)) / 2 : (1 + bounceOut(2 * x - 1)) / 2),
};

describe("easing tokens", () => {
  it.each(Object.entries(curves))("samples %s faithfully at 16 to 30 even points", (name, curve) => {
    const text = token(`--qk-easing-${name}`);
    const match = /^linear\((.*)\)$/.exec(text);
    expect(match, `--qk-easing-${name} is "${text}"`).not.toBeNull();
    const points = match![1].split(",").map(Number);
    expect(points.length).toBeGreaterThanOrEqual(16);
    expect(points.length).toBeLessThanOrEqual(30);
    points.forEach((p, i) => expect(p, `${name} at ${i}`).toBeCloseTo(curve(i / (points.length - 1)), 3));
  });
});
