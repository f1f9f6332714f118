import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  Bar,
  Button,
  Chip,
  Field,
  GlassFrame,
  Icon,
  Image,
  Keybind,
  Notice,
  Panel,
  Popup,
  Select,
  SetRow,
  Text,
  Toast,
  type ButtonProps,
} from "../../../src/kit";

const named = (container: Element, name: string) => container.querySelector(`[data-name="${name}"]`);

describe("every rendered element names its role", () => {
  it.each([
    ["Icon", <Icon name="glyph_star" />],
    ["Text", <Text>hi</Text>],
    ["Chip", <Chip label="NEW" tone="accent" kind="fill" />],
    ["Keybind", <Keybind label="F" />],
    ["Button", <Button icon="glyph_play" label="PLAY" badge={3} hint="P" busy />],
    ["Toast", <Toast label="ERROR" tone="err" detail="d" code="c" mark onDismiss={() => {}} />],
    ["Notice", <Notice title="T" text="x" tone="warn" />],
    ["Bar", <Bar value={0.5} />],
    ["Image", <Image src="x.png" />],
    ["Panel", <Panel icon="glyph_sparkles" title="NOTES">body</Panel>],
    ["Popup", <Popup layer title="T" text="x" actions={[{ label: "OK" }]}>slot</Popup>],
    ["GlassFrame", <GlassFrame>x</GlassFrame>],
    ["SetRow", <SetRow id="a" label="A" why="locked" control={<Text>v</Text>} />],
    ["Field", <Field label="L" value="" placeholder="p" help="h" tone="error" maxLength={9} icon="glyph_lock" readOnly />],
    ["Select", <Select label="L" value="a" options={[{ id: "a", label: "A" }]} help="h" />],
  ])("%s", (_, element) => {
    const { container } = render(<div className="qk-root" data-name="root">{element}</div>);
    const all = [...container.querySelectorAll("*")];
    expect(all.length).toBeGreaterThan(1);
    for (const el of all) expect(el.getAttribute("data-name"), el.outerHTML.slice(0, 80)).toBeTruthy();
  });

  it("takes dataName for the root", () => {
    const { container } = render(<Chip label="x" dataName="badge-new" />);
    expect(container.firstElementChild?.getAttribute("data-name")).toBe("badge-new");
  });
});

describe("Bar", () => {
  it.each([
    [0.7333, "73.3%"],
    [-1, "0%"],
    [2, "100%"],
    [0, "0%"],
    [1, "100%"],
    [0.12345, "12.3%"],
    [0.99951, "100%"],
  ])("value %s fills %s", (value, width) => {
    const { container } = render(<Bar value={value} fillName="meter-fill" />);
    expect((named(container, "meter-fill") as HTMLElement).style.width).toBe(width);
  });
});

describe("Button", () => {
  afterEach(() => vi.useRealTimers());

  it("calls onPress once per click and never takes the focus by a mouse press", () => {
    const onPress = vi.fn();
    render(<Button label="PLAY" onPress={onPress} />);
    const button = screen.getByRole("button");
    expect(fireEvent.mouseDown(button)).toBe(false);
    fireEvent.click(button);
    expect(onPress).toHaveBeenCalledTimes(1);
  });

  it("ignores presses while disabled", () => {
    const onPress = vi.fn();
    render(<Button label="PLAY" disabled onPress={onPress} />);
    const button = screen.getByRole("button") as HTMLButtonElement;
    fireEvent.click(button);
    expect(button.disabled).toBe(true);
    expect(onPress).not.toHaveBeenCalled();
    expect(button.className).toContain("qk-button--disabled");
  });

  it("ignores presses while busy, spins without stopping, and shows its label again when done", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    const onPress = vi.fn();
    const { container, rerender } = render(<Button label="INSTALL" icon="glyph_download" busy onPress={onPress} />);
    const button = screen.getByRole("button");
    fireEvent.click(button);
    expect(onPress).not.toHaveBeenCalled();
    expect(button.getAttribute("data-pick")).toBe("none");
    expect(button.className).toContain("qk-button--busy");

    // Steps the fake clock until the spinner's turning state flips; answers the time it took.
    const running = () => named(container, "button-spin")!.className.includes("qk-button__spin--run");
    const flip = () => {
      const from = running();
      let ms = 0;
      while (running() === from && ms < 60_000) {
        act(() => vi.advanceTimersByTime(5));
        ms += 5;
      }
      return ms;
    };
    expect(running()).toBe(false);
    expect(flip()).toBeLessThanOrEqual(40); // two animation frames, then it turns
    const turn = flip(); // ten turns at constant speed over the spin duration
    expect(turn).toBeGreaterThanOrEqual(11_250);
    expect(turn).toBeLessThan(11_260);
    expect(flip()).toBeLessThanOrEqual(40); // back at 0 degrees, and turning again at once
    expect(running()).toBe(true);

    rerender(<Button label="INSTALL" icon="glyph_download" onPress={onPress} />);
    expect(named(container, "button-spin")).toBeNull();
    expect(button.className).not.toContain("qk-button--busy");
    expect(screen.getByText("INSTALL")).toBeTruthy();
    act(() => vi.advanceTimersByTime(20_000));
    expect(vi.getTimerCount()).toBe(0);
    fireEvent.click(button);
    expect(onPress).toHaveBeenCalledTimes(1);
  });

  it.each<[ButtonProps, string[]]>([
    [{ label: "PLAY", icon: "glyph_play" }, ["qk-button--ghost", "qk-button--m", "qk-button--both"]],
    [{ icon: "glyph_settings", size: "s" }, ["qk-button--square", "qk-button--no-label", "qk-button--s"]],
    [{ label: "OK", variant: "fill", wide: true }, ["qk-button--fill", "qk-button--no-icon", "qk-button--wide"]],
    [{ icon: "glyph_close", variant: "close" }, ["qk-button--close", "qk-button--square"]],
  ])("builds its classes from its props: %o", (props, classes) => {
    render(<Button {...props} />);
    const names = screen.getByRole("button").className.split(" ");
    for (const c of classes) expect(names).toContain(c);
    if (props.variant === "close") expect(names).not.toContain("qk-button--m");
  });
});

describe("Popup closing", () => {
  type Case = [string, Partial<Parameters<typeof Popup>[0]>, "Escape" | "scrim" | "close", boolean];
  const busy = [{ label: "SEND", busy: true }, { label: "BACK" }];
  const cases: Case[] = [
    ["Escape closes a layered popup", {}, "Escape", true],
    ["a scrim click closes a layered popup", {}, "scrim", true],
    ["the close button closes it", {}, "close", true],
    ["Escape is ignored while an action is busy", { actions: busy }, "Escape", false],
    ["the scrim is ignored while an action is busy", { actions: busy }, "scrim", false],
    ["a danger popup closes on Escape", { tone: "danger" }, "Escape", true],
    ["a danger popup ignores the scrim", { tone: "danger" }, "scrim", false],
    ["a popup that is not closable ignores Escape", { closable: false }, "Escape", false],
    ["a popup that is not closable ignores the scrim", { closable: false }, "scrim", false],
    ["dismiss buttons ignores Escape", { dismiss: "buttons" }, "Escape", false],
    ["a closed layer ignores Escape", { open: false }, "Escape", false],
    ["a popup outside a layer ignores Escape", { layer: false }, "Escape", false],
  ];
  it.each(cases)("%s", (_, props, gesture, closes) => {
    const onClose = vi.fn();
    const { container } = render(<Popup layer title="REPORT" onClose={onClose} {...props} />);
    if (gesture === "Escape") fireEvent.keyDown(document, { key: "Escape" });
    if (gesture === "scrim") fireEvent.click(named(container, "popup-scrim")!);
    if (gesture === "close") fireEvent.click(named(container, "popup-close-button")!);
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it("disables the close button and the other actions while one is busy", () => {
    const { container } = render(<Popup layer title="T" onClose={() => {}} actions={busy} />);
    expect((named(container, "popup-close-button") as HTMLButtonElement).disabled).toBe(true);
    expect((named(container, "popup-action-1") as HTMLButtonElement).disabled).toBe(true);
    expect(named(container, "popup-action-0")!.className).toContain("qk-button--busy");
  });

  it("names its layer after its own name and hides the foot without actions", () => {
    const { container } = render(<Popup layer title="T" dataName="sheet-report" />);
    expect(named(container, "sheet-report-layer")).not.toBeNull();
    expect(named(container, "popup-foot")).toBeNull();
  });
});

describe("Field", () => {
  it("counts the characters against maxLength", () => {
    render(<Field label="Add a note" value={"x".repeat(17)} maxLength={2000} />);
    expect(screen.getByText("17 / 2000")).toBeTruthy();
    expect((screen.getByLabelText("Add a note") as HTMLInputElement).maxLength).toBe(2000);
  });

  it("shows no count without maxLength", () => {
    const { container } = render(<Field label="Email" value="abc" />);
    expect(named(container, "field-count")).toBeNull();
  });

  it("reports each change and hides the placeholder once there is a value", () => {
    const onChange = vi.fn();
    const { container, rerender } = render(<Field label="Email" value="" placeholder="you@" onChange={onChange} />);
    expect(named(container, "field-placeholder")).not.toBeNull();
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "me" } });
    expect(onChange).toHaveBeenCalledWith("me");
    rerender(<Field label="Email" value="me" placeholder="you@" onChange={onChange} />);
    expect(named(container, "field-placeholder")).toBeNull();
  });

  it("rings the box while focused and always in the error tone", () => {
    const { container, rerender } = render(<Field label="Email" value="" />);
    expect(named(container, "field-ring")).toBeNull();
    fireEvent.focus(screen.getByLabelText("Email"));
    expect(named(container, "field-ring")).not.toBeNull();
    fireEvent.blur(screen.getByLabelText("Email"));
    expect(named(container, "field-ring")).toBeNull();
    rerender(<Field label="Email" value="" tone="error" />);
    expect(named(container, "field-ring")).not.toBeNull();
  });

  it("writes a text area when multiline", () => {
    render(<Field label="Note" value="" multiline />);
    expect(screen.getByLabelText("Note").tagName).toBe("TEXTAREA");
  });
});

describe("SetRow", () => {
  it.each([
    ["Launcher log", "launcher-log"],
    ["installManifest", "installmanifest"],
    ["  build__id 2 ", "-build-id-2-"],
  ])("names slot and row from the id %j", (id, key) => {
    const { container } = render(<SetRow id={id} label="x" />);
    expect(container.firstElementChild?.getAttribute("data-name")).toBe(`slot-${key}`);
    expect(named(container, `row-${key}`)).not.toBeNull();
  });

  it.each([
    [{ hint: "h" }, "h", false],
    [{ hint: "h", why: "w" }, "w", true],
    [{ hint: "h", why: "w", status: { text: "s", tone: "hostile" as const } }, "s", false],
  ])("notes the status, else why, else the hint: %o", (props, note, lock) => {
    const { container } = render(<SetRow id="r" label="x" {...props} />);
    expect(named(container, "row-note-text")!.textContent).toBe(note);
    expect(named(container, "row-lock") !== null).toBe(lock);
  });

  it("quiets the note when there is nothing to say", () => {
    const { container } = render(<SetRow id="r" label="x" />);
    expect(named(container, "row-note")!.className).toContain("qk-set-row__note--quiet");
  });
});

describe("Select", () => {
  const options = [
    { id: "en", label: "English" },
    { id: "tr", label: "Türkçe" },
  ];

  it("opens on the box, marks the chosen option, and closes after a choice", () => {
    const onChange = vi.fn();
    const { container } = render(
      <div className="qk-root">
        <Select label="Language" options={options} value="en" onChange={onChange} dataName="lang" />
      </div>,
    );
    const list = () => named(container, "lang-list")!;
    expect(list().getAttribute("data-uxml")).toBe("ScrollView");
    expect(list().className).not.toContain("qk-select__list--open");
    fireEvent.click(named(container, "select-box")!);
    expect(list().className).toContain("qk-select__list--open");
    // The list lives in the kit root, not inside the select.
    expect(list().parentElement?.className).toBe("qk-root");
    const chosen = screen.getByRole("option", { selected: true });
    expect(chosen.textContent).toBe("English");
    expect(named(chosen, "option-check")).not.toBeNull();
    fireEvent.click(screen.getByRole("option", { name: "Türkçe" }));
    expect(onChange).toHaveBeenCalledWith("tr");
    expect(list().className).not.toContain("qk-select__list--open");
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
    ["a press outside", () => fireEvent.pointerDown(document.body)],
    ["a scroll outside", () => fireEvent.scroll(document.body)],
  ])("closes on %s", (_, gesture) => {
    const { container } = render(
      <div className="qk-root">
        <Select label="Language" options={options} value="en" defaultOpen dataName="lang" />
      </div>,
    );
    expect(named(container, "lang-list")!.className).toContain("qk-select__list--open");
    fireEvent.pointerDown(screen.getByRole("option", { name: "Türkçe" }));
    expect(named(container, "lang-list")!.className).toContain("qk-select__list--open");
    gesture();
    expect(named(container, "lang-list")!.className).not.toContain("qk-select__list--open");
  });

  it("does not open while disabled", () => {
    const { container } = render(<Select label="L" options={options} value="en" disabled defaultOpen />);
    expect(named(container, "select-list")!.className).not.toContain("qk-select__list--open");
  });
});

describe("Icon and Image", () => {
  it("draws the tinted icon address, undraggable, with no alternative text", () => {
    const { container } = render(<Icon name="glyph_star" tint="accent" size="l" />);
    const img = container.querySelector("img")!;
    expect(img.className).toBe("qk-icon qk-icon--l");
    expect(img.getAttribute("src")).toMatch(/^data:image\/svg\+xml,/);
    expect(img.getAttribute("alt")).toBe("");
    expect(img.getAttribute("draggable")).toBe("false");
  });

  it("stops drawing on an icon that does not exist", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Icon name="nope" />)).toThrow('no icon "nope" in assets/icons');
    vi.mocked(console.error).mockRestore();
  });

  it("leaves an image without a source undisplayed and addressless", () => {
    const { container } = render(<Image />);
    const img = container.querySelector("img")!;
    expect(img.className).toContain("qk-image--none");
    expect(img.hasAttribute("src")).toBe(false);
  });
});

describe("Toast", () => {
  it.each([
    [{ label: "x" }, [], ["qk-toast--rich"]],
    [{ label: "x", code: "E1" }, ["qk-toast--rich", "qk-toast--code"], ["qk-toast--fit"]],
    [{ label: "x", mark: true }, ["qk-toast--rich", "qk-toast--fit", "qk-toast--mark"], []],
    [{ label: "x", shown: false }, [], ["qk-toast--in"]],
  ])("%o", (props, present, absent) => {
    const { container } = render(<Toast {...props} />);
    const names = container.firstElementChild!.className.split(" ");
    for (const c of present) expect(names).toContain(c);
    for (const c of absent) expect(names).not.toContain(c);
  });

  it("holds while the pointer is over it", () => {
    const onHold = vi.fn();
    const { container } = render(<Toast label="x" onHold={onHold} />);
    fireEvent.mouseEnter(container.firstElementChild!);
    fireEvent.mouseLeave(container.firstElementChild!);
    expect(onHold.mock.calls).toEqual([[true], [false]]);
  });
});
