import type { ReactNode } from "react";
import { cx } from "./classes";
import { Icon } from "./Icon";
import { Text } from "./Text";
import { statusColour, type StatusTone } from "./tones";

export interface NoticeProps {
  tone?: StatusTone;
  title?: ReactNode;
  text: ReactNode;
  icon?: string;
  dataName?: string;
}

const noticeIcon = { info: "glyph_star", ok: "glyph_check", warn: "glyph_warn", err: "glyph_warn" } as const;

export function Notice({ tone = "info", title = "", text, icon, dataName = "notice" }: NoticeProps) {
  const untitled = title === "" || title === null;
  return (
    <div className={cx("qk-notice", `qk-notice--${tone}`, untitled && "qk-notice--no-title")} data-name={dataName}>
      <div className="qk-notice__edge" data-name="notice-edge" />
      <Icon name={icon ?? noticeIcon[tone]} tint={statusColour[tone]} size="m" dataName="notice-icon" />
      <div className="qk-notice__copy" data-name="notice-copy">
        {!untitled && (
          <span className="qk-notice__title" data-name="notice-title">
            <Text variant="title" tone={statusColour[tone]} dataName="notice-title-text">
              {title}
            </Text>
          </span>
        )}
        <Text variant="para" dataName="notice-text">
          {text}
        </Text>
      </div>
    </div>
  );
}
