import { de } from "./de";
import { en, type MessageKey, type Messages } from "./en";
import { es } from "./es";
import { fr } from "./fr";
import { pl } from "./pl";
import { pt } from "./pt";
import { tr } from "./tr";

export type { MessageKey, Messages };

/** The languages in the order the language choice lists them. */
export const locales = [
  { code: "en", label: "English" },
  { code: "tr", label: "Türkçe" },
  { code: "pt", label: "Português" },
  { code: "es", label: "Español" },
  { code: "de", label: "Deutsch" },
  { code: "pl", label: "Polski" },
  { code: "fr", label: "Français" },
] as const;

export type Locale = (typeof locales)[number]["code"];

export const tables: Record<Locale, Messages> = { en, tr, pt, es, de, pl, fr };

export const LOCALE_STORAGE_KEY = "quor.launcher.locale";

export function isSupportedLocale(code: string): code is Locale {
  return Object.hasOwn(tables, code);
}

/** The stored choice, else the browser's language, else English. */
export function initialLocale(): Locale {
  try {
    const stored = localStorage.getItem(LOCALE_STORAGE_KEY);
    if (stored !== null && isSupportedLocale(stored)) return stored;
  } catch {
    // Storage may be unavailable; the browser language still decides.
  }
  const tag = (typeof navigator !== "undefined" && navigator.language) || "";
  const base = tag.split("-")[0].toLowerCase();
  return isSupportedLocale(base) ? base : "en";
}

export function saveLocale(code: Locale): void {
  try {
    localStorage.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // A choice that cannot be stored still applies for this session.
  }
}

export type Values = Record<string, string | number>;

export function translate(locale: string, key: string, values?: Values): string {
  const table: Record<string, string> = isSupportedLocale(locale) ? tables[locale] : en;
  const english: Record<string, string> = en;
  const text = Object.hasOwn(table, key) ? table[key] : Object.hasOwn(english, key) ? english[key] : key;
  if (!values) return text;
  return text.replace(/\{(\w+)\}/g, (whole, word: string) =>
    Object.hasOwn(values, word) ? String(values[word]) : whole,
  );
}

export type Translator = (key: MessageKey, values?: Values) => string;

export function makeTranslator(locale: Locale): Translator {
  return (key, values) => translate(locale, key, values);
}

/** "2025-08-11" as "11 Aug" in the locale, always by the UTC day. */
export function formatNoteDate(date: string, locale: string): string {
  const instant = new Date(`${date}T00:00:00Z`);
  if (Number.isNaN(instant.getTime())) return date;
  const day = String(instant.getUTCDate()).padStart(2, "0");
  const month = new Intl.DateTimeFormat(locale, { month: "short", timeZone: "UTC" }).format(instant);
  return `${day} ${month}`;
}

/** Decimal units; the unit is chosen before rounding, so 999,999 bytes read "1000 KB". */
export function formatBytes(count: number): string {
  if (count >= 1e9) return `${(count / 1e9).toFixed(1)} GB`;
  if (count >= 1e6) return `${(count / 1e6).toFixed(1)} MB`;
  if (count >= 1000) return `${Math.round(count / 1000)} KB`;
  return `${count} B`;
}
