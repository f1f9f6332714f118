export const NOTES_SEEN_KEY = "quor.launcher.notesSeen";

export function readNotesSeen(): string | null {
  try {
    return localStorage.getItem(NOTES_SEEN_KEY);
  } catch {
    return null;
  }
}

export function saveNotesSeen(version: string): void {
  try {
    localStorage.setItem(NOTES_SEEN_KEY, version);
  } catch {
    // Unstored, the badge comes back next time: nothing worse.
  }
}
