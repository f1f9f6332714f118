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
});
