import type { MessageKey, Translator } from "../i18n";

// The native messages keep these phrases; the first that the lower-cased text holds wins.
const CLASSES: Array<[string[], MessageKey]> = [
  [["cannot reach the release service"], "error.noConnection"],
  [["not enough disk space"], "error.diskFull"],
  [["hash mismatch"], "error.corruptDownload"],
  [["is running"], "error.gameRunning"],
  [["signature"], "error.signatureRejected"],
  [["expired"], "error.releaseExpired"],
  [["signing key", "cannot be verified"], "error.notConfigured"],
  [["game executable not found"], "error.gameMissing"],
];

export type ErrorClass =
  | "error.noConnection"
  | "error.diskFull"
  | "error.corruptDownload"
  | "error.gameRunning"
  | "error.signatureRejected"
  | "error.releaseExpired"
  | "error.notConfigured"
  | "error.gameMissing"
  | "error.updateFailed";

export function classifyError(text: string): ErrorClass {
  const lower = text.toLowerCase();
  for (const [phrases, key] of CLASSES) if (phrases.some((p) => lower.includes(p))) return key as ErrorClass;
  return "error.updateFailed";
}

export interface ErrorView {
  progress: null;
  status: string;
  detail: string;
  diagnostic: string;
}

export function errorView(text: string, t: Translator): ErrorView {
  const key = classifyError(text);
  return { progress: null, status: t(key), detail: t(`${key}.detail` as MessageKey), diagnostic: text };
}

/** The text of a rejection value: the native side rejects with a string. */
export function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason) ?? String(reason);
  } catch {
    return String(reason);
  }
}
