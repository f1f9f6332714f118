import { cx } from "./classes";
import { Text, type TextTone } from "./Text";

export interface KeybindProps {
  label: string;
  size?: "s" | "m";
  state?: "rest";
  ink?: TextTone;
  dataName?: string;
}

export function Keybind({ label, size = "m", state = "rest", ink = "soft", dataName = "keybind" }: KeybindProps) {
  return (
    <div className={cx("qk-keybind", `qk-keybind--${size}`, `qk-keybind--${state}`)} data-name={dataName}>
      <Text variant="caption" tone={ink} dataName="keybind-label">
        {label}
      </Text>
    </div>
  );
}
