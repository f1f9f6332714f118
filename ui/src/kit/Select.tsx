import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { cx } from "./classes";
import { wheelScroll } from "./hooks";
import { Icon } from "./Icon";
import { placeList, samePlacement, type ListPlacement } from "./placeList";
import { Text } from "./Text";

export interface SelectOption {
  id: string;
  label: ReactNode;
}

export interface SelectProps {
  label: ReactNode;
  options: SelectOption[];
  value: string;
  onChange?: (id: string) => void;
  help?: string;
  disabled?: boolean;
  /** Without the label above the box. */
  bare?: boolean;
  defaultOpen?: boolean;
  dataName?: string;
}

export function Select({
  label,
  options,
  value,
  onChange,
  help = "",
  disabled = false,
  bare = false,
  defaultOpen = false,
  dataName = "select",
}: SelectProps) {
  const [open, setOpen] = useState(defaultOpen && !disabled);
  const [root, setRoot] = useState<HTMLElement | null>(null);
  const [place, setPlace] = useState<ListPlacement | null>(null);
  const [touch, setTouch] = useState(false);
  const [more, setMore] = useState({ above: false, below: false });
  const self = useRef<HTMLDivElement>(null);
  const anchor = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const chosen = options.find((o) => o.id === value);

  useLayoutEffect(() => {
    const el = self.current;
    setRoot(el?.closest<HTMLElement>(".qk-root") ?? null);
    setTouch(!!el?.closest(".qk-touch"));
  }, []);

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  // Follows the box every frame while open: the page may scale or move under it.
  useEffect(() => {
    if (!open || !root) return;
    let frame = 0;
    const track = () => {
      if (anchor.current && list.current) {
        const next = placeList(anchor.current, root, list.current);
        setPlace((last) => (samePlacement(last, next) ? last : next));
        const el = list.current;
        const edges = { above: el.scrollTop > 1, below: el.scrollTop + el.clientHeight < el.scrollHeight - 1 };
        setMore((last) => (last.above === edges.above && last.below === edges.below ? last : edges));
      }
      frame = requestAnimationFrame(track);
    };
    track();
    return () => cancelAnimationFrame(frame);
  }, [open, root]);

  // Opens with the chosen option in the middle of the list.
  useLayoutEffect(() => {
    const el = list.current;
    if (!open || !el) return;
    const option = el.querySelector<HTMLElement>(".qk-select__option--chosen");
    if (option) el.scrollTop = Math.max(0, option.offsetTop - (el.clientHeight - option.offsetHeight) / 2);
  }, [open, root]);

  useEffect(() => {
    const el = list.current;
    if (!open || !el) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && (!!self.current?.contains(target) || el.contains(target));
    const onPointer = (e: Event) => {
      if (!inside(e.target)) setOpen(false);
    };
    // Caught on the way down and marked as handled, so a popup around the select stays open
    // until the next press.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      setOpen(false);
    };
    const onScroll = (e: Event) => {
      if (!inside(e.target)) setOpen(false);
    };
    el.addEventListener("wheel", wheelScroll, { passive: false });
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("scroll", onScroll, true);
    return () => {
      el.removeEventListener("wheel", wheelScroll);
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("scroll", onScroll, true);
    };
  }, [open, root]);

  const listBox = (
    <div
      ref={list}
      className={cx(
        "qk-select__list",
        open && "qk-select__list--open",
        touch && "qk-select__list--touch",
        more.above && "qk-select__list--more-above",
        more.below && "qk-select__list--more-below",
      )}
      role="listbox"
      data-name={`${dataName}-list`}
      data-uxml="ScrollView"
      style={root && place ? { position: "absolute", left: place.left, top: place.top, width: place.width } : undefined}
    >
      {/* Cues that stay at the list's edges while options hide beyond them. */}
      <span className="qk-select__more qk-select__more--above" data-name={`${dataName}-more-above`}>
        <Icon name="glyph_chevron" tint="muted" size="s" dataName="more-above-icon" />
      </span>
      {options.map((o) => {
        const isChosen = o.id === value;
        return (
          <button
            key={o.id}
            type="button"
            role="option"
            aria-selected={isChosen}
            className={cx("qk-select__option", isChosen && "qk-select__option--chosen")}
            data-name={`option-${o.id}`}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              setOpen(false);
              onChange?.(o.id);
            }}
          >
            <Text tone={isChosen ? "text" : "muted"} dataName="option-label">
              {o.label}
            </Text>
            {isChosen && <Icon name="glyph_check" tint="accent" size="s" dataName="option-check" />}
          </button>
        );
      })}
      <span className="qk-select__more qk-select__more--below" data-name={`${dataName}-more-below`}>
        <Icon name="glyph_chevron" tint="muted" size="s" dataName="more-below-icon" />
      </span>
    </div>
  );

  return (
    <div
      ref={self}
      className={cx("qk-select", open && "qk-select--open", disabled && "qk-select--disabled", bare && "qk-select--bare")}
      data-name={dataName}
    >
      {!bare && (
        <div className="qk-select__head" data-name="select-head">
          <Text variant="label" tone="muted" dataName="select-label">
            {label}
          </Text>
        </div>
      )}
      <div ref={anchor} className="qk-select__anchor" data-name="select-anchor">
        <button
          type="button"
          className="qk-select__box"
          disabled={disabled}
          aria-haspopup="listbox"
          aria-expanded={open}
          data-name="select-box"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => setOpen((o) => !o)}
        >
          <Text variant="name" dataName="select-value">
            {chosen?.label ?? ""}
          </Text>
          <Icon name="glyph_chevron" tint={open ? "accent" : "muted"} size="m" dataName="select-chevron" />
          {open && <span className="qk-select__ring" data-name="select-ring" />}
        </button>
      </div>
      {help !== "" && (
        <span className="qk-select__help" data-name="select-help">
          <Text variant="para" tone="muted" dataName="select-help-text">
            {help}
          </Text>
        </span>
      )}
      {root ? createPortal(listBox, root) : listBox}
    </div>
  );
}
