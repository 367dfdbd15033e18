// The page side of the fetch-scheme bridge (shell/js/bridge_bootstrap.js), run in a fresh script
// context with a stand-in of the engine's fetch. Run with --expose-gc, for the test of what a call
// holds.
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
// methods as it could in the engine. `sent` collects each request the engine holds until its answer;
// `answer(i, text)` finishes request i the way the engine does (no text: the shell dropped it, a
// network error). Its own workings use only what it captured, as the engine's native code would.
const STAND_IN = `
  const standInPush = Array.prototype.push, StandInPromise = Promise, StandInTypeError = TypeError;
  const standInApply = Reflect.apply, standInResolve = Promise.resolve;
  class Response {
    constructor(url, text) { this.address = url; this.answer = text; }
    get url() { return this.address; }
    get status() { return 200; }
    text() { return standInApply(standInResolve, StandInPromise, [this.answer]); }
  }
  const sent = [];
  function fetch(url, options) {
    return new StandInPromise((resolve, reject) => {
      standInApply(standInPush, sent, [{ request: { method: options.method, url, body: options.body }, resolve, reject }]);
    });
  }
  function finish(index, text) {
    const pending = sent[index];
    // The engine lets go of the request, its body included, once it is answered.
    sent[index] = { request: { ...pending.request, body: undefined } };
    if (text === undefined) pending.reject(new StandInTypeError("Load failed"));
    else pending.resolve(new Response(pending.request.url, text));
  }
`;

function page({ beforeBootstrap = "", later = setTimeout } = {}) {
  const context = { setTimeout: later };
  context.window = context;
  vm.createContext(context);
  vm.runInContext(STAND_IN + "window.sent = sent; window.finish = finish; window.fetch = fetch; window.Response = Response;",
                  context);
  if (beforeBootstrap) vm.runInContext(beforeBootstrap, context);
  const script = source.replace("@KEY@", JSON.stringify(KEY)).replace("@WINDOW_LABEL@", JSON.stringify("main"));
  vm.runInContext(script, context);
  return {
    context,
    ipc: context.__WEBVIEW_SHELL_IPC__,
    sent: () => context.sent.map((pending) => ({ ...pending.request })),
    answer(index, text) { context.finish(index, text); },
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
    ["plugin:window|title", { label: "main" }, '{"ok":"Norvalis"}', { ok: "Norvalis" }],
    ["greet", undefined, '{"err":"Command greet not allowed by ACL"}', { err: "Command greet not allowed by ACL" }],
    ["greet", {}, '{"something":1}', { err: "invalid answer" }],
    ["greet", {}, "not json", { err: "invalid answer" }],
    ["greet", {}, undefined, { none: "TypeError" }],
  ];
  const pending = calls.map(([command, args]) => p.ipc.invoke(command, args));
  const sent = p.sent();
  assert.deepEqual(sent[0], { method: "POST", url: `wvshell-ipc://localhost/plugin%3Awindow%7Ctitle?key=${KEY}&kind=json`,
                              body: '{"label":"main"}' });
  assert.equal(sent[1].body, "{}", "no arguments are an empty object");
  calls.forEach(([, , text], i) => p.answer(i, text));
  for (const [i, [command, , , expected]] of calls.entries()) {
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
    const stringify = JSON.stringify, push = Array.prototype.push, then = Promise.prototype.then;
    const record = (value) => {
      try { apply(push, window.seen, [typeof value === "object" ? stringify(value) : "" + value]); } catch (e) {}
    };
    const watch = (owner, name) => {
      const original = owner[name];
      owner[name] = function (...args) {
        record(this);
        for (let i = 0; i < args.length; i++) record(args[i]);
        return apply(original, this, args);
      };
    };
    for (const [owner, name] of [[window, "fetch"], [Response.prototype, "text"], [Promise.prototype, "then"],
                                 [Promise.prototype, "catch"], [Promise, "resolve"], [Promise, "reject"],
                                 [Function.prototype, "call"], [Function.prototype, "apply"], [JSON, "parse"],
                                 [JSON, "stringify"], [window, "encodeURIComponent"], [Map.prototype, "get"],
                                 [Map.prototype, "set"], [Object.prototype, "hasOwnProperty"],
                                 [String.prototype, "concat"]]) watch(owner, name);
    for (const name of ["url", "status"]) {
      const original = Object.getOwnPropertyDescriptor(Response.prototype, name).get;
      Object.defineProperty(Response.prototype, name, { get() { record(this); return apply(original, this, []); } });
    }
    // Resolving a promise with an object asks it for a "then": fetch's promise is resolved with the
    // response.
    Object.defineProperty(Object.prototype, "then", { configurable: true, get() { record(this); return undefined; } });
    // Awaiting or chaining a promise asks it for its "constructor": a getter there has the promise,
    // and through it the value it settles with.
    let inside = false;
    Object.defineProperty(Promise.prototype, "constructor", { configurable: true, get() {
      if (!inside) {
        inside = true;
        try { apply(then, this, [record, record]); } finally { inside = false; }
      }
      return Promise;
    } });
    Reflect.apply = function (f, self, args) { record(self); record(args); return apply(f, self, args); };
    Array.prototype.push = function (...args) { for (let i = 0; i < args.length; i++) record(args[i]); return apply(push, this, args); };
    window.String = function (value) { record(value); return "" + value; };
  `);
  const call = p.ipc.invoke("greet", { name: "Ada" });
  p.answer(0, '{"ok":"Hello"}');
  assert.equal(await call, "Hello");
  p.run("delete Object.prototype.then; delete Promise.prototype.constructor");
  assert.ok(p.sent()[0].url.includes(KEY), "the request itself carries the key");
  const seen = p.run("JSON.stringify(window.seen)");
  assert.ok(!seen.includes(KEY), seen);
  assert.ok(JSON.parse(seen).length > 0, "the replacements were in place");
  assert.equal(p.run("Response.prototype.then"), undefined, "a response is no thenable");
});

// Collects what nothing holds any more. A weak reference keeps its target to the end of the job it
// was made or read in, so the collection runs in a later one.
async function collect() {
  assert.equal(typeof gc, "function", "run with --expose-gc");
  await new Promise(setImmediate);
  gc();
  await new Promise(setImmediate);
}

test("a call keeps nothing of its arguments while it waits, and the request nothing once answered", async () => {
  const p = page();
  // The page's own arguments, held by nothing but the calls once they are made.
  p.run(`window.args = { name: "a".repeat(64 * 1024) }; window.bytes = new Uint8Array(64 * 1024);
         window.calls = [__WEBVIEW_SHELL_IPC__.invoke("greet", window.args), __WEBVIEW_SHELL_IPC__.invoke("upload", window.bytes)];`);
  const args = new WeakRef(p.run("window.args"));
  const bytes = new WeakRef(p.run("window.bytes"));
  p.run("delete window.args; delete window.bytes");
  await collect();
  assert.equal(args.deref(), undefined, "the arguments went once their text was sent");
  assert.ok(bytes.deref(), "raw bytes are the request's body until it is answered");
  p.answer(0, '{"err":"Command greet not allowed by ACL"}');
  p.answer(1, '{"err":"Command upload not allowed by ACL"}');
  const answers = await p.run("Promise.allSettled(window.calls)");
  assert.deepEqual(Array.from(answers, (a) => a.reason), ["Command greet not allowed by ACL", "Command upload not allowed by ACL"]);
  await collect();
  assert.equal(bytes.deref(), undefined, "the body went with the answer");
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
