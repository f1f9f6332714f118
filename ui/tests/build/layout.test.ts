// Every phase in every language, with each sheet open, at the window's fixed 1000 x 620: no
// piece of text may run into another, into a control it does not belong to, out of its box or
// out of the window. Review mode needs only the built page; two live screens with a scripted
// bridge add what review mode never shows (the toast, a failed log-folder reveal, a report that
// was saved but not sent), and a third the longest texts the service may send. Failures leave a
// screenshot under build/ui-e2e/.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { beforeAll, describe, expect, it } from "vitest";
import { locales, type Locale } from "../../src/i18n";
import { PHASES } from "../../src/launcher/phases";
import { findLayoutFaults } from "./layoutFaults";
import { builtPageInChromium } from "./serveDist";

const ui = join(import.meta.dirname, "../..");
const shots = join(process.env.QUOR_ROOT ?? join(ui, ".."), "build", "ui-e2e");
const PAGES_PER_LANGUAGE = 2;

// The live screens' native side: every answer the launcher asks for at start, a check that
// fails while the servers are up (so READY shows with the error toast), a log folder that
// cannot be opened and a report that was saved but could not be sent.
const LONG_ERROR =
  "Cannot reach the release service at https://releases.quorvander.example/live/manifest.json: Could not resolve host: releases.quorvander.example (curl 6)";
function scriptedBridge() {
  const answers: Record<string, unknown> = {
    get_status: { state: "ready", installedVersion: "0.9.1" },
    server_status: { reachable: true, maintenance: false, message: null },
    patch_notes: [
      { version: "0.10.0", date: "2025-08-11", changes: ["New sector: the Quor rim opens for contested play.", "Faster docking at every station."] },
      { version: "0.9.1", date: "2025-07-28", changes: ["Fixed a crash when leaving a fleet mid-jump."] },
    ],
    check_launcher_update: null,
    channel_label: "ALPHA",
    install_paths: { installRoot: "/home/pilot/.local/share/Quorvander/live/game" },
    launcher_version: "0.5.0",
    installed_build: { version: "0.9.1", buildNumber: 1482, commit: "9f3c2ab" },
    send_report: {
      ticketCode: null,
      error: "NO_CONNECTION",
      path: "/home/pilot/.local/state/Quorvander/reports/quorvander-report-2025-08-11T10-22-31Z.zip",
    },
    "plugin:event|listen": 1,
    "plugin:window|is_minimized": false,
  };
  // The long screen: what the service may send without a length limit. A 2,000-character
  // maintenance message (over the toast of the failed check), deep install and report paths, and
  // a release note with a 200-character word and a long address.
  if (new URLSearchParams(location.search).has("long")) {
    const sentence = "Servers are being moved to the new rim cluster; matchmaking and trading stay closed until the move ends. ";
    answers.server_status = { reachable: true, maintenance: true, message: sentence.repeat(20).slice(0, 2000) };
    const deep = "/Users/pilot-with-a-long-account-name/Library/Application Support/Quorvander/channels/public-test-realm";
    answers.install_paths = { installRoot: `${deep}/install-root-of-the-second-drive/game` };
    (answers.send_report as { path: string }).path = `${deep}/reports/quorvander-report-2025-08-11T10-22-31Z-9f3c2ab-1482.zip`;
    answers.patch_notes = [
      {
        version: "0.10.0",
        date: "2025-08-11",
        changes: [
          `Fixed the hangar code ${"Q".repeat(200)} that some pilots saw.`,
          "Read more at https://quorvander.example/news/2025/08/11/the-quor-rim-opens-for-contested-play-with-new-sectors-and-docking?ref=launcher&lang=en",
        ],
      },
      ...(answers.patch_notes as unknown[]),
    ];
  }
  const failures: Record<string, string> = {
    check_for_update: "__LONG_ERROR__",
    open_log_dir:
      "could not open /home/pilot/.local/state/Quorvander/logs: no program is set up to open folders (xdg-open exited with status 3)",
  };
  window.__QUOR_BRIDGE__ = {
    invoke: (cmd: string) =>
      Object.hasOwn(failures, cmd)
        ? Promise.reject(failures[cmd])
        : Object.hasOwn(answers, cmd)
          ? Promise.resolve(answers[cmd])
          : new Promise(() => {}),
  };
}
// Only the live screens (no state in the address) get it; review mode runs without a native side.
const bridgeScript = `if (!new URLSearchParams(location.search).has("state")) (${scriptedBridge.toString()})();`.replace(
  "__LONG_ERROR__",
  LONG_ERROR,
);

interface View {
  name: string;
  open(page: Page): Promise<void>;
}
// A control that something covers cannot be pressed: the walk reports that as a fault of its own.
const press = (page: Page, name: string) => page.locator(`[data-name="${name}"]`).first().click({ timeout: 5_000 });
const enabled = (page: Page, name: string) => page.locator(`[data-name="${name}"]`).first().isEnabled();
const VIEWS: View[] = [
  { name: "screen", open: async () => {} },
  { name: "notes-panel", open: (page) => press(page, "whats-new") },
  {
    name: "notes",
    open: async (page) => {
      await press(page, "whats-new");
      await settle(page);
      await press(page, "all-notes");
    },
  },
  { name: "settings", open: (page) => press(page, "settings") },
  {
    name: "settings-language",
    open: async (page) => {
      await press(page, "settings");
      await settle(page);
      await page.locator('[data-name="language"] [data-name="select-box"]').click({ timeout: 5_000 });
    },
  },
  { name: "repair", open: (page) => press(page, "repair") },
  { name: "report", open: (page) => press(page, "report") },
];
const LIVE_VIEWS: View[] = [
  ...VIEWS,
  {
    name: "settings-reveal-failed",
    open: async (page) => {
      await press(page, "settings");
      await settle(page);
      await press(page, "reveal-logs");
      await page.locator('[data-name="slot-logs"] .qk-text--hostile').waitFor();
    },
  },
  {
    name: "report-unsent",
    open: async (page) => {
      await press(page, "report");
      await settle(page);
      await page.locator('[data-name="report-sheet"] [data-name="popup-action-2"]').click({ timeout: 5_000 });
      await page.locator('[data-name="report-path-text"]').filter({ hasText: "reports" }).waitFor();
    },
  },
];

interface Case {
  locale: Locale;
  phase: string | null;
  view: View;
  long?: boolean;
}

// Waits for the fonts, then brings every motion to its end at once (the layout is checked where
// the motions land; how sheets move is tested on its own below). The busy spinner's long turn is
// left alone.
async function settle(page: Page) {
  await page.evaluate(async () => {
    await document.fonts.ready;
    for (const a of document.getAnimations()) {
      if (!(a.effect as KeyframeEffect | null)?.target?.closest(".qk-button__spin")) a.finish();
    }
    await new Promise((r) => requestAnimationFrame(r));
  });
}

const env = builtPageInChromium();

beforeAll(() => {
  mkdirSync(shots, { recursive: true });
});

// For a person to look at: the longest translations on the report sheet and the paused screen.
const KEEP = new Set(["de/paused/screen", "de/paused/report", "pt/paused/screen", "pt/paused/report"]);

async function walk(locale: Locale, cases: Case[]): Promise<string[]> {
  const context = await env.browser.newContext({ viewport: { width: 1000, height: 620 }, locale: "en-US" });
  await context.addInitScript(`localStorage.setItem("quor.launcher.locale", ${JSON.stringify(locale)});`);
  await context.addInitScript({ content: bridgeScript });
  const faults: string[] = [];
  const queue = [...cases];
  const worker = async () => {
    const target = await context.newPage();
    for (let c = queue.shift(); c; c = queue.shift()) {
      const name = `${c.locale}/${c.phase ?? (c.long ? "long" : "live")}/${c.view.name}`;
      await target.goto(c.phase === null ? `${env.url}/${c.long ? "?long" : ""}` : `${env.url}/?state=${c.phase}`);
      await target.locator('[data-name="launcher"]').waitFor();
      if (c.phase === null) await target.locator('[data-name="toast"].qk-toast--in').waitFor();
      // A sheet whose tool the phase disables cannot be opened there.
      const tool = { settings: "settings", "settings-language": "settings", repair: "repair" }[c.view.name];
      if (tool && !(await enabled(target, tool))) continue;
      try {
        await c.view.open(target);
      } catch (error) {
        faults.push(`${name}: cannot be opened: ${String(error).split("\n")[0]}`);
        await target.screenshot({ path: join(shots, `layout-${name.replaceAll("/", "-")}.png`) });
        continue;
      }
      await settle(target);
      const found = await target.evaluate(findLayoutFaults);
      const file = join(shots, `layout-${name.replaceAll("/", "-")}.png`);
      if (found.length > 0 || KEEP.has(name)) await target.screenshot({ path: file });
      faults.push(...found.map((f) => `${name}: ${f}`));
    }
  };
  try {
    await Promise.all(Array.from({ length: PAGES_PER_LANGUAGE }, worker));
  } finally {
    await context.close();
  }
  return faults;
}

describe.concurrent("layout at 1000 x 620", () => {
  it.each(locales.map((l) => l.code))(
    "keeps every text of every phase and sheet in its place in %s",
    async (locale) => {
      const cases: Case[] = [
        ...PHASES.flatMap((phase) => VIEWS.map((view) => ({ locale, phase, view }))),
        ...LIVE_VIEWS.map((view) => ({ locale, phase: null, view })),
        ...LIVE_VIEWS.map((view) => ({ locale, phase: null, view, long: true })),
      ];
      expect(await walk(locale, cases)).toEqual([]);
    },
    240_000,
  );
});

describe("a long maintenance message", () => {
  it("scrolls inside its plate to its last word, by the wheel and by the keyboard", async () => {
    const context = await env.browser.newContext({ viewport: { width: 1000, height: 620 } });
    await context.addInitScript({ content: bridgeScript });
    const page = await context.newPage();
    try {
      await page.goto(`${env.url}/?long`);
      const message = page.locator('[data-name="plate-message"]');
      await message.filter({ hasText: "rim cluster" }).waitFor();
      const reach = () =>
        message.evaluate((el) => ({ scrolls: el.scrollHeight > el.clientHeight, atEnd: el.scrollTop + el.clientHeight >= el.scrollHeight - 1 }));
      expect(await reach()).toEqual({ scrolls: true, atEnd: false });
      await message.hover();
      await page.mouse.wheel(0, 5000);
      await expect.poll(reach).toEqual({ scrolls: true, atEnd: true });
      await message.evaluate((el) => (el.scrollTop = 0));
      // Tab reaches it (the tools come first), and End scrolls it.
      for (let i = 0; i < 12 && !(await message.evaluate((el) => el === document.activeElement)); i++) await page.keyboard.press("Tab");
      await page.keyboard.press("End");
      await expect.poll(reach).toEqual({ scrolls: true, atEnd: true });
    } finally {
      await context.close();
    }
  });
});

describe("the language list", () => {
  it("shows that it scrolls, reaches every language, and gives way to Escape before the sheet does", async () => {
    const context = await env.browser.newContext({ viewport: { width: 1000, height: 620 } });
    const page = await context.newPage();
    try {
      await page.goto(`${env.url}/?state=ready`);
      await press(page, "settings");
      await page.locator('[data-name="language"] [data-name="select-box"]').click();
      const list = page.locator('[data-name="language-list"]');
      const cue = (edge: string) =>
        page.locator(`[data-name="language-more-${edge}"]`).evaluate((el) => Number(getComputedStyle(el).opacity));
      // Whether the option lies wholly inside the visible part of the list.
      const seen = (id: string) =>
        page.locator(`[data-name="option-${id}"]`).evaluate((el) => {
          const o = el.getBoundingClientRect();
          const l = el.parentElement!.getBoundingClientRect();
          return o.top >= l.top && o.bottom <= l.bottom;
        });
      await settle(page);
      expect(await seen("en")).toBe(true);
      expect(await seen("fr")).toBe(false);
      expect([await cue("above"), await cue("below")]).toEqual([0, 1]);

      await list.hover();
      await page.mouse.wheel(0, 400);
      await settle(page);
      expect(await seen("fr")).toBe(true);
      expect([await cue("above"), await cue("below")]).toEqual([1, 0]);

      await page.keyboard.press("Escape");
      await expect.poll(() => list.isVisible()).toBe(false);
      expect(await page.locator('[data-name="settings-sheet-layer"]').getAttribute("class")).toContain("qk-popup-layer--shown");
      await page.keyboard.press("Escape");
      await expect.poll(() => page.locator('[data-name="settings-sheet-layer"]').isVisible()).toBe(false);
    } finally {
      await context.close();
    }
  });
});

describe("sheet motion", () => {
  // Presses a tool (or Escape) and reads the popup before the next frame (React commits in a
  // microtask), so the motion is caught at its very start however slow the machine is.
  const start = (page: Page, sheet: string, tool: string | null) =>
    page.evaluate(
      async ({ sheet, tool }) => {
        if (tool) (document.querySelector(`[data-name="${tool}"]`) as HTMLElement).click();
        else document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
        for (let i = 0; i < 3; i++) await Promise.resolve();
        const popup = document.querySelector(`[data-name="${sheet}-sheet"]`)!;
        const style = getComputedStyle(popup);
        const [x = 0, y = 0] = (style.translate === "none" ? "" : style.translate).split(" ").map(parseFloat);
        const motions = popup
          .getAnimations()
          .map((a) => (a as CSSTransition).transitionProperty ?? (a as CSSAnimation).animationName)
          .sort();
        return { displayed: getComputedStyle(popup.parentElement!).display !== "none", opacity: Number(style.opacity), x, y, motions };
      },
      { sheet, tool },
    );
  const displayed = (page: Page, sheet: string) => page.locator(`[data-name="${sheet}-sheet-layer"]`).isVisible();

  it.each([
    ["notes", "all-notes", { x: 8, y: 0 }, "qk-popup-sheet-in"],
    ["report", "report", { x: 8, y: 0 }, "qk-popup-sheet-in"],
    ["settings", "settings", { x: 0, y: -8 }, "qk-popup-in"],
    ["repair", "repair", { x: 0, y: -8 }, "qk-popup-in"],
  ])("fades the %s sheet in and out with its 8-pixel move", async (sheet, tool, from, entry) => {
    const context = await env.browser.newContext({ viewport: { width: 1000, height: 620 } });
    const page = await context.newPage();
    try {
      await page.goto(`${env.url}/?state=ready`);
      await page.locator('[data-name="launcher"]').waitFor();
      if (sheet === "notes") await press(page, "whats-new");
      await settle(page);
      expect(await start(page, sheet, tool)).toEqual({ displayed: true, opacity: 0, ...from, motions: [entry] });
      await settle(page);
      expect(await start(page, sheet, null)).toEqual({ displayed: true, opacity: 1, x: 0, y: 0, motions: ["opacity", "translate"] });
      await expect.poll(() => displayed(page, sheet)).toBe(false);
    } finally {
      await context.close();
    }
  });
});
