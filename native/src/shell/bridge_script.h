#pragma once
// The page side of the script bridge, installed before any page script runs. Calls travel
// as {cmd, args} through the web view's message handler "quor" and come back as
// {ok, value}; events arrive as "quor:event" DOM events dispatched by the shell.
#include <string_view>

namespace shell {

inline constexpr std::string_view kBridgeScript = R"JS((() => {
  if (window.__QUOR_BRIDGE__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quor;
  const post = handler.postMessage.bind(handler);
  Object.defineProperty(window, "__QUOR_BRIDGE__", {
    value: Object.freeze({
      invoke(cmd, args) {
        return post(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args })).then((reply) => {
          const answer = JSON.parse(reply);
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

}  // namespace shell
