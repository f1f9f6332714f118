// A stand-in for the host's script bridge: answers by command, can hold calls open, counts
// them, and delivers events to registered listener ids as the host does.
type Handler = (args: Record<string, unknown>) => unknown;

interface Held {
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export class FakeBridge {
  calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  held: Record<string, Held[]> = {};
  private handlers = new Map<string, Handler>();
  private holding = new Set<string>();
  private listeners = new Map<number, string>();
  private nextId = 7;

  answer(cmd: string, value: unknown | Handler): this {
    this.holding.delete(cmd);
    this.handlers.set(cmd, typeof value === "function" ? (value as Handler) : () => value);
    return this;
  }

  reject(cmd: string, text: string): this {
    this.holding.delete(cmd);
    this.handlers.set(cmd, () => Promise.reject(text));
    return this;
  }

  /** Every later call of `cmd` stays open until the test settles it through `held`. */
  hold(cmd: string): this {
    this.holding.add(cmd);
    return this;
  }

  count(cmd: string): number {
    return this.calls.filter((c) => c.cmd === cmd).length;
  }

  names(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  invoke = (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ cmd, args });
    if (cmd === "plugin:event|listen") {
      const id = this.nextId++;
      this.listeners.set(id, String(args.event));
      return Promise.resolve(id);
    }
    if (cmd === "plugin:event|unlisten") {
      this.listeners.delete(Number(args.id));
      return Promise.resolve(null);
    }
    if (this.holding.has(cmd)) {
      return new Promise((resolve, reject) => (this.held[cmd] ??= []).push({ args, resolve, reject }));
    }
    const handler = this.handlers.get(cmd);
    if (!handler) return Promise.reject(`command ${cmd} is not built yet`);
    return Promise.resolve().then(() => handler(args));
  };

  emit(event: string, payload: unknown) {
    for (const [id, name] of this.listeners) {
      if (name === event) window.dispatchEvent(new CustomEvent("quor:event", { detail: { event, id, payload } }));
    }
  }

  listening(event: string): number {
    return [...this.listeners.values()].filter((name) => name === event).length;
  }
}

export function installBridge(bridge: FakeBridge) {
  (window as { __QUOR_BRIDGE__?: unknown }).__QUOR_BRIDGE__ = { invoke: bridge.invoke };
}

export function removeBridge() {
  delete (window as { __QUOR_BRIDGE__?: unknown }).__QUOR_BRIDGE__;
}
