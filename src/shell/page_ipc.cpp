/*
 * Produces the text that passes between the program and its page: the script that gives the page
 * its calling interface, the script that delivers one event, and the replies to calls. The
 * script's settle function is the counterpart of the reply shapes, so a change to reply_envelope
 * or to the large-reply objects has to be made there too. Calls go out through the message
 * handler, while events come in through emit and reach listeners held in the page.
 */
#include "shell/page_ipc.hpp"

#include "core/text.hpp"

namespace wrenlock {

// The handler name and the drag attribute are typed out inside the script and must stay equal to
// kIpcHandler and kDragRegionAttribute. invokeBytes builds its string in steps of 0x8000 bytes,
// because apply passes each byte as an argument and engines limit their number; 100000 bytes take
// four steps. emit walks a copy of the listeners, so one may unlisten while it runs, and rethrows
// a listener's error from a timer so the others still get the event.
const std::string& ipc_init_script() {
    // Listeners live in the page: every event reaches the main view, and emit runs the page's
    // own listeners of it. A reply's JSON text is parsed once, in the page.
    static const std::string script = R"JS((function () {
  'use strict';
  if (window.__WRENLOCK_IPC__ || !window.webkit || !window.webkit.messageHandlers ||
      !window.webkit.messageHandlers.wrenlock) return;
  var handler = window.webkit.messageHandlers.wrenlock;
  var listeners = new Map();
  var nextId = 1;
  var own = Object.prototype.hasOwnProperty;
  function settle(reply) {
    if (typeof reply === 'string') {
      var envelope = JSON.parse(reply);
      if (own.call(envelope, 'ok')) return envelope.ok;
      throw envelope.err;
    }
    // A large reply: {value: string}, or {ok: text} or {err: text} with the text JSON.
    if (own.call(reply, 'value')) return reply.value;
    if (own.call(reply, 'ok')) return JSON.parse(reply.ok);
    throw JSON.parse(reply.err);
  }
  function post(message) {
    try {
      return handler.postMessage(message).then(settle);
    } catch (error) {
      return Promise.reject(String(error));
    }
  }
  var ipc = {
    invoke: function (cmd, args) {
      return post({ cmd: String(cmd), args: args === undefined ? {} : args });
    },
    invokeBytes: function (cmd, bytes) {
      if (!(bytes instanceof Uint8Array)) return Promise.reject('invokeBytes takes a Uint8Array');
      // Typed arrays do not survive the message channel as such: bytes travel as Base64.
      var text = '';
      for (var i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return post({ cmd: String(cmd), bytesBase64: btoa(text) });
    },
    listen: function (event, callback) {
      var id = nextId++;
      var forEvent = listeners.get(event);
      if (!forEvent) listeners.set(event, (forEvent = new Map()));
      forEvent.set(id, callback);
      return Promise.resolve(id);
    },
    unlisten: function (event, id) {
      var forEvent = listeners.get(event);
      if (forEvent) forEvent.delete(id);
      return Promise.resolve();
    },
    emit: function (event, payload) {
      var forEvent = listeners.get(event);
      if (!forEvent) return;
      Array.from(forEvent.values()).forEach(function (callback) {
        try {
          callback(payload);
        } catch (error) {
          setTimeout(function () { throw error; });
        }
      });
    }
  };
  Object.defineProperty(window, '__WRENLOCK_IPC__', {
    value: Object.freeze(ipc), writable: false, configurable: false, enumerable: false
  });

  // The interface's title bar: a primary press drags the window, a double click maximises it.
  // Controls inside the bar keep their own clicks.
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    var region = e.target.closest('[data-wrenlock-drag-region]');
    if (!region) return;
    var control = e.target.closest('button, a, input, textarea, select, [role="button"], [contenteditable]');
    if (control && region.contains(control)) return;
    if (e.detail === 2) ipc.invoke('plugin:window|internal_toggle_maximize', {});
    else if (e.detail === 1) ipc.invoke('plugin:window|start_dragging', {});
  }, true);
})();
)JS";
    return script;
}

// Name and payload both go through the JSON writer, so quotes in them cannot end the call early.
// Name "tick" with payload 5 ends in emit("tick",5); and the leading test makes the script do
// nothing in a page without the interface.
std::string event_script(std::string_view name, const Json& payload) {
    return "window.__WRENLOCK_IPC__&&window.__WRENLOCK_IPC__.emit(" +
           dump_json(Json(std::string(name))) + "," + dump_json(payload) + ");";
}

PageReply page_reply(CallAnswer&& answer) {
    PageReply out;
    out.ok = answer.kind == CallAnswer::Kind::Resolved;
    // Only a resolved string of at least 262144 bytes, counted raw and without quotes, skips JSON.
    // An error of that size or an answer that already carries JSON text takes the path below.
    if (out.ok && !answer.text && answer.value.is_string() &&
        answer.value.get_ref<const std::string&>().size() >= kLargeReply) {
        out.string = true;
        // Moves the string out of the JSON value, which is why the answer is taken as an rvalue:
        // its value is spent afterwards.
        out.text = std::move(answer.value.get_ref<std::string&>());
        // The page gets what the JSON text would have given it: U+FFFD for each broken sequence.
        if (!is_valid_utf8(out.text)) out.text = decode_utf8_lossy(out.text);
        return out;
    }
    out.text = answer.text ? std::move(*answer.text) : dump_json(answer.value);
    return out;
}

// The JSON text is joined in without being parsed, so it has to be valid JSON already. A resolved
// 5 gives {"ok":5}.
std::string reply_envelope(const CallAnswer& answer) {
    const bool ok = answer.kind == CallAnswer::Kind::Resolved;
    return std::string(ok ? R"({"ok":)" : R"({"err":)") + answer.json_text() + "}";
}

}  // namespace wrenlock
