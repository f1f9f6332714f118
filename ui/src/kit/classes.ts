/** Joins the class candidates whose condition held; false, null and undefined drop out. */
export function cx(...candidates: Array<string | false | null | undefined>): string {
  return candidates.filter((c): c is string => typeof c === "string" && c !== "").join(" ");
}

/** The data-name key of an id: every run of non-alphanumerics becomes "-", lower-cased. */
export function nameKey(id: string): string {
  return id.replace(/[^A-Za-z0-9]+/g, "-").toLowerCase();
}
