import { act, renderHook, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { IDLE_CHECK_MS, SERVER_POLL_MS, useLauncher } from "../../../src/launcher/controller";
import { buildLauncherView } from "../../../src/launcher/view";
import { FakeBridge, installBridge, removeBridge } from "./fakeBridge";

const READY = { state: "ready", installedVersion: "1.1.0", targetVersion: "1.1.0", downloadBytes: 0, fileCount: 0 };
const UPDATE = { state: "updateReady", installedVersion: "1.0.0", targetVersion: "1.1.0", downloadBytes: 5_200_000, fileCount: 3 };
const NO_CONNECTION = "cannot reach the release service: Could not connect to server";

// A machine with the game installed and every service answering.
function installedGame(): FakeBridge {
  return new FakeBridge()
    .answer("get_status", { state: "ready", installedVersion: "1.1.0", targetVersion: null, progress: null, detail: null })
    .answer("server_status", { reachable: true, maintenance: false, message: null })
    .answer("patch_notes", null)
    .answer("check_launcher_update", null)
    .answer("check_for_update", READY)
    .answer("channel_label", "ALPHA")
    .answer("install_paths", { contentRoot: "/r/content", gameRoot: "/r/game", installRoot: "/r" })
    .answer("launcher_version", "0.7.1")
    .answer("installed_build", { version: "1.1.0", buildNumber: 12, commit: "abc" });
}

let bridge: FakeBridge;
let warnings: string[];

beforeEach(() => {
  localStorage.clear();
  warnings = [];
  vi.spyOn(console, "warn").mockImplementation((...args: unknown[]) => void warnings.push(args.join(" ")));
});

afterEach(() => {
  removeBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function mount(b: FakeBridge, search = "") {
  bridge = b;
  installBridge(b);
  return renderHook(() => useLauncher(search));
}

async function settle() {
  for (let i = 0; i < 5; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
}

describe("start-up", () => {
  it("asks for the one-shot values, the build, the listener and then runs the check in order", async () => {
    const { result } = mount(installedGame());
    await waitFor(() => expect(result.current.state).toBe("ready"));
    expect(bridge.names().slice(0, 5)).toEqual(["channel_label", "install_paths", "launcher_version", "installed_build", "plugin:event|listen"]);
    expect(bridge.names().filter((n) => !n.startsWith("plugin:") && n !== "installed_build").slice(3)).toEqual([
      "get_status",
      "server_status",
      "patch_notes",
      "check_launcher_update",
      "check_for_update",
    ]);
    expect(result.current.live).toMatchObject({
      installedVersion: "1.1.0",
      targetVersion: "1.1.0",
      detail: "Quorvander 1.1.0 is up to date.",
      channel: "ALPHA",
      installRoot: "/r",
      launcherVersion: "0.7.1",
      build: "1.1.0 · #12 · abc",
    });
    expect(result.current.servers).toBe("online");
  });

  it("shows the missing-files detail during the check until the check answers", async () => {
    const b = installedGame()
      .answer("get_status", { state: "install", installedVersion: "1.0.0", targetVersion: null, progress: null, detail: null })
      .hold("check_for_update");
    const { result } = mount(b);
    await waitFor(() => expect(b.held.check_for_update).toHaveLength(1));
    expect(result.current.state).toBe("checking");
    expect(result.current.live.detail).toBe("Game files are missing or were moved. Reinstalling restores only what is gone.");
    await act(async () => b.held.check_for_update[0].resolve({ ...UPDATE, state: "install", downloadBytes: 1000 }));
    expect(result.current.state).toBe("install");
    expect(result.current.live.detail).toBe("First run. Quorvander 1.1.0 is 1 KB.");
  });

  it("asks for the installed build again after every phase change", async () => {
    const { result } = mount(installedGame());
    await waitFor(() => expect(result.current.state).toBe("ready"));
    await settle();
    expect(bridge.count("installed_build")).toBe(2);
  });

  it("logs a one-shot failure as its warning and leaves the value empty", async () => {
    const { result } = mount(installedGame().reject("channel_label", "boom").reject("installed_build", "gone"));
    await waitFor(() => expect(result.current.state).toBe("ready"));
    await settle();
    expect(warnings).toContain("channel label unavailable: boom");
    expect(warnings).toContain("installed build unavailable: gone");
    expect(result.current.live.channel).toBeNull();
    expect(result.current.live.build).toBe("");
  });

  it("moves to installing and applies a launcher update that was found", async () => {
    const b = installedGame().answer("check_launcher_update", "0.8.0").hold("apply_launcher_update");
    const { result } = mount(b);
    await waitFor(() => expect(b.held.apply_launcher_update).toHaveLength(1));
    expect(result.current.state).toBe("installing");
    expect(result.current.live).toMatchObject({ status: "UPDATING LAUNCHER", detail: "Updating the launcher to 0.8.0…" });
    expect(b.count("check_for_update")).toBe(0);
  });

  it("goes on to the game check when the launcher update cannot be applied", async () => {
    const { result } = mount(installedGame().answer("check_launcher_update", "0.8.0").reject("apply_launcher_update", "bad archive"));
    await waitFor(() => expect(result.current.state).toBe("ready"));
    expect(warnings).toContain("launcher self-update check failed: bad archive");
    expect(result.current.live.status).toBeUndefined();
  });
});

describe("a launcher update that does not restart the launcher", () => {
  it.each([
    ["answers without a restart", (b: FakeBridge) => b.answer("apply_launcher_update", null)],
    ["fails", (b: FakeBridge) => b.reject("apply_launcher_update", "bad archive")],
  ])("at start puts the check back on screen when applying it %s, then checks the game", async (_, apply) => {
    const b = apply(installedGame().answer("check_launcher_update", "0.8.0")).hold("check_for_update");
    const { result } = mount(b);
    await waitFor(() => expect(b.held.check_for_update).toHaveLength(1));
    expect(result.current.state).toBe("checking");
    expect(result.current.live.status).toBeUndefined();
    await act(async () => b.held.check_for_update[0].reject(NO_CONNECTION));
    const view = buildLauncherView(result.current.state, result.current.live, result.current.t, false, result.current.servers);
    expect([result.current.state, view.status, view.ink]).toEqual(["ready", "READY", "hull"]);
    expect(view.keys).toEqual([{ id: "action", label: "PLAY", icon: "glyph_play", variant: "fill" }]);
  });

  it.each([
    ["answers without a restart", (b: FakeBridge) => b.answer("apply_launcher_update", null)],
    ["fails", (b: FakeBridge) => b.reject("apply_launcher_update", "bad archive")],
  ])("in an idle pass gives back the ready screen when applying it %s", async (_, apply) => {
    vi.useFakeTimers();
    const b = installedGame().answer("plugin:window|is_minimized", false);
    const { result } = mount(b);
    await act(() => vi.advanceTimersByTimeAsync(10));
    const before = result.current.live;
    apply(b.answer("check_launcher_update", "0.8.0"));
    await act(() => vi.advanceTimersByTimeAsync(IDLE_CHECK_MS));
    expect(b.count("apply_launcher_update")).toBe(1);
    const view = buildLauncherView(result.current.state, result.current.live, result.current.t, false, result.current.servers);
    expect(result.current.state).toBe("ready");
    expect(result.current.live).toEqual(before);
    expect(view.keys).toEqual([{ id: "action", label: "PLAY", icon: "glyph_play", variant: "fill" }]);
    expect(view.locked).toBe(false);
  });
});

describe("a failed check", () => {
  it.each([
    ["servers up", { reachable: true, maintenance: false, message: null }, "ready", "ready", "Could not check for updates"],
    ["servers down", { reachable: false, maintenance: false, message: null }, "offline", "offline", null],
    ["maintenance", { reachable: true, maintenance: true, message: "Back at 18:00" }, "offline", "maintenance", "Back at 18:00"],
  ] as const)("with the game playable and %s", async (_, server, stored, shown, detail) => {
    const b = installedGame().answer("server_status", server).reject("check_for_update", NO_CONNECTION);
    const { result } = mount(b);
    await waitFor(() => expect(result.current.toast).not.toBeNull());
    await settle();
    expect(result.current.state).toBe(shown);
    if (detail === null) expect(result.current.live.detail).toBeNull();
    else expect(result.current.live.detail).toContain(detail);
    expect(result.current.toast).toEqual({ title: "ERROR · NO CONNECTION", text: NO_CONNECTION });
    // The stored phase decides the action key.
    await act(async () => result.current.onAction());
    if (stored === "ready") expect(bridge.count("launch_and_watch")).toBe(1);
    else expect(bridge.count("get_status")).toBe(2);
  });

  it("ends in error with the error view when the game is not playable", async () => {
    const b = installedGame()
      .reject("get_status", "cannot resolve a per-user data directory on this OS")
      .reject("check_for_update", "manifest signature is not valid for this launcher's public key");
    const { result } = mount(b);
    await waitFor(() => expect(result.current.state).toBe("error"));
    expect(result.current.live).toMatchObject({
      status: "ERROR · SIGNATURE REJECTED",
      diagnostic: "manifest signature is not valid for this launcher's public key",
      progress: null,
    });
    expect(result.current.toast).toBeNull();
  });

  it("RETRY in error runs the install path, RETRY in offline runs the check", async () => {
    const b = installedGame()
      .answer("get_status", { state: "install", installedVersion: null, targetVersion: null, progress: null, detail: null })
      .reject("check_for_update", "hash mismatch");
    const { result } = mount(b);
    await waitFor(() => expect(result.current.state).toBe("error"));
    b.answer("check_for_update", UPDATE).hold("install_update");
    await act(async () => result.current.onAction());
    await waitFor(() => expect(b.held.install_update).toHaveLength(1));
    expect(result.current.state).toBe("downloading");
    expect(b.count("get_status")).toBe(1);
    expect(result.current.toast).toBeNull();
  });
});

describe("the install path", () => {
  async function updateReady() {
    const b = installedGame().answer("get_status", { state: "ready", installedVersion: "1.0.0" }).answer("check_for_update", UPDATE);
    const hook = mount(b);
    await waitFor(() => expect(hook.result.current.state).toBe("updateReady"));
    b.hold("install_update");
    return hook;
  }

  it("UPDATE, PAUSE, CANCEL returns to the update with the record of before", async () => {
    const { result } = await updateReady();
    const before = { ...result.current.live };
    await act(async () => result.current.onAction());
    await waitFor(() => expect(bridge.held.install_update).toHaveLength(1));
    expect(result.current.live).toMatchObject({ progress: 0, detail: "Starting…" });
    await act(async () => bridge.emit("install-progress", { doneBytes: 2_000_000, totalBytes: 5_000_000, percent: 40, current: "data/a.pak", phase: "downloading" }));
    expect(result.current.live).toMatchObject({ progress: 40, detail: "2.0 MB of 5.0 MB · data/a.pak" });
    await act(async () => result.current.onPauseToggle());
    expect(bridge.count("pause_install")).toBe(1);
    expect(result.current.state).toBe("downloading");
    await act(async () => bridge.held.install_update[0].resolve({ cancelled: true, version: "1.1.0", doneBytes: 2_000_000, totalBytes: 5_000_000 }));
    expect(result.current.state).toBe("paused");
    expect(result.current.live).toMatchObject({ progress: 40, detail: "Paused at 2.0 MB of 5.0 MB. Resuming continues from here." });
    await act(async () => result.current.onPauseToggle());
    expect(result.current.state).toBe("updateReady");
    expect(result.current.live).toMatchObject(before);
  });

  it("RESUME keeps the state remembered at the first start and restarts the bar at 0", async () => {
    const { result } = await updateReady();
    const before = { ...result.current.live };
    await act(async () => result.current.onAction());
    await waitFor(() => expect(bridge.held.install_update).toHaveLength(1));
    await act(async () => bridge.held.install_update[0].resolve({ cancelled: true, version: "1.1.0", doneBytes: 1, totalBytes: 2 }));
    await act(async () => result.current.onAction());
    await waitFor(() => expect(bridge.held.install_update).toHaveLength(2));
    expect(result.current.live.progress).toBe(0);
    await act(async () => bridge.held.install_update[1].resolve({ cancelled: true, version: "1.1.0", doneBytes: 1, totalBytes: 2 }));
    await act(async () => result.current.onPauseToggle());
    expect(result.current.state).toBe("updateReady");
    expect(result.current.live).toMatchObject(before);
  });

  it("ends ready with the installed version after the installing step", async () => {
    const { result } = await updateReady();
    await act(async () => result.current.onAction());
    await waitFor(() => expect(bridge.held.install_update).toHaveLength(1));
    await act(async () => bridge.emit("install-progress", { doneBytes: 5, totalBytes: 5, percent: 100, current: "applying the update", phase: "installing" }));
    expect(result.current.state).toBe("installing");
    await act(async () => bridge.held.install_update[0].resolve({ cancelled: false, version: "1.1.0", doneBytes: 5, totalBytes: 5 }));
    expect(result.current.state).toBe("ready");
    expect(result.current.live).toMatchObject({ installedVersion: "1.1.0", targetVersion: "1.1.0", progress: null, detail: "Quorvander 1.1.0 is up to date." });

  });

  it("a failed install shows the error view and no toast", async () => {
    const { result } = await updateReady();
    bridge.reject("install_update", "Quorvander is running. Close it before installing an update.");
    await act(async () => result.current.onAction());
    await waitFor(() => expect(result.current.state).toBe("error"));
    expect(result.current.live.status).toBe("ERROR · GAME IS RUNNING");
    expect(result.current.toast).toBeNull();
  });
});

describe("play", () => {
  it.each([
    ["a clean start", { pid: 5, watched: true, rolledBackTo: null, detail: null }, "ready", { detail: "Quorvander 1.1.0 is up to date.", installedVersion: "1.1.0" }, "hull"],
    [
      "an early exit with a roll-back",
      { pid: 5, watched: true, rolledBackTo: "1.0.0", detail: "the game exited after 1 s" },
      "ready",
      { status: "ROLLED BACK", installedVersion: "1.0.0", detail: "Quorvander 1.1.0 did not start, so 1.0.0 was restored. Press PLAY to try again.", diagnostic: null },
      "caution",
    ],
    [
      "an early exit without a roll-back",
      { pid: 5, watched: true, rolledBackTo: null, detail: "the game exited after 1 s" },
      "error",
      { status: "ERROR · GAME CLOSED", diagnostic: "the game exited after 1 s", progress: null },
      "hostile",
    ],
  ] as const)("%s", async (_, outcome, phase, record, ink) => {
    const b = installedGame().hold("launch_and_watch");
    const { result } = mount(b);
    await waitFor(() => expect(result.current.state).toBe("ready"));
    await act(async () => result.current.onAction());
    expect(result.current.state).toBe("running");
    expect(b.held.launch_and_watch[0].args).toEqual({ args: [] });
    await act(async () => b.held.launch_and_watch[0].resolve(outcome));
    expect(result.current.state).toBe(phase);
    expect(result.current.live).toMatchObject(record);
    const view = buildLauncherView(result.current.state, result.current.live, result.current.t, false, result.current.servers);
    expect(view.ink).toBe(ink);
  });

  it("names the restored build in the versions line after a roll-back", async () => {
    const b = installedGame().answer("launch_and_watch", { pid: 5, watched: true, rolledBackTo: "1.0.0", detail: "exited" });
    const { result } = mount(b);
    await waitFor(() => expect(result.current.state).toBe("ready"));
    await act(async () => result.current.onAction());
    await waitFor(() => expect(result.current.live.status).toBe("ROLLED BACK"));
    expect(buildLauncherView("ready", result.current.live, result.current.t, false, "online").versions).toBe("INSTALLED 1.0.0");
  });
});

describe("repair", () => {
  it.each([
    [3_000_000, "Repaired: 3.0 MB replaced. Quorvander 1.1.0 is intact."],
    [0, "Nothing was wrong. Quorvander 1.1.0 is intact."],
  ])("with %s bytes replaced", async (total, detail) => {
    const b = installedGame().hold("repair_install");
    const { result } = mount(b);
    await waitFor(() => expect(result.current.state).toBe("ready"));
    await act(async () => result.current.onRepair());
    expect(result.current.state).toBe("repairing");
    expect(result.current.live.detail).toBe("Checking every file against the signed list…");
    await act(async () => b.held.repair_install[0].resolve({ cancelled: false, version: "1.1.0", doneBytes: total, totalBytes: total }));
    expect(result.current.state).toBe("ready");
    expect(result.current.live.detail).toBe(detail);
  });

  it("a paused repair shows as paused, resumes as a repair and cancels back to where it started", async () => {
    const b = installedGame().hold("repair_install");
    const { result } = mount(b);
    await waitFor(() => expect(result.current.state).toBe("ready"));
    const before = { ...result.current.live };
    await act(async () => result.current.onRepair());
    await act(async () => b.held.repair_install[0].resolve({ cancelled: true, version: "1.1.0", doneBytes: 1000, totalBytes: 4000 }));
    expect(result.current.state).toBe("paused");
    expect(result.current.live.detail).toBe("Paused at 1 KB of 4 KB. Resuming continues from here.");
    await act(async () => result.current.onAction());
    expect(b.count("repair_install")).toBe(2);
    expect(b.count("install_update")).toBe(0);
    await act(async () => b.held.repair_install[1].resolve({ cancelled: true, version: "1.1.0", doneBytes: 2000, totalBytes: 4000 }));
    await act(async () => result.current.onPauseToggle());
    expect(result.current.state).toBe("ready");
    expect(result.current.live).toMatchObject(before);
  });
});

describe("language", () => {
  it("leaves a detail already written in the old language while fixed texts follow at once", async () => {
    const { result } = mount(installedGame());
    await waitFor(() => expect(result.current.state).toBe("ready"));
    await act(async () => result.current.onLocaleChange("tr"));
    expect(result.current.locale).toBe("tr");
    expect(localStorage.getItem("quor.launcher.locale")).toBe("tr");
    expect(result.current.live.detail).toBe("Quorvander 1.1.0 is up to date.");
    const view = buildLauncherView(result.current.state, result.current.live, result.current.t, false, "online");
    expect(view.keys[0].label).toBe("OYNA");
    // The next transition writes in the new language.
    await act(async () => result.current.onRepair());
    expect(result.current.live.detail).not.toBe("Checking every file against the signed list…");
  });
});

describe("timers", () => {
  it.each([
    [false, 1],
    [true, 0],
  ])("an idle pass with the window minimised=%s checks the launcher %s time(s) and the game always", async (minimised, launcherChecks) => {
    vi.useFakeTimers();
    const b = installedGame().answer("plugin:window|is_minimized", minimised);
    const { result } = mount(b);
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(result.current.state).toBe("ready");
    const launcherBefore = b.count("check_launcher_update");
    const gameBefore = b.count("check_for_update");
    b.answer("check_for_update", UPDATE).answer("patch_notes", [{ version: "1.2.0", date: "2025-08-11", changes: ["x"] }]);
    await act(() => vi.advanceTimersByTimeAsync(IDLE_CHECK_MS));
    expect(b.count("check_launcher_update") - launcherBefore).toBe(launcherChecks);
    expect(b.count("check_for_update") - gameBefore).toBe(1);
    expect(result.current.state).toBe("updateReady");
    expect(result.current.live.notes?.[0]).toEqual({ version: "1.2.0", date: "11 Aug", lines: ["x"] });
  });

  it.each([
    ["its launcher check fails", (b: FakeBridge) => b.reject("check_launcher_update", "Could not fetch a valid release JSON from the remote")],
    ["its launcher update answers without a restart", (b: FakeBridge) => b.answer("check_launcher_update", "0.8.0").answer("apply_launcher_update", null)],
    ["its launcher update fails", (b: FakeBridge) => b.answer("check_launcher_update", "0.8.0").reject("apply_launcher_update", "bad archive")],
  ])("an idle pass still checks the game when %s", async (_, launcher) => {
    vi.useFakeTimers();
    const b = installedGame().answer("plugin:window|is_minimized", false);
    const { result } = mount(b);
    await act(() => vi.advanceTimersByTimeAsync(10));
    launcher(b).answer("check_for_update", UPDATE);
    await act(() => vi.advanceTimersByTimeAsync(IDLE_CHECK_MS));
    expect(result.current.state).toBe("updateReady");
    expect(result.current.live).toMatchObject({ installedVersion: "1.0.0", targetVersion: "1.1.0", detail: "1.1.0 · 3 files · 5.2 MB" });
    expect(result.current.live.status).toBeUndefined();
  });

  it("an idle pass does nothing outside ready", async () => {
    vi.useFakeTimers();
    const b = installedGame().answer("check_for_update", UPDATE);
    const { result } = mount(b);
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(result.current.state).toBe("updateReady");
    const before = b.calls.length;
    await act(() => vi.advanceTimersByTimeAsync(IDLE_CHECK_MS));
    const later = b.calls.slice(before).map((c) => c.cmd);
    expect(later).toContain("server_status");
    expect(later.filter((cmd) => cmd !== "server_status")).toEqual([]);
  });

  it("polls the servers every minute and shows maintenance over ready until it ends", async () => {
    vi.useFakeTimers();
    const b = installedGame();
    const { result } = mount(b);
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(result.current.state).toBe("ready");
    b.answer("server_status", { reachable: true, maintenance: true, message: null });
    await act(() => vi.advanceTimersByTimeAsync(SERVER_POLL_MS));
    expect(result.current.state).toBe("maintenance");
    expect(result.current.live).toMatchObject({ detail: null, status: null, diagnostic: "Quorvander 1.1.0 is up to date." });
    const plate = buildLauncherView(result.current.state, result.current.live, result.current.t, false, result.current.servers);
    expect(plate.keys).toEqual([]);
    expect(plate.plate?.text).toBe(result.current.t("phase.maintenance.detail"));
    b.reject("server_status", "gone");
    await act(() => vi.advanceTimersByTimeAsync(SERVER_POLL_MS));
    expect([result.current.state, result.current.servers]).toEqual(["ready", "unknown"]);
  });
});

describe("superseded checks", () => {
  it("the check cancelled by a remount changes nothing when it answers late", async () => {
    const b = installedGame().hold("get_status");
    bridge = b;
    installBridge(b);
    const { result } = renderHook(() => useLauncher(""), { wrapper: StrictMode });
    await waitFor(() => expect(b.held.get_status).toHaveLength(2));
    await act(async () => b.held.get_status[1].resolve({ state: "ready", installedVersion: "1.1.0" }));
    await waitFor(() => expect(result.current.state).toBe("ready"));
    await act(async () => b.held.get_status[0].resolve({ state: "install", installedVersion: "0.1.0" }));
    await settle();
    expect(result.current.live).toMatchObject({ installedVersion: "1.1.0", detail: "Quorvander 1.1.0 is up to date." });
    expect(b.count("check_for_update")).toBe(1);
  });

  // Offline, then a retry: the first and the retried sequence each hold a notes call.
  async function retriedWithNotesHeld() {
    const b = installedGame()
      .answer("server_status", { reachable: false, maintenance: false, message: null })
      .reject("check_for_update", NO_CONNECTION)
      .hold("patch_notes");
    const { result } = mount(b);
    await waitFor(() => expect(result.current.state).toBe("offline"));
    await act(async () => result.current.onAction());
    await waitFor(() => expect(b.held.patch_notes).toHaveLength(2));
    return { b, result };
  }

  it("release notes of a sequence that a retry superseded are dropped", async () => {
    const { b, result } = await retriedWithNotesHeld();
    await act(async () => b.held.patch_notes[0].resolve([{ version: "9.9.9", date: "2025-01-01", changes: ["old"] }]));
    expect(result.current.live.notes).toBeNull();
    await act(async () => b.held.patch_notes[1].resolve([{ version: "1.1.0", date: "2025-01-02", changes: ["new"] }]));
    expect(result.current.live.notes?.map((n) => n.version)).toEqual(["1.1.0"]);
  });

  it("a superseded sequence's failed notes call leaves the newer notes in place", async () => {
    const { b, result } = await retriedWithNotesHeld();
    await act(async () => b.held.patch_notes[1].resolve([{ version: "1.1.0", date: "2025-01-02", changes: ["new"] }]));
    await act(async () => b.held.patch_notes[0].reject("notes unavailable"));
    expect(result.current.live.notes?.map((n) => n.version)).toEqual(["1.1.0"]);
  });
});

describe("review mode", () => {
  it("starts in the named phase, calls nothing but the listener and fills nothing", async () => {
    const { result } = mount(installedGame(), "?state=paused");
    await settle();
    expect(result.current.state).toBe("paused");
    expect(result.current.review).toBe(true);
    expect(result.current.live).toEqual({});
    expect(result.current.onOpenLogs).toBeUndefined();
    expect(bridge.names()).toEqual(["plugin:event|listen"]);
  });
});
