import { useState, type ChangeEvent } from "react";
import { Button, type ButtonProps } from "./Button";
import { cx } from "./classes";
import { Icon } from "./Icon";
import { Text } from "./Text";

export type FieldTone = "default" | "error" | "ok";

export interface FieldProps {
  label: string;
  value: string;
  onChange?: (value: string) => void;
  placeholder?: string;
  help?: string;
  tone?: FieldTone;
  maxLength?: number;
  icon?: string;
  action?: ButtonProps;
  mono?: boolean;
  multiline?: boolean;
  disabled?: boolean;
  readOnly?: boolean;
  /** Shows the focus ring as if the input had the focus. */
  focused?: boolean;
  dataName?: string;
}

const statusIcon = { default: undefined, error: ["glyph_warn", "hostile"], ok: ["glyph_check", "hull"] } as const;
const helpTone = { default: "muted", error: "hostile", ok: "hull" } as const;

export function Field({
  label,
  value,
  onChange,
  placeholder = "",
  help = "",
  tone = "default",
  maxLength,
  icon,
  action,
  mono,
  multiline,
  disabled,
  readOnly,
  focused,
  dataName = "field",
}: FieldProps) {
  const [hasFocus, setHasFocus] = useState(false);
  const ringed = hasFocus || !!focused || tone === "error";
  const status = statusIcon[tone];
  const input = {
    className: "qk-field__input",
    value,
    maxLength,
    disabled,
    readOnly,
    spellCheck: false,
    autoComplete: "off",
    "aria-label": label,
    "data-name": "field-input",
    onFocus: () => setHasFocus(true),
    onBlur: () => setHasFocus(false),
    onChange: (e: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => onChange?.(e.target.value),
  };
  return (
    <div
      className={cx(
        "qk-field",
        `qk-field--${tone}`,
        multiline && "qk-field--multiline",
        mono && "qk-field--mono",
        disabled && "qk-field--disabled",
        readOnly && "qk-field--readonly",
        icon && "qk-field--lead",
        (status || action) && "qk-field--trail",
      )}
      data-name={dataName}
    >
      <div className="qk-field__head" data-name="field-head">
        <Text variant="label" tone="muted" dataName="field-label">
          {label}
        </Text>
        {maxLength !== undefined && (
          <Text variant="caption" tone="dim" dataName="field-count">
            {`${value.length} / ${maxLength}`}
          </Text>
        )}
      </div>
      <div className="qk-field__box" data-name="field-box">
        {multiline ? <textarea {...input} /> : <input type="text" {...input} />}
        {value === "" && placeholder !== "" && (
          <span className="qk-field__placeholder" data-name="field-placeholder">
            <Text tone="dim" dataName="field-placeholder-text">
              {placeholder}
            </Text>
          </span>
        )}
        {ringed && <span className="qk-field__ring" data-name="field-ring" />}
        {readOnly && (
          <span className="qk-field__dash" data-name="field-dash">
            <Icon name="frame_dash" tint="line-strong" size="fill" dataName="field-dash-icon" />
          </span>
        )}
        {icon && (
          <span className="qk-field__lead" data-name="field-lead">
            <Icon name={icon} tint="muted" size="s" dataName="field-lead-icon" />
          </span>
        )}
        {(status || action) && (
          <span className="qk-field__trail" data-name="field-trail">
            {action ? (
              <Button size="xs" variant="quiet" {...action} dataName={action.dataName ?? "field-action"} />
            ) : (
              status && <Icon name={status[0]} tint={status[1]} size="s" dataName="field-status" />
            )}
          </span>
        )}
      </div>
      {help !== "" && (
        <div className="qk-field__help" data-name="field-help">
          {status && <Icon name={status[0]} tint={status[1]} size="xs" dataName="field-help-icon" />}
          <Text variant="para" tone={helpTone[tone]} dataName="field-help-text">
            {help}
          </Text>
        </div>
      )}
    </div>
  );
}
