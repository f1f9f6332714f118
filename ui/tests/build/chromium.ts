import { execFileSync } from "node:child_process";
import { chromium, type Browser } from "playwright-core";

// Debian's chromium by default; QUOR_CHROMIUM names another one.
function chromiumPath(): string {
  if (process.env.QUOR_CHROMIUM) return process.env.QUOR_CHROMIUM;
  return execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], { encoding: "utf8" }).trim();
}

/** A headless Chromium that talks to nothing but the pages it is given. */
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      "--disable-gpu",
      "--disable-dev-shm-usage",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
      "--disable-sync",
    ],
  });
}
