// The shell's web view in this process: the asset scheme, the security policy and the bridge,
// seen from inside a real page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "commands/dispatcher.h"
#include "display.h"
#include "page.h"
#include "shell/app_config.h"
#include "shell/gtk/app.h"
#include "shell/gtk/embedded.h"
#include "support/release_builder.h"
#include "support/scratch_dir.h"

namespace guitest {
const shell::AssetTable& standin_ui();
std::string x_window_id(GtkWidget* window);
}

namespace {

using guitest::Page;
using nlohmann::json;

// The result is hashed, so the bytes are read unconverted. A file that cannot be opened gives an
// empty string, not an error.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Hashes the interface's files on disk, then has the page fetch the same paths and hash what it
// received, so the comparison spans embedding, the asset scheme and the page's own fetch.
TEST(EmbeddedInterface, EveryAssetIsServedWholeWithItsTypeAndThePageWithThePolicy) {
  Page page(shell::gtk::embedded_ui());
  page.wait_loaded();
  const std::filesystem::path dist = QUOR_UI_DIST;
  json expected = json::array();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // Makes a path from the site's root: assets/a.js under dist becomes /assets/a.js, which fetch
    // resolves against the page's own origin.
    std::string key = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    expected.push_back({{"key", key}, {"sha256", testkit::sha256_hex(slurp(entry.path()))}});
  }
  // Pins the number of files, so adding or removing one means changing it here. It also stops an
  // empty directory from passing, as the loop below would then check nothing.
  EXPECT_EQ(expected.size(), 12u);
  // The JSON dump is pasted in as a JavaScript literal. Files are fetched one after another, so
  // served keeps the order of expected and both can be read with the same index.
  json served = page.js("const keys = " + expected.dump() + R"(.map(e => e.key);
    const out = [];
    for (const key of keys) {
      const r = await fetch(key);
      const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", await r.arrayBuffer()));
      out.push({key, status: r.status, type: r.headers.get("Content-Type"),
                csp: r.headers.get("Content-Security-Policy"),
                sha256: Array.from(digest, b => b.toString(16).padStart(2, "0")).join("")});
    }
    return out;)");
  ASSERT_EQ(served.size(), expected.size());
  for (std::size_t i = 0; i < served.size(); ++i) {
    const std::string key = expected[i]["key"];
    EXPECT_EQ(served[i]["status"], 200) << key;
    EXPECT_EQ(served[i]["sha256"], expected[i]["sha256"]) << key;
    EXPECT_EQ(served[i]["type"], std::string(shell::content_type(key))) << key;
    if (key.ends_with(".html")) {
      const std::string csp = served[i]["csp"];
      EXPECT_NE(csp.find("script-src 'self' 'sha256-"), std::string::npos) << csp;
      EXPECT_NE(csp.find("frame-src 'none'"), std::string::npos) << csp;
      // Counting separators catches a directive added or dropped that the two searches above do
      // not name.
      EXPECT_EQ(std::count(csp.begin(), csp.end(), ';'), 9) << csp;
    } else {
      EXPECT_TRUE(served[i]["csp"].is_null()) << key;
    }
  }
  // fetch rejects only when the request itself fails; an error status such as 404 would still
  // resolve and answer 'served'.
  json missing = page.js("try { await fetch('/assets/nothing.js'); return 'served'; } catch (e) { return 'failed'; }");
  EXPECT_EQ(missing, "failed");
}

TEST(SecurityPolicy, InlineScriptRefusedModuleScriptRunsInlineStyleApplies) {
  Page page(guitest::standin_ui());
  page.wait_loaded();
  // The predicate is itself a call into the page that turns the main loop, and spin_until
  // evaluates it once more at the end, so it must be repeatable.
  page.spin_until([&] { return page.js("return window.moduleRan === true;") == true; });
  // Asked after loading and after the module has run, so that undefined means the script was
  // refused, not that it had yet to run.
  EXPECT_EQ(page.js("return window.inlineRan === undefined;"), true);
  EXPECT_EQ(page.js("return getComputedStyle(document.getElementById('styled')).color;"), "rgb(1, 2, 3)");
  EXPECT_EQ(page.js("return getComputedStyle(document.body).backgroundColor;"), "rgb(5, 6, 12)");
  // An inline script added later is refused too; eval is not allowed either.
  EXPECT_EQ(page.js(R"(const s = document.createElement('script');
    s.textContent = 'window.lateInline = true;';
    document.head.appendChild(s);
    let evaluated = false;
    try { eval('1'); evaluated = true; } catch (e) {}
    return [window.lateInline === undefined, evaluated];)"),
            (json{true, false}));
}

TEST(Bridge, CallsEventsAndTheWindowFromThePage) {
  Page page(guitest::standin_ui());
  page.wait_loaded();
  // settle turns a promise into {ok, v} whichever way it ends, so a rejected call does not throw
  // out of the function body and lose the other answers.
  const std::string invoke = R"(
    const settle = (p) => p.then(v => ({ok: true, v}), e => ({ok: false, v: e}));)";
  // The id is kept because the event delivered further down has to carry it.
  json id = page.js(invoke + "return await window.__QUOR_BRIDGE__.invoke('plugin:event|listen', {event: 'install-progress'});");
  ASSERT_TRUE(id.is_number_unsigned()) << id;

  json answers = page.js(invoke + R"(
    const b = window.__QUOR_BRIDGE__;
    return [await settle(b.invoke('launch_games', {})),
            await settle(b.invoke('open_wiki', {})),
            await settle(b.invoke('plugin:window|minimize', {})),
            await settle(b.invoke('plugin:window|close', {})),
            await settle(b.invoke('plugin:webview|create_webview', {})),
            await settle(b.invoke('plugin:window|is_minimized', {}))];)");
  EXPECT_EQ(answers[0], (json{{"ok", false}, {"v", "Command launch_games not found"}}));
  EXPECT_EQ(answers[1], (json{{"ok", false}, {"v", "command open_wiki missing required key lang"}}));
  // Minimize, close and create_webview are refused with a message naming the plugin. The window
  // therefore stays open for the rest of the test, while is_minimized below is answered.
  for (int i : {2, 3, 4}) {
    EXPECT_EQ(answers[i]["ok"], false) << answers[i];
    EXPECT_NE(answers[i]["v"].get<std::string>().find("plugin:"), std::string::npos) << answers[i];
  }
  EXPECT_EQ(answers[5], (json{{"ok", true}, {"v", false}}));

  // An event reaches the page as a DOM event carrying the listener's id.
  page.js("window.got = []; window.addEventListener('quor:event', e => window.got.push(e.detail)); return null;");
  // U+2028 may stand unescaped in JSON but ended a line inside JavaScript strings before ES2019,
  // so it shows whether the payload reaches the page intact.
  page.app().emit("install-progress", {{"percent", 40}, {"current", "a\u2028b"}});
  // The page never asked to listen for this one, so it must not add a second entry to window.got.
  page.app().emit("other-event", {{"x", 1}});
  page.spin_until([&] { return page.js("return window.got.length;") == 1; });
  EXPECT_EQ(page.js("return window.got;"),
            (json{{{"event", "install-progress"}, {"id", id}, {"payload", {{"percent", 40}, {"current", "a\u2028b"}}}}}));

  // The bridge itself cannot be replaced by the page.
  EXPECT_EQ(page.js("try { window.__QUOR_BRIDGE__ = null; } catch (e) {} return typeof window.__QUOR_BRIDGE__.invoke;"),
            "function");
}

// Runs xdotool on the test display while the page's events keep flowing; answers its status.
int xdotool(Page& page, std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  const pid_t pid = guitest::spawn(args, {{"DISPLAY", std::getenv("DISPLAY")}});
  if (pid < 0) return -1;
  struct Exit {
    bool done = false;
    int status = -1;
  } exit;
  // Watched from the main loop instead of with a blocking wait: the window lives in this process
  // and needs the loop turning to receive the keys.
  g_child_watch_add(
      pid,
      [](GPid, gint status, gpointer data) {
        auto* e = static_cast<Exit*>(data);
        // A non-zero exit and death by a signal both become 1; -1 remains for a child that did not
        // start or did not finish within spin_until's minute.
        e->status = g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
        e->done = true;
      },
      &exit);
  page.spin_until([&] { return exit.done; });
  return exit.status;
}

// Typed text in a field of the page, then Ctrl+Z and Ctrl+Shift+Z as a player presses them.
// F2 edits nothing: the page notes the field's text when it comes, after the keys before it. Each
// round waits for its note, so that no key of one round is still on its way in the next.
TEST(EditKeys, CtrlZUndoesTypedTextAndCtrlShiftZRedoesIt) {
  Page page(guitest::standin_ui());
  page.wait_loaded();
  // Keys reach the field only if the window is active, the web view has the toolkit's focus and
  // the field has the document's, which the script below sets last.
  gtk_window_present(GTK_WINDOW(page.window()));
  gtk_widget_grab_focus(GTK_WIDGET(page.view()));
  // marked(n) counts from one and returns at once if the nth note is already there, so F2 may come
  // before or after the call. splice(0) empties the waiting list as it wakes it.
  page.js(R"(
    const field = document.createElement('input');
    document.body.append(field);
    window.marks = [];
    const waiting = [];
    field.addEventListener('keydown', e => {
      if (e.key !== 'F2') return;
      window.marks.push(field.value);
      for (const wake of waiting.splice(0)) wake();
    });
    window.marked = async n => {
      while (window.marks.length < n) await new Promise(r => waiting.push(r));
      return window.marks[n - 1];
    };
    field.focus();
    return null;)");
  const std::string xid = guitest::x_window_id(page.window());
  // A zero exit from xdotool says the keys were sent, not that the page handled them, hence the
  // wait for the note. Each call sends one F2, so round must go up by one each time.
  const auto after = [&](std::vector<std::string> keys, int round) {
    EXPECT_EQ(xdotool(page, std::move(keys)), 0);
    return page.js(fmt::format("return await window.marked({});", round));
  };

  // --sync holds the typing back until the window is active, or the first letters could go
  // elsewhere. The later rounds build on this text, so a failure ends the test.
  ASSERT_EQ(xdotool(page, {"windowactivate", "--sync", xid, "type", "--delay", "1", "typed text"}), 0);
  EXPECT_EQ(after({"key", "F2"}, 1), json("typed text"));
  // One Ctrl+Z is expected to take out all ten characters, the typed run being a single undo step.
  EXPECT_EQ(after({"key", "ctrl+z", "F2"}, 2), json(""));
  EXPECT_EQ(after({"key", "ctrl+shift+z", "F2"}, 3), json("typed text"));
}

}  // namespace
