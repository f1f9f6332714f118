// The native side's answers, as the interface reads them.
export interface LauncherStatus {
  state: string;
  installedVersion: string | null;
  targetVersion?: string | null;
  progress?: number | null;
  detail?: string | null;
}

export interface CheckResult {
  state: "ready" | "install" | "updateReady";
  installedVersion: string | null;
  targetVersion: string | null;
  downloadBytes: number;
  fileCount: number;
  detail?: string | null;
}

export interface ServerStatus {
  reachable: boolean;
  maintenance: boolean;
  message: string | null;
}

export interface InstallOutcome {
  cancelled: boolean;
  version: string;
  doneBytes: number;
  totalBytes: number;
}

export interface LaunchOutcome {
  pid?: number;
  watched?: boolean;
  rolledBackTo: string | null;
  detail: string | null;
}

export interface ProgressEvent {
  doneBytes: number;
  totalBytes: number;
  percent: number;
  current: string;
  phase: string;
}

export interface InstalledBuild {
  version: string | null;
  buildNumber: number | null;
  commit: string | null;
}

export interface ReleaseNote {
  version: string;
  date: string;
  changes: string[];
}

export interface SentReport {
  path: string;
  ticketCode: string | null;
  error: string | null;
}

export type ServerState = "online" | "maintenance" | "unknown";

/** A release note as the panel and sheets show it: the date already formatted. */
export interface NoteView {
  version: string;
  date: string;
  lines: string[];
}

/**
 * The readout's values. A key that is missing is absent (review mode fills it from samples);
 * a key holding null is known to be empty.
 */
export interface LiveRecord {
  installedVersion?: string | null;
  targetVersion?: string | null;
  progress?: number | null;
  status?: string | null;
  detail?: string | null;
  diagnostic?: string | null;
  channel?: string | null;
  installRoot?: string | null;
  launcherVersion?: string | null;
  build?: string;
  notes?: NoteView[] | null;
}
