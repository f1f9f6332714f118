#pragma once
// The page side of the bridge for a browser: calls are POSTed to the host, events arrive on
// one server-sent event stream and are dispatched as "quor:event" DOM events, as the
// launcher's web view does. A listen waits until the stream is open, so no event is missed.
#include <string_view>

namespace quor_ui_host {

inline constexpr std::string_view kPageBridge = R"JS((() => {
  if (window.__QUOR_BRIDGE__) return;
  const stream = new EventSource("/__host/events");
  const opened = new Promise((resolve) => stream.addEventListener("open", () => resolve(), { once: true }));
  stream.addEventListener("message", (message) => {
    const detail = JSON.parse(message.data);
    window.dispatchEvent(new CustomEvent("quor:event", { detail }));
  });
  const post = (cmd, args) =>
    fetch("/__host/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }),
    }).then(
      (response) => response.json(),
      (error) => ({ ok: false, value: "test host unreachable: " + String(error) }),
    );
  Object.defineProperty(window, "__QUOR_BRIDGE__", {
    value: Object.freeze({
      invoke(cmd, args) {
        const ready = cmd === "plugin:event|listen" ? opened : Promise.resolve();
        return ready.then(() => post(cmd, args)).then((answer) => {
          if (answer.ok) return answer.value;
          throw answer.value;
        });
      },
    }),
    configurable: false,
    writable: false,
  });
})();
)JS";

}  // namespace quor_ui_host
