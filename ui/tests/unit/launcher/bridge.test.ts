import { afterEach, describe, expect, it } from "vitest";
import { invoke, isMinimized, listen } from "../../../src/bridge";
import { FakeBridge, installBridge, removeBridge } from "./fakeBridge";

afterEach(() => removeBridge());

describe("bridge", () => {
  it("rejects every call when the host installed no bridge", async () => {
    await expect(invoke("get_status")).rejects.toBe("the launcher's script bridge is missing");
  });

  it("passes the command, its arguments and the rejection value through", async () => {
    const fake = new FakeBridge().answer("open_wiki", null).reject("get_status", "no home");
    installBridge(fake);
    await expect(invoke("open_wiki", { lang: "tr" })).resolves.toBeNull();
    await expect(invoke("get_status")).rejects.toBe("no home");
    expect(fake.calls).toEqual([
      { cmd: "open_wiki", args: { lang: "tr" } },
      { cmd: "get_status", args: {} },
    ]);
  });

  it("delivers only its own listener id's events until it stops listening", async () => {
    const fake = new FakeBridge().answer("plugin:window|is_minimized", true);
    installBridge(fake);
    const seen: unknown[] = [];
    const stop = await listen("install-progress", (p) => seen.push(p));
    await listen("other", () => seen.push("wrong"));
    fake.emit("install-progress", { percent: 1 });
    window.dispatchEvent(new CustomEvent("quor:event", { detail: { event: "install-progress", id: 999, payload: "stranger" } }));
    stop();
    await Promise.resolve();
    fake.emit("install-progress", { percent: 2 });
    expect(seen).toEqual([{ percent: 1 }]);
    expect(fake.listening("install-progress")).toBe(0);
    await expect(isMinimized()).resolves.toBe(true);
  });
});
