import { afterEach, describe, expect, it } from "vitest";
import { placeList } from "../../../src/kit/placeList";

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

function element(box: Box, layoutWidth = box.width): HTMLElement {
  const el = document.createElement("div");
  el.getBoundingClientRect = () =>
    ({ ...box, x: box.left, y: box.top, right: box.left + box.width, bottom: box.top + box.height }) as DOMRect;
  Object.defineProperty(el, "offsetWidth", { value: layoutWidth });
  document.body.append(el);
  return el;
}

afterEach(() => document.body.replaceChildren());

describe("placeList", () => {
  const root = { left: 0, top: 0, width: 1000, height: 620 };

  it.each([
    // anchor top, list height -> expected top (as a share of 620)
    ["opens below when there is room", 100, 200, `${Number(((146 / 620) * 100).toFixed(6))}%`],
    ["opens above when it would overflow and fits above", 500, 200, `${Number(((288 / 620) * 100).toFixed(6))}%`],
    ["stays below when it fits neither way", 300, 400, `${Number(((346 / 620) * 100).toFixed(6))}%`],
    ["stays below before the list is laid out", 560, 0, `${Number(((606 / 620) * 100).toFixed(6))}%`],
  ])("%s", (_, anchorTop, listHeight, top) => {
    const anchor = element({ left: 100, top: anchorTop, width: 300, height: 46 });
    const list = element({ left: 0, top: 0, width: 300, height: listHeight });
    expect(placeList(anchor, element(root), list)).toEqual({ left: "10%", top, width: "30%" });
  });

  it("keeps the root's padding out of the usable area", () => {
    // Fits above the anchor only when the 100-pixel top padding is ignored.
    const anchor = element({ left: 0, top: 250, width: 500, height: 46 });
    const list = element({ left: 0, top: 0, width: 500, height: 200 });
    const padded = element({ ...root, height: 500 });
    padded.style.paddingTop = "100px";
    expect(placeList(anchor, padded, list).top).toBe("59.2%");
  });

  it("scales the gap by the root's drawn size", () => {
    // Drawn at half its layout width: the 6-pixel gap is 3 pixels on screen.
    const half = element({ left: 0, top: 0, width: 500, height: 310 }, 1000);
    const anchor = element({ left: 50, top: 200, width: 150, height: 23 });
    const list = element({ left: 0, top: 0, width: 150, height: 100 });
    expect(placeList(anchor, half, list)).toEqual({
      left: "10%",
      top: `${Number(((94 / 310) * 100).toFixed(6))}%`,
      width: "30%",
    });
  });
});
