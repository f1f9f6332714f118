import { cx } from "./classes";
import { iconUrl } from "./iconUrl";

export type IconSize = "xs" | "s" | "m" | "l" | "xl" | "fill";

export interface IconProps {
  name: string;
  /** A colour token name (accent, muted, hostile, …) or "none" for the icon's own white. */
  tint?: string;
  size?: IconSize;
  dataName?: string;
}

export function Icon({ name, tint = "text", size = "s", dataName = "icon" }: IconProps) {
  return (
    <img
      className={cx("qk-icon", `qk-icon--${size}`)}
      src={iconUrl(name, tint)}
      alt=""
      draggable={false}
      data-name={dataName}
    />
  );
}
