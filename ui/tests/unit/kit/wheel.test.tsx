import { fireEvent, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useWheelScroll } from "../../../src/kit";

function List({ page }: { page: string }) {
  const ref = useWheelScroll(page);
  return <div ref={ref} data-name="list" data-uxml="ScrollView" />;
}

// jsdom lays nothing out, so the list gets a scroll position of its own to move.
function scrollable(el: HTMLElement) {
  let top = 0;
  Object.defineProperty(el, "scrollTop", { get: () => top, set: (v: number) => (top = v), configurable: true });
  return el;
}

describe("useWheelScroll", () => {
  it("scrolls by each wheel's vertical delta and keeps the page from scrolling", () => {
    const { container } = render(<List page="a" />);
    const list = scrollable(container.querySelector<HTMLElement>('[data-name="list"]')!);
    expect(fireEvent.wheel(list, { deltaY: 40 })).toBe(false);
    fireEvent.wheel(list, { deltaY: 25, deltaX: 300 });
    expect(list.scrollTop).toBe(65);
    fireEvent.wheel(list, { deltaY: -15 });
    expect(list.scrollTop).toBe(50);
  });

  it("returns to the top when its key changes, not on other redraws", () => {
    const { container, rerender } = render(<List page="a" />);
    const list = scrollable(container.querySelector<HTMLElement>('[data-name="list"]')!);
    fireEvent.wheel(list, { deltaY: 120 });
    rerender(<List page="a" />);
    expect(list.scrollTop).toBe(120);
    rerender(<List page="b" />);
    expect(list.scrollTop).toBe(0);
  });

  it("lets go of the list when it goes away", () => {
    const { container, unmount } = render(<List page="a" />);
    const list = scrollable(container.querySelector<HTMLElement>('[data-name="list"]')!);
    unmount();
    expect(fireEvent.wheel(list, { deltaY: 40 })).toBe(true);
    expect(list.scrollTop).toBe(0);
  });
});
