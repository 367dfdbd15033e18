// The shell's global script interface: one global object whose members are small libraries over
// the bridge. Installed on every page of every window, after the bridge itself.
(function () {
  "use strict";
  const ipc = window.__WEBVIEW_SHELL_IPC__;
  if (!ipc || Object.prototype.hasOwnProperty.call(window, "__WEBVIEW_SHELL__")) return;

  let mockHandler = null;
  function invoke(command, args) {
    if (mockHandler) return Promise.resolve().then(function () { return mockHandler(command, args); });
    return ipc.invoke(command, args);
  }
  function plugin(name) {
    return function (command, args) { return invoke("plugin:" + name + "|" + command, args); };
  }
  const appCall = plugin("app"), eventCall = plugin("event"), imageCall = plugin("image"),
        menuCall = plugin("menu"), pathCall = plugin("path"), resourcesCall = plugin("resources"),
        trayCall = plugin("tray"), webviewCall = plugin("webview"), windowCall = plugin("window");

  class Resource {
    constructor(rid) { this.rid = rid; }
    close() { return resourcesCall("close", { rid: this.rid }); }
  }

  const core = { invoke, Resource, isShell: true };

  const app = {
    getName: function () { return appCall("name"); },
    getVersion: function () { return appCall("version"); },
    getIdentifier: function () { return appCall("identifier"); },
    getShellVersion: function () { return appCall("webview_shell_version"); },
    getBundleType: function () { return appCall("bundle_type"); },
    supportsMultipleWindows: function () { return appCall("supports_multiple_windows"); },
  };

  class LogicalSize {
    constructor(width, height) { this.type = "Logical"; this.width = width; this.height = height; }
    toPhysical(scale) { return new PhysicalSize(Math.round(this.width * scale), Math.round(this.height * scale)); }
  }
  class PhysicalSize {
    constructor(width, height) { this.type = "Physical"; this.width = width; this.height = height; }
    toLogical(scale) { return new LogicalSize(this.width / scale, this.height / scale); }
  }
  class LogicalPosition {
    constructor(x, y) { this.type = "Logical"; this.x = x; this.y = y; }
    toPhysical(scale) { return new PhysicalPosition(Math.round(this.x * scale), Math.round(this.y * scale)); }
  }
  class PhysicalPosition {
    constructor(x, y) { this.type = "Physical"; this.x = x; this.y = y; }
    toLogical(scale) { return new LogicalPosition(this.x / scale, this.y / scale); }
  }
  const dpi = { LogicalSize, PhysicalSize, LogicalPosition, PhysicalPosition };

  function listen(name, handler, options) {
    const id = ipc.addListener(name, handler);
    const target = options && options.target ? options.target : { kind: "Any" };
    return eventCall("listen", { event: name, target: target, handler: id }).then(function (eventId) {
      return function unlisten() {
        ipc.removeListener(name, id);
        return eventCall("unlisten", { event: name, eventId: eventId });
      };
    }, function (error) {
      ipc.removeListener(name, id);
      throw error;
    });
  }
  const event = {
    listen,
    once: function (name, handler, options) {
      let stop = null;
      return listen(name, function (e) { if (stop) stop(); handler(e); }, options)
        .then(function (unlisten) { stop = unlisten; return unlisten; });
    },
    emit: function (name, payload) { return eventCall("emit", { event: name, payload: payload }); },
    emitTo: function (target, name, payload) {
      return eventCall("emit_to", { target: target, event: name, payload: payload });
    },
  };

  class Image extends Resource {
    static new(rgba, width, height) {
      return imageCall("new", { rgba: Array.from(rgba), width, height }).then(function (rid) { return new Image(rid); });
    }
    static fromBytes(bytes) {
      return imageCall("from_bytes", { bytes: Array.from(bytes) }).then(function (rid) { return new Image(rid); });
    }
    static fromPath(path) {
      return imageCall("from_path", { path }).then(function (rid) { return new Image(rid); });
    }
    rgba() { return imageCall("rgba", { rid: this.rid }).then(function (bytes) { return new Uint8Array(bytes); }); }
    size() { return imageCall("size", { rid: this.rid }); }
  }
  const image = { Image };

  // Menus and tray icons are not available in this shell yet: every call rejects with the reason.
  const menu = {
    Menu: { new: function (options) { return menuCall("new", { options: options || {} }); } },
    defaultMenu: function () { return menuCall("create_default", {}); },
  };
  const tray = { TrayIcon: { new: function (options) { return trayCall("new", { options: options || {} }); },
                             getById: function (id) { return trayCall("get_by_id", { id }); } } };

  const mocks = {
    mockIPC: function (handler) { mockHandler = handler; },
    clearMocks: function () { mockHandler = null; },
  };

  function folder(name) { return function () { return pathCall("resolve_directory", { directory: name }); }; }
  const path = {
    sep: "/",
    delimiter: ":",
    appConfigDir: folder("appConfig"), appDataDir: folder("appData"), appLocalDataDir: folder("appLocalData"),
    appCacheDir: folder("appCache"), appLogDir: folder("appLog"), configDir: folder("config"),
    dataDir: folder("data"), localDataDir: folder("localData"), cacheDir: folder("cache"),
    homeDir: folder("home"), downloadDir: folder("download"), documentDir: folder("document"),
    desktopDir: folder("desktop"), pictureDir: folder("picture"), audioDir: folder("music"),
    videoDir: folder("video"), publicDir: folder("public"), templateDir: folder("template"),
    tempDir: folder("temp"),
    resolve: function () { return pathCall("resolve", { paths: Array.from(arguments) }); },
    normalize: function (p) { return pathCall("normalize", { path: p }); },
    join: function () { return pathCall("join", { paths: Array.from(arguments) }); },
    dirname: function (p) { return pathCall("dirname", { path: p }); },
    extname: function (p) { return pathCall("extname", { path: p }); },
    basename: function (p, ext) { return pathCall("basename", { path: p, ext: ext }); },
    isAbsolute: function (p) { return pathCall("is_absolute", { path: p }); },
  };

  function windowHandle(label) {
    const q = function (command) { return function () { return windowCall(command, { label }); }; };
    return Object.freeze({
      label,
      scaleFactor: q("scale_factor"), innerPosition: q("inner_position"), outerPosition: q("outer_position"),
      innerSize: q("inner_size"), outerSize: q("outer_size"), isFullscreen: q("is_fullscreen"),
      isMinimized: q("is_minimized"), isMaximized: q("is_maximized"), isFocused: q("is_focused"),
      isDecorated: q("is_decorated"), isResizable: q("is_resizable"), isMaximizable: q("is_maximizable"),
      isMinimizable: q("is_minimizable"), isClosable: q("is_closable"), isVisible: q("is_visible"),
      isEnabled: q("is_enabled"), isAlwaysOnTop: q("is_always_on_top"), title: q("title"), theme: q("theme"),
      currentMonitor: q("current_monitor"), toggleMaximize: q("internal_toggle_maximize"),
      // The handler gets { payload: "dark" | "light" } each time the window's theme changes.
      onThemeChanged: function (handler) { return listen("theme-changed", handler); },
    });
  }
  const windowLib = {
    getCurrentWindow: function () { return windowHandle(ipc.windowLabel); },
    getAllWindows: function () {
      return windowCall("get_all_windows", {}).then(function (labels) { return labels.map(windowHandle); });
    },
    primaryMonitor: function () { return windowCall("primary_monitor", {}); },
    availableMonitors: function () { return windowCall("available_monitors", {}); },
    monitorFromPoint: function (x, y) { return windowCall("monitor_from_point", { x, y }); },
    cursorPosition: function () { return windowCall("cursor_position", {}); },
  };

  function webviewHandle(label) {
    return Object.freeze({
      label,
      position: function () { return webviewCall("webview_position", { label }); },
      size: function () { return webviewCall("webview_size", { label }); },
      toggleDevtools: function () { return webviewCall("internal_toggle_devtools", { label }); },
    });
  }
  const webview = {
    getCurrentWebview: function () { return webviewHandle(ipc.windowLabel); },
    getAllWebviews: function () {
      return webviewCall("get_all_webviews", {}).then(function (list) {
        return list.map(function (entry) { return webviewHandle(entry.label); });
      });
    },
  };
  const webviewWindow = {
    getCurrentWebviewWindow: function () {
      return Object.freeze(Object.assign({}, windowHandle(ipc.windowLabel), webviewHandle(ipc.windowLabel)));
    },
  };

  const members = { app, core, dpi, event, image, menu, mocks, path, tray, webview, webviewWindow,
                    window: windowLib };
  // Members cannot be replaced; the object stays extensible so that plug-ins add theirs once.
  const libraries = {};
  for (const name of Object.keys(members)) {
    Object.defineProperty(libraries, name, { value: Object.freeze(members[name]), enumerable: true,
                                             writable: false, configurable: false });
  }
  Object.defineProperty(window, "__WEBVIEW_SHELL__", {
    value: libraries,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
