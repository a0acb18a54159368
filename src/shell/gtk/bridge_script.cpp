/*
 * Builds the JavaScript that links a page to the native side, and the one-line scripts native code
 * runs back in that page. The page script defines window.__TRELLION_BRIDGE__, whose invoke and
 * emit post id-tagged messages to the WebKit message handler and keep one pending promise per id.
 * Native code later runs answer_script with that id to settle the promise, and event_script to
 * pass an event to every listener registered with listen. is_app_origin and app_url check and
 * build addresses on the program's own origin.
 */
#include "shell/gtk/bridge_script.h"

namespace shell::gtk {
namespace {

// __LABEL__ is replaced by the window's label as a JSON string.
constexpr std::string_view kBridgeSource = R"JS((() => {
  if (window.__TRELLION_BRIDGE__) return;
  const label = __LABEL__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.trellion;
  const pending = new Map();
  const listeners = new Map();
  // Ids start anywhere, so a late answer meant for the page before a reload settles nothing here.
  let nextId = Math.floor(Math.random() * 2 ** 40) + 1;
  const fixed = (name, value) =>
    Object.defineProperty(window, name, { value, writable: false, configurable: false, enumerable: false });
  const call = (message) =>
    new Promise((resolve, reject) => {
      if (!handler) return reject('The native bridge is not available.');
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        handler.postMessage(Object.assign({ id }, message));
      } catch (err) {
        pending.delete(id);
        reject(String(err));
      }
    });
  fixed('__TRELLION_BRIDGE_ANSWER__', (id, ok, value) => {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(value);
    else p.reject(value);
  });
  fixed('__TRELLION_BRIDGE_EVENT__', (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const h of Array.from(set)) {
      try {
        h({ event, payload });
      } catch (err) {
        console.error('[bridge] listener failed', err);
      }
    }
  });
  const bridge = Object.freeze({
    label,
    invoke: (cmd, args) => call({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args }),
    listen(event, h) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const wrapped = (e) => h(e);
      listeners.get(name).add(wrapped);
      return () => {
        const set = listeners.get(name);
        if (set) set.delete(wrapped);
      };
    },
    emit: (event, payload) =>
      call({ kind: 'emit', event: String(event), payload: payload === undefined ? null : payload }).then(() => undefined),
  });
  fixed('__TRELLION_BRIDGE__', bridge);
  // Links that ask for a new window go to the system's handler when they are mail, telephone or web
  // addresses; the shell plug-in checks them again.
  document.addEventListener(
    'click',
    (e) => {
      const a = e.target instanceof Element ? e.target.closest('a[target="_blank"]') : null;
      if (!a || !/^(https?:\/\/|mailto:|tel:)/.test(a.href)) return;
      e.preventDefault();
      bridge.invoke('plugin:shell|open', { path: a.href }).catch((err) => console.error('[shell] open failed', err));
    },
    true,
  );
})();
)JS";

}  // namespace

bool is_app_origin(std::string_view uri) {
    return uri.starts_with(kAppOrigin) && uri.size() > kAppOrigin.size() && uri[kAppOrigin.size()] == '/';
}

std::string app_url(std::string_view page) {
    std::string url(kAppOrigin);
    if (!page.starts_with('/'))
        url += '/';
    url += page;
    return url;
}

std::string bridge_script(std::string_view label) {
    std::string src(kBridgeSource);
    // The source holds the placeholder once, and 9 is the length of "__LABEL__". The label goes in
    // as a JSON string literal, so quotes or backslashes in it stay inside the string.
    auto at = src.find("__LABEL__");
    src.replace(at, 9, core::json::dump(core::json::Ordered(std::string(label))));
    return src;
}

std::string answer_script(long long id, bool ok, const core::json::Ordered& value) {
    // The guard makes this a no-op in a page where the bridge script never ran. The page itself
    // ignores ids it has no pending call for.
    return "window.__TRELLION_BRIDGE_ANSWER__ && window.__TRELLION_BRIDGE_ANSWER__(" + std::to_string(id) + ", " +
           (ok ? "true" : "false") + ", " + core::json::dump(value) + ");";
}

std::string event_script(std::string_view event, const core::json::Ordered& payload) {
    // The event name is dumped as a JSON string, just like the payload, so an arbitrary name
    // cannot break out of the call.
    return "window.__TRELLION_BRIDGE_EVENT__ && window.__TRELLION_BRIDGE_EVENT__(" +
           core::json::dump(core::json::Ordered(std::string(event))) + ", " + core::json::dump(payload) + ");";
}

}  // namespace shell::gtk
