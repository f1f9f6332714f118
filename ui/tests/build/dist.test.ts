import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const dist = join(import.meta.dirname, "../../dist");
const assets = readdirSync(join(dist, "assets")).sort();
const html = readFileSync(join(dist, "index.html"), "utf8");

// The native side embeds exactly these keys; {hash} is Vite's 8-character content hash.
const expected = [
  ["index", "js"],
  ["index", "css"],
  ["quorvander-logo", "png"],
  ["quorvander-emblem", "png"],
  ["quor", "jpg"],
  ["Saira-Regular", "ttf"],
  ["Saira-Medium", "ttf"],
  ["Saira-SemiBold", "ttf"],
  ["Saira-Bold", "ttf"],
  ["IBMPlexMono-Regular", "ttf"],
  ["IBMPlexMono-Medium", "ttf"],
] as const;

function assetFor(name: string, ext: string): string | undefined {
  const shape = new RegExp(`^${name}-[A-Za-z0-9_-]{8}\\.${ext}$`);
  return assets.find((file) => shape.test(file));
}

describe("built interface", () => {
  it("holds the page and exactly the eleven assets of the embedded table", () => {
    expect(readdirSync(dist).sort()).toEqual(["assets", "index.html"]);
    expect(assets).toHaveLength(expected.length);
    for (const [name, ext] of expected) expect(assetFor(name, ext), `${name}.${ext}`).toBeDefined();
  });

  it("links the script, stylesheet and icon by their built names, with no inline script", () => {
    const js = assetFor("index", "js")!;
    const css = assetFor("index", "css")!;
    const emblem = assetFor("quorvander-emblem", "png")!;
    expect(html).toMatch(/^<!doctype html>\s*<html lang="en">/i);
    expect(html).toContain('<meta charset="UTF-8"');
    expect(html).toContain(`<link rel="icon" type="image/png" href="/assets/${emblem}"`);
    expect(html).toContain('<meta name="viewport" content="width=device-width, initial-scale=1.0"');
    expect(html).toContain("<title>Quorvander</title>");
    expect(html).toMatch(new RegExp(`<script type="module" crossorigin(="")? src="/assets/${js}"></script>`));
    expect(html).toMatch(new RegExp(`<link rel="stylesheet" crossorigin(="")? href="/assets/${css}">`));
    expect(html).toContain('<div id="root"></div>');
    expect(html.match(/<script/g)).toHaveLength(1);
  });

  it("declares every font family from its built file with font-display block", () => {
    const styles = readFileSync(join(dist, "assets", assetFor("index", "css")!), "utf8");
    for (const [name, ext] of expected.filter(([, e]) => e === "ttf")) {
      const file = assetFor(name, ext)!;
      const face = styles.match(new RegExp(`@font-face\\s*\\{[^}]*font-family:\\s*"?${name}"?;[^}]*\\}`));
      expect(face, name).not.toBeNull();
      expect(face![0]).toContain(`/assets/${file}`);
      expect(face![0]).toMatch(/font-display:\s*block/);
    }
  });

  it.each([
    ["quorvander-logo", 1576, 354],
    ["quorvander-emblem", 391, 413],
  ])("%s is a %ix%i PNG with transparency", (name, width, height) => {
    const png = readFileSync(join(dist, "assets", assetFor(name, "png")!));
    expect(png.subarray(1, 4).toString("latin1")).toBe("PNG");
    expect(png.readUInt32BE(16)).toBe(width);
    expect(png.readUInt32BE(20)).toBe(height);
    expect(png[25], "colour type RGBA").toBe(6);
  });

  it("holds the background art as a 2560x1440 progressive JPEG", () => {
    const jpg = readFileSync(join(dist, "assets", assetFor("quor", "jpg")!));
    expect(jpg.readUInt16BE(0)).toBe(0xffd8);
    // Walk the segments to the frame header: SOF2 marks a progressive picture.
    let at = 2;
    while (at < jpg.length && jpg[at + 1] !== 0xc0 && jpg[at + 1] !== 0xc2) at += 2 + jpg.readUInt16BE(at + 2);
    expect(jpg[at + 1], "SOF2").toBe(0xc2);
    expect(jpg.readUInt16BE(at + 5)).toBe(1440);
    expect(jpg.readUInt16BE(at + 7)).toBe(2560);
  });
});
