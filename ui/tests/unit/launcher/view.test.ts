import { describe, expect, it } from "vitest";
import { makeTranslator } from "../../../src/i18n";
import { PHASES, type LauncherPhase } from "../../../src/launcher/phases";
import type { LiveRecord } from "../../../src/launcher/types";
import { buildLauncherView } from "../../../src/launcher/view";

const t = makeTranslator("en");
const live: LiveRecord = { installedVersion: "0.9.1", targetVersion: "0.10.0", progress: 40, diagnostic: "raw" };
const keys = (phase: LauncherPhase, l: LiveRecord = live) =>
  buildLauncherView(phase, l, t, false, "online").keys.map((k) => `${k.id}:${k.label}${k.busy ? ":busy" : ""}:${k.variant}`);

const BOTH = "INSTALLED 0.9.1 · TARGET 0.10.0";

// phase, keys, bar pct, bar ink, plate tone, versions, ink, locked, server
const TABLE: Array<[LauncherPhase, string[], string | null, string | null, string | null, string, string, boolean, string]> = [
  ["checking", ["action:PLAY:busy:fill"], null, null, null, BOTH, "accent", false, "online"],
  ["install", ["action:INSTALL:fill"], "40%", "accent", null, "TARGET 0.10.0", "accent", true, "online"],
  ["downloading", ["pause:PAUSE:ghost"], "40%", "accent", null, BOTH, "accent", true, "online"],
  ["paused", ["pause:CANCEL:ghost", "action:RESUME:fill"], "40%", "text", null, BOTH, "muted", true, "online"],
  ["verifying", [], "40%", "accent", null, BOTH, "accent", true, "online"],
  ["installing", [], "40%", "accent", null, BOTH, "accent", true, "online"],
  ["ready", ["action:PLAY:fill"], "40%", "accent", null, "INSTALLED 0.10.0", "hull", true, "online"],
  ["updateReady", ["action:UPDATE:fill"], "40%", "accent", null, BOTH, "accent", true, "online"],
  ["updateRequired", ["action:UPDATE:fill"], "40%", "accent", "err", BOTH, "hostile", true, "online"],
  ["running", [], "40%", "accent", null, "INSTALLED 0.10.0", "hull", true, "online"],
  ["repairing", [], "40%", "accent", null, BOTH, "accent", true, "online"],
  ["rollingBack", [], "40%", "accent", null, BOTH, "muted", true, "online"],
  ["offline", ["action:RETRY:fill"], "40%", "accent", null, BOTH, "caution", true, "online"],
  ["maintenance", [], "40%", "accent", "warn", BOTH, "caution", true, "maintenance"],
  ["error", ["action:RETRY:fill"], "40%", "accent", "err", BOTH, "hostile", true, "online"],
];

describe("buildLauncherView over every phase", () => {
  it("covers all fifteen phases", () => {
    expect(TABLE.map((row) => row[0]).sort()).toEqual([...PHASES].sort());
  });

  it.each(TABLE)("%s", (phase, expectedKeys, pct, barInk, plateTone, versions, ink, locked, server) => {
    const view = buildLauncherView(phase, live, t, false, "online");
    expect(keys(phase)).toEqual(expectedKeys);
    expect(view.bar?.pct ?? null).toBe(pct);
    expect(view.bar?.ink ?? null).toBe(barInk);
    expect(view.plate?.tone ?? null).toBe(plateTone);
    expect(view.versions).toBe(versions);
    expect(view.ink).toBe(ink);
    expect(view.locked).toBe(locked);
    expect(view.server).toBe(server);
  });

  it.each([
    ["checking", false],
    ["install", false],
    ["ready", false],
    ["offline", false],
    ["downloading", true],
    ["paused", true],
    ["installing", true],
    ["repairing", true],
    ["rollingBack", true],
    ["verifying", true],
  ] as const)("without a bar, %s is locked only by the lock set (%s)", (phase, locked) => {
    expect(buildLauncherView(phase, { progress: null }, t, false, "online").locked).toBe(locked);
  });
});

describe("buildLauncherView texts", () => {
  it("prefers the live status and detail over the phase's fixed texts", () => {
    const view = buildLauncherView("paused", { status: "HELD", detail: "at 3 MB" }, t, false, "unknown");
    expect([view.status, view.detail]).toEqual(["HELD", "at 3 MB"]);
    const fixed = buildLauncherView("paused", {}, t, false, "unknown");
    expect([fixed.status, fixed.detail]).toEqual(["PAUSED", t("phase.paused.detail")]);
  });

  it("shows empty texts live where a phase has neither a live nor a fixed one", () => {
    const view = buildLauncherView("install", { installedVersion: null, targetVersion: null }, t, false, "unknown");
    expect([view.detail, view.versions, view.bar]).toEqual(["", "", null]);
  });

  it("builds the plate from status, detail and the diagnostic code", () => {
    const error = buildLauncherView("error", { status: "ERROR · DISK FULL", detail: "free some", diagnostic: "raw text" }, t, false, "online");
    expect(error.plate).toEqual({ tone: "err", title: "ERROR · DISK FULL", text: "free some", code: "raw text" });
    const required = buildLauncherView("updateRequired", live, t, false, "online");
    expect(required.plate?.code).toBe("BUILD 0.9.1 · REQUIRED 0.10.0");
  });

  it("shows READY in caution ink after a roll-back wrote a status", () => {
    const view = buildLauncherView("ready", { ...live, status: "ROLLED BACK" }, t, false, "online");
    expect([view.ink, view.status, view.keys.map((k) => k.label)]).toEqual(["caution", "ROLLED BACK", ["PLAY"]]);
  });

  it("shows the busy PLAY key while the launcher updates itself, and none while installing", () => {
    const self = buildLauncherView("installing", { status: t("status.updatingLauncher") }, t, false, "online");
    expect(self.keys).toEqual([{ id: "action", label: "PLAY", icon: "glyph_play", variant: "fill", busy: true }]);
    expect(buildLauncherView("installing", { status: "SOMETHING" }, t, false, "online").keys).toEqual([]);
  });

  it.each([
    [73.3333, 0.733333, "73%"],
    [72.5, 0.725, "73%"],
    [0, 0, "0%"],
    [140, 1, "140%"],
    [-5, 0, "-5%"],
  ])("a progress of %s fills %s and reads %s", (progress, value, pct) => {
    const bar = buildLauncherView("downloading", { progress }, t, false, "online").bar!;
    expect(bar.value).toBeCloseTo(value, 5);
    expect(bar.pct).toBe(pct);
  });

  it.each([
    ["online", "ready", "online"],
    ["unknown", "ready", "unknown"],
    [undefined, "ready", "unknown"],
    ["maintenance", "ready", "maintenance"],
    ["online", "maintenance", "maintenance"],
  ] as const)("server %s in %s shows %s", (server, phase, shown) => {
    expect(buildLauncherView(phase, {}, t, false, server).server).toBe(shown);
  });
});

describe("buildLauncherView in review mode", () => {
  it("fills absent values from the samples but keeps present nulls", () => {
    const sample = buildLauncherView("downloading", {}, t, true, "unknown");
    expect([sample.versions, sample.bar?.pct]).toEqual(["INSTALLED 0.9.1 · TARGET 0.10.0", "73%"]);
    expect(sample.detail).not.toBe("");
    const nulls = buildLauncherView("downloading", { installedVersion: null, progress: null }, t, true, "unknown");
    expect([nulls.versions, nulls.bar]).toEqual(["TARGET 0.10.0", null]);
  });

  it("shows the sample error line and an empty code in error", () => {
    const view = buildLauncherView("error", {}, t, true, "unknown");
    expect(view.status).toBe("ERROR · UPDATE FAILED");
    expect(view.plate?.code).toBe("");
  });

  it("keeps the fixed detail of a phase that has one", () => {
    expect(buildLauncherView("paused", {}, t, true, "unknown").detail).toBe(t("phase.paused.detail"));
  });
});
