"""The user always knows where the window is: a bar names any site that is not the hosted
application, every popup says its site before its title, full screen is announced and Escape
leaves it, a page cannot trap the user in its dialogs, and no page copies a file of this computer
into the download folder."""
import http.server
import os
import queue
import socket
import threading
import time

import harness

PAGE = (0xF0, 0xF0, 0xF0)           # the probe page's background
OTHER_PAGE = (0xFF, 0xFF, 0xFF)     # the other site's page
LOGIN_PAGE = (0xF4, 0xF5, 0xF7)     # the stand-in's own pages
EXPIRED = b"""<!doctype html><meta charset="utf-8"><title>Norvalis - Sign in</title>
<style>body { margin: 0; background: #fff; font: 14px sans-serif; }</style>
<h1>Your session expired</h1><form><input name="password" type="password"><button>Sign in again</button></form>"""


class OtherSite(http.server.ThreadingHTTPServer):
    """A site off the hosted host, over plain http, that records what it is asked for."""
    daemon_threads = True

    def __init__(self):
        self.asked = queue.Queue()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                site.asked.put(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(EXPIRED)))
                self.end_headers()
                self.wfile.write(EXPIRED)

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WhereYouAre(harness.EngineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.other = OtherSite()
        cls.http_port = cls.other.server_address[1]
        # The hosted application's stand-in on another port: another origin, its certificate trusted.
        cls.https_port = free_port()
        cls.second = harness.StandIn(port=cls.https_port)

    @classmethod
    def tearDownClass(cls):
        cls.second.close()
        cls.other.shutdown()
        super().tearDownClass()

    def start(self, home=None, extra_env=None):
        program = harness.Program(self.display, home or harness.fresh_home(self), extra_env=extra_env,
                                  program=os.environ["NORVALIS_PROBE"],
                                  args=(f"hosted:origin_probe.html?http={self.http_port}&https={self.https_port}",))
        self.addCleanup(program.kill)
        self.result("origin-ready", 60)
        window = self.display.find_window("Norvalis")
        self.wait_rows(window, 0, PAGE, "the page's first paint")
        return program, window

    def wait_rows(self, window, top, color, what, height=3):
        harness.wait_for(lambda: set(self.display.colors(window, top, height)) == {color}, 10, what)

    def bar(self, window, page):
        """The height of the bar above the page: the rows before the page's own colour starts."""
        return self.display.page_top(window, page)

    def ink(self, window, height):
        """How far right the bar's words reach (its dark pixels), from the window's left edge."""
        for right in range(400, 0, -10):
            if any(r + g + b < 300 for (r, g, b) in self.display.colors(window, 0, height, right - 10, 10)):
                return right
        return 0

    def test_off_the_host_a_bar_says_where_the_window_is_and_goes_on_the_way_back(self):
        home, record, env = harness.recording_home(self)
        program, window = self.start(home, env)
        self.assertEqual(harness.recorded(record), [])

        # Another site over plain http, posing as the application's sign-in.
        self.display.click_row(window, 0)
        self.assertEqual(self.other.asked.get(timeout=20), "/expired")
        plain = self.bar(window, OTHER_PAGE)
        self.assertGreater(plain, 15)
        self.display.screenshot("origin-bar-not-secure.png")
        not_secure = self.ink(window, plain)

        # Back on the application: no bar.
        self.display.xdotool("key", "alt+Left")
        self.wait_rows(window, 0, PAGE, "the bar to go")

        # Another site over https: a lock, and no "Not secure".
        self.display.click_row(window, 1)
        self.second.expect(lambda e: e.get("event") == "page" and e.get("path") == "/login", 20, "the other site")
        private = self.bar(window, LOGIN_PAGE)
        self.assertEqual(private, plain)
        self.display.screenshot("origin-bar-secure.png")
        self.assertLess(self.ink(window, private) + 50, not_secure, "Not secure is said only of plain http")

        # "Open in Browser", at the bar's right end, hands the page's address to the desktop.
        x, y, width, _ = self.display.geometry(window)
        self.display.xdotool("mousemove", str(x + width - 50), str(y + private // 2), "click", "1")
        harness.wait_for(lambda: harness.recorded(record), 20, "the desktop's handler")
        self.assertEqual(harness.recorded(record), [f"https://127.0.0.1:{self.https_port}/login"])
        self.close_normally(program, window)

    def test_a_popup_names_its_site_first_and_shows_its_bar(self):
        program, window = self.start()
        self.display.click_row(window, 2)
        popup = self.display.find_window(f"127.0.0.1:{self.http_port} \u2014 Norvalis - Sign in")
        self.assertGreater(self.bar(popup, OTHER_PAGE), 15)
        self.close_normally(program, window)

    def test_full_screen_is_announced_and_escape_gives_the_window_back(self):
        program, window = self.start()
        before = self.display.geometry(window)
        self.display.click_row(window, 5)
        self.assertEqual(self.result("fullscreen"), {"entered": True})
        harness.wait_for(lambda: self.display.geometry(window)[2:] == harness.SCREEN, 10, "the window to fill the screen")
        # The notice, over the page's top middle, in the toolkit's on-screen-display colours.
        _, _, width, _ = self.display.geometry(window)
        notice = lambda: sum(n for (r, g, b), n in self.display.colors(window, 40, 40, width // 2 - 100, 200).items()
                             if r + g + b < 200)
        harness.wait_for(lambda: notice() > 2000, 10, "the full-screen notice")
        self.display.screenshot("fullscreen-notice.png")
        self.display.xdotool("key", "Escape")
        self.assertEqual(self.standin.expect(lambda e: e.get("name") == "fullscreenchange" and not e["data"]["full"],
                                             20, "full screen to end")["data"], {"full": False})
        harness.wait_for(lambda: self.display.geometry(window) == before, 10, "the window as it was")
        self.close_normally(program, window)

    def test_a_loop_of_dialogs_can_be_stopped_and_the_keys_still_leave_it(self):
        program, window = self.start()
        self.display.click_row(window, 6)
        self.result("dialogs-start")
        dialog = self.display.find_window("127.0.0.1", 10)
        self.display.screenshot("dialog-first.png")
        self.display.xdotool("windowfocus", "--sync", str(dialog.id))
        self.display.xdotool("key", "Return")
        # The next one, straight after, offers to stop them; taken, the loop runs out at once.
        confirm = harness.wait_for(
            lambda: next((w for w, t in self.display.toplevels() if t == "127.0.0.1" and w.id != dialog.id), None),
            10, "the next dialog")
        self.display.screenshot("dialog-offers-to-stop.png")
        self.display.xdotool("windowfocus", "--sync", str(confirm.id))
        self.display.xdotool("key", "alt+d", "Return")
        # The confirm it was asked with answered OK; every dialog after it, at once and cancelled.
        self.assertEqual(self.result("dialogs-done", 30), {"answers": 1})
        harness.wait_for(lambda: "127.0.0.1" not in [t for _, t in self.display.toplevels()], 10, "no dialog")

        # A new document starts afresh; F5 while its dialog shows reloads the page.
        self.display.xdotool("key", "F5")
        self.result("origin-ready")
        self.display.click_row(window, 6, sync=False)
        again = self.display.find_window("127.0.0.1", 10)
        self.display.xdotool("windowfocus", "--sync", str(again.id))
        self.display.xdotool("key", "F5")
        self.result("origin-ready", 20)
        harness.wait_for(lambda: "127.0.0.1" not in [t for _, t in self.display.toplevels()], 10, "the dialog to go")
        self.close_normally(program, window)

    def test_no_file_of_this_computer_reaches_the_download_folder(self):
        home, downloads = harness.home_with_folder(self, "XDG_DOWNLOAD_DIR", "Downloads")
        program, window = self.start(home)
        # A report of the web is saved as ever.
        self.display.click_row(window, 7)
        report = os.path.join(downloads, "report.txt")
        harness.wait_for(lambda: os.path.exists(report), 20, "the report")
        # A link with the download attribute, a download the page's script starts, and the context
        # menu's download of the link (its third item, in the engine's own menu).
        self.display.click_row(window, 3)
        self.display.click_row(window, 4)
        self.result("script-file")
        x, y = self.display.row_point(window, 3)
        self.display.xdotool("mousemove", str(x), str(y), "click", "3")
        time.sleep(0.5)
        self.display.xdotool("key", "Down", "Down", "Down", "Return")
        # Each refusal is listed, none is saved.
        downloads_list = self.display.find_window("Downloads", 20)
        self.display.screenshot("downloads-refused.png")
        time.sleep(1)
        self.assertEqual(sorted(os.listdir(downloads)), ["report.txt"])
        self.assertIsNotNone(downloads_list)
        self.close_normally(program, window)

    def test_save_link_as_asks_where(self):
        home, downloads = harness.home_with_folder(self, "XDG_DOWNLOAD_DIR", "Downloads")
        program, window = self.start(home)
        x, y = self.display.row_point(window, 7)
        self.display.xdotool("mousemove", str(x), str(y), "click", "3")
        time.sleep(0.5)
        # Open Link, Open Link in New Window, Save Link As...
        self.display.xdotool("key", "Down", "Down", "Down", "Return")
        chooser = self.display.find_window("Save As", 20)
        self.display.screenshot("save-link-as.png")
        self.display.xdotool("key", "ctrl+a")
        self.display.xdotool("type", "kept.txt")
        self.display.xdotool("key", "Return")
        kept = os.path.join(downloads, "kept.txt")
        harness.wait_for(lambda: os.path.exists(kept) and open(kept).read() == "quarterly report\n", 20, "the saved file")
        self.assertNotIn(chooser.id, [w.id for w, _ in self.display.toplevels()])
        self.close_normally(program, window)
