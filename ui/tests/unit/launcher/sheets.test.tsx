import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeTranslator } from "../../../src/i18n";
import { formatBuildLabel } from "../../../src/launcher/checkDetail";
import type { LauncherScreenProps } from "../../../src/launcher/controller";
import { LauncherScreen } from "../../../src/launcher/LauncherScreen";
import { sendFailureReason } from "../../../src/launcher/sheets";
import { FakeBridge, installBridge, removeBridge } from "./fakeBridge";

const t = makeTranslator("en");
// Open to the player: shown. A closed sheet's layer stays displayed through its exit motion.
const isOpen = (sheet: string) => named(`${sheet}-layer`).className.includes("qk-popup-layer--shown");
const isDisplayed = (sheet: string) => !named(`${sheet}-layer`).className.includes("qk-popup-layer--closed");
const named = (name: string) => document.querySelector(`[data-name="${name}"]`) as HTMLElement;
const press = (name: string) => fireEvent.click(named(name));
const action = (sheet: string, index: number) =>
  fireEvent.click(named(sheet).querySelector(`[data-name="popup-action-${index}"]`) as HTMLElement);
const notes = (n: number) => Array.from({ length: n }, (_, i) => ({ version: `1.${n - i}.0`, date: "11 Aug", lines: [`change ${i}`] }));

function props(over: Partial<LauncherScreenProps> = {}): LauncherScreenProps {
  return {
    state: "ready",
    live: { installedVersion: "1.1.0", targetVersion: "1.1.0", channel: "ALPHA", installRoot: "/r", launcherVersion: "0.7.1", build: "1.1.0 · #12", notes: null },
    review: false,
    t,
    locale: "en",
    onLocaleChange: vi.fn(),
    onAction: vi.fn(),
    onPauseToggle: vi.fn(),
    onRepair: vi.fn(),
    onReport: vi.fn(() => Promise.resolve("/home/p/reports/quorvander-report-1.txt")),
    onOpenLogs: vi.fn(() => Promise.resolve("/logs")),
    onWiki: vi.fn(),
    servers: "online",
    toast: null,
    ...over,
  };
}

let bridge: FakeBridge;
beforeEach(() => {
  localStorage.clear();
  bridge = new FakeBridge();
  installBridge(bridge);
});
afterEach(() => removeBridge());

describe("sendFailureReason and the build label", () => {
  it.each([
    ["NO_CONNECTION", "support could not be reached."],
    ["RATE_LIMITED", "you have sent several reports in a short time. Try again in an hour."],
    ["HTTP_503", "support refused it (HTTP_503)."],
    [null, "support refused it (?)."],
  ])("%s", (code, text) => expect(sendFailureReason(code, t)).toBe(text));

  it.each([
    [null, "Nothing installed"],
    [{ version: "1.1.0", buildNumber: 12, commit: "abc" }, "1.1.0 · #12 · abc"],
    [{ version: "1.1.0", buildNumber: null, commit: "" }, "1.1.0"],
    [{ version: null, buildNumber: 0, commit: "abc" }, "#0 · abc"],
  ])("build %j reads %s", (build, text) => expect(formatBuildLabel(build, t)).toBe(text));
});

describe("the report sheet", () => {
  it("creates a report with the note as typed and shows the saved path", async () => {
    const p = props();
    render(<LauncherScreen {...p} />);
    press("report");
    fireEvent.change(within(named("note")).getByRole("textbox"), { target: { value: "  it broke  " } });
    await act(async () => action("report-sheet", 1));
    expect(p.onReport).toHaveBeenCalledWith("  it broke  ");
    expect(named("report-list").className).not.toContain("--idle");
    expect(named("report-notice").textContent).toContain("Report saved");
    expect(named("report-path-text").textContent).toBe("/home/p/reports/quorvander-report-1.txt");
  });

  it.each([
    [{ path: "/r/1.txt", ticketCode: "QV-1234", error: null }, "sent", "Sent. Your ticket code is QV-1234.", "ok"],
    [{ path: "/r/1.txt", ticketCode: null, error: "RATE_LIMITED" }, "unsent", "you have sent several reports", "warn"],
    [{ path: "/r/1.txt", ticketCode: null, error: null }, "unsent", "support refused it (?).", "warn"],
  ])("sends and shows %j", async (answer, _state, text, tone) => {
    bridge.answer("send_report", answer);
    render(<LauncherScreen {...props()} />);
    press("report");
    fireEvent.change(within(named("reply-email")).getByRole("textbox"), { target: { value: "   " } });
    await act(async () => action("report-sheet", 2));
    expect(bridge.calls.find((c) => c.cmd === "send_report")?.args).toEqual({ note: "", replyEmail: null });
    expect(named("report-notice").textContent).toContain(text);
    expect(named("report-notice").className).toContain(`qk-notice--${tone}`);
    expect(named("report-path-text").textContent).toBe("/r/1.txt");
    expect(named("report-list").className).not.toContain("--unsaved");
  });

  it("trims the reply address and shows a rejection without a path", async () => {
    bridge.reject("send_report", "could not compress the report: x");
    render(<LauncherScreen {...props()} />);
    press("report");
    fireEvent.change(within(named("reply-email")).getByRole("textbox"), { target: { value: " me@example.org " } });
    await act(async () => action("report-sheet", 2));
    expect(bridge.calls.find((c) => c.cmd === "send_report")?.args).toEqual({ note: "", replyEmail: "me@example.org" });
    expect(named("report-notice").textContent).toBe("Could not create the report: could not compress the report: x");
    expect(named("report-list").className).toContain("qk-launcher-report--unsaved");
  });

  it("ignores SEND and Escape while CREATE REPORT is busy", async () => {
    let finish: (path: string) => void = () => {};
    const p = props({ onReport: vi.fn(() => new Promise<string>((r) => (finish = r))) });
    render(<LauncherScreen {...p} />);
    press("report");
    await act(async () => action("report-sheet", 1));
    await act(async () => action("report-sheet", 2));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(bridge.count("send_report")).toBe(0);
    expect(isOpen("report-sheet")).toBe(true);
    await act(async () => finish("/r/2.txt"));
    fireEvent.keyDown(document, { key: "Escape" });
    expect(isOpen("report-sheet")).toBe(false);
  });
});

describe("sheet motion", () => {
  afterEach(() => vi.useRealTimers());

  it.each(["settings", "repair", "report"])("shows the %s sheet at once and keeps it displayed through its exit", (sheet) => {
    vi.useFakeTimers();
    render(<LauncherScreen {...props()} />);
    press(sheet);
    expect([isDisplayed(`${sheet}-sheet`), isOpen(`${sheet}-sheet`)]).toEqual([true, true]);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect([isDisplayed(`${sheet}-sheet`), isOpen(`${sheet}-sheet`)]).toEqual([true, false]);
    act(() => vi.advanceTimersByTime(299));
    expect(isDisplayed(`${sheet}-sheet`)).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(isDisplayed(`${sheet}-sheet`)).toBe(false);
  });

  it("shows a sheet opened again during its exit without hiding it afterwards", () => {
    vi.useFakeTimers();
    render(<LauncherScreen {...props()} />);
    press("settings");
    fireEvent.keyDown(document.body, { key: "Escape" });
    act(() => vi.advanceTimersByTime(100));
    press("settings");
    act(() => vi.advanceTimersByTime(1000));
    expect([isDisplayed("settings-sheet"), isOpen("settings-sheet")]).toEqual([true, true]);
  });
});

describe("the settings sheet", () => {
  it("closes an open language list on Escape first and the sheet on the next press", () => {
    render(<LauncherScreen {...props()} />);
    press("settings");
    fireEvent.click(named("language").querySelector('[data-name="select-box"]') as HTMLElement);
    const list = named("language-list");
    expect(list.className).toContain("qk-select__list--open");
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(list.className).not.toContain("qk-select__list--open");
    expect(isOpen("settings-sheet")).toBe(true);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(isOpen("settings-sheet")).toBe(false);
  });

  it("has five rows with a channel and four without", () => {
    const { unmount } = render(<LauncherScreen {...props()} />);
    expect(named("settings-sheet").querySelectorAll(".qk-set-row")).toHaveLength(5);
    unmount();
    render(<LauncherScreen {...props({ live: { channel: "" } })} />);
    expect(named("settings-sheet").querySelectorAll(".qk-set-row")).toHaveLength(4);
  });

  it("shows a rejected Reveal in the logs row until it is pressed again", async () => {
    const onOpenLogs = vi.fn().mockRejectedValueOnce("could not open /logs: no tool").mockResolvedValueOnce("/logs");
    render(<LauncherScreen {...props({ onOpenLogs })} />);
    press("settings");
    await act(async () => press("reveal-logs"));
    expect(within(named("row-logs")).getByText("could not open /logs: no tool")).toBeTruthy();
    await act(async () => press("reveal-logs"));
    expect(within(named("row-logs")).queryByText("could not open /logs: no tool")).toBeNull();
  });
});

describe("the repair sheet", () => {
  it("START REPAIR closes the sheet and starts the repair", () => {
    const onRepair = vi.fn();
    render(<LauncherScreen {...props({ onRepair })} />);
    press("repair");
    expect(isOpen("repair-sheet")).toBe(true);
    act(() => action("repair-sheet", 1));
    expect(onRepair).toHaveBeenCalledTimes(1);
    expect(isOpen("repair-sheet")).toBe(false);
  });
});

describe("notes", () => {
  it.each([
    [1, 1, 1],
    [5, 2, 5],
  ])("with %s notes the panel shows %s cards and the sheet %s, only the first new", (count, panel, sheet) => {
    render(<LauncherScreen {...props({ live: { notes: notes(count) } })} />);
    const cards = (name: string) => named(name).querySelectorAll(".qk-launcher-release");
    expect(cards("notes-panel")).toHaveLength(panel);
    expect(cards("notes-sheet")).toHaveLength(sheet);
    expect(named("notes-sheet").querySelectorAll(".qk-launcher-release:not(.qk-launcher-release--old)")).toHaveLength(1);
  });

  it("hides WHAT'S NEW without notes and drops the badge once the newest was opened", () => {
    const { unmount } = render(<LauncherScreen {...props()} />);
    expect(named("tool-notes").className).toContain("qk-launcher-tools__notes--off");
    unmount();
    render(<LauncherScreen {...props({ live: { notes: notes(2) } })} />);
    expect(within(named("whats-new")).queryByText("NEW")).toBeTruthy();
    press("whats-new");
    expect(localStorage.getItem("quor.launcher.notesSeen")).toBe("1.2.0");
    expect(within(named("whats-new")).queryByText("NEW")).toBeNull();
    expect(named("notes-box").className).not.toContain("--closed");
    press("settings");
    expect(named("notes-box").className).toContain("--closed");
  });

  it("shows no badge when the stored version is the newest", () => {
    localStorage.setItem("quor.launcher.notesSeen", "1.2.0");
    render(<LauncherScreen {...props({ live: { notes: notes(2) } })} />);
    expect(within(named("whats-new")).queryByText("NEW")).toBeNull();
  });
});

describe("the screen", () => {
  it("hands the keys to their handlers and shows the toast", () => {
    const p = props({ state: "paused", live: { progress: 40 }, toast: { title: "ERROR · NO CONNECTION", text: "raw" } });
    render(<LauncherScreen {...p} />);
    press("pause-key");
    press("action-key");
    expect([p.onPauseToggle, p.onAction].map((f) => (f as ReturnType<typeof vi.fn>).mock.calls.length)).toEqual([1, 1]);
    expect(named("toast").textContent).toContain("ERROR · NO CONNECTION");
    expect(named("toast").textContent).toContain("raw");
    expect(screen.getByText("40%")).toBeTruthy();
  });

  it.each(["plate-code-text", "toast-code"])("wraps the %s at any character and cuts it to four lines", (name) => {
    const raw = "e".repeat(400);
    render(<LauncherScreen {...props({ state: "error", live: { diagnostic: raw }, toast: { title: "ERROR · UPDATE FAILED", text: raw } })} />);
    const style = getComputedStyle(named(name));
    expect([style.whiteSpace, style.wordBreak, style.maxHeight, style.lineHeight]).toEqual(["normal", "break-all", "56px", "14px"]);
  });

  it.each([
    ["no toast", null, false, ""],
    ["a toast", { title: "ERROR · DISK FULL", text: "not enough disk space" }, true, "ERROR · DISK FULL"],
  ] as const)("keeps one toast mounted and shows it only with %s", (_, toast, shown, label) => {
    render(<LauncherScreen {...props({ toast })} />);
    const box = named("toast-box");
    expect(box.querySelectorAll('[data-name="toast"]')).toHaveLength(1);
    expect(named("toast").classList.contains("qk-toast--in")).toBe(shown);
    expect(named("toast-label").textContent).toBe(label);
  });
});

describe("what the screen announces", () => {
  // The text a screen reader is told about: every text under a live region that is not switched
  // off nearer to it.
  function announced(): string {
    const words: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const region = node.parentElement?.closest('[aria-live], [role="status"], [role="alert"]');
      if (!region || region.getAttribute("aria-live") === "off") continue;
      if (node.textContent?.trim()) words.push(`${region.getAttribute("data-name")}: ${node.textContent.trim()}`);
    }
    return words.join(" | ");
  }
  const downloading = (percent: number) =>
    props({ state: "downloading", live: { installedVersion: "1.0.0", targetVersion: "1.1.0", progress: percent, detail: `${percent} MB of 100 MB · data/a.pak` } });

  it("tells of a phase change, not of every byte", () => {
    const { rerender } = render(<LauncherScreen {...downloading(10)} />);
    const first = announced();
    expect(first).toContain("DOWNLOADING");
    rerender(<LauncherScreen {...downloading(11)} />);
    rerender(<LauncherScreen {...downloading(12)} />);
    expect(announced()).toBe(first);
    rerender(<LauncherScreen {...downloading(12)} state="installing" />);
    expect(announced()).toContain("INSTALLING");
  });

  it("says an error toast at once", () => {
    render(<LauncherScreen {...props({ toast: { title: "ERROR · NO CONNECTION", text: "cannot reach the release service" } })} />);
    const toast = named("toast");
    expect(toast.getAttribute("role")).toBe("alert");
    expect(toast.textContent).toContain("cannot reach the release service");
  });

  it("names icon-only buttons by their tips and marks the busy key", () => {
    render(<LauncherScreen {...props({ state: "checking" })} />);
    const closes = [...document.querySelectorAll('[data-name="popup-close-button"]')];
    expect(closes).toHaveLength(4);
    for (const close of closes) expect(close.getAttribute("aria-label")).toBe("BACK");
    expect(named("action-key").getAttribute("aria-busy")).toBe("true");
  });
});
