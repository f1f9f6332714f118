import type { MessageKey } from "../i18n";

export const PHASES = [
  "checking",
  "install",
  "downloading",
  "paused",
  "verifying",
  "installing",
  "ready",
  "updateReady",
  "updateRequired",
  "running",
  "repairing",
  "rollingBack",
  "offline",
  "maintenance",
  "error",
] as const;

export type LauncherPhase = (typeof PHASES)[number];

export type Ink = "accent" | "muted" | "hull" | "hostile" | "caution";
export type BaseAction = "PLAY" | "UPDATE" | "INSTALL" | "RESUME" | "RETRY";

export interface PhaseInfo {
  ink: Ink;
  status: MessageKey | null;
  detail: MessageKey | null;
  action: BaseAction | null;
  blocking?: boolean;
  indeterminate?: boolean;
  lock?: boolean;
}

export const PHASE_TABLE: Record<LauncherPhase, PhaseInfo> = {
  checking: { ink: "accent", status: "phase.checking.status", detail: "phase.checking.detail", action: null, indeterminate: true },
  install: { ink: "accent", status: "phase.install.status", detail: null, action: "INSTALL" },
  downloading: { ink: "accent", status: "phase.downloading.status", detail: null, action: null, lock: true },
  paused: { ink: "muted", status: "phase.paused.status", detail: "phase.paused.detail", action: "RESUME", lock: true },
  verifying: { ink: "accent", status: "phase.verifying.status", detail: "phase.verifying.detail", action: null, lock: true },
  installing: { ink: "accent", status: "phase.installing.status", detail: "phase.installing.detail", action: null, lock: true },
  ready: { ink: "hull", status: "phase.ready.status", detail: null, action: "PLAY" },
  updateReady: { ink: "accent", status: "phase.updateReady.status", detail: null, action: "UPDATE" },
  updateRequired: { ink: "hostile", status: "phase.updateRequired.status", detail: null, action: "UPDATE", blocking: true },
  running: { ink: "hull", status: "phase.running.status", detail: "phase.running.detail", action: null },
  repairing: { ink: "accent", status: "phase.repairing.status", detail: "phase.repairing.detail", action: null, lock: true },
  rollingBack: { ink: "muted", status: "phase.rollingBack.status", detail: null, action: null, lock: true },
  offline: { ink: "caution", status: "phase.offline.status", detail: "phase.offline.detail", action: "RETRY" },
  maintenance: { ink: "caution", status: "phase.maintenance.status", detail: "phase.maintenance.detail", action: null, blocking: true },
  error: { ink: "hostile", status: null, detail: null, action: "RETRY", blocking: true },
};

export const ACTION_TABLE: Record<BaseAction, { label: MessageKey; glyph: string }> = {
  PLAY: { label: "action.play", glyph: "glyph_play" },
  UPDATE: { label: "action.update", glyph: "glyph_download" },
  INSTALL: { label: "action.install", glyph: "glyph_download" },
  RESUME: { label: "action.resume", glyph: "glyph_download" },
  RETRY: { label: "action.retry", glyph: "" },
};

export function isPhase(value: string): value is LauncherPhase {
  return (PHASES as readonly string[]).includes(value);
}
