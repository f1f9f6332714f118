import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import {
  game,
  installThrough,
  launchBrowser,
  named,
  openLauncher,
  publish,
  readInstalled,

  shot,
  startCdn,
  startHost,
  startService,
  text,
  type Cdn,
  type Host,
  type Service,
} from "./harness";

let cdn: Cdn;
let service: Service;
let browser: Browser;
let hosts: Host[] = [];
let pages: Page[] = [];

beforeAll(async () => {
  cdn = startCdn();
  service = await startService();
  browser = await launchBrowser();
});

afterEach(async () => {
  for (const page of pages) await page.context().close();
  for (const host of hosts) await host.stop();
  for (const host of hosts) rmSync(host.home, { recursive: true, force: true });
  pages = [];
  hosts = [];
  service.version = { status: 200, body: { version: "1.0.0", maintenance: false } };
  service.report = { status: 201, body: { ticketCode: "QV-7Q2M" } };
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
  cdn?.stop();
});

async function host(folder: string, pubkey: string, extra: Partial<Parameters<typeof startHost>[0]> = {}) {
  const h = await startHost({ releaseBase: `${cdn.url}/${folder}`, authBase: service.url, pubkey, ...extra });
  hosts.push(h);
  return h;
}

async function open(h: Host, search = "") {
  const page = await openLauncher(browser, h, search);
  pages.push(page);
  return page;
}

const status = (page: Page) => text(page, "status");
const detail = (page: Page) => text(page, "detail");
const keys = (page: Page) => named(page, "action").locator("button").allInnerTexts();
const plate = (page: Page) => text(page, "plate-notice");
const WAIT = { timeout: 20_000, interval: 100 };

describe("the launcher in a browser against the native side", () => {
  it("installs from NOT INSTALLED to READY with progress on the bar", async () => {
    const key = publish(cdn, "fresh", game("1.0.0"));
    const h = await host("fresh", key);
    const page = await open(h);
    await expect.poll(() => status(page), WAIT).toBe("NOT INSTALLED");
    expect(await detail(page)).toMatch(/^First run\. Quorvander 1\.0\.0 is [\d.]+ [KM]?B\.$/);
    expect(await keys(page)).toEqual(["INSTALL"]);
    await shot(page, "01-not-installed");

    await h.hold("staged");
    await named(page, "action-key").click();
    await expect.poll(() => h.holding(), WAIT).toBe(true);
    await expect.poll(() => detail(page), WAIT).toMatch(/ of .* · data\//);
    expect(await status(page)).toBe("DOWNLOADING");
    expect(await named(page, "meter").getAttribute("class")).not.toContain("--off");
    expect(await text(page, "pct-text")).toMatch(/^\d+%$/);
    await shot(page, "02-downloading");
    await h.hold("commit");
    await h.release();
    await expect.poll(() => status(page), WAIT).toBe("INSTALLING");
    expect(await text(page, "pct-text")).toBe("100%");
    expect(await named(page, "meter-bar").locator(".qk-bar__fill").getAttribute("style")).toContain("100%");
    await shot(page, "03-installing");
    await h.release();

    await expect.poll(() => status(page), WAIT).toBe("READY");
    expect(await detail(page)).toBe("Quorvander 1.0.0 is up to date.");
    expect(await keys(page)).toEqual(["PLAY"]);
    expect(readInstalled(h, "content/data/readme.txt").toString()).toBe("Quorvander 1.0.0\n");
    await shot(page, "03-ready-installed");
  });

  it("pauses mid-download and resumes to READY", async () => {
    const key = publish(cdn, "pause", game("1.0.0"));
    const h = await host("pause", key);
    const page = await open(h);
    await expect.poll(() => status(page), WAIT).toBe("NOT INSTALLED");
    await h.hold("staged");
    await named(page, "action-key").click();
    await expect.poll(() => h.holding(), WAIT).toBe(true);
    await expect.poll(() => keys(page), WAIT).toEqual(["PAUSE"]);
    await named(page, "pause-key").click();
    await h.release();
    await expect.poll(() => status(page), WAIT).toBe("PAUSED");
    expect(await detail(page)).toMatch(/^Paused at .+ of .+\. Resuming continues from here\.$/);
    expect(await keys(page)).toEqual(["CANCEL", "RESUME"]);
    await shot(page, "04-paused");

    await named(page, "action-key").click();
    await expect.poll(() => status(page), WAIT).toBe("READY");
    expect(readInstalled(h, "content/data/readme.txt").toString()).toBe("Quorvander 1.0.0\n");
  });

  it("updates a release where one file changed", async () => {
    const key = publish(cdn, "update", game("1.0.0"));
    const h = await host("update", key);
    await installThrough(h);
    const next = game("1.1.0");
    next.release_counter = 2;
    publish(cdn, "update", next);
    const page = await open(h);
    await expect.poll(() => status(page), WAIT).toBe("UPDATE AVAILABLE");
    // The readme and the program file differ; the two large files are kept.
    expect(await detail(page)).toMatch(/^1\.1\.0 · 2 files · \d+ B$/);
    expect(await text(page, "versions")).toBe("INSTALLED 1.0.0 · TARGET 1.1.0");
    await shot(page, "05-update-available");
    await named(page, "action-key").click();
    await expect.poll(() => status(page), WAIT).toBe("READY");
    expect(await detail(page)).toBe("Quorvander 1.1.0 is up to date.");
    expect(readInstalled(h, "content/data/readme.txt").toString()).toBe("Quorvander 1.1.0\n");
  });

  it("repairs a damaged file", async () => {
    const key = publish(cdn, "repair", game("1.0.0"));
    const h = await host("repair", key);
    await installThrough(h);
    const page = await open(h);
    await expect.poll(() => status(page), WAIT).toBe("READY");
    // Damaged while the launcher sits in READY, so only a full repair finds it.
    writeFileSync(join(h.installRoot, "content/data/readme.txt"), "Quorvander X.X.X\n");
    await named(page, "repair").click();
    await named(page, "repair-sheet").locator('[data-name="popup-action-1"]').click();
    await expect.poll(() => detail(page), WAIT).toMatch(/^Repaired: \d+ B replaced\. Quorvander 1\.0\.0 is intact\.$/);
    expect(await status(page)).toBe("READY");
    expect(readInstalled(h, "content/data/readme.txt").toString()).toBe("Quorvander 1.0.0\n");
    await shot(page, "06-repaired");
  });

  it("rolls back a game that exits at once and shows READY in caution ink", async () => {
    const key = publish(cdn, "rollback", game("1.0.0"));
    const h = await host("rollback", key);
    await installThrough(h);
    const broken = game("1.1.0", 3);
    broken.release_counter = 2;
    publish(cdn, "rollback", broken);
    await installThrough(h);
    const page = await open(h);
    await expect.poll(() => status(page), WAIT).toBe("READY");
    await named(page, "action-key").click();
    await expect.poll(() => status(page), WAIT).toBe("ROLLED BACK");
    expect(await detail(page)).toBe("Quorvander 1.1.0 did not start, so 1.0.0 was restored. Press PLAY to try again.");
    expect(await named(page, "status").getAttribute("class")).toContain("qk-text--caution");
    expect(await keys(page)).toEqual(["PLAY"]);
    expect(await text(page, "versions")).toBe("INSTALLED 1.0.0");
    const ops = await h.windowOps();
    expect(ops[0]).toBe("minimize");
    expect(ops.slice(1)).toContain("unminimize");
    await shot(page, "07-rolled-back");
  });

  it("shows the maintenance plate over READY", async () => {
    const key = publish(cdn, "maintenance", game("1.0.0"));
    const h = await host("maintenance", key);
    await installThrough(h);
    service.version = { status: 200, body: { maintenance: true, maintenanceMessage: "Back at 18:00 UTC." } };
    const page = await open(h);
    await expect.poll(() => plate(page), WAIT).toContain("MAINTENANCE");
    expect(await plate(page)).toContain("Back at 18:00 UTC.");
    expect(await text(page, "plate-code-text")).toBe("Quorvander 1.0.0 is up to date.");
    expect(await text(page, "server-label")).toBe("MAINTENANCE");
    expect(await keys(page)).toEqual([]);
    await shot(page, "08-maintenance");
  });

  it("goes offline when the check fails with the servers down", async () => {
    const key = publish(cdn, "offline", game("1.0.0"));
    const first = await host("offline", key);
    await installThrough(first);
    await first.stop();
    const down = "http://127.0.0.1:9";
    const h = await host("offline", key, { home: first.home, installRoot: first.installRoot, releaseBase: down, authBase: down });
    const page = await open(h);
    await expect.poll(() => status(page), WAIT).toBe("OFFLINE");
    expect(await keys(page)).toEqual(["RETRY"]);
    expect(await text(page, "server-label")).toBe("STATUS UNKNOWN");
    expect(await named(page, "toast").innerText()).toContain("ERROR · NO CONNECTION");
    await shot(page, "09-offline");
  });

  it("rejects a badly signed manifest with ERROR · SIGNATURE REJECTED", async () => {
    const spec = game("1.0.0");
    spec.signature = "other-key";
    const key = publish(cdn, "badsig", spec);
    const h = await host("badsig", key);
    const page = await open(h);
    await expect.poll(() => plate(page), WAIT).toContain("ERROR · SIGNATURE REJECTED");
    expect((await text(page, "plate-code-text")).toLowerCase()).toContain("signature");
    expect(await keys(page)).toEqual(["RETRY"]);
    await shot(page, "10-signature-rejected");
  });

  it("creates a report, sends it for a ticket and shows a rate limit", async () => {
    const key = publish(cdn, "report", game("1.0.0"));
    const h = await host("report", key);
    const page = await open(h);
    await expect.poll(() => status(page), WAIT).toBe("NOT INSTALLED");
    await named(page, "report").click();
    await named(page, "note").locator("textarea").fill("The launcher froze at 40 %.");
    const sheet = named(page, "report-sheet");
    await sheet.locator('[data-name="popup-action-1"]').click();
    await expect.poll(() => text(page, "report-notice"), WAIT).toContain("Report saved");
    expect(await text(page, "report-path-text")).toMatch(/reports\/quorvander-report-\d+\.txt$/);

    await sheet.locator('[data-name="popup-action-2"]').click();
    await expect.poll(() => text(page, "report-notice"), WAIT).toContain("Your ticket code is QV-7Q2M.");
    await shot(page, "11-report-sent");

    service.report = { status: 429, body: { error: "RATE_LIMITED" } };
    await sheet.locator('[data-name="popup-action-2"]').click();
    await expect.poll(() => text(page, "report-notice"), WAIT).toContain("you have sent several reports in a short time");
    expect(await named(page, "report-notice").getAttribute("class")).toContain("qk-notice--warn");
    expect(service.reports).toBe(2);
    await shot(page, "12-report-rate-limited");
  });

  it("switches the language to Turkish and back", async () => {
    const key = publish(cdn, "language", game("1.0.0"));
    const h = await host("language", key);
    const page = await open(h);
    await expect.poll(() => status(page), WAIT).toBe("NOT INSTALLED");
    await named(page, "settings").click();
    await named(page, "language").locator('[data-name="select-box"]').click();
    await page.locator('[data-name="option-tr"]').click();
    await expect.poll(() => status(page), WAIT).toBe("KURULU DEĞİL");
    expect(await page.evaluate(() => localStorage.getItem("quor.launcher.locale"))).toBe("tr");
    expect(await text(page, "popup-title-text")).not.toBe("SETTINGS");
    await shot(page, "13-turkish");
    // The wiki follows the interface language.
    await page.keyboard.press("Escape");
    await named(page, "wiki").click();
    await expect.poll(() => (existsSync(h.opened) ? readFileSync(h.opened, "utf8") : ""), WAIT).toMatch(/\/tr\/wiki\n$/);
    await named(page, "settings").click();
    await named(page, "language").locator('[data-name="select-box"]').click();
    await page.locator('[data-name="option-en"]').click();
    await expect.poll(() => status(page), WAIT).toBe("NOT INSTALLED");
  });
});

// Review mode shows every phase from samples without calling the native side.
describe("review mode", () => {
  it("draws the sample update-required plate", async () => {
    const h = await host("none", "");
    const page = await open(h, "?state=updateRequired");
    await expect.poll(() => plate(page), WAIT).toContain("UPDATE REQUIRED");
    expect(await text(page, "plate-code-text")).toBe("BUILD 0.9.1 · REQUIRED 0.10.0");
    await shot(page, "14-review-update-required");
  });
});

