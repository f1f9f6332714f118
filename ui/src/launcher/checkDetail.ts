import { formatBytes, type Translator } from "../i18n";
import type { CheckResult, InstalledBuild } from "./types";

// The native detail text is not shown: the interface writes its own in the player's language.
export function checkDetail(result: CheckResult, t: Translator): string {
  const version = result.targetVersion ?? "";
  if (result.state === "ready") return t("phase.ready.detail", { version });
  if (result.state === "install") return t("phase.install.detail", { version, size: formatBytes(result.downloadBytes) });
  return t("phase.updateReady.detail", { version, files: result.fileCount, size: formatBytes(result.downloadBytes) });
}

/** The build id row: version, "#" and build number, and commit, the empty parts left out. */
export function formatBuildLabel(build: InstalledBuild | null, t: Translator): string {
  if (build === null) return t("row.buildId.none");
  const parts = [build.version, build.buildNumber !== null && build.buildNumber !== undefined ? `#${build.buildNumber}` : null, build.commit];
  return parts.filter((p): p is string => typeof p === "string" && p !== "").join(" · ");
}
