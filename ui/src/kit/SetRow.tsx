import type { ReactNode } from "react";
import { cx, nameKey } from "./classes";
import { GlassFrame } from "./GlassFrame";
import { Icon } from "./Icon";
import { Text, type TextTone } from "./Text";

export interface SetRowStatus {
  text: string;
  tone: TextTone;
}

export interface SetRowProps {
  id: string;
  label: ReactNode;
  hint?: string;
  /** Why the row cannot be changed; shown with a lock when there is no status. */
  why?: string;
  status?: SetRowStatus;
  changed?: boolean;
  control?: ReactNode;
  wide?: boolean;
  first?: boolean;
  target?: boolean;
}

export function SetRow({ id, label, hint = "", why = "", status, changed = false, control, wide, first, target }: SetRowProps) {
  const key = nameKey(id);
  const note = status?.text || why || hint;
  return (
    <div className="qk-set-row-slot" data-name={`slot-${key}`}>
      <GlassFrame lit={!!target} pad="none" dataName={`frame-${key}`}>
        <div
          className={cx("qk-set-row", first && "qk-set-row--first", changed && "qk-set-row--changed")}
          data-name={`row-${key}`}
        >
          <div className="qk-set-row__text" data-name="row-text">
            <div className="qk-set-row__line" data-name="row-line">
              <span className="qk-set-row__dot" data-name="row-dot" />
              <Text variant="name" dataName="row-label">
                {label}
              </Text>
            </div>
            <div className={cx("qk-set-row__note", !note && "qk-set-row__note--quiet")} data-name="row-note">
              {why && !status && <Icon name="glyph_lock" tint="muted" size="xs" dataName="row-lock" />}
              <Text variant="para" tone={status?.text ? status.tone : "muted"} dataName="row-note-text">
                {note}
              </Text>
            </div>
          </div>
          <div className={cx("qk-set-row__control", wide && "qk-set-row__control--wide")} data-name="row-control">
            {control}
          </div>
        </div>
      </GlassFrame>
    </div>
  );
}
