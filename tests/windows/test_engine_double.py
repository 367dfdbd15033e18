"""Norvalis.exe end to end under Wine on the engine double (build-win/engine-double/WebView2Loader.dll).

Each row of SCENARIOS starts a copy of the program beside the double with one scenario, and checks
the double's log: the lines under "expect" must appear in that order (each a subset of a logged
line), none of the lines under "absent" may appear, and the program must end with "exit". Every run,
rows and other tests alike, also holds what no scenario may break (see check_invariants).
"""
import functools
import hashlib
import json
import os
import re
import shutil
import tempfile
import time
import unittest

from wine_session import WineSession, env_path, wait_exit

HOST = os.environ.get("NORVALIS_HOSTED_HOST", "norvalis-hosted.example")
HOSTED = f"https://{HOST}/login"
LOCAL = "http://wvshell.localhost/"
GREETING = "Hello, Ada! You've been greeted from C++!"
DEFAULT_ARGUMENTS = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
ALL_SOURCE_KINDS = 0xFFFFFFFF
DOCUMENTS_ONLY = 0x1  # COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT
# COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE; stable, beta, dev, canary and the internal channel.
MOST_STABLE, ALL_CHANNELS = 0, 0x1F
ERROR_INVALID_STATE = "0x8007139F"
# The engine's first background, the one loader variable the program sets itself, and its colours.
BACKGROUND_VARIABLE = "WEBVIEW2_DEFAULT_BACKGROUND_COLOR"
# Where the system keeps its light or dark setting for apps (AppsUseLightTheme).
PERSONALIZE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
# The Windows version Wine reports to the program (its own setting for one program).
WINDOWS_10 = r"HKCU\Software\Wine\AppDefaults\Norvalis.exe"
WHITE, DARK = [255, 255, 255, 255], [32, 32, 32, 255]
FAILURE = re.compile(r"thread 'main' failed at shell/win32/win32_shell\.cpp:\d+:\d+:\n"
                     r"Failed to setup app: error encountered during webview creation: (.+)\n\Z")
# What the program says on standard error about a failed process of the engine.
PROCESS_FAILED = r"web view main: the engine's {what} \(reason {reason}, exit code {code}\)"
RENDERER_CRASHED = PROCESS_FAILED.format(what="renderer process exited", reason="crashed", code="-1073741819")
BROWSER_EXITED = PROCESS_FAILED.format(what="browser process exited", reason="unexpected", code="-1073741819")
# What the program says when the engine fails to make the window's web view and it tries again.
RETRYING = r"web view main: {what}; trying again in {ms} ms\n"
NO_CONTROLLER = r"the web view could not be created: [^\n]+"
NO_ENVIRONMENT = r"the WebView2 environment could not be created: [^\n]+"


@functools.cache
def loading_page():
    with open(os.path.join(env_path("NORVALIS_SOURCE"), "dist", "index.html"), "rb") as page:
        return page.read()


def greet(key="right", name="Ada"):
    return {"invoke": {"cmd": "greet", "args": {"name": name}, "key": key}}


# name, scenario (a list of steps, or {"engine": ..., "steps": ...}), lines expected in order,
# lines that must not appear, exit code and (for 101) the end of the start-up failure report.
SCENARIOS = [
    dict(
        name="start-up: options, controller, settings, one document script, then the sign-in page",
        scenario=[{"close": True}],
        expect=[
            {"call": "GetAvailableCoreWebView2BrowserVersionString", "browserExecutableFolder": None},
            # Made before the window, so that the browser starts while the window is built.
            {"call": "CreateCoreWebView2EnvironmentWithOptions", "browserExecutableFolder": None,
             "options": {"additionalBrowserArguments": DEFAULT_ARGUMENTS, "language": None,
                         "allowSingleSignOnUsingOSPrimaryAccount": False, "exclusiveUserDataFolderAccess": False,
                         "isCustomCrashReportingEnabled": False, "customSchemeRegistrations": 0,
                         "enableTrackingPrevention": True, "areBrowserExtensionsEnabled": False,
                         "channelSearchKind": MOST_STABLE, "releaseChannels": ALL_CHANNELS, "scrollBarStyle": 0},
             "loaderVariables": {BACKGROUND_VARIABLE: "FFFFFFFF"}, "hostSwitches": [], "titledWindows": 0},
            {"call": "CreateCoreWebView2Controller", "parentIsWindow": True, "backgroundVariable": "FFFFFFFF"},
            {"event": "ControllerCreated", "firstFrame": WHITE},
            {"call": "put_Bounds", "bounds": [0, 0, 1280, 800]},
            {"call": "MoveFocus", "reason": 0},
            {"call": "get_Settings"},
            {"call": "put_IsScriptEnabled", "value": True},
            {"call": "put_IsWebMessageEnabled", "value": True},
            {"call": "put_IsStatusBarEnabled", "value": False},
            {"call": "put_IsZoomControlEnabled", "value": False},
            {"call": "put_AreDevToolsEnabled", "value": False},
            {"call": "put_AreHostObjectsAllowed", "value": False},
            {"call": "put_IsGeneralAutofillEnabled", "value": True},
            # The system says nothing of light and dark here: light, said to the profile.
            {"call": "put_PreferredColorScheme", "value": "light"},
            {"call": "add_WebResourceRequested"},
            {"call": "AddWebResourceRequestedFilterWithRequestSourceKinds", "uri": "http://wvshell.localhost/*",
             "context": 0, "sourceKinds": ALL_SOURCE_KINDS},
            {"call": "add_WebMessageReceived"},
            {"call": "add_AcceleratorKeyPressed"},
            {"call": "AddScriptToExecuteOnDocumentCreated", "id": "1"},
            {"call": "Navigate", "uri": HOSTED},
            {"event": "NavigationStarting", "uri": HOSTED, "cancelled": False},
            {"step": 0, "close": True},
            {"call": "remove_WebResourceRequested"},
            {"call": "remove_WebMessageReceived"},
            {"call": "Close"},
        ],
        absent=[{"call": "AddWebResourceRequestedFilter"}, {"call": "AddScriptToExecuteOnDocumentCreated", "id": "2"},
                {"call": "put_UserAgent"}, {"unimplemented": True}, {"call": "DwmSetWindowAttribute"},
                {"call": "put_DefaultBackgroundColor"}],
        exit=0,
    ),
    dict(
        name="the private origin answers every source with the loading page and its media type",
        scenario=[
            {"request": LOCAL},
            {"request": LOCAL + "index.html", "source": "cross-origin-frame"},
            {"request": LOCAL + "app.mjs", "source": "service-worker", "context": "script"},
            {"request": LOCAL + "x.css", "source": "shared-worker", "context": "stylesheet"},
            {"request": "https://elsewhere.example/"},
            {"close": True},
        ],
        expect=[
            {"step": 0, "intercepted": True, "status": 200, "headers": {"Content-Type": "text/html"},
             "bodyLength": "{page_length}", "bodySha256": "{page_sha256}"},
            {"step": 1, "intercepted": True, "status": 200, "headers": {"Content-Type": "text/html"},
             "bodySha256": "{page_sha256}"},
            {"step": 2, "intercepted": True, "status": 200, "headers": {"Content-Type": "text/javascript"}},
            {"step": 3, "intercepted": True, "status": 200, "headers": {"Content-Type": "text/css"}},
            {"step": 4, "intercepted": False, "response": None},
        ],
        absent=[{"intercepted": True, "response": None}],
        exit=0,
    ),
    dict(
        name="a request the program cannot read is still answered, with an internal error",
        scenario={"engine": {"requestUriResult": "0x8007000E"}, "steps": [{"request": LOCAL}, {"close": True}]},
        expect=[{"step": 0, "intercepted": True, "status": 500, "reason": "Internal Server Error",
                 "headers": {"Content-Type": "text/plain; charset=utf-8"}}],
        absent=[],
        exit=0,
    ),
    dict(
        # The older call reaches the main frame and frames of its origin only: a frame of the private
        # origin in another origin's page would be fetched from the network, so it is not loaded.
        name="a runtime without request source kinds gets the older filter, and frames it cannot serve stay out",
        scenario={"engine": {"withhold": ["ICoreWebView2_22"]},
                  "steps": [{"request": LOCAL}, {"navigate": LOCAL + "frame.html", "frame": True},
                            {"navigate": LOCAL}, {"navigate": LOCAL + "frame.html", "frame": True}, {"close": True}]},
        expect=[
            {"call": "QueryInterface", "iid": "{DB75DFC7-A857-4632-A398-6969DDE26C0A}", "answer": "E_NOINTERFACE"},
            {"call": "AddWebResourceRequestedFilter", "uri": "http://wvshell.localhost/*", "context": 0},
            {"step": 0, "intercepted": True, "status": 200},
            {"step": 1, "cancelled": True},
            {"step": 2, "cancelled": False},
            {"call": "put_Response", "set": True},
            {"step": 3, "cancelled": False},
        ],
        absent=[{"call": "AddWebResourceRequestedFilterWithRequestSourceKinds"}],
        exit=0,
    ),
    dict(
        name="the bridge: refused to the hosted page, answered to a local one, silent without the key",
        scenario=[
            greet(),
            {"navigate": LOCAL},
            greet(),
            greet("wrong"),
            greet("none"),
            {"invoke": {"cmd": "greet2", "args": {}, "key": "right"}},
            {"close": True},
        ],
        expect=[
            {"step": 0, "answers": [{"id": 1, "err": "Command greet not allowed by ACL"}]},
            {"step": 1, "cancelled": False},
            {"step": 2, "answers": [{"id": 2, "ok": GREETING}]},
            {"step": 3, "answers": []},
            {"step": 4, "answers": []},
            {"step": 5, "answers": [{"id": 5, "err": "Command greet2 not found"}]},
        ],
        absent=[],
        exit=0,
    ),
    dict(
        name="the window: bounds follow the client area; minimised, the web view is hidden",
        scenario=[{"resize": [1100, 750]}, {"resize": [1400, 900]}, {"minimize": True}, {"restore": True},
                  {"close": True}],
        expect=[
            {"step": 0, "bounds": [0, 0, 1100, 750], "client": [1100, 750]},
            {"step": 1, "bounds": [0, 0, 1400, 900], "client": [1400, 900]},
            {"call": "put_IsVisible", "value": False},
            {"step": 2, "visible": False},
            {"call": "put_IsVisible", "value": True},
            {"call": "put_Bounds", "bounds": [0, 0, 1400, 900]},
            {"step": 3, "visible": True},
        ],
        absent=[],
        exit=0,
    ),
    dict(
        # Known routes to a local program's handler: neither a navigation nor a launch reaches it.
        name="a search-ms: navigation and an external launch are cancelled; https: and the private origin load",
        scenario=[{"navigate": "search-ms:query=x"}, {"external": "search-ms:query=x"},
                  {"navigate": "file:///C:/Windows/"}, {"navigate": "https://elsewhere.example/"},
                  {"navigate": "http://wvshell.localhost/"},
                  {"navigate": "search-ms:query=x", "frame": True}, {"navigate": "data:text/html,x", "frame": True},
                  {"navigate": "data:text/html,x"}, {"navigate": "data:text/html,x", "userInitiated": True},
                  {"close": True}],
        expect=[
            {"call": "add_NavigationStarting"},
            {"call": "add_FrameNavigationStarting"},
            {"call": "add_LaunchingExternalUriScheme"},
            {"step": 0, "cancelled": True},
            {"step": 1, "cancelled": True},
            {"step": 2, "cancelled": True},
            {"step": 3, "cancelled": False},
            {"step": 4, "cancelled": False},
            {"event": "FrameNavigationStarting", "uri": "search-ms:query=x", "cancelled": True},
            {"step": 5, "cancelled": True},
            {"step": 6, "cancelled": False},
            {"step": 7, "cancelled": True},
            {"step": 8, "cancelled": True},
        ],
        absent=[],
        exit=0,
    ),
    dict(
        # The popup gets a web view of the program's own from the same environment, handed back as
        # the new window (so window.opener stays); what the rule refuses never opens, a document of
        # the page's own making included, though the engine counts the request as the user's.
        name="a popup is handled in-app; one to a refused address is not opened",
        scenario=[{"open": "https://elsewhere.example/signin", "size": [500, 400]}, {"open": "search-ms:query=x"},
                  {"open": "data:text/html,x"}, {"close": True}],
        expect=[
            {"call": "add_NewWindowRequested"},
            {"call": "CreateCoreWebView2Controller", "parentIsWindow": True},
            # Below the bar every popup has, the page gets the size it asked for.
            {"call": "put_Bounds", "bounds": [0, 30, 500, 430]},
            {"call": "add_NavigationStarting"},
            {"call": "put_NewWindow", "set": True},
            # Its first document is the engine's, from the network as the page asked.
            {"event": "NavigationStarting", "view": 1, "uri": "https://elsewhere.example/signin", "cancelled": False},
            {"event": "network", "view": 1, "uri": "https://elsewhere.example/signin"},
            {"step": 0, "outcome": "new-webview"},
            {"step": 1, "outcome": "cancelled"},
            {"step": 2, "outcome": "cancelled"},
        ],
        absent=[],
        exit=0,
    ),
    dict(
        # View 1 is the popup. Its page gets the page scripts before it is handed to the engine, its
        # messages are answered on its own web view under its own label, and the program's own
        # origin is served to it. The label is granted no plug-in command (the link script's
        # open_url is refused), while the program's own command answers any local page, as on
        # every platform.
        name="a popup is wired like the window: scripts, bridge answered on the popup, private origin",
        scenario=[
            {"open": LOCAL + "popup.html", "size": [500, 400]},
            dict(greet(), view=1),
            {"view": 1, "invoke": {"cmd": "plugin:opener|open_url", "args": {"url": "https://example.org/"},
                                   "key": "right"}},
            dict(greet("none"), view=1),
            {"view": 1, "request": LOCAL + "index.html"},
            {"view": 1, "close": True},
            {"view": 1, "await": "closed"},
            {"view": 1, "request": LOCAL},
            greet(),
            {"close": True},
        ],
        expect=[
            {"event": "ControllerCreated"},
            {"call": "AddScriptToExecuteOnDocumentCreated", "id": "1", "view": 0},
            {"call": "CreateCoreWebView2Controller"},
            {"event": "ControllerCreated"},
            {"call": "add_NavigationStarting"},
            {"call": "AddScriptToExecuteOnDocumentCreated", "id": "1", "view": 1},
            # Handlers that serve the page go on after the web view is the new window, as the SDK
            # asks; the engine's own first navigation, which nothing would serve, is replaced by
            # the program's.
            {"call": "put_NewWindow", "set": True},
            {"call": "add_WebResourceRequested"},
            # Documents only: a worker's requests are the window's web view's to answer.
            {"call": "AddWebResourceRequestedFilterWithRequestSourceKinds", "uri": "http://wvshell.localhost/*",
             "sourceKinds": DOCUMENTS_ONLY},
            {"call": "add_WebMessageReceived"},
            {"call": "add_AcceleratorKeyPressed"},
            {"event": "NavigationStarting", "view": 1, "uri": LOCAL + "popup.html", "cancelled": True},
            {"call": "Navigate", "view": 1, "uri": LOCAL + "popup.html"},
            {"event": "NavigationStarting", "view": 1, "uri": LOCAL + "popup.html", "cancelled": False},
            {"call": "put_Response", "set": True},
            {"step": 0, "outcome": "new-webview"},
            {"call": "PostWebMessageAsJson", "view": 1},
            {"step": 1, "answers": [{"id": 1, "ok": GREETING}]},
            {"call": "PostWebMessageAsJson", "view": 1},
            {"step": 2, "answers": [{"id": 2, "err": "Command plugin:opener|open_url not allowed by ACL"}]},
            {"step": 3, "answers": []},
            {"step": 4, "intercepted": True, "status": 200, "bodySha256": "{page_sha256}"},
            # Closed, the popup's handlers go with it; the window's stay.
            {"step": 5, "close": True},
            {"call": "remove_WebResourceRequested"},
            {"call": "remove_WebMessageReceived"},
            {"call": "Close"},
            {"step": 6, "closed": True},
            {"step": 7, "error": "no web view"},
            {"call": "PostWebMessageAsJson", "view": 0},
            {"step": 8, "answers": [{"id": 1, "err": "Command greet not allowed by ACL"}]},
        ],
        absent=[],
        exit=0,
    ),
    dict(
        name="a renderer crash reloads the page, after the engine's handler returned",
        scenario=[{"crash": "renderer"}, {"close": True}],
        expect=[{"call": "add_ProcessFailed"}, {"event": "ProcessFailed", "kind": "renderer-exited"},
                {"step": 0, "reaction": ["Reload"]}],
        absent=[],
        exit=0,
        stderr=RENDERER_CRASHED + r"; loading the page again\n",
    ),
    dict(
        # A page that dies on every load: three reloads within a minute, then the program's own
        # error page; its "Try again" link (a navigation the user starts) gives the page its
        # chances back.
        name="a page whose renderer dies on every load gets three reloads, then the error page; trying again resets",
        scenario=[{"crash": "renderer", "times": 4}, {"navigate": HOSTED, "userInitiated": True},
                  {"crash": "renderer"}, {"close": True}],
        expect=[
            {"step": 0, "reaction": ["Reload", "Reload", "Reload", "NavigateToString"]},
            {"step": 1, "cancelled": False},
            {"step": 2, "reaction": ["Reload"]},
        ],
        absent=[],
        exit=0,
        stderr=r"(" + RENDERER_CRASHED + r"; loading the page again\n){3}" + RENDERER_CRASHED +
               r"; showing the error page: it failed 4 times within a minute\n" + RENDERER_CRASHED +
               r"; loading the page again\n",
    ),
    dict(
        # Reported again and again while it lasts: the page is reloaded once the reports persist
        # (the third), and once only.
        name="a renderer that stays unresponsive is reloaded once, at its third report",
        scenario={"engine": {"clock": 100}, "steps": [{"crash": "unresponsive", "for": 70000, "watch": 1000},
                                                     {"close": True}]},
        expect=[{"step": 0, "reports": 5, "reaction": ["Reload"]}],
        absent=[],
        exit=0,
        stderr=r"(web view main: the engine's renderer process is not responding \(reason unresponsive, exit code 259\)"
               r"(; loading the page again)?\n){5}",
    ),
    dict(
        name="a renderer that stops responding for a moment keeps its page",
        scenario={"engine": {"clock": 100}, "steps": [{"crash": "unresponsive", "for": 20000, "watch": 1000},
                                                     {"close": True}]},
        expect=[{"step": 0, "reports": 2, "reaction": []}],
        absent=[{"call": "Reload"}],
        exit=0,
        stderr=r"(web view main: the engine's renderer process is not responding \(reason unresponsive, exit code 259\)\n){2}",
    ),
    dict(
        # The engine leaves an error page in the frames; the program loads their documents again in
        # them, from the main frame, without reloading the page.
        name="frames whose renderer exited are loaded again in place; the page stays",
        scenario=[{"crash": "frame", "frames": [{"name": "pay", "source": "https://pay.example/checkout"},
                                                {"name": "", "source": "file:///C:/secret.txt"}]},
                  {"close": True}],
        expect=[{"event": "FrameErrorPage"}, {"call": "ExecuteScript", "view": 0},
                {"step": 0, "reaction": ["ExecuteScript"]}],
        absent=[{"call": "Reload"}],
        exit=0,
        stderr=r"web view main: the engine's frame renderer process exited \(reason crashed, exit code -1073741819\); "
               r"loading its frames again\n",
    ),
    dict(
        # The new environment waits for BrowserProcessExited (the profile folder is free then),
        # whichever of the two events comes first.
        name="a browser exit is recovered once the browser has exited, in either order of the events",
        scenario=[{"crash": "browser", "order": "failed-first"}, {"crash": "browser", "order": "exited-first"},
                  {"close": True}],
        expect=[
            {"event": "ProcessFailed", "kind": "browser-exited"},
            {"event": "BrowserProcessExited"},
            {"call": "CreateCoreWebView2EnvironmentWithOptions", "previousBrowserExited": True},
            {"call": "Navigate", "uri": HOSTED},
            {"step": 0},
            {"event": "BrowserProcessExited"},
            {"event": "ProcessFailed", "kind": "browser-exited"},
            {"call": "CreateCoreWebView2EnvironmentWithOptions", "previousBrowserExited": True},
            {"call": "Navigate", "uri": HOSTED},
            {"step": 1},
        ],
        absent=[{"call": "CreateCoreWebView2EnvironmentWithOptions", "previousBrowserExited": False}],
        exit=0,
        stderr=r"(" + BROWSER_EXITED + r"; making a new web view\n){2}",
    ),
    dict(
        # The browser dies again while each new web view is being made: three recoveries within a
        # minute, then one more web view, which shows the program's error page.
        name="a browser that keeps exiting during its recoveries gets three, then the error page",
        scenario=[{"crash": "browser", "times": 4, "watch": 8000}, {"close": True}],
        expect=[{"call": "NavigateToString"}, {"step": 0}],
        absent=[{"call": "CreateCoreWebView2EnvironmentWithOptions", "previousBrowserExited": False}],
        exit=0,
        stderr=r"(" + BROWSER_EXITED + r"; making a new web view\n){3}" + BROWSER_EXITED +
               r"; showing the error page: it failed 4 times within a minute\n",
    ),
    dict(
        # The loader reads these from the environment (and the registry); the program is configured
        # when it is built, and a debugging port would open the signed-in session to any program.
        name="the loader sees none of the WEBVIEW2_* variables the user's environment has",
        scenario=[{"close": True}],
        env={"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--remote-debugging-port=9222",
             "WEBVIEW2_USER_DATA_FOLDER": "C:\\elsewhere", "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER": "C:\\old",
             "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE": "1", "webview2_channel_search_kind": "1",
             "webview2_default_background_color": "FFFF0000"},
        # Only the program's own background (check_invariants: no other variable reaches it).
        expect=[{"call": "CreateCoreWebView2EnvironmentWithOptions", "loaderVariables": {BACKGROUND_VARIABLE: "FFFFFFFF"},
                 "options": {"additionalBrowserArguments": DEFAULT_ARGUMENTS}}],
        absent=[],
        exit=0,
    ),
    dict(
        # A popup's window does what the main window does for the web view in it.
        name="a popup's web view is hidden while it is minimised, told of moves and given the focus",
        scenario=[{"open": "https://elsewhere.example/signin", "size": [500, 400]},
                  {"view": 1, "minimize": True}, {"view": 1, "restore": True}, {"view": 1, "move": [40, 50]},
                  {"activate": True}, {"view": 1, "activate": True}, {"close": True}],
        expect=[
            {"step": 0, "outcome": "new-webview"},
            {"call": "put_IsVisible", "view": 1, "value": False},
            {"step": 1, "visible": False},
            {"call": "put_IsVisible", "view": 1, "value": True},
            {"step": 2, "visible": True},
            {"call": "NotifyParentWindowPositionChanged", "view": 1},
            {"step": 3},
            {"step": 4},
            {"call": "MoveFocus", "view": 1},
            {"step": 5},
        ],
        absent=[{"call": "put_Bounds", "view": 1, "bounds": [0, 0, 0, 0]}],
        exit=0,
    ),
    dict(
        # A frame of the private origin in the first document of a popup (which the engine serves
        # from the network) is not loaded; once the popup shows a document of its own, it is served.
        name="a popup's first document gets no frame of the private origin; later documents do",
        scenario=[{"open": "https://elsewhere.example/signin"}, {"view": 1, "navigate": LOCAL, "frame": True},
                  {"view": 1, "navigate": "https://elsewhere.example/next"},
                  {"view": 1, "navigate": LOCAL, "frame": True}, {"close": True}],
        expect=[
            {"step": 0, "outcome": "new-webview"},
            {"step": 1, "cancelled": True},
            {"step": 2, "cancelled": False},
            {"call": "put_Response", "set": True},
            {"step": 3, "cancelled": False},
        ],
        absent=[],
        exit=0,
    ),
    dict(
        # Identity providers answer a popup's first address with redirects: the engine serves
        # nothing of that navigation through the program, so a hop to the private origin would be
        # fetched from the network; the program loads it itself instead.
        name="a popup whose first navigation is redirected to the private origin gets it from the program",
        scenario=[{"open": "https://idp.example/authorize", "redirects": [LOCAL + "callback?code=1"]},
                  {"view": 1, "request": LOCAL + "app.js", "context": "script"}, {"close": True}],
        expect=[
            {"event": "NavigationStarting", "view": 1, "uri": "https://idp.example/authorize", "cancelled": False},
            {"event": "network", "view": 1, "uri": "https://idp.example/authorize"},
            {"event": "NavigationStarting", "view": 1, "uri": LOCAL + "callback?code=1", "redirected": True,
             "cancelled": True},
            {"event": "NavigationCompleted", "view": 1, "success": False},
            {"call": "Navigate", "view": 1, "uri": LOCAL + "callback?code=1"},
            {"event": "NavigationStarting", "view": 1, "uri": LOCAL + "callback?code=1", "redirected": False,
             "cancelled": False},
            {"call": "put_Response", "set": True},
            {"event": "ContentLoading", "view": 1, "uri": LOCAL + "callback?code=1"},
            {"step": 0, "outcome": "new-webview"},
            {"step": 1, "intercepted": True, "status": 200},
        ],
        absent=[],
        exit=0,
    ),
    dict(
        # The guard holds for the navigation's id, not for its first NavigationStarting.
        name="a popup's first document reached through redirects still gets no frame of the private origin",
        scenario=[{"open": "https://idp.example/a", "redirects": ["https://idp.example/b"]},
                  {"view": 1, "navigate": LOCAL, "frame": True}, {"close": True}],
        expect=[
            {"event": "NavigationStarting", "view": 1, "uri": "https://idp.example/b", "redirected": True,
             "cancelled": False},
            {"event": "ContentLoading", "view": 1, "uri": "https://idp.example/b"},
            {"step": 1, "cancelled": True},
        ],
        absent=[],
        exit=0,
    ),
    dict(
        name="a redirect of the window to an address the rule refuses is cancelled; one to the private origin is served",
        scenario=[{"navigate": "https://elsewhere.example/", "redirects": ["search-ms:query=x"]},
                  {"navigate": "https://elsewhere.example/go", "redirects": ["file:///C:/Windows/"]},
                  {"navigate": "https://elsewhere.example/home", "redirects": [LOCAL + "home"]}, {"close": True}],
        expect=[
            {"event": "NavigationStarting", "uri": "search-ms:query=x", "redirected": True, "cancelled": True},
            {"step": 0, "cancelled": True},
            {"event": "NavigationStarting", "uri": "file:///C:/Windows/", "redirected": True, "cancelled": True},
            {"step": 1, "cancelled": True},
            {"event": "NavigationStarting", "uri": LOCAL + "home", "redirected": True, "cancelled": False},
            {"call": "put_Response", "set": True},
            {"event": "ContentLoading", "uri": LOCAL + "home"},
            {"step": 2, "cancelled": False},
        ],
        absent=[],
        exit=0,
    ),
    dict(
        # The user went on elsewhere: a web view made again after a crash takes no focus from there.
        name="a web view made again while another program's window is active takes no focus",
        scenario=[{"activate": "elsewhere"}, {"crash": "browser"}, {"close": True}],
        expect=[{"step": 0, "foreground": True}, {"event": "ControllerCreated"}, {"call": "Navigate", "uri": HOSTED},
                {"step": 1}],
        absent=[{"call": "MoveFocus", "view": 1}],
        exit=0,
        stderr=BROWSER_EXITED + r"; making a new web view\n",
    ),
    dict(
        name="a web view made again while its window is active gets the focus",
        scenario=[{"activate": True}, {"crash": "browser"}, {"close": True}],
        expect=[{"step": 0, "active": True}, {"event": "ControllerCreated"}, {"call": "MoveFocus", "view": 1},
                {"step": 1}],
        absent=[],
        exit=0,
        stderr=BROWSER_EXITED + r"; making a new web view\n",
    ),
    dict(
        # A worker's request is raised on every web view whose filter names workers: only the
        # window's own does, so that each is answered once.
        name="a service worker's request is answered once with a popup open",
        scenario=[{"open": LOCAL + "popup.html"},
                  {"request": LOCAL + "sw.js", "source": "service-worker", "context": "script"},
                  {"view": 1, "request": LOCAL + "shared.js", "source": "shared-worker", "context": "script"},
                  {"close": True}],
        expect=[
            {"call": "AddWebResourceRequestedFilterWithRequestSourceKinds", "sourceKinds": ALL_SOURCE_KINDS},
            {"call": "AddWebResourceRequestedFilterWithRequestSourceKinds", "sourceKinds": DOCUMENTS_ONLY},
            {"step": 1, "status": 200, "answeredBy": [0]},
            {"step": 2, "status": 200, "answeredBy": [0]},
        ],
        absent=[],
        exit=0,
    ),
    dict(
        # WM_DPICHANGED's suggested rectangle: the window keeps its size in logical pixels.
        name="a popup follows a change of scale as the window does",
        scenario=[{"open": "https://elsewhere.example/signin", "size": [500, 400]}, {"view": 1, "dpi": 144},
                  {"dpi": 120}, {"close": True}],
        expect=[{"step": 1, "followed": True}, {"step": 2, "followed": True}],
        absent=[],
        exit=0,
    ),
    dict(
        # window.open of a file: the popup's first navigation becomes a download and no page
        # comes; the popup goes once the download starts.
        name="a popup whose first navigation is a download closes once the download starts",
        scenario=[{"open": "https://files.example/report.csv", "download": True}, {"close": True}],
        expect=[{"event": "DownloadStarting", "view": 1}, {"event": "NavigationCompleted", "view": 1, "success": False},
                {"step": 0, "outcome": "new-webview"}, {"call": "Close", "view": 1}, {"step": 1, "close": True}],
        absent=[{"event": "ContentLoading", "view": 1}],
        exit=0,
    ),
    dict(
        # The address's other forms are other origins for the bridge: user information, a port.
        name="http://u@wvshell.localhost/ and http://wvshell.localhost:8080/ are not local",
        scenario=[{"navigate": "http://u@wvshell.localhost/"}, greet(),
                  {"navigate": "http://wvshell.localhost:8080/"}, greet(),
                  {"navigate": "http://wvshell.localhost/"}, greet(), {"close": True}],
        expect=[
            {"step": 0, "cancelled": False},
            {"step": 1, "answers": [{"id": 1, "err": "Command greet not allowed by ACL"}]},
            {"step": 2, "cancelled": False},
            {"step": 3, "answers": [{"id": 2, "err": "Command greet not allowed by ACL"}]},
            {"step": 4, "cancelled": False},
            {"step": 5, "answers": [{"id": 3, "ok": GREETING}]},
        ],
        absent=[],
        exit=0,
    ),
    dict(
        name="closing the window while the web view is being made is a normal end",
        scenario=[{"close": "before-controller"}],
        expect=[
            {"call": "CreateCoreWebView2Controller"},
            {"step": 0, "close": "before-controller"},
            {"event": "ControllerCreationAborted", "result": "0x80004004"},
        ],
        absent=[{"event": "ControllerCreated"}, {"call": "Navigate"}],
        exit=0,
    ),
    dict(
        # Each retry starts from a new environment, as the IDL asks; a success ends the run of failures.
        name="a controller that fails twice is made at the third try, each from a new environment",
        scenario={"engine": {"controllerResults": ["0x80004005", "0x80004005"]}, "steps": [{"close": True}]},
        expect=[
            {"call": "CreateCoreWebView2EnvironmentWithOptions"},
            {"event": "ControllerCreationFailed", "result": "0x80004005"},
            {"call": "CreateCoreWebView2EnvironmentWithOptions"},
            {"event": "ControllerCreationFailed", "result": "0x80004005"},
            {"call": "CreateCoreWebView2EnvironmentWithOptions"},
            {"event": "ControllerCreated"},
            {"call": "Navigate", "uri": HOSTED},
            {"step": 0, "close": True},
        ],
        absent=[],
        exit=0,
        stderr=RETRYING.format(what=NO_CONTROLLER, ms=200) + RETRYING.format(what=NO_CONTROLLER, ms=500),
    ),
    dict(
        # Reported with the window alive (WebView2Feedback #2410, #5279): a failure like another.
        name="a controller creation aborted while the window is still open is tried again",
        scenario={"engine": {"controllerResults": ["0x80004004"]}, "steps": [{"close": True}]},
        expect=[{"event": "ControllerCreationFailed", "result": "0x80004004"},
                {"call": "CreateCoreWebView2EnvironmentWithOptions"}, {"event": "ControllerCreated"},
                {"call": "Navigate", "uri": HOSTED}, {"step": 0, "close": True}],
        absent=[],
        exit=0,
        stderr=RETRYING.format(what=NO_CONTROLLER, ms=200),
    ),
    dict(
        # A start right after the previous run crashed or closed: its browser still holds the profile
        # folder for a moment, and the runtime refuses the new controller for its state.
        name="a start waits for the previous run's browser to leave the profile folder",
        scenario={"engine": {"previousBrowser": {"exitsAfter": 3000}}, "steps": [{"close": True}]},
        expect=[
            {"call": "CreateCoreWebView2EnvironmentWithOptions", "previousBrowserExited": False},
            {"event": "ControllerCreationFailed", "result": ERROR_INVALID_STATE, "folderHeld": True},
            {"event": "ControllerCreationFailed", "result": ERROR_INVALID_STATE, "folderHeld": True},
            {"call": "CreateCoreWebView2EnvironmentWithOptions"},
            {"event": "ControllerCreated"},
            {"call": "Navigate", "uri": HOSTED},
        ],
        absent=[],
        exit=0,
        stderr="(" + RETRYING.format(what=NO_CONTROLLER, ms=500) + ")+",
    ),
    dict(
        name="a previous browser that never leaves the profile folder ends start-up after a bounded wait",
        scenario={"engine": {"previousBrowser": {}}, "steps": []},
        expect=[{"event": "ControllerCreationFailed", "result": ERROR_INVALID_STATE, "folderHeld": True}] * 5,
        absent=[{"event": "ControllerCreated"}],
        exit=101,
        report=r"the web view could not be created: .+\(0x8007139F\)",
    ),
    dict(
        name="an environment that cannot be created (disk full) is tried three more times, then start-up ends",
        scenario={"engine": {"environmentResults": ["0x80070070"] * 4}, "steps": []},
        expect=[{"call": "CreateCoreWebView2EnvironmentWithOptions"}] * 4,
        absent=[{"call": "CreateCoreWebView2Controller"}],
        exit=101,
        report=r"the WebView2 environment could not be created: .+\(0x80070070\)",
    ),
    dict(
        name="four failed controller creations end start-up",
        scenario={"engine": {"controllerResults": ["0x80004005"] * 4}, "steps": []},
        expect=[{"event": "ControllerCreationFailed"}] * 4,
        absent=[{"event": "ControllerCreated"}],
        exit=101,
        report=r"the web view could not be created: .+",
    ),
    dict(
        # Once the window is up the engine never ends the program: when the tries are spent, the
        # window says so itself (there is no web view to show a page in) and offers to try again.
        name="after a browser crash, environments that keep failing leave the window's own error page; trying again works",
        scenario={"engine": {"environmentResults": ["0x00000000"] + ["0x80004005"] * 4},
                  "steps": [{"crash": "browser"}, {"click": "Try again"}, {"await": "document"}, {"close": True}]},
        expect=[
            {"event": "BrowserProcessExited"},
            {"call": "CreateCoreWebView2EnvironmentWithOptions"},
            {"call": "CreateCoreWebView2EnvironmentWithOptions"},
            {"call": "CreateCoreWebView2EnvironmentWithOptions"},
            {"call": "CreateCoreWebView2EnvironmentWithOptions"},
            {"step": 0},
            {"step": 1, "clicked": True, "shown": ["This page stopped working",
                                                    "The browser engine could not be started (error 0x80004005).",
                                                    "Try again"]},
            {"call": "CreateCoreWebView2EnvironmentWithOptions"},
            {"event": "ControllerCreated"},
            {"call": "Navigate", "uri": HOSTED},
            {"step": 2, "document": 1},
            {"step": 3, "close": True},
        ],
        absent=[],
        exit=0,
        stderr=BROWSER_EXITED + r"; making a new web view\n" + RETRYING.format(what=NO_ENVIRONMENT, ms=200) +
               RETRYING.format(what=NO_ENVIRONMENT, ms=500) + RETRYING.format(what=NO_ENVIRONMENT, ms=1000) +
               r"web view main: " + NO_ENVIRONMENT + r"; showing the error page\n",
    ),
    dict(
        # The parent's destruction completes the pending creation with E_ABORT before DestroyWindow
        # returns (the IDL), inside the program's own teardown of the popup.
        name="closing the window while a popup's web view is being made ends normally",
        scenario={"engine": {"controllerDelays": [0, 3000]},
                  "steps": [{"open": LOCAL + "popup.html", "async": True}, {"close": True}]},
        expect=[{"step": 0, "outcome": "pending"}, {"step": 1, "close": True},
                {"event": "ControllerCreationAborted", "result": "0x80004004"}],
        absent=[{"event": "ControllerCreated", "view": 1}],
        exit=0,
    ),
    dict(
        name="a browser crash while a popup's web view is being made recovers the window",
        scenario={"engine": {"controllerDelays": [0, 3000]},
                  "steps": [{"open": LOCAL + "popup.html", "async": True}, {"crash": "browser"}, {"close": True}]},
        expect=[{"step": 0, "outcome": "pending"}, {"event": "ControllerCreationAborted"},
                {"call": "CreateCoreWebView2EnvironmentWithOptions", "previousBrowserExited": True},
                {"call": "Navigate", "uri": HOSTED}, {"step": 1}, {"step": 2, "close": True}],
        absent=[],
        exit=0,
        stderr=BROWSER_EXITED + r"; making a new web view\n",
    ),
    dict(
        name="unreadable settings end start-up before any page",
        scenario={"engine": {"settingsResult": "0x80004005"}, "steps": []},
        expect=[{"call": "get_Settings"}],
        absent=[{"call": "Navigate"}, {"call": "put_IsScriptEnabled"}],
        exit=101,
        report=r"the web view's settings cannot be read: .+",
    ),
    dict(
        name="a private origin that cannot be registered ends start-up",
        scenario={"engine": {"filterResult": "0x80004005"}, "steps": []},
        expect=[{"call": "AddWebResourceRequestedFilterWithRequestSourceKinds"}],
        absent=[{"call": "Navigate"}],
        exit=101,
        report=r"the private origin cannot be registered with the web view: .+",
    ),
    dict(
        # Without its handler the navigation rule would not apply to frames: the web view is not
        # used, and with every try failing alike start-up ends.
        name="a navigation handler that cannot be added ends start-up before any page",
        scenario={"engine": {"addResults": {"add_FrameNavigationStarting": "0x80004005"}}, "steps": []},
        expect=[{"call": "add_FrameNavigationStarting"}, {"call": "remove_NavigationStarting"}],
        absent=[{"call": "Navigate"}, {"call": "AddScriptToExecuteOnDocumentCreated"}],
        exit=101,
        report=r"the web view's events cannot be handled: .+",
    ),
]


def subset(expected, actual):
    """Whether `actual` holds what `expected` says; an empty object means exactly an empty one."""
    if isinstance(expected, dict):
        if not expected:
            return actual == {}
        return isinstance(actual, dict) and all(k in actual and subset(v, actual[k]) for k, v in expected.items())
    return expected == actual


class DoubleSession(unittest.TestCase):
    """A Wine session with Norvalis.exe and the double side by side in a scratch folder."""
    screen = "1600x1000x24"

    @classmethod
    def setUpClass(cls):
        double = os.environ.get("NORVALIS_ENGINE_DOUBLE")
        if not double:
            raise unittest.SkipTest("built without the WebView2 SDK: no engine double")
        cls.folder = tempfile.mkdtemp(prefix="norvalis-double-")
        shutil.copyfile(env_path("NORVALIS_EXE"), os.path.join(cls.folder, "Norvalis.exe"))
        shutil.copyfile(double, os.path.join(cls.folder, "WebView2Loader.dll"))
        cls.test_shell = os.path.join(cls.folder, os.path.basename(env_path("NORVALIS_TEST_SHELL")))
        shutil.copyfile(env_path("NORVALIS_TEST_SHELL"), cls.test_shell)
        cls.session = WineSession(cls.screen).start()
        cls.profile = cls.session.user_folder("AppData", "Local", "com.norvalisco.desktop")
        # The title bar's attributes are logged by a dwmapi.dll of the double's, in the system
        # folder, where the program looks for it (Wine's own, kept aside, does nothing with them).
        cls.dwmapi = os.path.join(cls.session.prefix, "drive_c", "windows", "system32", "dwmapi.dll")
        shutil.copyfile(cls.dwmapi, os.path.join(cls.folder, "wine-dwmapi.dll"))
        shutil.copyfile(env_path("NORVALIS_DWMAPI_DOUBLE"), cls.dwmapi)
        # So is the network's connectivity notification, by an iphlpapi.dll of the double's (Wine's
        # has none), which the loader double tells of the network's going and coming back.
        cls.iphlpapi = os.path.join(cls.session.prefix, "drive_c", "windows", "system32", "iphlpapi.dll")
        shutil.copyfile(cls.iphlpapi, os.path.join(cls.folder, "wine-iphlpapi.dll"))
        shutil.copyfile(env_path("NORVALIS_IPHLPAPI_DOUBLE"), cls.iphlpapi)

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        shutil.copyfile(os.path.join(cls.folder, "wine-dwmapi.dll"), cls.dwmapi)
        shutil.copyfile(os.path.join(cls.folder, "wine-iphlpapi.dll"), cls.iphlpapi)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def apps_theme(self, theme):
        """The system's light or dark setting for apps before the program starts (None: unset, as
        Wine leaves it); unset again after the test."""
        if theme is None:
            self.session.run("reg", "delete", PERSONALIZE, "/v", "AppsUseLightTheme", "/f")
        else:
            self.session.run("reg", "add", PERSONALIZE, "/v", "AppsUseLightTheme", "/t", "REG_DWORD", "/d",
                             "0" if theme == "dark" else "1", "/f")
        self.addCleanup(self.session.run, "reg", "delete", PERSONALIZE, "/v", "AppsUseLightTheme", "/f")

    def start_scenario(self, scenario, program=None, args=(), env=None):
        """Starts the program (or another beside the double) on one scenario; returns the process,
        its log's path and its scratch folder."""
        scratch = tempfile.mkdtemp(prefix="norvalis-scenario-", dir=self.folder)
        path, log = os.path.join(scratch, "scenario.json"), os.path.join(scratch, "log.jsonl")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(scenario, f)
        process = self.session.spawn(program or os.path.join(self.folder, "Norvalis.exe"), *args, env={
            "WV2_DOUBLE_SCENARIO": self.session.windows_path(path),
            "WV2_DOUBLE_LOG": self.session.windows_path(log),
            "WINEDLLOVERRIDES": self.session.env["WINEDLLOVERRIDES"] + ";dwmapi=n;iphlpapi=n", **(env or {})})
        return process, log, scratch

    @staticmethod
    def read_log(log):
        if not os.path.exists(log):
            return []
        with open(log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def wait_for_line(self, log, wanted, timeout=60):
        """Waits until the log has a line that holds `wanted`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(subset(wanted, line) for line in self.read_log(log)):
                return
            time.sleep(0.1)
        self.fail(f"no line {wanted} within {timeout} s")

    def check_invariants(self, lines):
        """What holds in every scenario (checked after each test's own assertions, so that a
        failure says first what the test is about): no document of the program's own origin comes from the
        network; no loader variable but the program's background reaches the loader; no call is
        refused as an invalid argument (a background with another alpha than 0 or 255, an attribute
        of the title bar); the engine's controller is closed before its parent window goes; no
        answer is posted while the engine's message handler still runs; no message loop runs inside
        an engine's handler; every deferral the program takes is completed."""
        fetched = [line for line in lines if line.get("event") == "network" and line["uri"].startswith(LOCAL)]
        self.assertFalse(fetched, "the private origin was fetched from the network")
        for line in lines:
            if line.get("call") == "CreateCoreWebView2EnvironmentWithOptions":
                self.assertLessEqual(set(line["loaderVariables"]), {BACKGROUND_VARIABLE}, "a loader variable got through")
        self.assertFalse([line for line in lines if line.get("result") == "0x80070057"], "an argument the engine refuses")
        self.assertFalse([line for line in lines if line.get("event") == "ParentWindowDestroyedBeforeClose"],
                         "a parent window went before its controller was closed")
        self.assertFalse([line for line in lines if line.get("call") == "PostWebMessageAsJson" and line["insideHandler"]],
                         "a command ran inside the engine's message handler")
        self.assertFalse([line for line in lines if "fault" in line], "a message loop ran inside an engine's handler")
        self.assertFalse([line for line in lines if line.get("deferral") == "never completed"],
                         "an event's deferral was never completed")

    def run_scenario(self, scenario, name="scenario", program=None, args=(), env=None):
        """Runs the program (or another beside the double) on one scenario; returns its exit code,
        standard error, log lines and scratch folder."""
        program, log, scratch = self.start_scenario(scenario, program, args, env)
        code, _, err = wait_exit(program, timeout=180)
        lines = self.read_log(log)
        # The answers the program posted are JSON texts: compared by their value.
        for line in lines:
            if "answers" in line:
                line["answers"] = [json.loads(text) for text in line["answers"]]
        # Kept for reading when a row fails.
        artifacts = os.environ.get("NORVALIS_ARTIFACTS")
        if artifacts:
            os.makedirs(os.path.join(artifacts, "engine-double"), exist_ok=True)
            safe = re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")[:60]
            shutil.copyfile(log, os.path.join(artifacts, "engine-double", safe + ".jsonl")) if lines else None
        return code, err.replace("\r\n", "\n"), lines, scratch

    DELIVERY = re.compile(r"\Awindow\.__WEBVIEW_SHELL_IPC__&&window\.__WEBVIEW_SHELL_IPC__\.deliver\((.*)\)\Z", re.S)

    def told(self, lines):
        """The events sent to the pages, by the step during which they were: {step: [(view, event,
        payload), ...]} (a step's line is logged when it ends), as messages or as scripts."""
        by_step, pending = {}, []
        for line in lines:
            message = None
            if line.get("call") == "PostWebMessageAsJson":
                message = json.loads(line["message"])
                message = message if "event" in message and "id" not in message else None
            elif line.get("call") == "ExecuteScript":
                match = self.DELIVERY.match(line["script"])
                message = json.loads(match.group(1)) if match else None
            if message:
                pending.append((line["view"], message["event"], message["payload"]))
            elif "step" in line and pending:
                by_step[line["step"]], pending = pending, []
        return by_step

    def resolve(self, value):
        page = loading_page()
        if isinstance(value, dict):
            return {k: self.resolve(v) for k, v in value.items()}
        if isinstance(value, list):
            return [self.resolve(v) for v in value]
        if value == "{page_length}":
            return len(page)
        if value == "{page_sha256}":
            return hashlib.sha256(page).hexdigest()
        return value

    def assert_in_order(self, lines, expected):
        position = 0
        for wanted in expected:
            for index in range(position, len(lines)):
                if subset(wanted, lines[index]):
                    position = index + 1
                    break
            else:
                self.fail(f"no line {wanted} after line {position}; the log:\n" +
                          "\n".join(json.dumps(line) for line in lines))


class EngineDouble(DoubleSession):
    def test_scenarios(self):
        for row in SCENARIOS:
            with self.subTest(row["name"]):
                shutil.rmtree(self.profile, ignore_errors=True)
                code, err, lines, _ = self.run_scenario(row["scenario"], row["name"], env=row.get("env"))
                self.assert_in_order(lines, self.resolve(row["expect"]))
                for unwanted in row["absent"]:
                    self.assertFalse([line for line in lines if subset(unwanted, line)], f"{unwanted} was logged")
                self.assertEqual(code, row["exit"], err)
                if row["exit"] == 0:
                    self.assertRegex(err, r"\A" + row.get("stderr", "") + r"\Z")
                else:
                    match = FAILURE.search(err)
                    self.assertTrue(match, err)
                    self.assertRegex(match.group(1), row["report"])
                self.check_invariants(lines)

    def test_the_environment_gets_the_profile_folder_and_the_page_gets_its_scripts_in_order(self):
        shutil.rmtree(self.profile, ignore_errors=True)
        code, err, lines, scratch = self.run_scenario([{"close": True}], "profile-and-scripts")
        self.assertEqual((code, err), (0, ""))
        created = [line for line in lines if line.get("call") == "CreateCoreWebView2EnvironmentWithOptions"]
        self.assertEqual(len(created), 1)
        self.assertEqual(self.session.unix_path(created[0]["userDataFolder"]), self.profile)
        self.assertTrue(os.path.isdir(self.profile))

        [added] = [line for line in lines if line.get("call") == "AddScriptToExecuteOnDocumentCreated"]
        with open(os.path.join(scratch, "log.jsonl.script-1.js"), "rb") as f:
            script = f.read()
        # Length and digest of the script's UTF-8 bytes.
        self.assertEqual((added["length"], added["sha256"]), (len(script), hashlib.sha256(script).hexdigest()))
        text = script.decode("utf-8")
        source = env_path("NORVALIS_SOURCE")

        def read(*parts):
            with open(os.path.join(source, *parts), encoding="utf-8") as f:
                return f.read()

        bridge = "".join(read("shell", "js", name) for name in
                         ("bridge_prelude.js", "bridge_bootstrap_web_messages.js", "file_drop_web_messages.js",
                          "bridge_common.js"))
        key = re.search(r'\}\)\("([0-9a-f]{32})", "main"\);', text)
        self.assertTrue(key, "the bridge script carries a 128-bit key and the window's label")
        # The window takes dropped files (its definition hands them to the shell).
        bridge = bridge.replace("@KEY@", f'"{key.group(1)}"').replace("@WINDOW_LABEL@", '"main"') \
                       .replace("@FILE_DROPS@", "true")
        parts = [bridge, read("shell", "js", "global_api.js"), read("shell", "plugins", "opener", "opener_api.js"),
                 read("shell", "plugins", "opener", "link_interception.js")]
        # Each for the main frame only, in this order: the bridge, the global API, the opener's parts.
        self.assertEqual(text, "".join(f"if (window === window.top) {{\n{part}\n}}\n" for part in parts))
        self.check_invariants(lines)

    def test_a_popup_gets_the_windows_page_scripts_under_its_own_label(self):
        code, err, lines, scratch = self.run_scenario([{"open": LOCAL + "popup.html"}, {"close": True}], "popup-scripts")
        self.assertEqual((code, err), (0, ""))

        def read(name):
            with open(os.path.join(scratch, name), encoding="utf-8") as f:
                return f.read()

        window, popup = read("log.jsonl.script-1.js"), read("log.jsonl.view-1.script-1.js")
        key = re.search(r'\}\)\("([0-9a-f]{32})", "main"\);', window)
        self.assertTrue(key, "the window's bridge script carries the key and the label main")
        # The same scripts with the same key; only the label differs, and a popup takes no dropped file.
        self.assertEqual(popup, window.replace(f'("{key.group(1)}", "main");', f'("{key.group(1)}", "main-popup-1");')
                                      .replace("if (true) {\n    const postWithObjects", "if (false) {\n    const postWithObjects"))
        self.check_invariants(lines)

    def test_a_development_build_accepts_its_certificate_in_popups_too(self):
        code, err, lines, _ = self.run_scenario(
            [{"open": LOCAL + "popup.html"}, {"view": 1, "close": True}, {"view": 1, "await": "closed"}, {"close": True}],
            "dev-certificate-popup",
            program=self.test_shell, args=("--engine", "webview2", "--dev-certificate-host", "127.0.0.1"))
        self.assertEqual(code, 0, err)
        self.assertIn("development build: accepting the development certificate for 127.0.0.1", err)
        self.assert_in_order(lines, [
            {"call": "add_ServerCertificateErrorDetected"},
            {"call": "Navigate"},
            {"call": "CreateCoreWebView2Controller"},
            # Like every handler that serves the popup's pages, after it is the new window.
            {"call": "put_NewWindow", "set": True},
            {"call": "add_ServerCertificateErrorDetected"},
            {"step": 1, "close": True},
            {"call": "remove_ServerCertificateErrorDetected"},
            {"step": 2, "closed": True},
            {"step": 3, "close": True},
            {"call": "remove_ServerCertificateErrorDetected"},
        ])
        self.assertEqual(len([line for line in lines if line.get("call") == "add_ServerCertificateErrorDetected"]), 2)
        self.check_invariants(lines)


    DRAG_EVENTS = ("drag-enter", "drag-over", "drag-drop", "drag-leave")

    def listen(self):
        return [{"invoke": {"cmd": "plugin:event|listen", "key": "right",
                            "args": {"event": event, "target": {"kind": "Any"}, "handler": handler}}}
                for handler, event in enumerate(self.DRAG_EVENTS, 1)]

    def test_files_dragged_onto_the_page_reach_it_as_the_shells_events(self):
        # Through OLE's drag loop under Wine, onto the engine's own child window over the client
        # area, whose drop target hands the drag to the page; the shell's document script takes it
        # there. Positions in client pixels (96 dots per inch here). The paths are known at the drop.
        files = ["C:\\Users\\Zo\u00eb\\a b.txt", "C:\\x.png"]
        steps = [{"navigate": LOCAL}, *self.listen(),
                 {"drag": {"files": files, "path": [[100, 120], [100, 120], [260, 150]], "end": "drop"}},
                 {"drag": {"path": [[100, 120], [300, 200]], "end": "drop"}},  # text, no files
                 {"drag": {"files": files, "path": [[400, 300]], "end": "cancel"}},
                 {"open": LOCAL + "popup.html", "size": [500, 400]},
                 {"view": 1, "drag": {"files": files, "path": [[50, 60], [70, 80]], "end": "drop"}},
                 {"close": True}]
        code, err, lines, _ = self.run_scenario(steps, "drag-files")
        self.assertEqual((code, err), (0, ""))
        first = 1 + len(self.DRAG_EVENTS)
        for step in range(1, first):
            self.assert_in_order(lines, [{"step": step, "answers": [{"id": step, "ok": step}]}])
        self.assert_in_order(lines, [
            {"step": first, "effect": 1},
            # Text is the page's to take: the engine lets it land, and the shell says nothing.
            {"step": first + 1, "effect": 1},
            {"step": first + 2, "effect": 0},
            # A popup takes no drop.
            {"call": "put_AllowExternalDrop", "view": 1, "value": False},
            {"step": first + 4, "effect": 0},
        ])
        # The window's own web view keeps the engine's external drops, which hand the drag to the page.
        self.assertFalse([line for line in lines if line.get("call") == "put_AllowExternalDrop" and line.get("view") == 0])
        told = self.told(lines)
        position = lambda x, y: {"x": x, "y": y}
        self.assertEqual(told.get(first), [
            (0, "drag-enter", {"paths": [], "position": position(100, 120)}),
            (0, "drag-over", {"position": position(260, 150)}),
            (0, "drag-drop", {"paths": files, "position": position(260, 150)}),
        ])
        self.assertEqual(told.get(first + 1), None, "a drag without files is never told")
        self.assertEqual(told.get(first + 2), [
            (0, "drag-enter", {"paths": [], "position": position(400, 300)}),
            (0, "drag-leave", None),
        ])
        self.assertEqual(told.get(first + 4), None, "a popup is told nothing")
        # A dropped file never replaces the page.
        self.assertFalse([line for line in lines if line.get("event") == "NavigationStarting" and
                          line["uri"].startswith("file:")])
        self.check_invariants(lines)

    def test_a_pages_listeners_end_when_the_next_document_commits(self):
        # The local page listens, then the window goes to the hosted page (which set up nothing):
        # a drop there reaches no page. The events are messages, which the engine gives only to the
        # document current when they were sent.
        files = ["C:\\secret\\payroll.xlsx"]
        steps = [{"navigate": LOCAL}, *self.listen(), {"navigate": HOSTED},
                 {"drag": {"files": files, "path": [[100, 120], [200, 150]], "end": "drop"}},
                 {"navigate": LOCAL}, {"drag": {"files": files, "path": [[100, 120]], "end": "drop"}},
                 {"close": True}]
        code, err, lines, _ = self.run_scenario(steps, "listeners-end-with-document")
        self.assertEqual((code, err), (0, ""))
        first = 1 + len(self.DRAG_EVENTS)
        self.assert_in_order(lines, [{"event": "ContentLoading", "uri": HOSTED},
                                     {"step": first, "cancelled": False},
                                     {"step": first + 1, "effect": 1}])
        self.assertEqual(self.told(lines), {}, "no page that listened was shown at the drops")
        self.assertFalse([line for line in lines if "payroll" in json.dumps(line) and
                          line.get("call") in ("PostWebMessageAsJson", "ExecuteScript")])
        self.check_invariants(lines)

    def test_without_the_shells_drop_handling_the_page_keeps_the_drop_and_no_file_opens(self):
        steps = [{"navigate": LOCAL}, *self.listen(),
                 {"drag": {"files": ["C:\\a.txt"], "path": [[100, 120], [200, 120]], "end": "drop"}},
                 {"close": True}]
        code, err, lines, _ = self.run_scenario(steps, "drag-off", program=self.test_shell,
                                                args=("--engine", "webview2", "--drag-drop-handling", "off"))
        self.assertEqual(code, 0, err)
        # The engine opens a file no page took in the page's place; the navigation rule refuses it.
        self.assert_in_order(lines, [{"event": "NavigationStarting", "uri": "file:///C:/a.txt", "cancelled": True},
                                     {"step": 1 + len(self.DRAG_EVENTS), "effect": 1}])
        self.assertEqual([line for line in lines if line.get("call") == "ExecuteScript"], [])
        self.assertFalse([line for line in lines if line.get("call") == "put_AllowExternalDrop"])
        self.check_invariants(lines)

    def test_recovered_frames_are_found_by_name_or_address_and_only_where_a_frame_may_go(self):
        frames = [{"name": "pay", "source": "https://pay.example/checkout?a=1&b=</script>"},
                  {"name": "", "source": "file:///C:/secret.txt"}]
        code, err, lines, _ = self.run_scenario([{"crash": "frame", "frames": frames}, {"close": True}], "frame-recovery")
        self.assertEqual(code, 0, err)
        [script] = [line["script"] for line in lines if line.get("call") == "ExecuteScript"]
        with open(os.path.join(env_path("NORVALIS_SOURCE"), "shell", "js", "frame_recovery.js"), encoding="utf-8") as f:
            template = f.read()
        before, after = template.split("@FRAMES@")
        self.assertTrue(script.startswith(before) and script.endswith(after), script)
        # The frames as a literal; the file: frame is not one a frame may load.
        literal = script[len(before):len(script) - len(after)]
        self.assertEqual(json.loads(literal), [frames[0]])
        self.check_invariants(lines)

    def test_the_error_page_names_what_happened_and_links_back_to_the_page(self):
        code, err, lines, scratch = self.run_scenario([{"crash": "renderer", "times": 4}, {"close": True}], "error-page")
        self.assertEqual(code, 0, err)
        [shown] = [line for line in lines if line.get("call") == "NavigateToString"]
        # Saved beside the log.
        with open(os.path.join(scratch, shown["savedAs"].split("\\")[-1]), encoding="utf-8") as f:
            page = f.read()
        self.assertIn(f'href="{HOSTED}"', page)
        self.assertIn("Try again", page)
        self.assertIn("4 times within a minute", page)
        # The program's own page is let through the navigation rule (its address is data:).
        self.assert_in_order(lines, [{"call": "NavigateToString"},
                                     {"event": "NavigationStarting", "uri": "data:text/html;charset=utf-8,", "cancelled": False}])
        self.check_invariants(lines)

    def start_minimised(self):
        """A running Norvalis, minimised until a later start brings it back, then closed."""
        first, first_log, _ = self.start_scenario([{"minimize": True}, {"await": "restored"}, {"close": True}])
        self.wait_for_line(first_log, {"step": 0, "visible": False})
        return first, first_log

    def assert_second_start_ends_at_once(self):
        second, second_log, _ = self.start_scenario([{"close": True}])
        code, _, err = wait_exit(second, timeout=60)
        self.assertEqual((code, err), (0, ""))
        # Before an environment or the profile: the loader is not even asked.
        self.assertEqual(self.read_log(second_log), [])

    def assert_brought_back(self, first, first_log):
        code, _, err = wait_exit(first, timeout=60)
        self.assertEqual((code, err), (0, ""))
        lines = self.read_log(first_log)
        self.assert_in_order(lines, [{"step": 1, "restored": True}, {"step": 2, "close": True}])
        self.check_invariants(lines)

    def test_a_second_start_brings_the_running_window_back_and_ends(self):
        first, first_log = self.start_minimised()
        self.assert_second_start_ends_at_once()
        self.assert_brought_back(first, first_log)

    def test_a_bcrypt_dll_beside_the_program_is_never_loaded(self):
        # Windows looks for a DLL that is not one of its known DLLs beside the program first; Wine
        # prefers its own unless told to take one found there first, as Windows does.
        folder = tempfile.mkdtemp(prefix="norvalis-planted-", dir=self.folder)
        program = os.path.join(folder, "Norvalis.exe")
        shutil.copyfile(env_path("NORVALIS_EXE"), program)
        shutil.copyfile(os.environ["NORVALIS_ENGINE_DOUBLE"], os.path.join(folder, "WebView2Loader.dll"))
        shutil.copyfile(env_path("NORVALIS_PLANTED_DLL"), os.path.join(folder, "bcrypt.dll"))
        marker = os.path.join(folder, "planted-loaded")
        code, err, lines, _ = self.run_scenario(
            [{"navigate": LOCAL}, greet(), {"close": True}], "planted bcrypt", program=program,
            env={"WINEDLLOVERRIDES": self.session.env["WINEDLLOVERRIDES"] + ";bcrypt=n,b",
                 "NORVALIS_PLANTED_LOG": self.session.windows_path(marker)})
        self.assertEqual((code, err), (0, ""))
        self.assertFalse(os.path.exists(marker), "the planted bcrypt.dll was loaded")
        self.assert_in_order(lines, [{"step": 1, "answers": [{"id": 1, "ok": GREETING}]}])

    def test_a_second_start_brings_back_norvalis_not_another_program_posing_as_it(self):
        first, first_log = self.start_minimised()
        # Made after the running one's, so it is the first of that name a search comes to.
        poser = self.session.spawn(env_path("NORVALIS_PROBE"), "pose-instance", "com.norvalisco.desktop")
        posing = json.loads(poser.stdout.readline())["posing"]
        self.assert_second_start_ends_at_once()
        self.assert_brought_back(first, first_log)
        self.session.probe("close", posing)
        _, out, _ = wait_exit(poser, timeout=60)
        self.assertEqual(json.loads(out.strip().splitlines()[-1]), {"asked": 0})

    def test_a_second_start_that_finds_the_running_one_hung_says_so_and_ends(self):
        first, first_log, _ = self.start_scenario([{"hang": 25000}, {"close": True}])
        self.wait_for_line(first_log, {"scenario": "start"})
        second, second_log, _ = self.start_scenario([{"close": True}])
        dialog = self.session.find_window("Error", timeout_ms=20000)
        self.session.screenshot("second-start-hung.png")
        shown = " ".join(c["text"] for c in dialog["children"])
        self.assertIn("Norvalis is already running but is not responding.", shown)
        self.assertEqual(dialog["pid"], self.session.probe("find-window", "Error", 1000)["pid"])
        ok = next(c for c in dialog["children"] if c["id"] == 1 and c["visible"])
        left, top, right, bottom = ok["rect"]
        self.session.click((left + right) // 2, (top + bottom) // 2)
        code, _, err = wait_exit(second, timeout=60)
        self.assertEqual(code, 101)
        self.assertRegex(err.replace("\r\n", "\n"), r"Norvalis is already running but is not responding")
        self.assertEqual(self.read_log(second_log), [])
        code, _, err = wait_exit(first, timeout=90)
        self.assertEqual((code, err), (0, ""))

    def test_no_switch_on_the_programs_command_line_reaches_the_engine(self):
        debugging = "--remote-debugging-port=9222"
        starts = [
            ["--edge-webview-switches=" + debugging],
            ["--EDGE-WebView-Switches=" + debugging],
            ["--edge-webview-switches=" + debugging + " --enable-logging"],  # Wine quotes it: a blank inside
            ["--first", "--edge-webview-switches=" + debugging],
        ]
        for args in starts:
            with self.subTest(args=args):
                shutil.rmtree(self.profile, ignore_errors=True)
                code, err, lines, _ = self.run_scenario([{"close": True}], "switch " + " ".join(args), args=args)
                self.assertEqual((code, err), (0, ""))
                created = [line for line in lines if line.get("call") == "CreateCoreWebView2EnvironmentWithOptions"]
                self.assertEqual(len(created), 1, lines)
                self.assertEqual(created[0]["hostSwitches"], [], created[0]["hostCommandLine"])
                self.assertNotIn("edge-webview-switches", created[0]["hostCommandLine"].lower())
                self.assert_in_order(lines, [{"call": "Navigate", "uri": HOSTED}, {"step": 0, "close": True}])
        # The start's exit code and its report on standard error come through as without arguments
        # (after the environment was tried three more times).
        code, err, lines, _ = self.run_scenario({"engine": {"environmentResult": "0x80004005"}, "steps": []},
                                                "switch with a failing start", args=starts[0])
        self.assertEqual(code, 101, err)
        match = FAILURE.search(err)
        self.assertTrue(match, err)
        self.assertRegex(match.group(1), r"the WebView2 environment could not be created: .+")
        self.assertEqual([line["hostSwitches"] for line in lines if "hostSwitches" in line], [[]] * 4)


class EngineDoubleTheme(DoubleSession):
    """Light and dark on Windows: the apps' setting at start and while the program runs, on Windows
    10 (Wine's prefix says Windows 7 unless told otherwise, and that has no dark title bar)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.run("reg", "add", WINDOWS_10, "/v", "Version", "/t", "REG_SZ", "/d", "win10", "/f")

    @classmethod
    def tearDownClass(cls):
        cls.session.run("reg", "delete", WINDOWS_10, "/f")
        super().tearDownClass()

    def dwm(self, lines, window_class="WebViewShellWindow"):
        """(value, visible) of each dark title bar attribute set on windows of the class."""
        return [(line["value"], line["visible"]) for line in lines
                if line.get("call") == "DwmSetWindowAttribute" and line["class"] == window_class]

    def test_dark_at_start_from_the_first_frame_popups_too(self):
        self.apps_theme("dark")
        code, err, lines, _ = self.run_scenario([{"open": LOCAL + "popup.html"}, {"close": True}], "theme-dark-start",
                                                env={BACKGROUND_VARIABLE: "FFFF0000"})
        self.assertEqual((code, err), (0, ""))
        self.assert_in_order(lines, [
            {"call": "CreateCoreWebView2EnvironmentWithOptions", "loaderVariables": {BACKGROUND_VARIABLE: "FF202020"}},
            # Before the window is first shown (attribute 19: Wine's Windows 10 is build 18362).
            {"call": "DwmSetWindowAttribute", "class": "WebViewShellWindow", "title": "Norvalis", "attribute": 19,
             "value": True, "visible": False, "result": "0x00000000"},
            {"call": "CreateCoreWebView2Controller", "backgroundVariable": "FF202020"},
            {"event": "ControllerCreated", "view": 0, "firstFrame": DARK},
            {"call": "get_Profile"},
            {"call": "put_PreferredColorScheme", "value": "dark"},
            {"call": "Navigate"},
            {"call": "DwmSetWindowAttribute", "class": "WebViewShellPopup", "value": True, "visible": False},
            {"call": "CreateCoreWebView2Controller", "backgroundVariable": "FF202020"},
            {"event": "ControllerCreated", "view": 1, "firstFrame": DARK},
        ])
        # The engine took the colour from the start; nothing is put afterwards.
        self.assertFalse([line for line in lines if line.get("call") == "put_DefaultBackgroundColor"])
        self.assertEqual(self.dwm(lines), [(True, False)])
        self.check_invariants(lines)

    def test_light_at_start_sets_nothing_dark(self):
        for setting in ("light", None):
            with self.subTest(setting):
                self.apps_theme(setting)
                code, err, lines, _ = self.run_scenario([{"open": LOCAL + "popup.html"}, {"close": True}],
                                                        f"theme-light-start-{setting}")
                self.assertEqual((code, err), (0, ""))
                self.assertFalse([line for line in lines if line.get("call") == "DwmSetWindowAttribute"])
                self.assertEqual([line["firstFrame"] for line in lines if line.get("event") == "ControllerCreated"],
                                 [WHITE, WHITE])
                self.assertEqual([line["value"] for line in lines if line.get("call") == "put_PreferredColorScheme"],
                                 ["light"])
                self.check_invariants(lines)

    def listen_and_ask(self):
        return [{"invoke": {"cmd": "plugin:event|listen", "key": "right",
                            "args": {"event": "theme-changed", "target": {"kind": "Any"}, "handler": 7}}},
                {"invoke": {"cmd": "plugin:window|theme", "key": "right", "args": {}}}]

    def test_light_to_dark_while_running_reaches_every_window_once(self):
        self.apps_theme("light")
        steps = [{"navigate": LOCAL}, *self.listen_and_ask(), {"open": LOCAL + "popup.html"},
                 {"appsTheme": "dark"}, {"appsTheme": "dark"}, self.listen_and_ask()[1], {"close": True}]
        code, err, lines, _ = self.run_scenario(steps, "theme-light-to-dark")
        self.assertEqual((code, err), (0, ""))
        self.assert_in_order(lines, [
            {"call": "put_PreferredColorScheme", "value": "light"},
            {"step": 2, "answers": [{"id": 2, "ok": "light"}]},
            # The broadcast: the main window's title bar, drawn again, its engine, the profile, the page.
            {"call": "DwmSetWindowAttribute", "class": "WebViewShellWindow", "value": True, "visible": True},
            {"call": "put_DefaultBackgroundColor", "view": 0, "rgba": DARK, "result": "0x00000000"},
            {"call": "put_PreferredColorScheme", "value": "dark"},
            {"call": "DwmSetWindowAttribute", "class": "WebViewShellPopup", "value": True, "visible": True},
            {"call": "put_DefaultBackgroundColor", "view": 1, "rgba": DARK},
            {"step": 4, "appsTheme": "dark", "broadcast": "ImmersiveColorSet"},
            {"step": 5, "appsTheme": "dark"},
            {"step": 6, "answers": [{"id": 3, "ok": "dark"}]},
        ])
        # The same broadcast again changes nothing.
        self.assertEqual(self.dwm(lines), [(True, True)])
        self.assertEqual(self.dwm(lines, "WebViewShellPopup"), [(True, True)])
        self.assertEqual(len([line for line in lines if line.get("call") == "put_DefaultBackgroundColor"]), 2)
        told = self.told(lines)
        self.assertEqual(told.get(4), [(0, "theme-changed", "dark")])
        self.assertEqual(told.get(5), None)
        self.check_invariants(lines)

    def test_only_a_color_set_broadcast_is_heard(self):
        self.apps_theme("light")
        steps = [{"navigate": LOCAL}, {"appsTheme": "dark", "broadcast": None},
                 {"appsTheme": "dark", "broadcast": "Policy"}, self.listen_and_ask()[1],
                 {"appsTheme": "dark", "broadcast": "ImmersiveColorSet"}, self.listen_and_ask()[1],
                 {"appsTheme": "light"}, self.listen_and_ask()[1], {"close": True}]
        code, err, lines, _ = self.run_scenario(steps, "theme-broadcasts")
        self.assertEqual((code, err), (0, ""))
        self.assert_in_order(lines, [
            {"step": 1, "broadcast": None},
            {"step": 2, "broadcast": "Policy"},
            {"step": 3, "answers": [{"id": 1, "ok": "light"}]},
            {"call": "DwmSetWindowAttribute", "value": True},
            {"step": 4, "broadcast": "ImmersiveColorSet"},
            {"step": 5, "answers": [{"id": 2, "ok": "dark"}]},
            # Back to light: the attribute off, the engine white again.
            {"call": "DwmSetWindowAttribute", "value": False},
            {"call": "put_DefaultBackgroundColor", "rgba": WHITE},
            {"call": "put_PreferredColorScheme", "value": "light"},
            {"step": 7, "answers": [{"id": 3, "ok": "light"}]},
        ])
        self.assertEqual(self.dwm(lines), [(True, True), (False, True)])
        self.check_invariants(lines)

    def test_a_new_web_view_after_a_browser_failure_starts_in_the_current_theme(self):
        self.apps_theme("light")
        code, err, lines, _ = self.run_scenario([{"appsTheme": "dark"}, {"crash": "browser"}, {"close": True}],
                                                "theme-browser-recovery")
        self.assertEqual(code, 0, err)
        environments = [line for line in lines if line.get("call") == "CreateCoreWebView2EnvironmentWithOptions"]
        self.assertEqual([e["loaderVariables"] for e in environments],
                         [{BACKGROUND_VARIABLE: "FFFFFFFF"}, {BACKGROUND_VARIABLE: "FF202020"}])
        self.assertEqual([line["firstFrame"] for line in lines if line.get("event") == "ControllerCreated"], [WHITE, DARK])
        self.assertEqual([line["value"] for line in lines if line.get("call") == "put_PreferredColorScheme"],
                         ["light", "dark", "dark"])
        self.check_invariants(lines)


# Where Wine reads the screen's dots per inch at a program's start.
DPI_KEY = r"HKCU\Control Panel\Desktop"


class EngineDoubleAtOneHundredFiftyPercent(DoubleSession):
    """The program on a monitor scaled to 150 % (144 dots per inch)."""
    screen = "2600x1700x24"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session.run("reg", "add", DPI_KEY, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f")

    @classmethod
    def tearDownClass(cls):
        cls.session.run("reg", "delete", DPI_KEY, "/v", "LogPixels", "/f")
        super().tearDownClass()

    def test_a_browser_crash_makes_a_new_web_view_on_the_same_profile(self):
        code, err, lines, _ = self.run_scenario([{"crash": "browser"}, {"close": True}], "browser crash")
        self.assertEqual(code, 0, err)
        self.assertRegex(err, r"\A" + BROWSER_EXITED + r"; making a new web view\n\Z")
        environments = [line for line in lines if line.get("call") == "CreateCoreWebView2EnvironmentWithOptions"]
        controllers = [line for line in lines if line.get("event") == "ControllerCreated"]
        self.assertEqual(len(environments), 2, "a new environment after the crash")
        self.assertEqual(len(controllers), 2, "a new controller after the crash")
        self.assertEqual(environments[0]["userDataFolder"], environments[1]["userDataFolder"])
        self.assertTrue(environments[1]["userDataFolder"].endswith("com.norvalisco.desktop"))
        self.assert_in_order(lines, [{"step": 0}, {"step": 1, "close": True}])
        navigations = [line for line in lines if line.get("call") == "Navigate"]
        # The last is the close's, which leaves the page first.
        self.assertEqual([n["uri"] for n in navigations], [HOSTED, HOSTED, "about:blank"])
        self.check_invariants(lines)

    def test_bounds_follow_the_client_area(self):
        code, err, lines, _ = self.run_scenario(
            [{"resize": [1600, 1100]}, {"resize": [1000, 600]}, {"close": True}], "scale-150")
        self.assertEqual((code, err), (0, ""))
        self.assert_in_order(lines, [
            {"call": "put_Bounds", "bounds": [0, 0, 1920, 1200]},
            {"step": 0, "bounds": [0, 0, 1600, 1100], "client": [1600, 1100]},
            # Never smaller than 1024 by 700 logical pixels.
            {"step": 1, "bounds": [0, 0, 1536, 1050], "client": [1536, 1050]},
        ])
        self.check_invariants(lines)


if __name__ == "__main__":
    unittest.main()
