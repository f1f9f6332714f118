import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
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

function swallowNextClick() {
  const swallow = (e: Event) => {
    e.stopPropagation();
    e.preventDefault();
    done();
  };
  const done = () => {
    document.removeEventListener("click", swallow, true);
    document.removeEventListener("pointerdown", done, true);
  };
  document.addEventListener("click", swallow, true);
  // A press that never became a click (a drag) must not eat the next one.
  setTimeout(() => document.addEventListener("pointerdown", done, true), 0);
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
  // The option the keyboard is on while the list is open; focus itself stays on the box.
  const [active, setActive] = useState(-1);
  const baseId = useId();
  const listId = `${baseId}-list`;
  const optionId = (i: number) => `${baseId}-option-${i}`;
  const name = typeof label === "string" ? label : undefined;

  const choose = (i: number) => {
    const option = options[i];
    setOpen(false);
    if (option) onChange?.(option.id);
  };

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

  // Opens with the chosen option in the middle of the list, and the keyboard on it.
  useLayoutEffect(() => {
    const el = list.current;
    if (!open) return;
    setActive(Math.max(0, options.findIndex((o) => o.id === value)));
    if (!el) return;
    const option = el.querySelector<HTMLElement>(".qk-select__option--chosen");
    if (option) el.scrollTop = Math.max(0, option.offsetTop - (el.clientHeight - option.offsetHeight) / 2);
    // Only the opening places the list: the value changes as it closes.
  }, [open, root]);

  // The option the keyboard moves to is scrolled into the list's view.
  useLayoutEffect(() => {
    const el = list.current;
    const option = el?.children[active + 1] as HTMLElement | undefined;
    if (!open || !el || !option) return;
    if (option.offsetTop < el.scrollTop) el.scrollTop = option.offsetTop;
    else if (option.offsetTop + option.offsetHeight > el.scrollTop + el.clientHeight) {
      el.scrollTop = option.offsetTop + option.offsetHeight - el.clientHeight;
    }
  }, [open, active]);

  const onBoxKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (disabled) return;
    const last = options.length - 1;
    if (!open) {
      // Enter and Space open it by the button's own click.
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        setOpen(true);
      }
      return;
    }
    const move = { ArrowDown: Math.min(last, active + 1), ArrowUp: Math.max(0, active - 1), Home: 0, End: last }[e.key];
    if (move !== undefined) {
      e.preventDefault();
      setActive(move);
    } else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      choose(active);
    }
  };

  useEffect(() => {
    const el = list.current;
    if (!open || !el) return;
    const inside = (target: EventTarget | null) =>
      target instanceof Node && (!!self.current?.contains(target) || el.contains(target));
    // A press outside closes the list and does nothing else, as Escape does: the click that
    // follows it (on a popup's scrim, say) is swallowed before it reaches anything.
    const onPointer = (e: Event) => {
      if (inside(e.target)) return;
      setOpen(false);
      swallowNextClick();
    };
    // Caught on the way down and marked as handled, so a popup around the select stays open
    // until the next press. Tab closes the list and moves on as usual.
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Tab") setOpen(false);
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
      id={listId}
      aria-label={name}
      data-name={`${dataName}-list`}
      data-uxml="ScrollView"
      style={root && place ? { position: "absolute", left: place.left, top: place.top, width: place.width } : undefined}
    >
      {/* Cues that stay at the list's edges while options hide beyond them. */}
      <span className="qk-select__more qk-select__more--above" aria-hidden="true" data-name={`${dataName}-more-above`}>
        <Icon name="glyph_chevron" tint="muted" size="s" dataName="more-above-icon" />
      </span>
      {options.map((o, i) => {
        const isChosen = o.id === value;
        return (
          <button
            key={o.id}
            type="button"
            role="option"
            id={optionId(i)}
            tabIndex={-1}
            aria-selected={isChosen}
            className={cx("qk-select__option", isChosen && "qk-select__option--chosen", open && i === active && "qk-select__option--active")}
            data-name={`option-${o.id}`}
            onMouseDown={(e) => e.preventDefault()}
            onMouseEnter={() => setActive(i)}
            onClick={() => choose(i)}
          >
            <Text tone={isChosen ? "text" : "muted"} dataName="option-label">
              {o.label}
            </Text>
            {isChosen && <Icon name="glyph_check" tint="accent" size="s" dataName="option-check" />}
          </button>
        );
      })}
      <span className="qk-select__more qk-select__more--below" aria-hidden="true" data-name={`${dataName}-more-below`}>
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
          role="combobox"
          aria-label={name}
          aria-haspopup="listbox"
          aria-expanded={open}
          aria-controls={listId}
          aria-activedescendant={open && active >= 0 ? optionId(active) : undefined}
          data-name="select-box"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => setOpen((o) => !o)}
          onKeyDown={onBoxKey}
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
