import type { MouseEvent, ReactNode } from "react";
import { cx } from "./classes";
import { Chip } from "./Chip";
import { useBusySpin } from "./hooks";
import { Icon } from "./Icon";
import { Keybind } from "./Keybind";
import { Text, type TextTone } from "./Text";

export type ButtonVariant = "ghost" | "fill" | "quiet" | "close";
export type ButtonSize = "xs" | "s" | "m" | "l";

export interface ButtonProps {
  icon?: string;
  label?: ReactNode;
  variant?: ButtonVariant;
  size?: ButtonSize;
  active?: boolean;
  badge?: ReactNode;
  hint?: string;
  pressed?: boolean;
  tip?: string;
  disabled?: boolean;
  focus?: boolean;
  busy?: boolean;
  wide?: boolean;
  onPress?: () => void;
  dataName?: string;
}

function inkOf(variant: ButtonVariant, active: boolean, disabled: boolean): TextTone {
  if (disabled) return "muted";
  if (variant === "fill") return "on-accent";
  return active ? "accent" : "text";
}

export function Button({
  icon,
  label,
  variant = "ghost",
  size = "m",
  active = false,
  badge,
  hint,
  pressed,
  tip,
  disabled = false,
  focus,
  busy = false,
  wide = false,
  onPress,
  dataName = "button",
}: ButtonProps) {
  const turning = useBusySpin(busy);
  const hasIcon = !!icon;
  const hasLabel = label !== undefined && label !== null && label !== "";
  const hasBadge = badge !== undefined && badge !== null && badge !== "";
  const ink = inkOf(variant, active, disabled);
  const iconSize = size === "xs" || variant === "close" ? "xs" : "m";
  return (
    <button
      type="button"
      className={cx(
        "qk-button",
        `qk-button--${variant}`,
        variant !== "close" && `qk-button--${size}`,
        !hasLabel && "qk-button--square",
        hasIcon && hasLabel && "qk-button--both",
        active && "qk-button--active",
        !hasIcon && "qk-button--no-icon",
        !hasLabel && "qk-button--no-label",
        !hint && "qk-button--no-hint",
        !hasBadge && "qk-button--no-badge",
        pressed && "qk-button--press",
        disabled && "qk-button--disabled",
        focus && "qk-button--focus",
        busy && "qk-button--busy",
        wide && "qk-button--wide",
      )}
      disabled={disabled}
      data-name={dataName}
      data-tip={tip}
      // An icon-only button is named by its tip.
      aria-label={!hasLabel && tip ? tip : undefined}
      aria-busy={busy || undefined}
      data-pick={busy ? "none" : undefined}
      // A click must never move the focus onto the button.
      onMouseDown={(e: MouseEvent) => e.preventDefault()}
      onClick={() => {
        if (!busy && !disabled) onPress?.();
      }}
    >
      {hasIcon && <Icon name={icon} tint={ink} size={iconSize} dataName="button-icon" />}
      {busy && (
        <span className={cx("qk-button__spin", turning && "qk-button__spin--run")} data-name="button-spin">
          <Icon name="glyph_spinner" tint={ink} size={iconSize} dataName="button-spinner" />
        </span>
      )}
      {hasLabel && (
        <span className="qk-button__label" data-name="button-label">
          <Text variant="title" tone={ink} dataName="button-text">
            {label}
          </Text>
        </span>
      )}
      {hint && (
        <span className="qk-button__hint" data-name="button-hint">
          <Keybind label={hint} size="s" ink={ink} />
        </span>
      )}
      {hasBadge && (
        <span className="qk-button__badge" data-name="button-badge">
          <Chip label={badge} kind="badge" tone="accent" size="s" />
        </span>
      )}
      <span className="qk-button__ring" data-name="button-ring" />
    </button>
  );
}
