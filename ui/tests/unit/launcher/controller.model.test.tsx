// The controller against a native side that answers in any order: random interleavings of the
// bridge's answers and rejections, progress events, both timers, language changes and the
// player's presses (only on keys and tools the screen offers at that moment). After every step
// the phase on screen must have a way out: an operation still pending whose answer moves it on,
// or a key that is not busy. And no command may go out that its moment forbids.
import { act, renderHook } from "@testing-library/react";
import fc from "fast-check";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { locales, type Locale } from "../../../src/i18n";
import { IDLE_CHECK_MS, SERVER_POLL_MS, useLauncher } from "../../../src/launcher/controller";
import type { LauncherPhase } from "../../../src/launcher/phases";
import { buildLauncherView } from "../../../src/launcher/view";
import { installBridge, removeBridge } from "./fakeBridge";

interface Pending {
  cmd: string;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

const outcome = (cancelled: boolean) => ({ cancelled, version: "1.1.0", doneBytes: 10, totalBytes: 20 });
// Answers the test chooses from, per command that it holds open.
const ANSWERS: Record<string, unknown[]> = {
  get_status: [
    { state: "ready", installedVersion: "1.0.0", targetVersion: null, progress: null, detail: null },
    { state: "install", installedVersion: null, targetVersion: null, progress: null, detail: null },
    { state: "install", installedVersion: "1.0.0", targetVersion: null, progress: null, detail: null },
  ],
  server_status: [
    { reachable: true, maintenance: false, message: null },
    { reachable: true, maintenance: true, message: "Back at noon." },
    { reachable: false, maintenance: false, message: null },
  ],
  check_launcher_update: [null, "", "0.8.0"],
  // An apply that returns did not restart the launcher.
  apply_launcher_update: [null],
  check_for_update: [
    { state: "ready", installedVersion: "1.0.0", targetVersion: "1.0.0", downloadBytes: 0, fileCount: 0 },
    { state: "install", installedVersion: null, targetVersion: "1.1.0", downloadBytes: 900, fileCount: 4 },
    { state: "updateReady", installedVersion: "1.0.0", targetVersion: "1.1.0", downloadBytes: 300, fileCount: 2 },
  ],
  install_update: [outcome(true), outcome(false)],
  repair_install: [outcome(true), outcome(false), { cancelled: false, version: "1.1.0", doneBytes: 0, totalBytes: 0 }],
  launch_and_watch: [
    { pid: 4, watched: true, rolledBackTo: null, detail: null },
    { pid: 4, watched: true, rolledBackTo: "1.0.0", detail: "exited after 1 s" },
    { pid: 4, watched: true, rolledBackTo: null, detail: "exited after 1 s" },
  ],
};
const FAILURES = ["cannot reach the release service: timed out", "Quorvander is running. Close it before installing an update."];
// Answered at once: they never decide a phase.
const QUICK: Record<string, unknown> = {
  channel_label: "ALPHA",
  install_paths: { installRoot: "/r" },
  launcher_version: "0.7.1",
  installed_build: null,
  patch_notes: null,
  pause_install: null,
  "plugin:event|listen": 1,
  "plugin:event|unlisten": null,
  "plugin:window|is_minimized": false,
};
const RUNS = ["install_update", "repair_install"];

// What may still move each phase on when no key does: the operations its answer waits for.
const WAITS_FOR: Partial<Record<LauncherPhase, string[]>> = {
  checking: ["get_status", "server_status", "check_launcher_update", "apply_launcher_update", "check_for_update"],
  downloading: ["check_for_update", ...RUNS],
  installing: ["check_for_update", ...RUNS, "apply_launcher_update"],
  repairing: RUNS,
  running: ["launch_and_watch"],
};

type Step =
  | { kind: "answer"; pick: number; variant: number; cmd?: string }
  | { kind: "reject"; pick: number; variant: number }
  | { kind: "event"; installing: boolean; percent: number }
  | { kind: "timer"; idle: boolean }
  | { kind: "action" | "pause" | "openRepair" | "startRepair" | "closeSheet" }
  | { kind: "locale"; code: Locale };

const step: fc.Arbitrary<Step> = fc.oneof(
  { weight: 6, arbitrary: fc.record({ kind: fc.constant("answer" as const), pick: fc.nat(), variant: fc.nat() }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant("reject" as const), pick: fc.nat(), variant: fc.nat() }) },
  { weight: 2, arbitrary: fc.record({ kind: fc.constant("event" as const), installing: fc.boolean(), percent: fc.integer({ min: 0, max: 100 }) }) },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant("timer" as const), idle: fc.boolean() }) },
  {
    weight: 4,
    arbitrary: fc.constantFrom(
      ...(["action", "pause", "openRepair", "startRepair", "closeSheet"] as const).map((kind) => ({ kind })),
    ),
  },
  { weight: 1, arbitrary: fc.record({ kind: fc.constant("locale" as const), code: fc.constantFrom(...locales.map((l) => l.code)) }) },
);

async function flush() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

async function runScenario(steps: Step[]) {
  const pending: Pending[] = [];
  const sent: string[] = [];
  const forbidden: string[] = [];
  const open = (cmds: string[]) => pending.some((p) => cmds.includes(p.cmd));
  installBridge({
    invoke: (cmd: string) => {
      sent.push(cmd);
      // One run at a time, no launch beside a run, no pause without something to pause.
      if (RUNS.includes(cmd) && open(RUNS)) forbidden.push(`${cmd} while a run is under way`);
      if (cmd === "launch_and_watch" && open(RUNS)) forbidden.push("launch_and_watch while a run is under way");
      if (cmd === "pause_install" && !open(["check_for_update", ...RUNS])) forbidden.push("pause_install with no run to pause");
      if (Object.hasOwn(QUICK, cmd)) return Promise.resolve(QUICK[cmd]);
      if (!Object.hasOwn(ANSWERS, cmd)) return Promise.reject(`unexpected command ${cmd}`);
      return new Promise((resolve, reject) => pending.push({ cmd, resolve, reject }));
    },
  } as never);

  const { result, unmount } = renderHook(() => useLauncher(""));
  let sheetOpen = false;
  const history: string[] = [];
  try {
    await flush();
    for (const s of steps) {
      const now = result.current;
      const view = buildLauncherView(now.state, now.live, now.t, false, now.servers);
      const key = (id: "action" | "pause") => view.keys.find((k) => k.id === id && !k.busy);
      switch (s.kind) {
        case "answer":
        case "reject": {
          const wanted = s.kind === "answer" ? s.cmd : undefined;
          if (!wanted && pending.length === 0) continue;
          const at = wanted ? pending.findIndex((p) => p.cmd === wanted) : s.pick % pending.length;
          // A fixed case names the call it answers; one that is not pending is a broken case.
          if (at < 0) throw new Error(`no ${wanted} pending`);
          const [call] = pending.splice(at, 1);
          if (s.kind === "answer") {
            const choices = ANSWERS[call.cmd];
            const value = choices[s.variant % choices.length];
            history.push(`${call.cmd} answers ${JSON.stringify(value)}`);
            await act(async () => call.resolve(value));
          } else {
            const text = FAILURES[s.variant % FAILURES.length];
            history.push(`${call.cmd} fails`);
            await act(async () => call.reject(text));
          }
          break;
        }
        case "event":
          // Only a run sends events, though they may come after it answered.
          if (!sent.some((cmd) => RUNS.includes(cmd))) continue;
          history.push(`event ${s.installing ? "installing" : "downloading"} ${s.percent}`);
          await act(async () => {
            window.dispatchEvent(
              new CustomEvent("quor:event", {
                detail: {
                  event: "install-progress",
                  id: 1,
                  payload: { doneBytes: s.percent, totalBytes: 100, percent: s.percent, current: "a.pak", phase: s.installing ? "installing" : "downloading" },
                },
              }),
            );
          });
          break;
        case "timer":
          history.push(s.idle ? "idle timer" : "server poll");
          await act(() => vi.advanceTimersByTimeAsync(s.idle ? IDLE_CHECK_MS : SERVER_POLL_MS));
          break;
        case "action":
        case "pause": {
          // An open sheet covers the keys.
          if (sheetOpen || !key(s.kind)) continue;
          history.push(`press ${key(s.kind)!.label} in ${now.state}`);
          await act(async () => (s.kind === "pause" ? now.onPauseToggle() : now.onAction()));
          break;
        }
        case "openRepair":
          if (sheetOpen || view.locked) continue;
          history.push(`open the repair sheet in ${now.state}`);
          sheetOpen = true;
          break;
        case "startRepair":
          // The sheet keeps its START REPAIR key whatever the phase became meanwhile.
          if (!sheetOpen) continue;
          history.push(`START REPAIR in ${now.state}`);
          sheetOpen = false;
          await act(async () => now.onRepair());
          break;
        case "closeSheet":
          sheetOpen = false;
          continue;
        case "locale":
          history.push(`language ${s.code}`);
          await act(async () => now.onLocaleChange(s.code));
          break;
      }
      await flush();

      const after = result.current;
      const shown = buildLauncherView(after.state, after.live, after.t, false, after.servers);
      const freeKey = shown.keys.some((k) => !k.busy);
      // Maintenance gives way only to the next server answer, and the poll always runs.
      const waitsOn = WAITS_FOR[after.state];
      const moving = after.state === "maintenance" || (waitsOn !== undefined && open(waitsOn));
      // A PAUSE key is a way out only while there is a run for it to pause.
      const hollowPause = after.state === "downloading" && !open(["check_for_update", ...RUNS]);
      const where = () =>
        `${after.state} with keys [${shown.keys.map((k) => `${k.label}${k.busy ? " (busy)" : ""}`).join(", ")}], ` +
        `pending [${pending.map((p) => p.cmd).join(", ")}] after:\n  ${history.join("\n  ")}`;
      if ((!freeKey && !moving) || hollowPause) throw new Error(`no way out of ${where()}`);
      // The launcher's own update shows that it is busy.
      if (after.state === "installing" && open(["apply_launcher_update"]) && !open(RUNS) && !shown.keys.some((k) => k.busy)) {
        throw new Error(`no busy key in ${where()}`);
      }
      if (forbidden.length > 0) throw new Error(`${forbidden.join("; ")} in ${where()}`);
    }
  } finally {
    unmount();
    removeBridge();
  }
  return sent;
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the controller under any order of answers, events, timers and presses", () => {
  const walk = async (seed?: number) => {
    const seen = new Set<string>();
    await fc.assert(
      fc.asyncProperty(fc.array(step, { minLength: 1, maxLength: 60 }), async (steps) => {
        for (const cmd of await runScenario(steps)) seen.add(cmd);
      }),
      { numRuns: 1000, seed },
    );
    return seen;
  };

  it("always leaves every phase a way out and sends nothing its moment forbids", async () => {
    // A walk of a known seed, so that its reach can be held to every path (each run, the launch,
    // the pause and the launcher update); a random walk may, now and then, miss one.
    const seen = await walk(1);
    expect([...seen].filter((c) => Object.hasOwn(ANSWERS, c) || c === "pause_install").sort()).toEqual(
      [...Object.keys(ANSWERS), "pause_install"].sort(),
    );
  }, 120_000);

  it("holds on a fresh random walk too", async () => {
    await walk();
  }, 120_000);

  // The orders that once left the player stuck, kept as fixed cases.
  const answer = (cmd: string, variant = 0): Step => ({ kind: "answer", pick: 0, variant, cmd });
  const checkedReady = ["get_status", "server_status", "check_launcher_update", "check_for_update"].map((cmd) => answer(cmd));
  it.each<[string, Step[]]>([
    [
      "CANCEL of a repair that was started while the check ran",
      [
        { kind: "openRepair" },
        { kind: "startRepair" },
        ...checkedReady,
        { kind: "event", installing: false, percent: 10 },
        { kind: "pause" },
        answer("repair_install", 0),
        { kind: "pause" },
      ],
    ],
    [
      "CANCEL of a repair that was started while the game ran",
      [
        ...checkedReady,
        { kind: "action" },
        { kind: "openRepair" },
        { kind: "startRepair" },
        answer("launch_and_watch"),
        { kind: "event", installing: false, percent: 10 },
        { kind: "pause" },
        answer("repair_install", 0),
        { kind: "pause" },
      ],
    ],
    [
      "a progress event after its run answered",
      [...checkedReady, { kind: "openRepair" }, { kind: "startRepair" }, answer("repair_install", 1), { kind: "event", installing: false, percent: 90 }],
    ],
    [
      "a language change while the launcher updates itself",
      [answer("get_status"), answer("server_status"), answer("check_launcher_update", 2), { kind: "locale", code: "de" }],
    ],
  ])("%s", async (_, steps) => {
    await runScenario(steps);
  });
});
