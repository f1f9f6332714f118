// The one way into the native side: the host installs window.__QUOR_BRIDGE__ before any page
// script runs; everything else in the interface goes through these three functions.

interface HostBridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
}

interface BridgeEventDetail {
  event: string;
  id: number;
  payload: unknown;
}

declare global {
  interface Window {
    __QUOR_BRIDGE__?: HostBridge;
  }
}

/** Resolves with the command's JSON answer; rejects with its rejection value (a text). */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.__QUOR_BRIDGE__;
  if (!bridge) return Promise.reject("the launcher's script bridge is missing");
  try {
    return bridge.invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Registers a listener for one event; the promise gives the function that stops it. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  let id: number | null = null;
  const onEvent = (e: Event) => {
    const detail = (e as CustomEvent<BridgeEventDetail>).detail;
    if (id !== null && detail && detail.event === event && detail.id === id) handler(detail.payload as T);
  };
  // Attached before the id is known so no delivery can fall between the answer and the attach.
  window.addEventListener("quor:event", onEvent);
  try {
    id = await invoke<number>("plugin:event|listen", { event });
  } catch (error) {
    window.removeEventListener("quor:event", onEvent);
    throw error;
  }
  const registered = id;
  return () => {
    window.removeEventListener("quor:event", onEvent);
    invoke("plugin:event|unlisten", { event, id: registered }).catch(() => {});
  };
}

/** Whether the launcher's window is minimised. */
export function isMinimized(): Promise<boolean> {
  return invoke<boolean>("plugin:window|is_minimized");
}
