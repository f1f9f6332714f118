import { afterAll, describe, expect, it } from "vitest";
import { formatNoteDate } from "../../../src/i18n";

const originalTz = process.env.TZ;
afterAll(() => {
  if (originalTz === undefined) delete process.env.TZ;
  else process.env.TZ = originalTz;
});

describe("formatNoteDate", () => {
  it.each([["not a date"], [""], ["2025-13-01"], ["2025-08-11T10:00:00Z"]])("returns %j unchanged", (text) => {
    expect(formatNoteDate(text, "en")).toBe(text);
  });

  it("writes the two-digit UTC day and the short English month", () => {
    expect(formatNoteDate("2025-08-11", "en")).toBe("11 Aug");
    expect(formatNoteDate("2025-03-05", "en")).toBe("05 Mar");
  });

  it.each([
    ["fr", /^11 août$/],
    ["tr", /^11 Ağu/],
    ["pl", /^11 sie/],
  ])("uses the short month of %s", (locale, shape) => {
    expect(formatNoteDate("2025-08-11", locale)).toMatch(shape);
  });

  // Far east, a local-midnight reading falls on the day before in UTC; far west, the UTC
  // midnight is still the previous local day. The note's day must not move either way.
  it.each([
    ["Pacific/Kiritimati", -14 * 60],
    ["Etc/GMT+12", 12 * 60],
  ])("keeps the UTC day under TZ=%s", (zone, offset) => {
    process.env.TZ = zone;
    expect(new Date(2025, 7, 11).getTimezoneOffset()).toBe(offset);
    expect(formatNoteDate("2025-08-11", "en")).toBe("11 Aug");
    expect(formatNoteDate("2024-01-01", "en")).toBe("01 Jan");
  });
});
