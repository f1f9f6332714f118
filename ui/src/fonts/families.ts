// Package file stem -> the font family the stylesheet declares for it.
const families: Record<string, string> = {
  Saira_400Regular: "Saira-Regular",
  Saira_500Medium: "Saira-Medium",
  Saira_600SemiBold: "Saira-SemiBold",
  Saira_700Bold: "Saira-Bold",
  IBMPlexMono_400Regular: "IBMPlexMono-Regular",
  IBMPlexMono_500Medium: "IBMPlexMono-Medium",
};

export function fontFamilyOf(path: string): string | undefined {
  const stem = path.split(/[\\/]/).pop()?.replace(/\.ttf$/, "") ?? "";
  return Object.hasOwn(families, stem) ? families[stem] : undefined;
}
