import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { createServer, type ViteDevServer } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { launchChromium } from "./chromium";

const ui = join(import.meta.dirname, "../..");
const shots = join(process.env.QUOR_ROOT ?? join(ui, ".."), "build", "ui");

let server: ViteDevServer;
let browser: Browser;
let page: Page;
const problems: string[] = [];

beforeAll(async () => {
  server = await createServer({
    root: ui,
    configFile: join(ui, "vite.config.ts"),
    logLevel: "error",
    server: { host: "127.0.0.1", port: 0, strictPort: false },
  });
  await server.listen();
  const address = server.httpServer!.address();
  const port = typeof address === "object" && address ? address.port : 0;
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1000, height: 900 } });
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") problems.push(`${m.type()}: ${m.text()}`);
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  await page.goto(`http://127.0.0.1:${port}/tests/browser/gallery.html`);
  await page.waitForSelector('[data-name="gallery"]');
  await page.evaluate(async () => {
    await Promise.all(
      ["Saira-Regular", "Saira-Medium", "Saira-SemiBold", "Saira-Bold", "IBMPlexMono-Regular", "IBMPlexMono-Medium"].map((f) =>
        document.fonts.load(`14px "${f}"`),
      ),
    );
    await document.fonts.ready;
  });
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

describe("kit in Chromium", () => {
  it("loads the six font families from their TrueType files", async () => {
    const loaded = await page.evaluate(() =>
      [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, "")).sort(),
    );
    expect(loaded).toEqual(["IBMPlexMono-Medium", "IBMPlexMono-Regular", "Saira-Bold", "Saira-Medium", "Saira-Regular", "Saira-SemiBold"]);
    const family = await page.$eval('[data-name="play"] [data-name="button-text"]', (el) => getComputedStyle(el).fontFamily);
    expect(family).toContain("Saira-Bold");
  });

  it("draws every icon and picture", async () => {
    const broken = await page.$$eval("img", (imgs) =>
      imgs.filter((i) => !i.complete || i.naturalWidth === 0).map((i) => i.getAttribute("data-name")),
    );
    expect(broken).toEqual([]);
    expect(await page.locator('[data-name^="icon-"]').count()).toBe(28);
  });

  it("names every rendered element and lays every one out as a flex column", async () => {
    const odd = await page.$$eval(".qk-root, .qk-root *", (els) =>
      els
        .filter((el) => !el.getAttribute("data-name") || (!["flex", "none"].includes(getComputedStyle(el).display) && !el.matches(".qk-panel__title > .qk-text")))
        .map((el) => el.outerHTML.slice(0, 60)),
    );
    expect(odd).toEqual([]);
  });

  it("fills a bar by its value", async () => {
    const [track, fill] = await page.$$eval('[data-name="bar-main"], [data-name="bar-main"] > *', (els) =>
      els.map((el) => el.getBoundingClientRect().width),
    );
    expect(fill / track).toBeCloseTo(0.733, 3);
  });

  it("opens a select near the bottom above its box", async () => {
    const box = await page.locator('[data-name="lang"] [data-name="select-box"]').boundingBox();
    const list = await page.locator('[data-name="lang-list"]').boundingBox();
    expect(box && list).toBeTruthy();
    expect(list!.y + list!.height).toBeLessThanOrEqual(box!.y);
    expect(Math.abs(list!.x - box!.x)).toBeLessThan(1);
    expect(Math.abs(list!.width - box!.width)).toBeLessThan(1);
  });

  it("turns a busy button's spinner and hides its label", async () => {
    const spin = '[data-name="busy"] [data-name="button-spin"]';
    // The angle with the turn's own clock: how far its transition has run, -1 when none runs.
    const sample = () =>
      page.$eval(spin, (el) => ({
        rotate: getComputedStyle(el).rotate,
        time: Number(el.getAnimations()[0]?.currentTime ?? -1),
      }));
    await page.waitForSelector(`${spin}.qk-button__spin--run`);
    const first = await sample();
    expect(first.time).toBeGreaterThanOrEqual(0);
    // However slowly the page runs, the angle is compared once the turn has moved on.
    await page.waitForFunction(
      ([selector, since]) =>
        (document.querySelector(selector)?.getAnimations() ?? []).some((a) => Number(a.currentTime) > since),
      [spin, first.time] as const,
      { polling: "raf" },
    );
    const later = await sample();
    expect(later.rotate).not.toBe(first.rotate);
    const label = await page.$eval('[data-name="busy"] [data-name="button-label"]', (el) => getComputedStyle(el).opacity);
    expect(label).toBe("0");
  });

  it("saves a screenshot for a person to look at, with no console errors", async () => {
    mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: join(shots, "kit.png") });
    expect(problems).toEqual([]);
  });
});
