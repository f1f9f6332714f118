import { describe, expect, it } from "vitest";
import { locales, tables, type Locale } from "../../../src/i18n";
import { en } from "../../../src/i18n/en";

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const others = locales.map((l) => l.code).filter((c) => c !== "en");
const keys = Object.keys(en) as (keyof typeof en)[];

// Texts English writes in capitals: statuses, key labels, titles, error classes.
const upperKeys = keys.filter((k) => /[A-Z]/.test(en[k]) && en[k].replace(/\{\w+\}/g, "") === en[k].replace(/\{\w+\}/g, "").toUpperCase());

describe("translation tables", () => {
  it("lists the seven languages in their order with their own names", () => {
    expect(locales.map((l) => `${l.code} ${l.label}`)).toEqual([
      "en English", "tr Türkçe", "pt Português", "es Español", "de Deutsch", "pl Polski", "fr Français",
    ]);
  });

  it.each(others)("%s has exactly the English keys, each with the same placeholders", (code) => {
    const table = tables[code];
    expect(Object.keys(table).sort()).toEqual([...keys].sort());
    for (const key of keys) expect(placeholders(table[key]), `${code} ${key}`).toEqual(placeholders(en[key]));
  });

  it.each(others)("%s is a translation, not a copy of English", (code) => {
    const same = keys.filter((k) => tables[code][k] === en[k]);
    // Only a few labels (LAUNCHER {version}, WIKI, the odd loanword) may stay as in English.
    expect(same.length, same.join(", ")).toBeLessThan(8);
    for (const key of keys) expect(tables[code][key].trim(), `${code} ${key}`).not.toBe("");
  });

  it.each(others)("%s keeps the capitals of statuses, labels and error classes", (code) => {
    for (const key of upperKeys) {
      const text = tables[code][key].replace(/\{\w+\}/g, "");
      expect(text, `${code} ${key}`).toBe(text.toLocaleUpperCase(code));
    }
  });

  it.each(locales.map((l) => l.code))("%s writes its error classes as ERROR · CLASS", (code: Locale) => {
    const word = tables[code]["error.noConnection"].split(" · ")[0];
    for (const key of keys.filter((k) => /^error\.\w+$/.test(k))) {
      expect(tables[code][key], `${code} ${key}`).toMatch(new RegExp(`^${word} · \\S.*$`));
    }
  });

  it.each(locales.map((l) => l.code))("%s writes the separator, ellipsis and apostrophe typographically", (code: Locale) => {
    for (const key of keys) {
      const text = tables[code][key];
      expect(text, `${code} ${key}`).not.toMatch(/\.\.\.|'/);
      if (en[key].includes(" · ")) expect(text, `${code} ${key}`).toContain(" · ");
      if (en[key].endsWith("…")) expect(text, `${code} ${key}`).toMatch(/…$/);
    }
  });

  it("puts a no-break space before every French colon and question mark", () => {
    for (const key of keys) {
      for (const m of tables.fr[key].matchAll(/[:?]/g)) {
        expect(tables.fr[key][m.index! - 1], `fr ${key}`).toBe("\u00a0");
      }
    }
  });

  it("keeps LAUNCHER {version} and WIKI in English except in Turkish", () => {
    for (const code of others.filter((c) => c !== "tr")) {
      expect(tables[code]["chrome.stamp"]).toBe("LAUNCHER {version}");
      expect(tables[code]["action.wiki"]).toBe("WIKI");
    }
    expect(tables.tr["chrome.stamp"]).not.toBe("LAUNCHER {version}");
    expect(tables.tr["action.wiki"]).not.toBe("WIKI");
  });

  it.each([
    ["tr", "OYNA", "HATA · DİSK DOLU", "{done} / {total} · {file}"],
    ["de", "SPIELEN", "FEHLER · FESTPLATTE VOLL", "{done} von {total} · {file}"],
    ["pt", "JOGAR", "ERRO · DISCO CHEIO", "{done} de {total} · {file}"],
    ["es", "JUGAR", "ERROR · DISCO LLENO", "{done} de {total} · {file}"],
    ["pl", "GRAJ", "BŁĄD · PEŁNY DYSK", "{done} z {total} · {file}"],
    ["fr", "JOUER", "ERREUR · DISQUE PLEIN", "{done} sur {total} · {file}"],
  ] as const)("%s: PLAY is %s", (code, play, diskFull, downloading) => {
    expect(tables[code]["action.play"]).toBe(play);
    expect(tables[code]["error.diskFull"]).toBe(diskFull);
    expect(tables[code]["phase.downloading.detail"]).toBe(downloading);
  });

  it("writes German file counts as Dateien: {files}", () => {
    expect(tables.de["phase.updateReady.detail"]).toBe("{version} · Dateien: {files} · {size}");
  });

  it.each(locales.map((l) => l.code))("%s offers a reply address in its own words at a reserved domain", (code: Locale) => {
    expect(tables[code]["report.email.placeholder"]).toMatch(/^[a-z]+@example\.com$/);
  });
});
