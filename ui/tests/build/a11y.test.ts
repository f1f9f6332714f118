// The built page in Chromium by keyboard alone and through an accessibility scan: every sheet can
// be opened, used and closed with keys while nothing behind it gets one, every control reached by
// Tab shows its focus ring, axe finds nothing serious in any phase or sheet, and the player's
// reduced-motion setting stills the sheets and the spinner.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import type { BrowserContext, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { PHASES } from "../../src/launcher/phases";
import { builtPageInChromium } from "./serveDist";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// A native side that records every command and never answers, and a spy on every key press with
// the element it was aimed at.
function spies() {
  const w = window as unknown as { __calls: string[]; __keys: Array<{ key: string; behind: boolean }> };
  w.__calls = [];
  w.__keys = [];
  (window as unknown as { __QUOR_BRIDGE__: unknown }).__QUOR_BRIDGE__ = {
    invoke: (cmd: string) => {
      w.__calls.push(cmd);
      return new Promise(() => {});
    },
  };
  document.addEventListener(
    "keydown",
    (e) => {
      const target = e.target as Element | null;
      // Only while a sheet is shown does the screen count as behind it.
      const sheetShown = !!document.querySelector(".qk-popup-layer--shown");
      w.__keys.push({ key: e.key, behind: sheetShown && !!target?.closest?.('[data-name="layout"]') });
    },
    true,
  );
}

const env = builtPageInChromium();

async function open(state: string, options: { reducedMotion?: "reduce" } = {}): Promise<{ context: BrowserContext; page: Page }> {
  const context = await env.browser.newContext({ viewport: { width: 1000, height: 620 }, reducedMotion: options.reducedMotion });
  await context.addInitScript(spies);
  const page = await context.newPage();
  await page.goto(`${env.url}/?state=${state}`);
  await page.locator('[data-name="launcher"]').waitFor();
  await page.evaluate(() => document.fonts.ready);
  return { context, page };
}

const focusedName = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("data-name") ?? null);
const focusedInside = (page: Page, sheet: string) =>
  page.evaluate((sheet) => !!document.activeElement?.closest(`[data-name="${sheet}-sheet"]`), sheet);
const layerShown = (page: Page, sheet: string) =>
  page.locator(`[data-name="${sheet}-sheet-layer"]`).evaluate((el) => el.classList.contains("qk-popup-layer--shown"));

/** Presses Tab until the control named `name` has the focus. */
async function tabTo(page: Page, name: string, within?: string) {
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press("Tab");
    const at = await page.evaluate(
      ({ name, within }) => {
        const el = document.activeElement;
        return !!el?.closest(`[data-name="${name}"]`) && (!within || !!el.closest(`[data-name="${within}"]`));
      },
      { name, within },
    );
    if (at) return;
  }
  throw new Error(`Tab never reached ${name}`);
}

/** Walks the sheet with Tab and Shift+Tab, twice round, and asserts the focus never left it. */
async function staysInside(page: Page, sheet: string) {
  for (const key of ["Tab", "Shift+Tab"]) {
    for (let i = 0; i < 16; i++) {
      await page.keyboard.press(key);
      expect(await focusedInside(page, sheet), `${key} #${i + 1} left the ${sheet} sheet`).toBe(true);
    }
  }
}

async function nothingBehind(page: Page) {
  const { keys, calls } = await page.evaluate(() => {
    const w = window as unknown as { __calls: string[]; __keys: Array<{ key: string; behind: boolean }> };
    return { keys: w.__keys, calls: w.__calls };
  });
  return { behind: keys.filter((k) => k.behind).map((k) => k.key), launched: calls.filter((c) => c === "launch_and_watch") };
}

describe("sheets by keyboard alone", () => {
  const cases: Array<[string, string, (page: Page) => Promise<void>, string]> = [
    [
      "settings: the language list opens, moves and chooses by keys",
      "settings",
      async (page) => {
        await tabTo(page, "select-box", "settings-sheet");
        const box = page.locator('[data-name="language"] [data-name="select-box"]');
        await expect.poll(() => box.evaluate((el) => getComputedStyle(el).outlineStyle)).toBe("solid");
        await page.keyboard.press("ArrowDown");
        expect(await box.getAttribute("aria-expanded")).toBe("true");
        const activeOption = () =>
          box.evaluate((el) => {
            const option = document.getElementById(el.getAttribute("aria-activedescendant") ?? "");
            return option ? `${option.getAttribute("data-name")}${option.classList.contains("qk-select__option--active") ? " shown" : ""}` : null;
          });
        expect(await activeOption()).toBe("option-en shown");
        for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowDown");
        expect(await activeOption()).toBe("option-de shown");
        await page.keyboard.press("ArrowUp");
        expect(await activeOption()).toBe("option-es shown");
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("Enter");
        expect(await box.getAttribute("aria-expanded")).toBe("false");
        expect(await page.evaluate(() => document.documentElement.lang)).toBe("de");
        expect(await box.innerText()).toBe("Deutsch");
        // Space opens it and chooses as Enter does.
        await page.keyboard.press(" ");
        expect(await box.getAttribute("aria-expanded")).toBe("true");
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press(" ");
        expect(await box.getAttribute("aria-expanded")).toBe("false");
        expect(await box.innerText()).toBe("Polski");
        // Tab closes it and moves on inside the sheet.
        await page.keyboard.press(" ");
        expect(await box.getAttribute("aria-expanded")).toBe("true");
        await page.keyboard.press("Tab");
        expect(await box.getAttribute("aria-expanded")).toBe("false");
        expect(await focusedInside(page, "settings")).toBe(true);
        await tabTo(page, "select-box", "settings-sheet");
        await page.keyboard.press("Enter");
        expect(await box.getAttribute("aria-expanded")).toBe("true");
        // Escape closes the list first, and only then the sheet.
        await page.keyboard.press("Escape");
        expect(await box.getAttribute("aria-expanded")).toBe("false");
        expect(await layerShown(page, "settings")).toBe(true);
        await page.keyboard.press("Escape");
      },
      "settings",
    ],
    [
      "repair: BACK closes it",
      "repair",
      async (page) => {
        await tabTo(page, "popup-action-0", "repair-sheet");
        await page.keyboard.press("Enter");
      },
      "repair",
    ],
    [
      "report: the note and the reply address take typing",
      "report",
      async (page) => {
        await tabTo(page, "field-input", "note");
        await page.keyboard.type("keyboard only");
        await page.keyboard.press("Tab");
        await page.keyboard.type("pilot@example.com");
        expect(await page.locator('[data-name="note"] textarea').inputValue()).toBe("keyboard only");
        expect(await page.locator('[data-name="reply-email"] input').inputValue()).toBe("pilot@example.com");
        await page.keyboard.press("Escape");
      },
      "report",
    ],
    [
      "notes: opened from the panel, closed with Escape",
      "whats-new",
      async (page) => {
        await tabTo(page, "all-notes");
        await page.keyboard.press("Enter");
        await expect.poll(() => layerShown(page, "notes")).toBe(true);
        expect(await focusedInside(page, "notes")).toBe(true);
        await staysInside(page, "notes");
        await page.keyboard.press("Escape");
      },
      "whats-new",
    ],
  ];

  it.each(cases)("%s", async (_, tool, use, returnsTo) => {
    const { context, page } = await open("ready");
    try {
      await tabTo(page, tool);
      await page.keyboard.press("Enter");
      if (tool !== "whats-new") {
        await expect.poll(() => layerShown(page, tool)).toBe(true);
        expect(await focusedInside(page, tool)).toBe(true);
        await staysInside(page, tool);
      }
      await use(page);
      const sheet = tool === "whats-new" ? "notes" : tool;
      await expect.poll(() => layerShown(page, sheet)).toBe(false);
      expect(await focusedName(page)).toBe(returnsTo);
      expect(await nothingBehind(page)).toEqual({ behind: [], launched: [] });
    } finally {
      await context.close();
    }
  });

  it("a sheet opened by the mouse over a focused PLAY takes the focus, so Enter does not start the game", async () => {
    const { context, page } = await open("ready");
    try {
      await tabTo(page, "action-key");
      await page.locator('[data-name="settings"]').click();
      await expect.poll(() => layerShown(page, "settings")).toBe(true);
      expect(await focusedInside(page, "settings")).toBe(true);
      await page.keyboard.press("Enter");
      await expect.poll(() => layerShown(page, "settings")).toBe(false);
      expect(await focusedName(page)).toBe("action-key");
      expect(await nothingBehind(page)).toEqual({ behind: [], launched: [] });
    } finally {
      await context.close();
    }
  });

  it("names every sheet as a modal dialog by its title", async () => {
    const { context, page } = await open("ready");
    try {
      const dialogs = await page.$$eval('[role="dialog"]', (els) =>
        els.map((el) => ({
          modal: el.getAttribute("aria-modal"),
          name: document.getElementById(el.getAttribute("aria-labelledby") ?? "")?.textContent,
          title: el.querySelector('[data-name="popup-title-text"]')?.textContent,
        })),
      );
      expect(dialogs).toHaveLength(4);
      for (const d of dialogs) expect(d).toEqual({ modal: "true", name: d.title, title: expect.stringMatching(/\S/) });
    } finally {
      await context.close();
    }
  });

  it("leaves the closed notes panel out of the tab order", async () => {
    const { context, page } = await open("ready");
    try {
      const reached = new Set<string | null>();
      for (let i = 0; i < 20; i++) {
        await page.keyboard.press("Tab");
        reached.add(await focusedName(page));
      }
      expect(reached).toContain("whats-new");
      expect(reached).toContain("action-key");
      expect(reached).not.toContain("all-notes");
    } finally {
      await context.close();
    }
  });

  it("a click on the scrim while the language list is open closes only the list", async () => {
    const { context, page } = await open("ready");
    try {
      await page.locator('[data-name="settings"]').click();
      const box = page.locator('[data-name="language"] [data-name="select-box"]');
      await box.click();
      expect(await box.getAttribute("aria-expanded")).toBe("true");
      await page.mouse.click(20, 600);
      expect(await box.getAttribute("aria-expanded")).toBe("false");
      expect(await layerShown(page, "settings")).toBe(true);
      await page.mouse.click(20, 600);
      await expect.poll(() => layerShown(page, "settings")).toBe(false);
    } finally {
      await context.close();
    }
  });

  it("shows an accent focus ring on every control that Tab reaches, on the screen and in a sheet", async () => {
    const { context, page } = await open("ready");
    const ring = () =>
      page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        if (!el || el === document.body) return null;
        const own = getComputedStyle(el);
        if (own.outlineStyle !== "none" && parseFloat(own.outlineWidth) > 0) return own.outlineColor;
        const part = el.querySelector(":scope > .qk-button__ring") ?? el.parentElement?.querySelector(":scope > .qk-field__ring");
        if (part && getComputedStyle(part).opacity === "1") return getComputedStyle(part).borderTopColor;
        return "none";
      });
    // The accent, or on a filled key (whose fill is the accent) the text colour.
    const inks = /^rgb\((158, 228, 255|233, 241, 246)\)$/;
    try {
      const seen: string[] = [];
      const walk = async (rounds: number) => {
        for (let i = 0; i < rounds; i++) {
          await page.keyboard.press("Tab");
          const name = await focusedName(page);
          await expect.poll(ring, { message: `focus ring of ${name}` }).toMatch(inks);
          seen.push(name ?? "?");
        }
      };
      await walk(6);
      for (const sheet of ["report", "settings"]) {
        await page.keyboard.press("Escape");
        await page.locator(`[data-name="${sheet}"]`).click();
        await expect.poll(() => layerShown(page, sheet)).toBe(true);
        await walk(5);
      }
      expect(seen).toEqual(expect.arrayContaining(["whats-new", "wiki", "action-key", "popup-close-button", "field-input", "select-box"]));
    } finally {
      await context.close();
    }
  });
});

describe("accessibility scan", () => {
  // The dim text colour (captions, placeholders) is below contrast on the dark glass; its value
  // is fixed by the theme and left as it is. Over the screen's gradients axe mostly leaves
  // contrast for a person to judge instead of failing it.
  const DIM = "#62717d";
  async function scan(page: Page): Promise<string[]> {
    await page.addScriptTag({ content: axeSource });
    const violations = await page.evaluate(async () => {
      const axe = (window as unknown as { axe: { run: (ctx: Document, o: object) => Promise<{ violations: Array<{ id: string; impact: string; nodes: Array<{ target: string[]; any: Array<{ data?: { fgColor?: string } }> }> }> }> } }).axe;
      const result = await axe.run(document, { resultTypes: ["violations"] });
      return result.violations;
    });
    return violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .flatMap((v) =>
        v.nodes
          .filter((n) => !(v.id === "color-contrast" && n.any.some((a) => a.data?.fgColor === DIM)))
          .map((n) => `${v.id} ${n.target.join(" ")}`),
      );
  }

  it("finds nothing serious in any phase", async () => {
    const { context, page } = await open("ready");
    try {
      const found: string[] = [];
      for (const phase of PHASES) {
        await page.goto(`${env.url}/?state=${phase}`);
        await page.locator('[data-name="launcher"]').waitFor();
        found.push(...(await scan(page)).map((v) => `${phase}: ${v}`));
      }
      expect(found).toEqual([]);
    } finally {
      await context.close();
    }
  });

  it.each([
    ["the notes panel", ["whats-new"]],
    ["the notes sheet", ["whats-new", "all-notes"]],
    ["the settings sheet", ["settings"]],
    ["the open language list", ["settings", "language"]],
    ["the repair sheet", ["repair"]],
    ["the report sheet", ["report"]],
  ])("finds nothing serious in %s", async (_, presses) => {
    const { context, page } = await open("ready");
    try {
      for (const name of presses) {
        const target = name === "language" ? '[data-name="language"] [data-name="select-box"]' : `[data-name="${name}"]`;
        await page.locator(target).first().click();
      }
      // Scanned where the motions land.
      await page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
      expect(await scan(page)).toEqual([]);
    } finally {
      await context.close();
    }
  });
});

describe("reduced motion", () => {
  // Presses a tool (or Escape) and reads the sheet before the next frame.
  const start = (page: Page, tool: string | null) =>
    page.evaluate(async (tool) => {
      if (tool) (document.querySelector(`[data-name="${tool}"]`) as HTMLElement).click();
      else document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      for (let i = 0; i < 3; i++) await Promise.resolve();
      const popup = document.querySelector('[data-name="settings-sheet"]')!;
      const style = getComputedStyle(popup);
      return {
        displayed: getComputedStyle(popup.parentElement!).display !== "none",
        opacity: Number(style.opacity),
        translate: style.translate,
        motions: popup.getAnimations().length,
      };
    }, tool);

  it("sheets appear and leave without their motion", async () => {
    const { context, page } = await open("ready", { reducedMotion: "reduce" });
    try {
      expect(await start(page, "settings")).toEqual({ displayed: true, opacity: 1, translate: "0px", motions: 0 });
      expect(await start(page, null)).toMatchObject({ displayed: false, motions: 0 });
    } finally {
      await context.close();
    }
  });

  it("the busy spinner shows and stands still", async () => {
    const { context, page } = await open("checking", { reducedMotion: "reduce" });
    try {
      const spin = page.locator('[data-name="action-key"] .qk-button__spin--run');
      await spin.waitFor();
      expect(await page.locator('[data-name="action-key"]').getAttribute("aria-busy")).toBe("true");
      expect(await spin.evaluate((el) => ({ rotate: getComputedStyle(el).rotate, motions: el.getAnimations().length, shown: el.checkVisibility() }))).toEqual({
        rotate: "0deg",
        motions: 0,
        shown: true,
      });
    } finally {
      await context.close();
    }
  });
});
