// The page side of the fetch-scheme bridge (shell/js/bridge_bootstrap.js), run in a fresh script
// context with a stand-in of the engine's XMLHttpRequest.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

// As the build embeds it: the shared start, the transport, the shared end.
const scripts = path.join(process.env.NORVALIS_SOURCE || path.join(__dirname, "..", ".."), "shell", "js");
const source = fs.readFileSync(path.join(scripts, "bridge_prelude.js"), "utf8") +
               fs.readFileSync(path.join(scripts, "bridge_bootstrap.js"), "utf8") +
               fs.readFileSync(path.join(scripts, "bridge_common.js"), "utf8");
const KEY = "00112233445566778899aabbccddeeff";

// The stand-in's classes live inside the page's context, so that page code can replace their
// methods as it could in the engine. `sent` collects each request; `answer(i, status, text)`
// finishes request i the way the engine does.
// Its own workings use only what it captured, as the engine's native code would.
const STAND_IN = `
  const standInApply = Reflect.apply, standInPush = Array.prototype.push;
  class EventTarget {
    addEventListener(type, listener) {
      if (!this.listeners) this.listeners = [];
      standInApply(standInPush, this.listeners, [[type, listener]]);
    }
  }
  class XMLHttpRequest extends EventTarget {
    open(method, url, async) { this.request = { method, url, async }; }
    send(body) { this.request.body = body; standInApply(standInPush, sent, [this]); }
    get status() { return this._status; }
    get responseText() { return this._text; }
  }
  function finish(xhr, status, text) {
    xhr._status = status;
    xhr._text = text;
    for (let i = 0; i < xhr.listeners.length; i++)
      if (xhr.listeners[i][0] === "loadend") standInApply(xhr.listeners[i][1], xhr, [{}]);
  }
  const sent = [];
`;

function page({ beforeBootstrap = "", later = setTimeout } = {}) {
  const context = { setTimeout: later };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(STAND_IN + "window.sent = sent; window.finish = finish; window.EventTarget = EventTarget;" +
                  "window.XMLHttpRequest = XMLHttpRequest;", context);
  if (beforeBootstrap) vm.runInContext(beforeBootstrap, context);
  const script = source.replace("@KEY@", JSON.stringify(KEY)).replace("@WINDOW_LABEL@", JSON.stringify("main"));
  vm.runInContext(script, context);
  return {
    context,
    ipc: context.__WEBVIEW_SHELL_IPC__,
    sent: () => context.sent.map((xhr) => ({ ...xhr.request })),
    answer(index, status, text) { context.finish(context.sent[index], status, text); },
    run(code) { return vm.runInContext(code, context); },
  };
}

test("installs the frozen bridge object with the window's label", () => {
  const p = page();
  assert.equal(p.ipc.windowLabel, "main");
  assert.ok(Object.isFrozen(p.ipc));
  assert.deepEqual(Object.keys(p.ipc).sort(), ["addListener", "deliver", "invoke", "removeListener", "windowLabel"]);
  assert.equal(p.run("delete window.__WEBVIEW_SHELL_IPC__"), false);
  assert.equal(p.run("Object.keys(window).includes('__WEBVIEW_SHELL_IPC__')"), false);
});

test("a call posts to the bridge's scheme and settles with the shell's answer", async () => {
  const p = page();
  const calls = [
    // (command, arguments, answer status and text, expected outcome)
    ["plugin:window|title", { label: "main" }, 200, '{"ok":"Norvalis"}', { ok: "Norvalis" }],
    ["greet", undefined, 200, '{"err":"Command greet not allowed by ACL"}', { err: "Command greet not allowed by ACL" }],
    ["greet", {}, 200, '{"something":1}', { err: "invalid answer" }],
    ["greet", {}, 200, "not json", { err: "invalid answer" }],
    ["greet", {}, 0, "", { none: "TypeError" }],
  ];
  const pending = calls.map(([command, args]) => p.ipc.invoke(command, args));
  const sent = p.sent();
  assert.deepEqual(sent[0], { method: "POST", url: `wvshell-ipc://localhost/plugin%3Awindow%7Ctitle?key=${KEY}&kind=json`,
                              async: true, body: '{"label":"main"}' });
  assert.equal(sent[1].body, "{}", "no arguments are an empty object");
  calls.forEach(([, , status, text], i) => p.answer(i, status, text));
  for (const [i, [command, , , , expected]] of calls.entries()) {
    const got = await pending[i].then((v) => ({ ok: v }),
                                      (e) => (typeof e === "string" ? { err: e } : { none: e.constructor.name }));
    assert.deepEqual(got, expected, `call ${i} (${command})`);
  }
});

test("raw bodies are sent as bytes", () => {
  const p = page();
  // The page's own buffers: made in its context.
  p.run('__WEBVIEW_SHELL_IPC__.invoke("upload", new Uint8Array([0, 255, 16]).buffer)');
  const view = p.run("window.view = new Uint8Array([1, 2, 3, 4, 5]).subarray(1, 3)");
  p.ipc.invoke("upload", view);
  const [whole, part] = p.sent();
  assert.equal(whole.url, `wvshell-ipc://localhost/upload?key=${KEY}&kind=raw`);
  assert.deepEqual([...whole.body], [0, 255, 16]);
  assert.equal(part.body, view, "a view is sent as it is");
});

test("a page that replaces what a call uses never sees the key", async () => {
  const p = page();
  // Everything the script reaches when a call is made, replaced after it was added and before the
  // call, each by a version that records what it is handed (and `this`) and then does its job.
  p.run(`
    window.seen = [];
    const { apply } = Reflect;
    const stringify = JSON.stringify, push = Array.prototype.push;
    const record = (value) => {
      try { apply(push, window.seen, [typeof value === "object" ? stringify(value) : "" + value]); } catch (e) {}
    };
    const watch = (owner, name) => {
      const original = owner[name];
      owner[name] = function (...args) {
        record(this && this.request);
        for (let i = 0; i < args.length; i++) record(args[i]);
        return apply(original, this, args);
      };
    };
    for (const [owner, name] of [[XMLHttpRequest.prototype, "open"], [XMLHttpRequest.prototype, "send"],
                                 [EventTarget.prototype, "addEventListener"], [Promise.prototype, "then"],
                                 [Promise.prototype, "catch"], [Function.prototype, "call"],
                                 [Function.prototype, "apply"], [JSON, "parse"], [JSON, "stringify"],
                                 [window, "encodeURIComponent"], [Map.prototype, "get"], [Map.prototype, "set"],
                                 [Object.prototype, "hasOwnProperty"], [String.prototype, "concat"]]) watch(owner, name);
    for (const name of ["status", "responseText"]) {
      const original = Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, name).get;
      Object.defineProperty(XMLHttpRequest.prototype, name, { get() { record(this.request); return apply(original, this, []); } });
    }
    Object.defineProperty(Object.prototype, "then", { configurable: true, get() { record(this); return undefined; } });
    Reflect.apply = function (f, self, args) { record(self && self.request); record(args); return apply(f, self, args); };
    Array.prototype.push = function (...args) { for (let i = 0; i < args.length; i++) record(args[i]); return apply(push, this, args); };
    window.String = function (value) { record(value); return "" + value; };
  `);
  const call = p.ipc.invoke("greet", { name: "Ada" });
  p.answer(0, 200, '{"ok":"Hello"}');
  assert.equal(await call, "Hello");
  p.run("delete Object.prototype.then");
  assert.ok(p.sent()[0].url.includes(KEY), "the request itself carries the key");
  const seen = p.run("JSON.stringify(window.seen)");
  assert.ok(!seen.includes(KEY), seen);
  assert.ok(JSON.parse(seen).length > 0, "the replacements were in place");
});

test("listeners receive only their own event, until removed", () => {
  const thrown = [];
  const p = page({ later: (f) => { try { f(); } catch (error) { thrown.push(error.message); } } });
  const got = [];
  const a = p.ipc.addListener("ping", (e) => got.push(["a", e.payload, e.id]));
  p.ipc.addListener("other", () => got.push(["other"]));
  p.ipc.addListener("ping", () => { throw new Error("a listener's error stays its own"); });
  p.ipc.deliver({ event: "ping", payload: 1 });
  p.ipc.removeListener("ping", a);
  p.ipc.deliver({ event: "ping", payload: 2 });
  p.ipc.deliver({ event: "none", payload: 3 });
  assert.deepEqual(got, [["a", 1, a]]);
  // Thrown later, on their own, once per delivery: the other listeners still ran.
  assert.deepEqual(thrown, ["a listener's error stays its own", "a listener's error stays its own"]);
});

test("a page that defined the object first keeps the shell from installing twice", () => {
  const p = page({ beforeBootstrap: "window.__WEBVIEW_SHELL_IPC__ = 'page';" });
  assert.equal(p.ipc, "page");
});
