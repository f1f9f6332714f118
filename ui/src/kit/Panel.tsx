import { useState, type ReactNode } from "react";
import { Button } from "./Button";
import { cx } from "./classes";
import { Icon } from "./Icon";
import { Text } from "./Text";

export interface PanelProps {
  icon?: string;
  title?: ReactNode;
  closable?: boolean;
  pad?: "m" | "l" | "flush";
  /** Fades and lifts the panel out; it stays mounted so it can come back with the open motion. */
  away?: boolean;
  /** Removes the panel. */
  hidden?: boolean;
  closeTip?: string;
  children?: ReactNode;
  onClose?: () => void;
  dataName?: string;
}

const corners = ["tl", "tr", "bl", "br"] as const;

export function Panel({
  icon = "",
  title = "",
  closable = true,
  pad = "m",
  away = false,
  hidden = false,
  closeTip,
  children,
  onClose,
  dataName = "panel",
}: PanelProps) {
  const [hot, setHot] = useState(false);
  if (hidden) return null;
  const titled = title !== "" && title !== null;
  return (
    <div
      className={cx(
        "qk-panel",
        `qk-panel--pad-${pad}`,
        !closable && "qk-panel--fixed",
        !titled && "qk-panel--untitled",
        away && "qk-panel--away",
      )}
      data-name={dataName}
      // A panel that is away takes no input, from the keyboard either.
      inert={away}
      onMouseEnter={() => setHot(true)}
      onMouseLeave={() => setHot(false)}
    >
      <div className={cx("qk-panel__glass", hot && "qk-panel__glass--hot")} data-name="panel-glass" />
      <div className={cx("qk-panel__tint", hot && "qk-panel__tint--hot")} data-name="panel-tint" />
      <div className="qk-panel__head" data-name="panel-head">
        {titled && icon !== "" && <Icon name={icon} tint="accent" size="l" dataName="panel-icon" />}
        {titled && (
          <span className="qk-panel__title" data-name="panel-title">
            <Text variant="label-m" dataName="panel-title-text">
              {title}
            </Text>
          </span>
        )}
        {closable && (
          <span className={cx("qk-panel__close", hot && "qk-panel__close--hot")} data-name="panel-close">
            <Button variant="close" icon="glyph_close" tip={closeTip} onPress={onClose} dataName="panel-close-button" />
          </span>
        )}
      </div>
      <div className="qk-panel__ruler" data-name="panel-ruler" />
      <div className="qk-panel__body" data-name="panel-body">
        {children}
      </div>
      {corners.map((c) => (
        <span key={c} className={cx("qk-panel__corner", `qk-panel__corner--${c}`)} data-name={`panel-corner-${c}`} />
      ))}
    </div>
  );
}
