// Runs inside the page (handed to page.evaluate, so it must not close over anything): lists every
// visible piece of text that overlaps another text or a control it does not belong to, leaves the
// box it sits in, or leaves the window. Text cut off by a scrolling list, or by a box that clamps
// its lines on purpose, counts only for what stays visible.
export function findLayoutFaults(): string[] {
  interface Box {
    l: number;
    t: number;
    r: number;
    b: number;
  }
  const slack = 1;
  const win: Box = { l: 0, t: 0, r: window.innerWidth, b: window.innerHeight };
  const meet = (a: Box, b: Box): Box => ({ l: Math.max(a.l, b.l), t: Math.max(a.t, b.t), r: Math.min(a.r, b.r), b: Math.min(a.b, b.b) });
  const solid = (a: Box) => a.r - a.l > slack && a.b - a.t > slack;
  const inside = (a: Box, outer: Box) =>
    a.l >= outer.l - slack && a.t >= outer.t - slack && a.r <= outer.r + slack && a.b <= outer.b + slack;
  const boxOf = (el: Element): Box => {
    const r = el.getBoundingClientRect();
    return { l: r.left, t: r.top, r: r.right, b: r.bottom };
  };

  const shows = (el: Element) => {
    for (let e: Element | null = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      if (s.display === "none" || s.visibility === "hidden" || Number(s.opacity) < 0.05) return false;
    }
    return true;
  };
  // What the scrolling lists and line clamps above an element leave of it. The lists scroll up
  // and down only, so what runs past their sides is lost, not hidden on purpose.
  const clipOf = (el: Element): Box => {
    let clip = win;
    for (let e: Element | null = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      const scrolls = ["auto", "scroll"].includes(s.overflowY) || ["auto", "scroll"].includes(s.overflowX);
      if (s.webkitLineClamp !== "none") clip = meet(clip, boxOf(e));
      else if (scrolls) clip = meet(clip, { ...boxOf(e), l: -Infinity, r: Infinity });
    }
    return clip;
  };
  const label = (el: Element, text?: string) => {
    const named = el.closest("[data-name]")?.getAttribute("data-name") ?? el.tagName.toLowerCase();
    const row = el.closest('[data-name^="slot-"]')?.getAttribute("data-name");
    const words = (text ?? (el as HTMLElement).innerText ?? "").trim().replace(/\s+/g, " ").slice(0, 40);
    return `${row ? row + "/" : ""}${named} "${words}"`;
  };

  // Only what the player can see: an open sheet covers the screen, an open list what lies under it.
  const layers = [...document.querySelectorAll(".qk-popup-layer:not(.qk-popup-layer--closed)")];
  const layer = layers[layers.length - 1] ?? null;
  const list = document.querySelector(".qk-select__list--open");
  const listBox = list ? boxOf(list) : null;
  const inView = (el: Element, box: Box) => {
    if (list?.contains(el)) return true;
    if (layer && !layer.contains(el)) return false;
    return !listBox || !solid(meet(box, listBox));
  };

  interface Piece {
    node: Text;
    owner: Element;
    box: Box;
    words: string;
  }
  const pieces: Piece[] = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    const owner = node.parentElement;
    if (!owner || !node.data.trim() || !owner.closest(".qk-root") || !shows(owner)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    // Each line takes the height its line box reserves, centred on the glyphs as CSS does.
    const style = getComputedStyle(owner);
    const height = parseFloat(style.lineHeight) || parseFloat(style.fontSize) || 0;
    const clip = clipOf(owner);
    for (const r of range.getClientRects()) {
      if (r.width === 0) continue;
      const mid = (r.top + r.bottom) / 2;
      const line: Box = { l: r.left, t: mid - height / 2, r: r.right, b: mid + height / 2 };
      const box = meet(line, clip);
      if (!solid(box) || !inView(owner, box)) continue;
      pieces.push({ node, owner, box, words: node.data });
    }
  }

  const faults = new Set<string>();
  for (const p of pieces) {
    if (!inside(p.box, win)) faults.add(`${label(p.owner, p.words)} leaves the window`);
    const holder = p.owner.parentElement;
    if (holder && !inside(p.box, meet(boxOf(holder), clipOf(holder)))) {
      faults.add(`${label(p.owner, p.words)} leaves its box ${label(holder)}`);
    }
  }
  for (let i = 0; i < pieces.length; i++) {
    for (let j = i + 1; j < pieces.length; j++) {
      const a = pieces[i];
      const b = pieces[j];
      if (a.owner === b.owner || !solid(meet(a.box, b.box))) continue;
      faults.add(`${label(a.owner, a.words)} overlaps ${label(b.owner, b.words)}`);
    }
  }
  const controls = [...document.querySelectorAll(".qk-root button, .qk-root input, .qk-root textarea")].filter(shows);
  for (const control of controls) {
    const box = meet(boxOf(control), clipOf(control));
    if (!solid(box) || !inView(control, box)) continue;
    for (const p of pieces) {
      // A control's own words, and a field's placeholder over its input, belong to it.
      if (control.contains(p.owner) || p.owner.closest(".qk-field__box")?.contains(control)) continue;
      if (solid(meet(p.box, box))) faults.add(`${label(p.owner, p.words)} overlaps the control ${label(control)}`);
    }
  }
  return [...faults];
}
