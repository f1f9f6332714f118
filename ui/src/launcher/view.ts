import { locales, translate, type Translator } from "../i18n";
import { ACTION_TABLE, PHASE_TABLE, type Ink, type LauncherPhase } from "./phases";
import { SAMPLE, SAMPLE_DETAIL, SAMPLE_PROGRESS, SAMPLE_STATUS } from "./samples";
import type { LiveRecord, ServerState } from "./types";

export interface ViewKey {
  id: "action" | "pause";
  label: string;
  icon: string;
  variant: "fill" | "ghost";
  busy?: boolean;
}

export interface LauncherView {
  status: string;
  ink: Ink;
  detail: string;
  versions: string;
  bar: { value: number; pct: string; ink: "text" | "accent" } | null;
  plate: { tone: "warn" | "err"; title: string; text: string; code: string } | null;
  keys: ViewKey[];
  locked: boolean;
  server: ServerState;
}

const isSet = <T>(value: T | null | undefined): value is T => value !== null && value !== undefined;

/** An absent value is the sample in review mode and null live; a present one (null too) stays. */
function fill<T>(live: LiveRecord, key: keyof LiveRecord, review: boolean, sample: T | undefined): T | null {
  if (Object.hasOwn(live, key)) return (live[key] as T | null | undefined) ?? null;
  return review && sample !== undefined ? sample : null;
}

function pairText(a: string, b: string, installed: string | null, target: string | null): string {
  const parts: string[] = [];
  if (installed !== null) parts.push(`${a} ${installed}`);
  if (target !== null) parts.push(`${b} ${target}`);
  return parts.join(" · ");
}

export function buildLauncherView(
  phase: LauncherPhase,
  liveIn: LiveRecord | undefined,
  t: Translator,
  review: boolean,
  server: ServerState | undefined,
): LauncherView {
  const live = liveIn ?? {};
  const info = PHASE_TABLE[phase];

  const status = isSet(live.status) ? live.status : info.status
      ? t(info.status)
      : review
        ? (SAMPLE_STATUS[phase] ?? "")
        : "";
  const detail = isSet(live.detail)
    ? live.detail
    : info.detail
      ? t(info.detail)
      : review
        ? (SAMPLE_DETAIL[phase] ?? "")
        : "";
  const installed = fill<string>(live, "installedVersion", review, SAMPLE.installedVersion);
  const target = fill<string>(live, "targetVersion", review, SAMPLE.targetVersion);
  const progress = info.indeterminate ? null : fill<number>(live, "progress", review, SAMPLE_PROGRESS[phase]);

  let versions: string;
  if (phase === "install") {
    versions = target !== null ? `${t("chrome.target")} ${target}` : "";
  } else if (phase === "ready" || phase === "running") {
    const shown = target ?? installed;
    versions = shown !== null ? `${t("chrome.installed")} ${shown}` : "";
  } else {
    versions = pairText(t("chrome.installed"), t("chrome.target"), installed, target);
  }

  const plate = info.blocking
    ? {
        tone: phase === "maintenance" ? ("warn" as const) : ("err" as const),
        title: status,
        text: detail,
        code:
          phase === "updateRequired"
            ? pairText(t("chrome.build"), t("chrome.required"), installed, target)
            : (live.diagnostic ?? ""),
      }
    : null;

  const keys: ViewKey[] = [];
  // The status was written in the language of its moment, which the player may have changed since.
  const selfUpdate =
    phase === "installing" &&
    isSet(live.status) &&
    locales.some((l) => live.status === translate(l.code, "status.updatingLauncher"));
  if (phase === "checking" || selfUpdate) {
    keys.push({ id: "action", label: t("action.play"), icon: "glyph_play", variant: "fill", busy: true });
  }
  if (phase === "paused") keys.push({ id: "pause", label: t("action.cancel"), icon: "", variant: "ghost" });
  if (phase === "downloading") keys.push({ id: "pause", label: t("action.pause"), icon: "", variant: "ghost" });
  if (info.action) {
    const action = ACTION_TABLE[info.action];
    keys.push({ id: "action", label: t(action.label), icon: action.glyph, variant: "fill" });
  }

  const bar =
    progress === null
      ? null
      : {
          value: Math.min(1, Math.max(0, progress / 100)),
          pct: `${Math.floor(progress + 0.5)}%`,
          ink: phase === "paused" ? ("text" as const) : ("accent" as const),
        };

  const ink: Ink = phase === "ready" && isSet(live.status) ? "caution" : info.ink;
  const locked = bar !== null || !!info.lock;
  const serverView: ServerState =
    server === "maintenance" || phase === "maintenance" ? "maintenance" : server === "online" ? "online" : "unknown";

  return { status, ink, detail, versions, bar, plate, keys, locked, server: serverView };
}
