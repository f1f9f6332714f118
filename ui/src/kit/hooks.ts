import { useCallback, useEffect, useState } from "react";
import { cssTimeMs, themeValue } from "./theme";

/**
 * Whether a busy spinner is turning. The CSS turn covers ten full turns over the spin duration;
 * at its end the box snaps back to 0 degrees (the same picture) and the turn starts again, so the
 * spinner never visibly stops while busy.
 */
export function useBusySpin(busy: boolean): boolean {
  const [turning, setTurning] = useState(false);
  useEffect(() => {
    if (!busy) return;
    const spinMs = cssTimeMs(themeValue("--qk-motion-spin-duration"));
    let stopped = false;
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const start = () => {
      // Two frames, so the reset to 0 degrees is painted before the next turn starts.
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(() => {
          if (stopped) return;
          setTurning(true);
          timer = setTimeout(() => {
            if (stopped) return;
            setTurning(false);
            start();
          }, spinMs);
        });
      });
    };
    start();
    return () => {
      stopped = true;
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
      setTurning(false);
    };
  }, [busy]);
  return turning;
}

/** Adds a wheel's vertical delta to an element's scroll position, the same in every engine. */
export function wheelScroll(event: WheelEvent): void {
  event.preventDefault();
  (event.currentTarget as HTMLElement).scrollTop += event.deltaY;
}

/**
 * A ref for a list that scrolls by the wheel rule; the list returns to the top whenever `key`
 * changes.
 */
export function useWheelScroll(key: unknown): (element: HTMLElement | null) => void {
  const [element, setElement] = useState<HTMLElement | null>(null);
  useEffect(() => {
    if (!element) return;
    element.addEventListener("wheel", wheelScroll, { passive: false });
    return () => element.removeEventListener("wheel", wheelScroll);
  }, [element]);
  useEffect(() => {
    if (element) element.scrollTop = 0;
  }, [element, key]);
  return useCallback((el: HTMLElement | null) => setElement(el), []);
}

export function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

/**
 * The `open` and `shown` of a layered popup that moves in and out: `shown` follows `open` at
 * once (the popup plays its entry as it appears), and `open` stays true through the closing
 * motion, the panel-open duration, so the popup fades out instead of vanishing.
 */
export function usePopupPresence(open: boolean): { open: boolean; shown: boolean } {
  const [leaving, setLeaving] = useState(false);
  const [wasOpen, setWasOpen] = useState(open);
  if (wasOpen !== open) {
    setWasOpen(open);
    // With reduced motion there is no closing motion to stay for.
    setLeaving(!open && !prefersReducedMotion());
  }
  useEffect(() => {
    if (!leaving) return;
    const timer = setTimeout(() => setLeaving(false), cssTimeMs(themeValue("--qk-motion-panel-open-duration")));
    return () => clearTimeout(timer);
  }, [leaving]);
  return { open: open || leaving, shown: open };
}
