import { useEffect, useId, useRef, type ReactNode, type RefObject } from "react";
import { Button, type ButtonVariant } from "./Button";
import { cx } from "./classes";
import { Text } from "./Text";

export interface PopupAction {
  label: ReactNode;
  icon?: string;
  variant?: ButtonVariant;
  busy?: boolean;
  disabled?: boolean;
  onPress?: () => void;
}

/** Which gestures close the popup: any (Escape and scrim), keys (Escape only), buttons (neither). */
export type PopupDismiss = "any" | "keys" | "buttons";

export interface PopupProps {
  title: ReactNode;
  text?: ReactNode;
  children?: ReactNode;
  actions?: PopupAction[];
  tone?: "default" | "danger";
  wide?: boolean;
  size?: "s" | "m" | "l";
  closeTip?: string;
  onClose?: () => void;
  closable?: boolean;
  dismiss?: PopupDismiss;
  layer?: boolean;
  open?: boolean;
  shown?: boolean;
  sheet?: boolean;
  scrim?: "dark" | "light";
  dataName?: string;
}

const FOCUSABLE = "button:not(:disabled), input:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex='-1'])";

/** The controls inside an element that Tab can reach, in order. */
export function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !el.closest("[inert]") && (typeof el.checkVisibility !== "function" || el.checkVisibility()),
  );
}

/**
 * Keeps the keyboard inside a shown layered popup: focus moves in (its first control, else the
 * popup itself), Tab and Shift+Tab wrap around inside it, and focus goes back to whatever held it
 * before once the popup goes.
 */
function useModalFocus(popup: RefObject<HTMLDivElement | null>, active: boolean) {
  useEffect(() => {
    const el = popup.current;
    if (!active || !el) return;
    const opener = document.activeElement instanceof HTMLElement && !el.contains(document.activeElement) ? document.activeElement : null;
    if (!el.contains(document.activeElement)) (focusables(el)[0] ?? el).focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Tab" || e.defaultPrevented) return;
      const all = focusables(el);
      const at = document.activeElement;
      const inside = at instanceof Node && el.contains(at);
      const edge = e.shiftKey ? all[0] : all[all.length - 1];
      if (all.length === 0 || !inside || at === edge || at === el) {
        e.preventDefault();
        const next = all.length === 0 ? el : e.shiftKey ? all[all.length - 1] : all[0];
        next.focus({ preventScroll: true });
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      const at = document.activeElement;
      if (opener?.isConnected && (!at || at === document.body || el.contains(at))) opener.focus({ preventScroll: true });
    };
  }, [popup, active]);
}

export function dismissMode(dismiss: PopupDismiss | undefined, closable: boolean, tone: string): PopupDismiss {
  if (dismiss) return dismiss;
  if (!closable) return "buttons";
  return tone === "danger" ? "keys" : "any";
}

export function Popup({
  title,
  text = "",
  children,
  actions = [],
  tone = "default",
  wide = false,
  size = "m",
  closeTip,
  onClose,
  closable = true,
  dismiss,
  layer = false,
  open = true,
  shown = true,
  sheet = false,
  scrim = "dark",
  dataName = "popup",
}: PopupProps) {
  const mode = dismissMode(dismiss, closable, tone);
  const busy = actions.some((a) => a.busy);
  const escapes = layer && open && !busy && mode !== "buttons" && !!onClose;
  const self = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useModalFocus(self, layer && open && shown);

  useEffect(() => {
    if (!escapes) return;
    const onKey = (e: KeyboardEvent) => {
      // An inner part (an open list) that took this press has marked it handled.
      if (e.key === "Escape" && !e.defaultPrevented) onClose?.();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [escapes, onClose]);

  const hasText = text !== "" && text !== null;
  const hasChildren = children !== undefined && children !== null && children !== false;
  const popup = (
    <div
      className={cx(
        "qk-popup",
        `qk-popup--${size}`,
        `qk-popup--${tone}`,
        wide && "qk-popup--wide",
        sheet && "qk-popup--sheet",
        !closable && "qk-popup--fixed",
      )}
      role="dialog"
      aria-modal={layer || undefined}
      aria-labelledby={titleId}
      tabIndex={-1}
      ref={self}
      data-name={dataName}
    >
      <div className="qk-popup__glass" data-name="popup-glass" />
      <div className="qk-popup__tint" data-name="popup-tint" />
      <div className="qk-popup__head" data-name="popup-head">
        <span className="qk-popup__title" id={titleId} data-name="popup-title">
          <Text variant="heading" dataName="popup-title-text">
            {title}
          </Text>
        </span>
        {closable && (
          <span className="qk-popup__close" data-name="popup-close">
            <Button
              variant="close"
              icon="glyph_close"
              tip={closeTip}
              disabled={busy}
              onPress={onClose}
              dataName="popup-close-button"
            />
          </span>
        )}
        <div className="qk-popup__ruler" data-name="popup-ruler" />
      </div>
      <div className="qk-popup__body" data-name="popup-body">
        {hasText && (
          <Text variant="para" tone="muted" dataName="popup-text">
            {text}
          </Text>
        )}
        {hasChildren && (
          <div className="qk-popup__slot" data-name="popup-slot">
            {children}
          </div>
        )}
      </div>
      {actions.length > 0 && (
        <div className="qk-popup__foot" data-name="popup-foot">
          {actions.map((a, i) => (
            <Button
              key={i}
              label={a.label}
              icon={a.icon}
              variant={a.variant ?? "ghost"}
              busy={a.busy}
              disabled={a.disabled || (busy && !a.busy)}
              onPress={a.onPress}
              dataName={`popup-action-${i}`}
            />
          ))}
        </div>
      )}
    </div>
  );
  if (!layer) return popup;
  return (
    <div
      className={cx(
        "qk-popup-layer",
        !open && "qk-popup-layer--closed",
        shown && "qk-popup-layer--shown",
        sheet && "qk-popup-layer--sheet",
      )}
      data-name={`${dataName}-layer`}
    >
      <div
        className={cx("qk-popup-layer__scrim", scrim === "light" && "qk-popup-layer__scrim--light")}
        data-name={`${dataName}-scrim`}
        onClick={() => {
          if (mode === "any" && !busy) onClose?.();
        }}
      />
      {popup}
    </div>
  );
}
