export type StatusTone = "info" | "ok" | "warn" | "err";

/** The colour token of each status tone, used for edges, marks and titles. */
export const statusColour = {
  info: "accent",
  ok: "hull",
  warn: "caution",
  err: "hostile",
} as const satisfies Record<StatusTone, string>;
