import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { formatBytes, formatNoteDate, initialLocale, makeTranslator, saveLocale, type Locale, type Translator } from "../i18n";
import { invoke, isMinimized, listen } from "../bridge";
import { checkDetail, formatBuildLabel } from "./checkDetail";
import { classifyError, errorView, rejectionText } from "./errors";
import { isPhase, type LauncherPhase } from "./phases";
import type {
  CheckResult,
  InstallOutcome,
  InstalledBuild,
  LaunchOutcome,
  LauncherStatus,
  LiveRecord,
  ProgressEvent,
  ReleaseNote,
  ServerState,
  ServerStatus,
} from "./types";

export const SERVER_POLL_MS = 60_000;
export const IDLE_CHECK_MS = 600_000;

export interface Toast {
  title: string;
  text: string;
}

export interface LauncherScreenProps {
  state: LauncherPhase;
  live: LiveRecord;
  review: boolean;
  t: Translator;
  locale: Locale;
  onLocaleChange: (code: Locale) => void;
  onAction: () => void;
  onPauseToggle: () => void;
  onRepair: () => void;
  onReport: (note: string) => Promise<string>;
  onOpenLogs?: () => Promise<unknown>;
  onWiki: () => void;
  servers: ServerState;
  toast: Toast | null;
}

interface Remembered {
  phase: LauncherPhase;
  live: LiveRecord;
  // A paused repair resumes as a repair, not as an install.
  repair?: boolean;
}

/** The review phase from the page address, or null for live mode. */
export function reviewPhase(search: string): LauncherPhase | null | undefined {
  const params = new URLSearchParams(search);
  if (!params.has("state")) return undefined;
  const value = params.get("state") ?? "";
  return isPhase(value) ? value : null;
}

function warn(prefix: string, error: unknown) {
  console.warn(prefix, rejectionText(error));
}

export function useLauncher(search: string = window.location.search): LauncherScreenProps {
  const reviewAs = reviewPhase(search);
  const review = reviewAs !== undefined;

  const [locale, setLocaleState] = useState<Locale>(initialLocale);
  const t = useMemo(() => makeTranslator(locale), [locale]);
  const tRef = useRef(t);
  tRef.current = t;

  // Stored phase and live record live in refs so that continuations read the newest values;
  // the state copies only trigger renders.
  const [phase, setPhaseState] = useState<LauncherPhase>(review ? (reviewAs ?? "checking") : "checking");
  const phaseRef = useRef(phase);
  const [live, setLiveState] = useState<LiveRecord>(() => (review ? {} : { installedVersion: null, targetVersion: null }));
  const liveRef = useRef(live);
  const [lastError, setLastError] = useState<string | null>(null);
  const [server, setServer] = useState<ServerState>("unknown");
  const [maintenanceMessage, setMaintenanceMessage] = useState<string | null>(null);
  const [channel, setChannel] = useState<string | null>(null);
  const [installRoot, setInstallRoot] = useState<string | null>(null);
  const [launcherVersion, setLauncherVersion] = useState<string | null>(null);
  const [build, setBuild] = useState<InstalledBuild | null | undefined>(undefined);
  const [notes, setNotes] = useState<ReleaseNote[] | null>(null);
  const remembered = useRef<Remembered | null>(null);
  const generation = useRef(0);
  // Install and repair runs whose answer is still awaited.
  const runs = useRef(0);

  const setPhase = useCallback((next: LauncherPhase) => {
    phaseRef.current = next;
    setPhaseState(next);
  }, []);
  const updateLive = useCallback((change: (before: LiveRecord) => LiveRecord) => {
    liveRef.current = change(liveRef.current);
    setLiveState(liveRef.current);
  }, []);

  // While a run is under way or paused, the screen is the run's: the answer of a check or a launch
  // started before it goes to the state CANCEL returns to, so CANCEL lands where that answer led
  // instead of on a phase whose operation is gone.
  const runOwnsScreen = useCallback(
    () => remembered.current !== null && (runs.current > 0 || phaseRef.current === "paused"),
    [],
  );
  const land = useCallback(
    (next: LauncherPhase | null, change: (before: LiveRecord) => LiveRecord) => {
      const saved = remembered.current;
      if (saved && runOwnsScreen()) {
        remembered.current = { ...saved, phase: next ?? saved.phase, live: change(saved.live) };
        return;
      }
      if (next) setPhase(next);
      updateLive(change);
    },
    [runOwnsScreen, setPhase, updateLive],
  );

  const applyServer = useCallback((status: ServerStatus) => {
    setServer(status.reachable ? (status.maintenance ? "maintenance" : "online") : "unknown");
    setMaintenanceMessage(status.maintenance ? status.message : null);
  }, []);

  const asRun = useCallback(async <T,>(work: () => Promise<T>): Promise<T> => {
    runs.current++;
    try {
      return await work();
    } finally {
      runs.current--;
    }
  }, []);

  const failWith = useCallback(
    (error: unknown) => {
      const text = rejectionText(error);
      setLastError(text);
      land("error", (l) => ({ ...l, ...errorView(text, tRef.current) }));
    },
    [land],
  );

  // A launcher update that applies restarts the launcher. One that fails, or answers without a
  // restart because its own re-check found nothing, puts back the phase and keys shown before,
  // and the caller goes on to the game check.
  const updateLauncher = useCallback(
    async (version: string, stillMine: () => boolean) => {
      const before = { phase: phaseRef.current, live: liveRef.current };
      setPhase("installing");
      updateLive((l) => ({
        ...l,
        status: tRef.current("status.updatingLauncher"),
        detail: tRef.current("phase.launcherUpdate.detail", { version }),
      }));
      const shown = liveRef.current;
      try {
        await invoke("apply_launcher_update");
      } finally {
        if (stillMine() && phaseRef.current === "installing" && liveRef.current === shown) {
          setPhase(before.phase);
          updateLive(() => before.live);
        }
      }
    },
    [setPhase, updateLive],
  );

  const runCheck = useCallback(() => {
    const mine = ++generation.current;
    const current = () => generation.current === mine;
    void (async () => {
      let playable = false;
      try {
        const status = await invoke<LauncherStatus>("get_status");
        if (current()) {
          playable = status.state === "ready";
          const missing = status.state === "install" && status.installedVersion !== null;
          land(null, (l) => ({
            ...l,
            installedVersion: status.installedVersion,
            detail: missing ? tRef.current("phase.install.filesMissing") : null,
          }));
        }
      } catch (error) {
        if (current()) setLastError(rejectionText(error));
      }

      const serverAnswer = invoke<ServerStatus>("server_status").then(
        (status) => {
          if (current()) applyServer(status);
          return status;
        },
        () => {
          setServer("unknown");
          return null;
        },
      );
      invoke<ReleaseNote[] | null>("patch_notes").then(
        (answer) => {
          if (current()) setNotes(answer);
        },
        () => {
          if (current()) setNotes(null);
        },
      );

      try {
        const version = await invoke<string | null>("check_launcher_update");
        // Applying restarts the launcher, which would cut a run short: the next check finds it again.
        if (typeof version === "string" && version !== "" && current() && !runOwnsScreen()) await updateLauncher(version, current);
      } catch (error) {
        warn("launcher self-update check failed:", error);
      }

      if (!current()) return;
      try {
        const result = await invoke<CheckResult>("check_for_update");
        if (!current()) return;
        land(result.state, () => ({
          installedVersion: result.installedVersion,
          targetVersion: result.targetVersion,
          detail: checkDetail(result, tRef.current),
        }));
      } catch (error) {
        if (!current()) return;
        const text = rejectionText(error);
        setLastError(text);
        if (!playable) {
          land("error", (l) => ({ ...l, ...errorView(text, tRef.current) }));
          return;
        }
        const status = await serverAnswer;
        if (!current()) return;
        if (status && status.reachable && !status.maintenance) {
          land("ready", (l) => ({ ...l, detail: tRef.current("phase.ready.checkFailed") }));
        } else {
          land("offline", (l) => l);
        }
      }
    })();
    return () => {
      if (generation.current === mine) generation.current++;
    };
  }, [applyServer, land, runOwnsScreen, updateLive, updateLauncher]);

  const retry = useCallback(() => {
    setLastError(null);
    setPhase("checking");
    updateLive((l) => ({ ...l, detail: null, status: null, progress: null, diagnostic: null }));
    runCheck();
  }, [runCheck, setPhase, updateLive]);

  const installPath = useCallback(async () => {
    setLastError(null);
    setPhase("downloading");
    updateLive((l) => ({
      ...l,
      progress: 0,
      status: null,
      diagnostic: null,
      detail: tRef.current("phase.downloading.starting"),
    }));
    try {
      const outcome = await asRun(async () => {
        await invoke("check_for_update");
        return invoke<InstallOutcome>("install_update");
      });
      if (outcome.cancelled) {
        setPhase("paused");
        updateLive((l) => ({
          ...l,
          detail: tRef.current("phase.paused.at", {
            done: formatBytes(outcome.doneBytes),
            total: formatBytes(outcome.totalBytes),
          }),
        }));
        return;
      }
      remembered.current = null;
      setPhase("ready");
      updateLive(() => ({
        installedVersion: outcome.version,
        targetVersion: outcome.version,
        progress: null,
        detail: tRef.current("phase.ready.detail", { version: outcome.version }),
      }));
    } catch (error) {
      remembered.current = null;
      failWith(error);
    }
  }, [asRun, failWith, setPhase, updateLive]);

  const play = useCallback(async () => {
    setPhase("running");
    updateLive((l) => ({ ...l, status: null, diagnostic: null, detail: null }));
    try {
      const outcome = await invoke<LaunchOutcome>("launch_and_watch", { args: [] });
      const t = tRef.current;
      if (outcome.detail === null || outcome.detail === undefined || outcome.detail === "") {
        land("ready", (l) => ({ ...l, detail: t("phase.ready.detail", { version: l.installedVersion ?? "" }) }));
      } else if (outcome.rolledBackTo) {
        const restored = outcome.rolledBackTo;
        land("ready", (l) => ({
          ...l,
          installedVersion: restored,
          // The readout names the target while ready: after a roll-back that is the restored build.
          targetVersion: restored,
          progress: null,
          status: t("status.rolledBack"),
          detail: t("launch.rolledBack", { failed: l.installedVersion ?? "", restored }),
          diagnostic: null,
        }));
      } else {
        const detail = outcome.detail;
        land("error", (l) => ({
          ...l,
          progress: null,
          status: t("error.gameClosed"),
          detail: t("error.gameClosed.detail"),
          diagnostic: detail,
        }));
      }
    } catch (error) {
      failWith(error);
    }
  }, [failWith, land, setPhase, updateLive]);

  const repair = useCallback(async () => {
    // RESUME of a paused repair keeps the state of its first start.
    if (phaseRef.current !== "paused" || !remembered.current?.repair) {
      remembered.current = { phase: phaseRef.current, live: liveRef.current, repair: true };
    }
    setLastError(null);
    setPhase("repairing");
    updateLive((l) => ({
      ...l,
      progress: null,
      status: null,
      diagnostic: null,
      detail: tRef.current("phase.repairing.checking"),
    }));
    try {
      const outcome = await asRun(() => invoke<InstallOutcome>("repair_install"));
      const t = tRef.current;
      if (outcome.cancelled) {
        // A paused repair did not repair anything yet: it shows as paused, never as repaired.
        setPhase("paused");
        updateLive((l) => ({
          ...l,
          detail: t("phase.paused.at", { done: formatBytes(outcome.doneBytes), total: formatBytes(outcome.totalBytes) }),
        }));
        return;
      }
      remembered.current = null;
      setPhase("ready");
      updateLive(() => ({
        installedVersion: outcome.version,
        targetVersion: outcome.version,
        progress: null,
        detail:
          outcome.totalBytes > 0
            ? t("phase.ready.repaired", { size: formatBytes(outcome.totalBytes), version: outcome.version })
            : t("phase.ready.repairClean", { version: outcome.version }),
      }));
    } catch (error) {
      remembered.current = null;
      failWith(error);
    }
  }, [asRun, failWith, setPhase, updateLive]);

  const onAction = useCallback(() => {
    const now = phaseRef.current;
    if (now === "offline") return retry();
    if (now === "ready" || now === "running") return void play();
    if (now === "paused" && remembered.current?.repair) return void repair();
    if (now !== "paused") remembered.current = { phase: now, live: liveRef.current };
    void installPath();
  }, [installPath, play, repair, retry]);

  const onPauseToggle = useCallback(() => {
    if (phaseRef.current === "paused") {
      const saved = remembered.current;
      remembered.current = null;
      if (!saved) return retry();
      setPhase(saved.phase);
      updateLive(() => saved.live);
      return;
    }
    invoke("pause_install").catch(() => {});
  }, [retry, setPhase, updateLive]);

  const onProgress = useCallback(
    (event: ProgressEvent) => {
      // An event that comes after its run answered has nothing left to show.
      if (runs.current === 0) return;
      const installing = event.phase === "installing";
      setPhase(installing ? "installing" : "downloading");
      updateLive((l) => ({
        ...l,
        progress: event.percent,
        detail: installing
          ? tRef.current("phase.installing.detail")
          : tRef.current("phase.downloading.detail", {
              done: formatBytes(event.doneBytes),
              total: formatBytes(event.totalBytes),
              file: event.current,
            }),
      }));
    },
    [setPhase, updateLive],
  );

  const idlePass = useCallback(async () => {
    if (phaseRef.current !== "ready") return;
    // The game check runs whatever became of the launcher's own check.
    try {
      if (!(await isMinimized())) {
        const version = await invoke<string | null>("check_launcher_update");
        if (typeof version === "string" && version !== "" && phaseRef.current === "ready") {
          await updateLauncher(version, () => true);
        }
      }
    } catch (error) {
      warn("idle update check failed:", error);
    }
    if (phaseRef.current !== "ready") return;
    try {
      const result = await invoke<CheckResult>("check_for_update");
      if (result.state === "ready" || phaseRef.current !== "ready") return;
      setPhase(result.state);
      updateLive(() => ({
        installedVersion: result.installedVersion,
        targetVersion: result.targetVersion,
        detail: checkDetail(result, tRef.current),
      }));
      invoke<ReleaseNote[] | null>("patch_notes").then(setNotes, () => setNotes(null));
    } catch (error) {
      warn("idle update check failed:", error);
    }
  }, [setPhase, updateLive, updateLauncher]);

  // Mount: the poll, the one-shot values, the installed build, the listener, the check, the idle timer.
  useEffect(() => {
    let stopListening: (() => void) | null = null;
    let unmounted = false;
    const subscribe = () =>
      listen<ProgressEvent>("install-progress", onProgress).then(
        (stop) => {
          if (unmounted) stop();
          else stopListening = stop;
        },
        (error) => warn("install-progress listener unavailable:", error),
      );
    if (review) {
      void subscribe();
      return () => {
        unmounted = true;
        stopListening?.();
      };
    }
    const poll = window.setInterval(() => {
      invoke<ServerStatus>("server_status").then(applyServer, () => setServer("unknown"));
    }, SERVER_POLL_MS);
    invoke<string | null>("channel_label").then(setChannel, (e) => warn("channel label unavailable:", e));
    invoke<{ installRoot: string }>("install_paths").then(
      (paths) => setInstallRoot(paths.installRoot),
      (e) => warn("install paths unavailable:", e),
    );
    invoke<string>("launcher_version").then(setLauncherVersion, (e) => warn("launcher version unavailable:", e));
    invoke<InstalledBuild | null>("installed_build").then(setBuild, (e) => warn("installed build unavailable:", e));
    void subscribe();
    const cancelCheck = runCheck();
    const idle = window.setInterval(() => void idlePass(), IDLE_CHECK_MS);
    return () => {
      unmounted = true;
      window.clearInterval(poll);
      window.clearInterval(idle);
      cancelCheck();
      stopListening?.();
    };
    // The mount runs once; its callbacks read the newest values through refs.
  }, []);

  // The installed build again after every change of the stored phase.
  const firstPhase = useRef(true);
  useEffect(() => {
    if (firstPhase.current) {
      firstPhase.current = false;
      return;
    }
    if (review) return;
    invoke<InstalledBuild | null>("installed_build").then(setBuild, (e) => warn("installed build unavailable:", e));
  }, [phase, review]);

  const onLocaleChange = useCallback((code: Locale) => {
    saveLocale(code);
    tRef.current = makeTranslator(code);
    setLocaleState(code);
  }, []);

  const onReport = useCallback((note: string) => invoke<string>("collect_report", { note }), []);
  const onOpenLogs = useCallback(() => invoke<string>("open_log_dir"), []);
  const onWiki = useCallback(() => {
    invoke("open_wiki", { lang: locale }).catch(() => {});
  }, [locale]);

  // While the servers report maintenance, ready and offline show as the maintenance plate.
  const overlaid = server === "maintenance" && (phase === "ready" || phase === "offline");
  const shownPhase: LauncherPhase = overlaid ? "maintenance" : phase;
  const shownLive: LiveRecord = overlaid
    ? {
        ...live,
        detail: maintenanceMessage,
        status: null,
        diagnostic:
          phase === "ready" && live.installedVersion
            ? t("phase.ready.detail", { version: live.installedVersion })
            : null,
      }
    : { ...live };
  if (!review) {
    shownLive.channel = channel;
    shownLive.installRoot = installRoot;
    shownLive.launcherVersion = launcherVersion;
    shownLive.build = build === undefined ? "" : formatBuildLabel(build, t);
    shownLive.notes = notes
      ? notes.map((n) => ({ version: n.version, date: formatNoteDate(n.date, locale), lines: n.changes }))
      : null;
  }

  const toast = lastError !== null && phase !== "error" ? { title: t(classifyError(lastError)), text: lastError } : null;

  return {
    state: shownPhase,
    live: shownLive,
    review,
    t,
    locale,
    onLocaleChange,
    onAction,
    onPauseToggle,
    onRepair: () => void repair(),
    onReport,
    onOpenLogs: review ? undefined : onOpenLogs,
    onWiki,
    servers: server,
    toast,
  };
}
