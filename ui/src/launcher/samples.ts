import type { LauncherPhase } from "./phases";
import type { NoteView } from "./types";

// What review mode shows where the controller has no value. English, naming the game.
export const SAMPLE = {
  installedVersion: "0.9.1",
  targetVersion: "0.10.0",
  launcherVersion: "0.5.0",
  channel: "ALPHA",
  installRoot: "/Users/pilot/Library/Application Support/Quorvander",
  build: "0.9.1 · #1482 · 9f3c2ab",
  notes: [
    {
      version: "0.10.0",
      date: "11 Aug",
      lines: ["New sector: the Quor rim opens for contested play.", "Faster docking at every station."],
    },
    { version: "0.9.1", date: "28 Jul", lines: ["Fixed a crash when leaving a fleet mid-jump."] },
  ] satisfies NoteView[],
};

export const SAMPLE_STATUS: Partial<Record<LauncherPhase, string>> = {
  error: "ERROR · UPDATE FAILED",
};

// Only the phases without a fixed detail key use theirs.
export const SAMPLE_DETAIL: Partial<Record<LauncherPhase, string>> = {
  install: "First run. Quorvander 0.10.0 is 18.4 GB.",
  downloading: "13.4 GB of 18.4 GB · content/sectors/rim.pak",
  ready: "Quorvander 0.10.0 is up to date.",
  updateReady: "0.10.0 · 214 files · 1.2 GB",
  updateRequired: "This build can no longer join the servers. Update to keep playing.",
  rollingBack: "Quorvander 0.10.0 did not start, so 0.9.1 is being restored.",
  error: "The update did not complete. Press RETRY, and if it fails again, send a REPORT.",
};

export const SAMPLE_PROGRESS: Partial<Record<LauncherPhase, number>> = {
  downloading: 73,
  paused: 73,
  verifying: 91,
  installing: 97,
  repairing: 44,
  rollingBack: 60,
};
