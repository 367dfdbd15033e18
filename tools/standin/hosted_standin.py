#!/usr/bin/env python3
"""Development stand-in of the hosted application: a loopback HTTPS server with a sign-in page.

It serves /login: a sign-in form, or "signed in as <name>" when the browser holds the session
cookie that signing in sets (persistent, one year). It is used by the tests and by scripts/run and
is never part of the program.

The server's certificate is generated at first use into the state folder (openssl), for the
loopback address and "localhost". Each request is reported as one JSON line on standard output, so
that a test can wait for "the sign-in page was shown" or "the page's load event fired".
"""
import argparse
import base64
import functools
import hashlib
import hmac
import html
import http.server
import json
import os
import secrets
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib

COOKIE = "standin_session"
ONE_YEAR = 365 * 24 * 3600

PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{title}</title>
<style>
  body {{ font-family: sans-serif; background: #f4f5f7; color: #1d2433; margin: 0; }}
  main {{ max-width: 420px; margin: 12vh auto; background: #fff; padding: 32px 36px;
         border-radius: 10px; box-shadow: 0 2px 12px rgba(0,0,0,.08); }}
  h1 {{ font-size: 22px; margin-top: 0; }}
  input {{ width: 100%; box-sizing: border-box; font-size: 16px; padding: 8px; margin: 6px 0 16px; }}
  button {{ font-size: 16px; padding: 8px 18px; }}
  .note {{ color: #667; font-size: 13px; }}
</style>
</head>
<body>
<main>
{body}
<p class="note">Development stand-in of the hosted application.</p>
</main>
<script>
// The load beacon carries the page's navigation timing, and a second one its first contentful paint,
// so that a benchmark can lay out where a start's time goes.
function beacon(kind, data) {{
  fetch("/__event?kind=" + kind + "&path=" + encodeURIComponent(location.pathname),
        {{ method: "POST", body: JSON.stringify(Object.assign({{ origin: performance.timeOrigin }}, data)) }});
}}
addEventListener("load", () => {{
  const navigation = performance.getEntriesByType("navigation")[0];
  beacon("load", {{ navigation: navigation ? navigation.toJSON() : null,
                   viewport: [innerWidth, innerHeight, devicePixelRatio] }});
}});
try {{
  new PerformanceObserver((list, observer) => {{
    for (const entry of list.getEntries()) {{
      if (entry.name !== "first-contentful-paint") continue;
      observer.disconnect();
      beacon("paint", {{ at: entry.startTime }});
    }}
  }}).observe({{ type: "paint", buffered: true }});
}} catch (e) {{}}
</script>
</body>
</html>
"""

# Pages that engine tests load to probe the program's command bridge from a remote origin. Each
# reports what it saw to /__event as kind=result.
PROBE_REPORT = """
function report(name, data) {
  return fetch("/__event?kind=result&name=" + encodeURIComponent(name), { method: "POST", body: JSON.stringify(data) });
}
function outcome(promise) {
  return promise.then(v => ({ ok: v }), e => (typeof e === "string" ? { err: e } : { none: String(e) }));
}
function keyless(command) {
  return outcome(fetch("wvshell-ipc://localhost/" + command + "?kind=json", { method: "POST", body: "{}" })
    .then(r => r.json()));
}
"""
PROBES = {
    # The hosted page itself: it holds the bridge like every top-level page, but is remote.
    "/probe/hosted": PROBE_REPORT + """
(async () => {
  const shell = window.__WEBVIEW_SHELL__;
  await report("hosted-has-global", { ok: !!shell && !!shell.opener });
  await report("hosted-greet", await outcome(shell.core.invoke("greet", { name: "Ada" })));
  await report("hosted-inner-size", await outcome(shell.core.invoke("plugin:window|inner_size", { label: "main" })));
  // Arguments nested past what the bridge reads: refused for who calls, before they are looked at.
  let deep = [];
  for (let i = 0; i < 200; i++) deep = [deep];
  await report("hosted-greet-unread", await outcome(shell.core.invoke("greet", { name: deep })));
})();
""",
    # A remote frame inside a local page: no bridge script, no key, no access to its parent.
    "/probe/frame": PROBE_REPORT + """
(async () => {
  let parentBridge = "absent";
  try { parentBridge = typeof parent.__WEBVIEW_SHELL_IPC__; } catch (e) { parentBridge = "blocked"; }
  await report("remote-frame-parent", { parentBridge, ownBridge: typeof window.__WEBVIEW_SHELL_IPC__ });
  await report("remote-frame-greet", await keyless("greet"));
  parent.postMessage("frame-done", "*");
})();
""",
}

SIGN_IN_FORM = """<h1>Sign in</h1>
<form method="post" action="/login">
  <label for="name">Name</label>
  <input id="name" name="name" autofocus autocomplete="username" required>
  <button type="submit">Sign in</button>
</form>"""

SIGNED_IN = """<h1 id="status">signed in as {name}</h1>
<form method="post" action="/logout"><button type="submit">Sign out</button></form>"""


# A heavier application page, for benchmarks: what a signed-in web application shows. The page
# itself holds a navigation list and cards; a script bundle of a few hundred KiB (data and code, as a
# bundler emits) renders a table from its data, and the cards carry images. Bundle and images are
# served as a build's hashed assets are: cacheable for a year and immutable, so a browser that keeps
# its disk cache never asks for them again.
APP_IMAGES = 16
APP_BUNDLE_PATH = "/static/app.3f9c2e.js"


def png(width: int, height: int, seed: int) -> bytes:
    """A small gradient image, different for every seed."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows += bytes(((x * 255 // width + seed * 37) % 256, (y * 255 // height + seed * 71) % 256, (seed * 53) % 256))

    def chunk(kind: bytes, data: bytes) -> bytes:
        body = kind + data
        return len(data).to_bytes(4, "big") + body + zlib.crc32(body).to_bytes(4, "big")

    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes((8, 2, 0, 0, 0))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) +
            chunk(b"IEND", b""))


def app_bundle() -> bytes:
    """About 300 KiB of script: a data module and many small modules of code, and a render step."""
    teams = ["Atlas", "Borealis", "Cirrus", "Delta", "Ember", "Fjord", "Granite", "Harbor"]
    states = ["open", "review", "blocked", "done"]
    records = ",\n".join(
        '{id:%d,title:"Item %d of the quarterly plan for %s",owner:"user%03d@example.test",team:"%s",state:"%s",'
        'amount:%d.%02d,tags:["t%d","t%d"]}' % (i, i, teams[i % 8], i % 997, teams[(i * 7) % 8], states[i % 4],
                                                (i * 7919) % 100000, i % 100, i % 13, i % 29)
        for i in range(1, 1301))
    modules = "\n".join(
        "function module%d(input){const out=[];for(let i=0;i<input.length;i++){const r=input[i];"
        "if((r.id+%d)%%%d===0)out.push({key:r.id,label:r.title.slice(0,%d),value:r.amount*%d});}"
        "return out.sort((a,b)=>a.value-b.value).slice(0,%d);}" % (n, n, n % 7 + 2, n % 20 + 5, n % 9 + 1, n % 15 + 3)
        for n in range(600))
    render = """
const registry=[%s];
function renderTable(rows){
  const table=document.createElement("table");const head=table.createTHead().insertRow();
  for(const name of ["#","Title","Owner","Team","State","Amount"]){const th=document.createElement("th");th.textContent=name;head.appendChild(th);}
  const body=table.createTBody();
  for(const r of rows){const tr=body.insertRow();
    for(const v of [r.id,r.title,r.owner,r.team,r.state,r.amount.toFixed(2)]){tr.insertCell().textContent=v;}}
  return table;
}
document.getElementById("table").appendChild(renderTable(DATA.slice(0,320)));
document.getElementById("summary").textContent=registry.reduce((n,m)=>n+m(DATA).length,0)+" derived rows";
""" % ",".join("module%d" % n for n in range(600))
    return ("const DATA=[\n" + records + "\n];\n" + modules + render).encode()


@functools.cache
def app_assets() -> dict[str, tuple[str, bytes]]:
    """The application page's bundle and images by path, made once, when first needed."""
    assets = {APP_BUNDLE_PATH: ("text/javascript", app_bundle())}
    assets.update({f"/static/img/{n}.png": ("image/png", png(192, 192, n)) for n in range(APP_IMAGES)})
    return assets


def app_page_body() -> str:
    nav = "\n".join('<li><a href="#s%d">Section %d</a></li>' % (n, n) for n in range(120))
    cards = "\n".join(
        '<div class="card"><img src="/static/img/%d.png" width="96" height="96" alt=""><h3>Card %d</h3>'
        '<p>Summary of project %d: <b>%d</b> open, <i>%d</i> in review.</p><ul><li>alpha</li><li>beta</li>'
        '<li>gamma</li></ul></div>' % (n % APP_IMAGES, n, n, n * 3 % 17, n * 5 % 11)
        for n in range(160))
    return ('<h1 id="status">Workspace</h1><ul class="nav">%s</ul><p id="summary"></p><section class="cards">%s'
            '</section><div id="table"></div><script src="%s"></script>' % (nav, cards, APP_BUNDLE_PATH))


def ensure_certificate(state_dir: str) -> tuple[str, str]:
    """The server's certificate and key, generated on first use."""
    os.makedirs(state_dir, exist_ok=True)
    cert = os.path.join(state_dir, "cert.pem")
    key = os.path.join(state_dir, "key.pem")
    if not (os.path.exists(cert) and os.path.exists(key)):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "825",
             "-keyout", key, "-out", cert, "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
             "-addext", "basicConstraints=critical,CA:FALSE",
             "-addext", "extendedKeyUsage=serverAuth"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.chmod(key, 0o600)
    return cert, key


def load_secret(state_dir: str) -> bytes:
    path = os.path.join(state_dir, "session-secret")
    if not os.path.exists(path):
        with open(path, "wb") as out:
            out.write(secrets.token_bytes(32))
        os.chmod(path, 0o600)
    with open(path, "rb") as f:
        return f.read()


class Exports:
    """Downloads that answer together: every copy of an export waits until all its copies were asked
    for (at most ten seconds), so that a page's simultaneous downloads of one name overlap."""

    def __init__(self):
        self.arrived = {}
        self.condition = threading.Condition()

    def wait_for_all(self, group: str, count: int):
        with self.condition:
            self.arrived[group] = self.arrived.get(group, 0) + 1
            self.condition.notify_all()
            self.condition.wait_for(lambda: self.arrived[group] >= count, timeout=10)


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "StandIn/1"
    secret = b""
    probe_dir = None
    app_at_login = False
    login_page = None
    media_dir = None
    exports = Exports()

    def log_message(self, format, *args):  # the JSON events replace the access log
        pass

    def report(self, **event):
        event["time"] = time.time()
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()

    # Sessions are "<base64 name>.<hmac>", so they survive a restart of the stand-in.
    def session_value(self, name: str) -> str:
        encoded = base64.urlsafe_b64encode(name.encode()).decode()
        mac = hmac.new(self.secret, encoded.encode(), hashlib.sha256).hexdigest()
        return f"{encoded}.{mac}"

    def signed_in_name(self):
        for part in self.headers.get("Cookie", "").split(";"):
            key, _, value = part.strip().partition("=")
            if key != COOKIE:
                continue
            encoded, _, mac = value.partition(".")
            expected = hmac.new(self.secret, encoded.encode(), hashlib.sha256).hexdigest()
            if hmac.compare_digest(mac, expected):
                try:
                    return base64.urlsafe_b64decode(encoded.encode()).decode()
                except ValueError:
                    return None
        return None

    def send_page(self, status: int, title: str, body: str, headers=()):
        data = PAGE.format(title=title, body=body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def send_probe(self, script: str):
        data = f"<!doctype html><meta charset=utf-8><title>probe</title><script>{script}</script>".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        # A page may hide where it comes from; the bridge must still see it as remote.
        self.send_header("Referrer-Policy", "no-referrer")
        self.end_headers()
        self.wfile.write(data)

    def send_probe_file(self, name: str):
        # Only plain file names from the probe folder; nothing else on disk is served.
        if "/" in name or name.startswith(".") or not os.path.isfile(os.path.join(self.probe_dir, name)):
            self.send_page(404, "Not found", "<h1>Not found</h1>")
            return
        # How the browser asked for it: a reload that bypasses the cache says "no-cache".
        self.report(event="page", path="/probe/pages/" + name, signed_in=self.signed_in_name(),
                    query=urllib.parse.urlsplit(self.path).query, cache_control=self.headers.get("Cache-Control"))
        with open(os.path.join(self.probe_dir, name), "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def send_media(self, name: str):
        # Only plain file names from the media folder, of the kinds a test makes.
        types = {".webm": "video/webm", ".ogv": "video/ogg"}
        kind = types.get(os.path.splitext(name)[1])
        if "/" in name or name.startswith(".") or not kind or not os.path.isfile(os.path.join(self.media_dir, name)):
            self.send_page(404, "Not found", "<h1>Not found</h1>")
            return
        self.report(event="media", path="/probe/media/" + name)
        with open(os.path.join(self.media_dir, name), "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def send_asset(self, path: str):
        media_type, data = app_assets()[path]
        self.report(event="asset", path=path)
        tag = '"%s"' % hashlib.sha256(data).hexdigest()[:16]
        if self.headers.get("If-None-Match") == tag:
            self.send_response(304)
            self.send_header("ETag", tag)
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", media_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "public, max-age=31536000, immutable")
        self.send_header("ETag", tag)
        self.end_headers()
        self.wfile.write(data)

    def send_export(self):
        """/probe/export?group=G&copy=I&count=N&name=F: an attachment named F holding "G I", sent once
        the N copies of group G have all been asked for."""
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        group, copy, name = query["group"][0], query["copy"][0], query["name"][0]
        self.report(event="export", group=group, copy=copy)
        self.exports.wait_for_all(group, int(query["count"][0]))
        data = f"{group} {copy}\n".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/csv")
        self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + urllib.parse.quote(name, safe=""))
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def send_form_answer(self, method: str, item: str):
        """/probe/form: a form's answer page, without a redirect after the POST, so that loading the
        page again would send the form again. Each request is reported with its method."""
        self.report(event="form", method=method, item=item)
        body = f"<h1>ordered: {html.escape(item)}</h1>" if method == "POST" else "<h1>no order</h1>"
        self.send_page(200, "Order", body)

    def redirect(self, location: str, cookie: str | None = None):
        self.send_response(303)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        if cookie:
            self.send_header("Set-Cookie", cookie)
        self.end_headers()

    def read_form(self) -> dict:
        length = min(int(self.headers.get("Content-Length", "0") or 0), 64 * 1024)
        return urllib.parse.parse_qs(self.rfile.read(length).decode(errors="replace"))

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/":
            self.redirect("/login")
        elif path == "/app" or (path == "/login" and self.app_at_login):
            self.report(event="page", path=path, signed_in=self.signed_in_name())
            self.send_page(200, "Workspace", app_page_body())
        elif path.startswith("/static/") and path in app_assets():
            self.send_asset(path)
        elif path == "/login" and self.login_page:
            self.report(event="page", path=path, signed_in=self.signed_in_name())
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(self.login_page)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(self.login_page)
        elif path == "/login":
            name = self.signed_in_name()
            self.report(event="page", path=path, signed_in=name)
            if name is None:
                self.send_page(200, "Sign in", SIGN_IN_FORM)
            else:
                self.send_page(200, "Signed in", SIGNED_IN.format(name=html.escape(name)))
        elif path == "/probe/download.txt":
            data = b"quarterly report\n"
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Disposition", 'attachment; filename="../report.txt"')
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        elif path == "/probe/export":
            self.send_export()
        elif path == "/probe/slow":
            # A page that takes its time: a navigation to it stays on its way for a while.
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            time.sleep(min(int(query.get("ms", ["1000"])[0]), 10000) / 1000)
            self.report(event="page", path=path, signed_in=self.signed_in_name())
            self.send_page(200, "Slow", "<p>at last</p>")
        elif path == "/probe/stall":
            # A server that accepts and never answers: the connection stays open, silent, until the
            # browser gives up or the stand-in ends.
            self.report(event="page", path=path, signed_in=self.signed_in_name())
            self.server.stalled.wait()
        elif path == "/probe/form":
            self.send_form_answer("GET", "")
        elif path.startswith("/probe/media/") and self.media_dir:
            self.send_media(path[len("/probe/media/"):])
        elif path.startswith("/probe/pages/") and self.probe_dir:
            self.send_probe_file(path[len("/probe/pages/"):])
        elif path in PROBES:
            self.report(event="page", path=path, signed_in=self.signed_in_name())
            self.send_probe(PROBES[path])
        else:
            self.report(event="page", path=path, signed_in=self.signed_in_name())
            self.send_page(404, "Not found", "<h1>Not found</h1>")

    def do_POST(self):
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == "/__event":
            query = urllib.parse.parse_qs(parts.query)
            length = min(int(self.headers.get("Content-Length", "0") or 0), 64 * 1024)
            body = self.rfile.read(length).decode(errors="replace")
            try:
                data = json.loads(body) if body else None
            except ValueError:
                data = body
            self.report(event=query.get("kind", ["?"])[0], path=query.get("path", [""])[0],
                        name=query.get("name", [""])[0], data=data)
            self.send_response(204)
            self.end_headers()
        elif parts.path == "/login":
            name = self.read_form().get("name", [""])[0].strip()
            self.report(event="sign-in", name=name)
            if not name:
                self.redirect("/login")
                return
            cookie = (f"{COOKIE}={self.session_value(name)}; Max-Age={ONE_YEAR}; Path=/; Secure; "
                      "HttpOnly; SameSite=Lax")
            self.redirect("/login", cookie)
        elif parts.path == "/probe/form":
            self.send_form_answer("POST", self.read_form().get("item", [""])[0])
        elif parts.path == "/logout":
            self.report(event="sign-out")
            self.redirect("/login", f"{COOKIE}=; Max-Age=0; Path=/; Secure; HttpOnly; SameSite=Lax")
        else:
            self.send_page(404, "Not found", "<h1>Not found</h1>")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Set only as the stand-in ends: what waits on it (a stalled answer) waits for good.
    stalled = threading.Event()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=18443)
    parser.add_argument("--state-dir", required=True, help="where the certificate and secret are kept")
    parser.add_argument("--probe-dir", help="a folder of test pages served under /probe/pages/")
    parser.add_argument("--app-at-login", action="store_true",
                        help="serve the heavier application page at /login (it is always at /app)")
    parser.add_argument("--media-dir", help="a folder of media files a test made, served under /probe/media/")
    parser.add_argument("--login-page", help="serve this file at /login instead (a benchmark's page)")
    parser.add_argument("--ensure-cert", action="store_true",
                        help="only create the certificate if needed and print its path")
    args = parser.parse_args()

    cert, key = ensure_certificate(args.state_dir)
    if args.ensure_cert:
        print(cert)
        return 0

    Handler.secret = load_secret(args.state_dir)
    Handler.probe_dir = args.probe_dir
    Handler.media_dir = args.media_dir
    Handler.app_at_login = args.app_at_login
    if args.login_page:
        with open(args.login_page, "rb") as f:
            Handler.login_page = f.read()
    if args.app_at_login:
        app_assets()  # made before the first start is timed, not during it
    server = Server((args.address, args.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write(json.dumps({"event": "listening", "url": f"https://{args.address}:{args.port}/login"}) + "\n")
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
