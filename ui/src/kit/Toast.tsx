import type { ReactNode } from "react";
import { Button } from "./Button";
import { cx } from "./classes";
import { Icon } from "./Icon";
import { Text } from "./Text";
import { statusColour, type StatusTone } from "./tones";

export interface ToastProps {
  label: ReactNode;
  tone?: StatusTone;
  shown?: boolean;
  detail?: ReactNode;
  code?: ReactNode;
  mark?: boolean;
  onDismiss?: () => void;
  onHold?: (holding: boolean) => void;
  dismissTip?: string;
  dataName?: string;
}

const markIcon = { info: "glyph_star", ok: "glyph_check", warn: "glyph_warn", err: "glyph_ban" } as const;

export function Toast({
  label,
  tone = "info",
  shown = true,
  detail = "",
  code = "",
  mark = false,
  onDismiss,
  onHold,
  dismissTip,
  dataName = "toast",
}: ToastProps) {
  const hasDetail = detail !== "" && detail !== null;
  const hasCode = code !== "" && code !== null;
  const rich = hasDetail || hasCode || mark || !!onDismiss;
  return (
    <div
      className={cx(
        "qk-toast",
        `qk-toast--${tone}`,
        shown && "qk-toast--in",
        rich && "qk-toast--rich",
        mark && !hasDetail && !hasCode && !onDismiss && "qk-toast--fit",
        mark && "qk-toast--mark",
        hasDetail && "qk-toast--detail",
        hasCode && "qk-toast--code",
        onDismiss && "qk-toast--dismiss",
      )}
      data-name={dataName}
      // Always mounted, so what it comes to say is announced; an error at once.
      role={tone === "err" ? "alert" : "status"}
      onMouseEnter={() => onHold?.(true)}
      onMouseLeave={() => onHold?.(false)}
    >
      <div className="qk-toast__edge" data-name="toast-edge" />
      {mark && (
        <div className="qk-toast__mark" data-name="toast-mark">
          <Icon name={markIcon[tone]} tint={statusColour[tone]} size="m" dataName="toast-mark-icon" />
        </div>
      )}
      <div className="qk-toast__copy" data-name="toast-copy">
        <span className="qk-toast__title" data-name="toast-title">
          <Text variant="title" dataName="toast-label">
            {label}
          </Text>
        </span>
        {hasDetail && (
          <Text variant="para" tone="soft" dataName="toast-detail">
            {detail}
          </Text>
        )}
        {hasCode && (
          <Text variant="caption" tone="dim" dataName="toast-code">
            {code}
          </Text>
        )}
      </div>
      {onDismiss && (
        <div className="qk-toast__dismiss" data-name="toast-dismiss">
          <Button variant="close" icon="glyph_close" tip={dismissTip} onPress={onDismiss} dataName="toast-close" />
        </div>
      )}
    </div>
  );
}
