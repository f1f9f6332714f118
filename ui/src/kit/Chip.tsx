import type { ReactNode } from "react";
import { cx } from "./classes";
import { Text, type TextTone } from "./Text";

export type ChipTone = "neutral" | "accent" | "hostile" | "hull" | "caution";
export type ChipKind = "outline" | "fill" | "badge";

export interface ChipProps {
  label: ReactNode;
  tone?: ChipTone;
  kind?: ChipKind;
  size?: "s" | "m";
  dataName?: string;
}

export function Chip({ label, tone = "neutral", kind = "outline", size = "m", dataName = "chip" }: ChipProps) {
  const ink: TextTone = kind === "fill" || kind === "badge" ? "on-accent" : tone === "neutral" ? "muted" : tone;
  return (
    <div className={cx("qk-chip", `qk-chip--${tone}`, `qk-chip--${kind}`, `qk-chip--${size}`)} data-name={dataName}>
      <Text variant={kind === "badge" ? "micro" : "tag"} tone={ink} dataName="chip-label">
        {label}
      </Text>
    </div>
  );
}
