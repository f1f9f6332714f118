import { describe, expect, it } from "vitest";
import { makeTranslator } from "../../../src/i18n";
import { classifyError, errorView } from "../../../src/launcher/errors";

describe("classifyError", () => {
  it.each([
    ["cannot reach the release service at http://127.0.0.1:9/rel: Connection refused", "error.noConnection"],
    ["Not enough disk space: need 2048 MB, have 100 MB", "error.diskFull"],
    ["Hash mismatch for data/a.pak", "error.corruptDownload"],
    ["Quorvander is running. Close it before installing an update.", "error.gameRunning"],
    ["manifest signature is not valid for this launcher's public key", "error.signatureRejected"],
    ["MANIFEST SIGNATURE IS NOT VALID FOR THIS LAUNCHER'S PUBLIC KEY", "error.signatureRejected"],
    ["Manifest Signature Is Not Valid", "error.signatureRejected"],
    ["the checked release has no signature on disk: check for updates again", "error.signatureRejected"],
    ["release manifest expired at 2020-01-01T00:00:00Z", "error.releaseExpired"],
    ["no release signing key is configured", "error.notConfigured"],
    ["updates cannot be verified by this build", "error.notConfigured"],
    ["game executable not found. Looked in /a and /b", "error.gameMissing"],
    ["the game is not installed", "error.updateFailed"],
    ["no retained previous version to roll back to", "error.updateFailed"],
    ["", "error.updateFailed"],
  ])("%s -> %s", (text, key) => {
    expect(classifyError(text)).toBe(key);
  });

  it("takes the first phrase in order when a text holds several", () => {
    // "is running" comes before "signature", "hash mismatch" before "is running".
    expect(classifyError("signature check skipped: the game is running")).toBe("error.gameRunning");
    expect(classifyError("hash mismatch while the game is running")).toBe("error.corruptDownload");
    expect(classifyError("expired signing key")).toBe("error.releaseExpired");
  });
});

describe("errorView", () => {
  it("shows the class and its detail, keeps the raw text as the code and drops the bar", () => {
    const view = errorView("Hash mismatch for data/a.pak", makeTranslator("en"));
    expect(view).toEqual({
      progress: null,
      status: "ERROR · CORRUPT DOWNLOAD",
      detail: "A downloaded file did not match the signed release, so it was not used. Press RETRY to fetch it again.",
      diagnostic: "Hash mismatch for data/a.pak",
    });
  });

  it("translates the class in the locale it is given", () => {
    expect(errorView("not enough disk space", makeTranslator("tr")).status).toBe("HATA · DİSK DOLU");
  });
});
