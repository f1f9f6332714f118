import type { ReactNode } from "react";
import { cx } from "./classes";

export type TextVariant =
  | "body"
  | "small"
  | "para"
  | "name"
  | "label"
  | "label-m"
  | "title"
  | "heading"
  | "display"
  | "caption"
  | "tag"
  | "micro"
  | "mono"
  | "mono-strong";

export type TextTone =
  | "text"
  | "soft"
  | "muted"
  | "dim"
  | "accent"
  | "accent-dim"
  | "on-accent"
  | "hull"
  | "caution"
  | "hostile";

export interface TextProps {
  children?: ReactNode;
  variant?: TextVariant;
  tone?: TextTone;
  dataName?: string;
}

export function Text({ children, variant = "body", tone = "text", dataName = "text" }: TextProps) {
  return (
    <span className={cx("qk-text", `qk-text--${variant}`, `qk-text--${tone}`)} data-name={dataName}>
      {children}
    </span>
  );
}
