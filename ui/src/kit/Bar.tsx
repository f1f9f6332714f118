import { cx } from "./classes";

export type BarTone = "accent" | "hull" | "caution" | "hostile" | "text";

export interface BarProps {
  /** Progress from 0 to 1; values outside are clamped. */
  value: number;
  tone?: BarTone;
  size?: "thin" | "m" | "l";
  dataName?: string;
  fillName?: string;
}

/** The fill's width: the clamped value in percent with at most one decimal. */
export function barWidth(value: number): string {
  const clamped = Math.min(1, Math.max(0, value));
  return `${Math.round(clamped * 1000) / 10}%`;
}

export function Bar({ value, tone = "accent", size = "m", dataName = "bar", fillName = "fill" }: BarProps) {
  return (
    <div className={cx("qk-bar", `qk-bar--${size}`)} data-name={dataName}>
      <div
        className={cx("qk-bar__fill", `qk-bar__fill--${tone}`)}
        style={{ width: barWidth(value) }}
        data-name={fillName}
      />
    </div>
  );
}
