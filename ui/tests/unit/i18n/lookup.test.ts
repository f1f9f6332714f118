import { afterEach, describe, expect, it, vi } from "vitest";
import {
  formatBytes,
  initialLocale,
  isSupportedLocale,
  LOCALE_STORAGE_KEY,
  makeTranslator,
  saveLocale,
  translate,
} from "../../../src/i18n";

describe("isSupportedLocale", () => {
  it.each([
    ["en", true], ["fr", true], ["tr", true], ["EN", false], ["pt-BR", false], ["", false], ["xx", false], ["toString", false],
  ])("%j is %s", (code, yes) => expect(isSupportedLocale(code)).toBe(yes));
});

describe("initialLocale", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    localStorage.clear();
  });
  const browser = (tag: string) => vi.spyOn(navigator, "language", "get").mockReturnValue(tag);

  it.each([
    ["stored de wins over a browser in fr", "de", "fr", "de"],
    ["stored DE is ignored", "DE", "fr", "fr"],
    ["stored xx is ignored", "xx", "fr-FR", "fr"],
    ["nothing stored: pt-BR gives pt", null, "pt-BR", "pt"],
    ["upper-case browser tag", null, "TR-tr", "tr"],
    ["zh-CN gives en", null, "zh-CN", "en"],
    ["empty browser language gives en", null, "", "en"],
  ])("%s", (_, stored, tag, expected) => {
    if (stored !== null) localStorage.setItem(LOCALE_STORAGE_KEY, stored);
    browser(tag);
    expect(initialLocale()).toBe(expected);
  });

  it("falls back to the browser language when storage throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    browser("es-MX");
    expect(initialLocale()).toBe("es");
  });

  it("reads back what saveLocale stored, and saveLocale survives a storage that throws", () => {
    saveLocale("pl");
    expect(localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("pl");
    browser("fr");
    expect(initialLocale()).toBe("pl");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceededError");
    });
    expect(() => saveLocale("de")).not.toThrow();
  });
});

describe("translate", () => {
  it.each([
    ["a key missing everywhere returns the key", "en", "no.such.key", undefined, "no.such.key"],
    ["no values leaves placeholders", "en", "phase.ready.detail", undefined, "Quorvander {version} is up to date."],
    ["values fill placeholders", "en", "phase.ready.detail", { version: "1.2.0" }, "Quorvander 1.2.0 is up to date."],
    ["0 fills as 0", "en", "phase.updateReady.detail", { version: "1.2.0", files: 0 }, "1.2.0 · 0 files · {size}"],
    ["an unnamed placeholder stays", "en", "phase.downloading.detail", { done: "1 MB" }, "1 MB of {total} · {file}"],
    ["every use of a placeholder is filled", "en", "phase.paused.at", { done: "a", total: "b" }, "Paused at a of b. Resuming continues from here."],
    ["another language's text", "tr", "action.play", undefined, "OYNA"],
    ["an unknown locale reads English", "xx", "action.play", undefined, "PLAY"],
    ["a value with braces is not filled again", "en", "report.failed", { error: "{error}" }, "Could not create the report: {error}"],
    ["a value with $ is taken literally", "en", "report.failed", { error: "$& $1" }, "Could not create the report: $& $1"],
  ])("%s", (_, locale, key, values, expected) => {
    expect(translate(locale, key, values)).toBe(expected);
  });

  it("makes a translator bound to its locale", () => {
    const t = makeTranslator("de");
    expect(t("action.play")).toBe("SPIELEN");
    expect(t("chrome.stamp", { version: "0.7.1" })).toBe("LAUNCHER 0.7.1");
  });
});

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [999, "999 B"],
    [1000, "1 KB"],
    [1499, "1 KB"],
    [1500, "2 KB"],
    [999_999, "1000 KB"],
    [1_000_000, "1.0 MB"],
    [52_400_000, "52.4 MB"],
    [999_999_999, "1000.0 MB"],
    [1_000_000_000, "1.0 GB"],
    [12_345_678_901, "12.3 GB"],
  ])("%i bytes read %s", (count, text) => expect(formatBytes(count)).toBe(text));
});
