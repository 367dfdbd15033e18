// The page side of the web-message bridge (shell/js/bridge_bootstrap_web_messages.js), run in a
// fresh script context with a stand-in of the engine's window.chrome.webview channel. Run with
// --expose-gc, for the test of what a call holds.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

// As the build embeds it: the shared start, the transport with its drop script, the shared end.
const scripts = path.join(process.env.NORVALIS_SOURCE || path.join(__dirname, "..", ".."), "shell", "js");
const source = fs.readFileSync(path.join(scripts, "bridge_prelude.js"), "utf8") +
               fs.readFileSync(path.join(scripts, "bridge_bootstrap_web_messages.js"), "utf8") +
               fs.readFileSync(path.join(scripts, "file_drop_web_messages.js"), "utf8") +
               fs.readFileSync(path.join(scripts, "bridge_common.js"), "utf8");
const KEY = "00112233445566778899aabbccddeeff";

// A page with the bootstrap added as the shell adds it. `posted` collects what the page sent;
// `answer` delivers a message from the shell the way the engine does.
function page({ topFrame = true, beforeBootstrap = "", fileDrops = false, devicePixelRatio = 1 } = {}) {
  const posted = [];
  const withObjects = [];
  const listeners = [];
  const windowListeners = [];
  const channel = {
    postMessage(data) { posted.push(data); },
    postMessageWithAdditionalObjects(data, objects) { withObjects.push({ data, objects }); },
    addEventListener(type, listener) { if (type === "message") listeners.push(listener); },
  };
  const context = {
    btoa: (s) => Buffer.from(s, "latin1").toString("base64"),
    setTimeout,
    devicePixelRatio,
    // The window's listeners in the order added, capture phase first, as an event reaches them.
    addEventListener(type, listener, capture) { windowListeners.push({ type, listener, capture: !!capture }); },
    removeEventListener(type, listener, capture) {
      const at = windowListeners.findIndex((l) => l.type === type && l.listener === listener && l.capture === !!capture);
      if (at >= 0) windowListeners.splice(at, 1);
    },
  };
  context.window = context;
  context.chrome = { webview: channel };
  vm.createContext(context);
  if (!topFrame) context.top = {};
  else vm.runInContext("window.top = window;", context);
  if (beforeBootstrap) vm.runInContext(beforeBootstrap, context);
  const script = source.replace("@KEY@", JSON.stringify(KEY)).replace("@WINDOW_LABEL@", JSON.stringify("main"))
    .replace("@FILE_DROPS@", String(fileDrops));
  vm.runInContext(script, context);
  return {
    context,
    posted,
    withObjects,
    // Dispatches a drag event on the window: the capture listeners, then (unless stopped) the page's.
    drag(type, { files = null, types = files ? ["Files"] : ["text/plain"], trusted = true, x = 0, y = 0 } = {}) {
      const event = {
        type, isTrusted: trusted, clientX: x, clientY: y, defaultPrevented: false, stopped: false,
        dataTransfer: { types, files: files || [], dropEffect: "none" },
        preventDefault() { this.defaultPrevented = true; },
        stopImmediatePropagation() { this.stopped = true; },
      };
      const ordered = windowListeners.filter((l) => l.capture).concat(windowListeners.filter((l) => !l.capture));
      for (const { type: t, listener } of ordered) {
        if (t === type && !event.stopped) listener(event);
      }
      return event;
    },

    // An input event on the window, as the user's typing (trusted) or a page's script raises it.
    input(trusted = true) {
      for (const { type, listener } of windowListeners.slice()) if (type === "input") listener({ type, isTrusted: trusted });
    },

    ipc: context.__WEBVIEW_SHELL_IPC__,
    answer(data) { for (const listener of listeners) listener({ data }); },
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

test("the user's first typing in the document is reported once, with the key; a page's own input event is not", () => {
  const p = page();
  p.input(false);
  assert.deepEqual(p.posted, []);
  p.input();
  p.input();
  assert.deepEqual(p.posted, [`{"typed":true,"key":"${KEY}"}`]);
});

test("a call posts the fetch transport's request and resolves with the shell's answer", async () => {
  const p = page();
  const pending = p.ipc.invoke("plugin:window|title", { label: "main" });
  assert.equal(p.posted.length, 1);
  assert.equal(typeof p.posted[0], "string");
  const sent = JSON.parse(p.posted[0]);
  assert.deepEqual(sent, {
    id: sent.id,
    url: `/plugin%3Awindow%7Ctitle?key=${KEY}&kind=json`,
    body: '{"label":"main"}',
  });
  assert.ok(Number.isInteger(sent.id) && sent.id > 0);
  p.answer({ id: sent.id + 1000, ok: "not this call" });
  p.answer({ id: sent.id, ok: "Norvalis" });
  assert.equal(await pending, "Norvalis");
});

test("errors reject, each call has its own number, and answers as text are read too", async () => {
  const p = page();
  const first = p.ipc.invoke("greet", { name: "a" });
  const second = p.ipc.invoke("greet");
  const [a, b] = p.posted.map((m) => JSON.parse(m));
  assert.notEqual(a.id, b.id);
  assert.equal(b.body, "{}", "no arguments are an empty object");
  p.answer(JSON.stringify({ id: b.id, err: "Command greet not allowed by ACL" }));
  p.answer({ id: a.id, ok: "Hello, a!" });
  await assert.rejects(second, (e) => e === "Command greet not allowed by ACL");
  assert.equal(await first, "Hello, a!");
  // A second answer for a finished call changes nothing.
  p.answer({ id: a.id, err: "late" });
  p.answer({ id: 999, bogus: true });
  p.answer("not json");
});

test("a call keeps nothing of its arguments while it waits for its answer", async () => {
  const p = page();
  // The page's own arguments, held by nothing but the calls once they are made. A weak reference
  // keeps its target to the end of the job it was made in, so the collection runs in a later one.
  p.run(`window.args = { name: "a".repeat(64 * 1024) }; window.bytes = new Uint8Array(64 * 1024);
         window.calls = [__WEBVIEW_SHELL_IPC__.invoke("greet", window.args), __WEBVIEW_SHELL_IPC__.invoke("upload", window.bytes)];`);
  const held = [new WeakRef(p.run("window.args")), new WeakRef(p.run("window.bytes"))];
  p.run("delete window.args; delete window.bytes");
  assert.equal(typeof gc, "function", "run with --expose-gc");
  await new Promise(setImmediate);
  gc();
  await new Promise(setImmediate);
  assert.deepEqual(held.map((ref) => ref.deref()), [undefined, undefined], "what the calls carried went once posted");
  for (const message of p.posted) p.answer({ id: JSON.parse(message).id, err: "not allowed" });
  assert.deepEqual(Array.from(await p.run("Promise.allSettled(window.calls)"), (a) => a.reason), ["not allowed", "not allowed"]);
});

test("the shell's events come as messages and reach the page's listeners for them", async () => {
  const p = page();
  const heard = [];
  p.ipc.addListener("drag-drop", (e) => heard.push(["drop", e.payload]));
  const other = p.ipc.addListener("drag-enter", (e) => heard.push(["enter", e.payload]));
  p.ipc.removeListener("drag-enter", other);
  p.answer({ event: "drag-drop", payload: { paths: ["C:\\a.txt"] } });
  p.answer(JSON.stringify({ event: "drag-drop", payload: null }));
  p.answer({ event: "drag-enter", payload: {} });
  // An answer is never an event, even when it names one.
  const call = p.ipc.invoke("greet", {});
  const sent = JSON.parse(p.posted[0]);
  p.answer({ id: sent.id, event: "drag-drop", ok: "answered" });
  assert.equal(await call, "answered");
  assert.deepEqual(heard, [["drop", { paths: ["C:\\a.txt"] }], ["drop", null]]);
});

test("raw bodies travel as base64", () => {
  const p = page();
  p.ipc.invoke("upload", new Uint8Array([0, 255, 16]));
  p.ipc.invoke("upload", new Uint8Array([1, 2, 3, 4, 5]).subarray(1, 3));
  p.run('__WEBVIEW_SHELL_IPC__.invoke("upload", new Uint8Array(70000).fill(7).buffer)');
  const [whole, view, large] = p.posted.map((m) => JSON.parse(m));
  assert.equal(whole.url, `/upload?key=${KEY}&kind=raw`);
  assert.equal(whole.body, "AP8Q");
  assert.deepEqual([...Buffer.from(view.body, "base64")], [2, 3], "only the view's own bytes");
  assert.equal(Buffer.from(large.body, "base64").length, 70000);
});

test("the page's own scripts cannot read the key through the message's encoding", () => {
  const p = page();
  p.run(`window.seen = [];
         Object.prototype.toJSON = function () { window.seen.push(Object.values(this).join(" ")); return this; };`);
  p.ipc.invoke("greet", "text");
  assert.ok(p.posted[0].includes(KEY));
  assert.ok(!p.run("JSON.stringify(window.seen)").includes(KEY));
});

test("frames other than the main frame get no bridge", () => {
  const p = page({ topFrame: false });
  assert.equal(p.ipc, undefined);
});

test("a page that defined the object first keeps the shell from installing twice", () => {
  const p = page({ beforeBootstrap: "window.__WEBVIEW_SHELL_IPC__ = 'page';" });
  assert.equal(p.ipc, "page");
});

test("a window that takes dropped files: each step goes to the shell with the key, the files with the drop", () => {
  const p = page({ fileDrops: true, devicePixelRatio: 1.5 });
  const file = { name: "a b.txt" };
  const enter = p.drag("dragenter", { files: [file], x: 10, y: 20 });
  // Entering an element inside the window is no new enter; leaving it is no leave.
  p.drag("dragenter", { files: [file], x: 11, y: 20 });
  p.drag("dragleave", { files: [file], x: 11, y: 20 });
  const over = p.drag("dragover", { files: [file], x: 12.4, y: 20 });
  const drop = p.drag("drop", { files: [file], x: 12, y: 21 });
  for (const event of [enter, over, drop]) {
    assert.ok(event.defaultPrevented, `${event.type}: the page is not replaced by the file`);
    assert.ok(event.stopped, `${event.type}: the page's own listeners do not hear it`);
  }
  assert.equal(over.dataTransfer.dropEffect, "copy");
  // Physical pixels, as the shell reports positions.
  assert.deepEqual(p.posted.map((m) => JSON.parse(m)), [
    { drag: "enter", x: 15, y: 30, key: KEY },
    { drag: "over", x: 19, y: 30, key: KEY },
  ]);
  assert.equal(p.withObjects.length, 1);
  assert.deepEqual(JSON.parse(p.withObjects[0].data), { drag: "drop", x: 18, y: 32, key: KEY });
  // The page's own File objects, handed over as they are (an array of the page's realm).
  assert.equal(p.withObjects[0].objects.length, 1);
  assert.equal(p.withObjects[0].objects[0], file);
});

test("a drag the window leaves is reported once, when it leaves the window", () => {
  const p = page({ fileDrops: true });
  p.drag("dragenter", { files: [{}] });
  p.drag("dragenter", { files: [{}] });
  p.drag("dragleave", { files: [{}] });
  assert.equal(p.posted.length, 1);
  p.drag("dragleave", { files: [{}], x: 3, y: 4 });
  assert.deepEqual(JSON.parse(p.posted[1]), { drag: "leave", x: 3, y: 4, key: KEY });
});

test("drags without files, or not from the user, stay the page's", () => {
  const p = page({ fileDrops: true });
  for (const type of ["dragenter", "dragover", "drop"]) {
    const text = p.drag(type, { types: ["text/plain", "text/uri-list"] });
    const forged = p.drag(type, { files: [{}], trusted: false });
    for (const event of [text, forged]) {
      assert.ok(!event.defaultPrevented && !event.stopped, `${type} left to the page`);
    }
  }
  assert.deepEqual([p.posted, p.withObjects], [[], []]);
});

test("a window that does not take dropped files leaves every drag to the page", () => {
  const p = page({ fileDrops: false });
  const drop = p.drag("drop", { files: [{}] });
  assert.ok(!drop.defaultPrevented && !drop.stopped);
  assert.deepEqual([p.posted, p.withObjects], [[], []]);
});
