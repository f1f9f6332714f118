import type { ReactNode } from "react";
import { cx } from "./classes";

export interface GlassFrameProps {
  children?: ReactNode;
  lit?: boolean;
  pad?: "none" | "s" | "m";
  dataName?: string;
}

const corners = ["tl", "tr", "bl", "br"] as const;

export function GlassFrame({ children, lit = true, pad = "m", dataName = "glass-frame" }: GlassFrameProps) {
  return (
    <div className={cx("qk-glass-frame", `qk-glass-frame--pad-${pad}`, !lit && "qk-glass-frame--unlit")} data-name={dataName}>
      {corners.map((c) => (
        <span key={c} className={cx("qk-glass-frame__corner", `qk-glass-frame__corner--${c}`)} data-name={`corner-${c}`} />
      ))}
      {children}
    </div>
  );
}
