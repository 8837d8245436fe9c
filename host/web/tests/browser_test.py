#!/usr/bin/env python3
"""The web host in a real browser: headless Chromium, driven over its
DevTools protocol (the pipe form: NUL-terminated JSON on descriptors 3 and
4), opens the example catalogue page served by qorview-serve against the
real engine, and checks what a person and a page script see:

  - the canvas shows the drawing as the off-screen renderer draws it (a
    screenshot of the canvas against qv-render's picture; the same drawing
    without one line is far from it, so a lost stroke fails the test);
  - a script call zooms the view; a click on a part in the canvas fires the
    page's ObjectHit handler; a click on a row shows the part; the WebCGM
    DOM is walked through proxies; the page's listeners on the DOM
    hear a click on a part; the engine's tip shows on hover; the page URL's fragment opens the drawing
    on the part it names;
  - the page follows a change of its URL's fragment and marks the part's
    row; every example at the top of qorview.js runs as it stands, and
    every script example of the README is one of them;
  - the control's own menus and dialogs are drawn by the page: a right
    click shows the script's context menu as HTML and its entry acts on
    the picture; a part with two links offers them in the menu of links;
    the About box and the Preferences open and close, a check box there
    follows a click; a file chooser offers the server's files only;
  - links to other documents are the page's: a "_blank" link opens the
    server's page of the other drawing in a new window, a named frame's
    link shows it in that frame, a "_replace" link to a page replaces the
    page;
  - the parts of a 3D model are found under the pointer as the picture
    shows them: a hover on the bundled assembly's base plate shows its
    tip, a click on its wheel reaches the page's listener once;
  - a drawing's animation plays in the page by itself once it is open;
  - nothing is served, and no socket opened, without the token (the page
    of the refusal says what to do); a socket from another origin is
    refused; the address printed for a folder without the catalogue
    answers, with the folder's pages.

usage: browser_test.py SERVE QV_RENDER QV_CLIENT

Exit status 0 passed, 1 failed, 77 skipped (Chromium cannot start here:
the reason is printed).
"""
import base64
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import numpy as np

# The PNG reader of the snapshot comparisons.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "tools", "qv-client", "tests"))
from compare import load as read_png  # noqa: E402

SKIP = 77
failures = []
checked = 0


def check(ok, what):
    global checked
    checked += 1
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


# ---- pictures ------------------------------------------------------------------------------

def ink(p):
    return (p < 200).any(axis=2)


def box(mask):
    ys, xs = np.nonzero(mask)
    if len(xs) == 0:
        return None
    return xs.min(), ys.min(), xs.max(), ys.max()


def unmatched(a, b, dx, dy):
    """Ink pixels of a with no pixel of about their colour within 2 pixels
    at the same place of b, b placed at (dx, dy)."""
    h, w, _ = a.shape
    placed = np.full((h + 4, w + 4, 3), 255, dtype=np.int32)
    for y in range(b.shape[0]):
        ty = y + dy
        if 0 <= ty < h:
            lo, hi = max(0, dx), min(w, dx + b.shape[1])
            if lo < hi:
                placed[ty + 2, lo + 2:hi + 2] = b[y, lo - dx:hi - dx]
    found = np.zeros((h, w), dtype=bool)
    for v in range(5):
        for u in range(5):
            near = placed[v:v + h, u:u + w]
            found |= (np.abs(near - a) <= 64).all(axis=2)
    return int((ink(a) & ~found).sum())


# The engine's tool bar runs along the bottom of the 640 x 400 canvas: the
# drawing is compared above it.
ABOVE_TOOL_BAR = 370


def distance(shown, rendered):
    shown = shown[:ABOVE_TOOL_BAR]
    s, r = box(ink(shown)), box(ink(rendered))
    if s is None or r is None:
        return 1 << 30
    # A drawing that runs on under the tool bar is compared above it: the
    # rendered one is cut as far below its top as the shown one is.
    rendered = rendered[:r[1] + ABOVE_TOOL_BAR - s[1]]
    r = box(ink(rendered))
    if abs((s[2] - s[0]) - (r[2] - r[0])) > 3 or abs((s[3] - s[1]) - (r[3] - r[1])) > 3:
        print("  the ink boxes differ: shown %s, rendered %s" % (s, r))
        return 1 << 30
    dx, dy = s[0] - r[0], s[1] - r[1]
    return max(unmatched(shown, rendered, dx, dy), unmatched(rendered, shown, -dx, -dy))


# The catalogue tints each part's cut faces in a colour of its own (see
# samples/make-samples.py): where a part lies in a picture is where its tint is.
CASING = (176, 200, 232)
IMPELLER = (236, 212, 156)
FLANGE = (196, 226, 186)


def tinted(p, tint):
    a = p[:ABOVE_TOOL_BAR].astype(np.int32)
    return (np.abs(a - np.array(tint)) <= 12).all(axis=2)


def tint_box(p, tint):
    return box(tinted(p, tint))


def whole_again(browser, like, tint):
    """The canvas once it shows the whole drawing again (after view.GoHome()):
    the part of that tint where it lies in `like`, a picture of the whole
    drawing, give or take a pixel of its edges. Under load a settled canvas
    can still be the picture before."""
    want, now = tint_box(like, tint), None
    for _ in range(50):
        now = browser.canvas()
        got = tint_box(now, tint)
        if want is None or (got is not None and max(abs(a - b) for a, b in zip(got, want)) <= 2):
            break
    return now


def inside(p, tint):
    """A pixel well inside the part of that tint (where its tint is densest
    over 9 x 9 pixels, the hatching between), in the upper quarter of where
    the tint lies, so that a click there meets that part and no part within it."""
    mask = tinted(p, tint).astype(np.int32)
    b = box(mask > 0)
    if b is None:
        return None
    sums = np.pad(mask, 4).cumsum(axis=0).cumsum(axis=1)
    sums = np.pad(sums, ((1, 0), (1, 0)))
    h, w = mask.shape
    density = sums[9:9 + h, 9:9 + w] - sums[:h, 9:9 + w] - sums[9:9 + h, :w] + sums[:h, :w]
    density[int(b[1] + (b[3] - b[1]) / 4):] = 0
    y, x = np.unravel_index(np.argmax(density), density.shape)
    return int(x), int(y)


# ---- the browser ---------------------------------------------------------------------------

class Browser:
    """Headless Chromium with one page, driven over the DevTools pipe."""

    def __init__(self, folder):
        self.folder = folder
        exe = shutil.which("chromium") or shutil.which("chromium-browser")
        if not exe:
            raise OSError("no chromium program on the PATH")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        os.set_inheritable(to_browser_r, True)
        os.set_inheritable(from_browser_w, True)

        def descriptors():
            # Through free numbers first: either end may be 3 or 4 already.
            r, w = os.dup(to_browser_r), os.dup(from_browser_w)
            r, w = os.dup2(r, 100), os.dup2(w, 101)
            os.dup2(r, 3)
            os.dup2(w, 4)

        # No pop-up blocking: a click's user activation lasts about five
        # seconds, and on a loaded machine the engine's answer to the click
        # (after which the page opens a "_blank" link's window) can come
        # later; what the browser allows a person is not what is tested.
        self.process = subprocess.Popen(
            [exe, "--headless=new", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             "--disable-popup-blocking",
             "--no-first-run", "--no-default-browser-check", "--disable-extensions",
             "--user-data-dir=" + os.path.join(folder, "chromium"), "--window-size=1000,700",
             "--force-device-scale-factor=1", "about:blank"],
            pass_fds=(3, 4), preexec_fn=descriptors,
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "chromium.log"), "w"))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None
        # The browser answers once it is up; a browser that cannot start
        # here closes the pipe.
        self.send("Browser.getVersion", timeout=30)

    def send(self, method, params=None, session=True, timeout=20):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            while b"\0" in self.buffer:
                text, self.buffer = self.buffer.split(b"\0", 1)
                m = json.loads(text)
                if m.get("id") == self.next_id:
                    if "error" in m:
                        raise RuntimeError("%s: %s" % (method, m["error"]))
                    return m["result"]
                self.events.append(m)
            if time.time() > deadline:
                raise TimeoutError(method)
            ready, _, _ = select.select([self.from_browser], [], [], 0.5)
            if ready:
                chunk = os.read(self.from_browser, 1 << 20)
                if not chunk:
                    raise OSError("the browser closed its DevTools pipe")
                self.buffer += chunk

    def open(self, url):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Page.navigate", {"url": url})

    def eval(self, expression, timeout=20):
        r = self.send("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                           "returnByValue": True}, timeout=timeout)
        if "exceptionDetails" in r:
            raise RuntimeError("%s: %s" % (expression, r["exceptionDetails"].get("exception", {})
                                           .get("description", r["exceptionDetails"])))
        return r["result"].get("value")

    def wait(self, expression, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if self.eval(expression):
                    return True
            except RuntimeError:
                pass
            time.sleep(0.1)
        return False

    def canvas(self):
        """The canvas as the screen shows it, once it has settled (the same
        twice, 150 ms apart)."""
        rect = self.eval("(() => { const r = document.getElementById('drawing')"
                         ".getBoundingClientRect(); return [r.left + 1, r.top + 1, 640, 400]; })()")
        last = None
        for _ in range(100):
            shot = self.send("Page.captureScreenshot", {"format": "png", "clip": {
                "x": rect[0], "y": rect[1], "width": rect[2], "height": rect[3], "scale": 1}})
            # QORVIEW_WEB_SHOTS keeps the last one for a person looking into
            # a failure.
            path = os.environ.get("QORVIEW_WEB_SHOTS") or os.path.join(self.folder, "shot.png")
            with open(path, "wb") as f:
                f.write(base64.b64decode(shot["data"]))
            now = read_png(path)
            if last is not None and now.shape == last.shape and (now == last).all():
                return now
            last = now
            time.sleep(0.15)
        return last

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                   "clickCount": 1})

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


# ---- the server ----------------------------------------------------------------------------

def http_get(url, headers=None):
    """The status and the body of a GET."""
    try:
        with urllib.request.urlopen(urllib.request.Request(url, headers=headers or {}), timeout=10) as r:
            return r.status, r.read().decode("utf-8", "replace")
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode("utf-8", "replace")


def http_status(url, headers=None):
    return http_get(url, headers)[0]


def served_address(serve, args):
    """What a server started with args prints (its first line, stripped),
    its exit status when it ended at once (None while it runs), and the
    process (terminated by the caller)."""
    p = subprocess.Popen([serve] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = p.stdout.readline().strip()
    try:
        return line, p.wait(timeout=0.5), p
    except subprocess.TimeoutExpired:
        return line, None, p


def check_roots(serve, folder):
    """--root of a folder without the catalogue: the printed address is its
    listing, which answers; --page of a page it does not hold fails."""
    root = os.path.join(folder, "pages")
    os.makedirs(root)
    for name, status in ((None, 200), ("a & b.html", 200)):
        if name:
            with open(os.path.join(root, name), "w") as f:
                f.write("<html><body>a page</body></html>")
        url, ended, p = served_address(serve, ["--root", root])
        try:
            code, body = http_get(url) if ended is None else (0, "")
        finally:
            p.terminate()
            p.wait(timeout=10)
        listed = ("/a%20&amp;%20b.html?token=" in body) if name else ("holds no pages" in body)
        check(code == status and "/?token=" in url and listed,
              "a folder %s: the printed address answers %d with its listing" %
              ("with a page" if name else "without pages", code))
    url, ended, p = served_address(serve, ["--root", root, "--page", "none.html"])
    err = p.stderr.read() if ended is not None else ""
    if ended is None:
        p.terminate()
        p.wait(timeout=10)
    check(ended == 1 and "no page none.html" in err and "a & b.html" in err,
          "a page the folder does not hold is refused at the start: %s" % err.strip())


def example_lines():
    """The examples at the top of qorview.js: the comment lines indented by
    three spaces, up to the first empty comment line."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "qorview.js")
    lines = []
    for line in open(path):
        if line.startswith("//   "):
            lines.append(line[5:].rstrip())
        elif lines:
            break
    return lines


# A script example in the README: code that awaits a call or calls the
# module or a view (not a file name such as view.png).
SCRIPT = re.compile(r"\bawait\s|\bQorView\.\w|\bview\.\w+\s*(\(|=[^=])")


def readme_examples():
    """The script examples of README.md: its inline code and the lines of
    its code blocks that read as script."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "README.md")
    text = open(path).read()
    found = [m.group(1) for m in re.finditer(r"`([^`\n]+)`", text)]
    found += [line.strip() for line in text.splitlines() if line.startswith("    ")]
    return [s for s in found if SCRIPT.search(s)]


def check_readme(examples):
    """Every script example of the README is one of the lines the test runs
    (or a part of one), so that none can go stale unnoticed."""
    stale = [s for s in readme_examples()
             if not any(s.rstrip(";") in line for line in examples)]
    check(not stale, "the README's script examples are among the lines run: %s" %
          (", ".join(stale) or "all are"))


def upgrade_status(port, path, origin):
    """The status line's code of a WebSocket upgrade (0: closed unanswered)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   "Sec-WebSocket-Version: 13\r\nOrigin: %s\r\n\r\n" % (path, port, origin)).encode())
        answer = b""
        try:
            while b"\r\n" not in answer:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        except socket.timeout:
            pass
    parts = answer.split(b" ")
    return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0


def rendered(qv_render, drawing, width, folder):
    """qv-render's picture of the drawing whose ink is `width` + 1 pixels
    wide (the picture's own width is corrected once for its margin)."""
    png = os.path.join(folder, "rendered.png")
    asked = width + 1
    for _ in range(2):
        subprocess.run([qv_render, drawing, png, "--width", str(asked)], check=True,
                       stdout=subprocess.DEVNULL)
        picture = read_png(png)
        b = box(ink(picture))
        if b is None or b[2] - b[0] == width:
            break
        asked = round(asked * width / (b[2] - b[0]))
    return picture


RED, GREEN, BLUE, YELLOW, HUB = (230, 60, 60), (60, 200, 60), (60, 60, 230), (230, 200, 40), (150, 80, 200)


def check_animation(serve, browser):
    """A drawing's animation plays in the page by itself (tests/data/anim, a
    server of its own): a red bar turns about its end beside a black square
    that stands still. Frames are taken until one shows the bar's box of
    another shape (however slowly the machine draws them), with the square
    where it was, so that a moved view does not count."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "anim")
    server = subprocess.Popen([serve, "--root", root, "--page", "turning.html"], stdout=subprocess.PIPE, text=True)
    try:
        browser.open(server.stdout.readline().strip())
        if not check(browser.wait("document.body && document.body.dataset.ready === 'true'"),
                     "the page of an animated drawing opens it"):
            return

        def shot():
            rect = browser.eval("(() => { const r = document.getElementById('drawing')"
                                ".getBoundingClientRect(); return [r.left + 1, r.top + 1]; })()")
            data = browser.send("Page.captureScreenshot", {"format": "png", "clip": {
                "x": rect[0], "y": rect[1], "width": 640, "height": 400, "scale": 1}})["data"]
            path = os.path.join(browser.folder, "anim.png")
            with open(path, "wb") as f:
                f.write(base64.b64decode(data))
            p = read_png(path)[:ABOVE_TOOL_BAR].astype(np.int32)
            red = box((p[:, :, 0] > 200) & (p[:, :, 1] < 60) & (p[:, :, 2] < 60))
            black = box((p < 40).all(axis=2))
            return red, black

        first = (None, None)
        deadline = time.time() + 30
        while time.time() < deadline and (first[0] is None or first[1] is None):
            first = shot()
        turned = False
        deadline = time.time() + 30
        while first[0] is not None and time.time() < deadline and not turned:
            red, black = shot()
            if red is None or black is None or black[:2] != first[1][:2]:
                continue
            turned = (abs((red[2] - red[0]) - (first[0][2] - first[0][0])) > 10 or
                      abs((red[3] - red[1]) - (first[0][3] - first[0][1])) > 10)
            time.sleep(0.1)
        check(turned, "the animation plays in the page: the bar turns (first %s)" % (first,))
    finally:
        server.terminate()
        server.wait(timeout=10)


def check_page_ui(serve, browser):
    """The control's menus, dialogs, choosers and links to other documents
    in the page of tests/data/links (a server of its own on that folder):
    four parts in the drawing's corners, each linking elsewhere, and a
    small square in its middle that shows a zoom."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "links")
    server = subprocess.Popen([serve, "--root", root, "--page", "links.html"], stdout=subprocess.PIPE, text=True)
    try:
        url = server.stdout.readline().strip()
        browser.open(url)
        if not check(browser.wait("document.body && document.body.dataset.ready === 'true'"),
                     "the page of links opens its drawing"):
            return
        rect = browser.eval("(() => { const r = document.getElementById('drawing')"
                            ".getBoundingClientRect(); return [r.left + 1, r.top + 1]; })()")
        home = browser.canvas()
        first = home

        def back_home():
            browser.eval("view.GoHome()")
            return whole_again(browser, first, HUB)

        def press(x, y, button="left"):
            for kind in ("mousePressed", "mouseReleased"):
                browser.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": button,
                                                          "clickCount": 1})

        def middle(picture, tint):
            """The middle of a part of one solid tint."""
            b = tint_box(picture, tint)
            return (int(b[0] + b[2]) // 2, int(b[1] + b[3]) // 2) if b else (0, 0)

        def entries():
            return browser.eval("[...document.querySelectorAll('.qorview-menu .qorview-menu-item')]"
                                ".map(e => (e.getAttribute('aria-disabled') ? '-' : '') + e.textContent.trim())")

        def choose(text):
            """A real click in the middle of the menu entry with the text."""
            at = browser.eval("(() => { const e = [...document.querySelectorAll('.qorview-menu-item')]"
                              ".find(e => e.textContent.trim() === %s); if (!e) return null;"
                              " const r = e.getBoundingClientRect(); return [r.left + r.width / 2,"
                              " r.top + r.height / 2]; })()" % json.dumps(text))
            if at:
                press(at[0], at[1])
            return at is not None

        # The page's context menu: a right click on the empty paper.
        press(rect[0] + 4, rect[1] + 4, "right")
        check(browser.wait("document.querySelector('.qorview-menu') !== null", 15) and
              entries() == ["Zoom in", "Whole drawing", "-Not now"] and
              browser.eval("document.querySelectorAll('.qorview-menu hr').length") == 1,
              "a right click shows the script's context menu in the page: %s" % entries())
        before = tint_box(home, HUB)
        check(choose("Zoom in") and browser.wait("window.chosen === 'Zoom in'", 15) and
              browser.wait("document.querySelector('.qorview-menu') === null", 5),
              "choosing an entry closes the menu and reaches the script")
        grown = None
        for _ in range(50):
            b = tint_box(browser.canvas(), HUB)
            if b is not None and before is not None and b != before:
                grown = b
                break
        check(grown is not None and (grown[2] - grown[0]) > 1.5 * (before[2] - before[0]),
              "the chosen entry zooms the picture (the middle %s, then %s)" % (before, grown))
        # Escape leaves a menu with nothing chosen; the disabled entry
        # chooses nothing either.
        browser.eval("window.chosen = null")
        press(rect[0] + 4, rect[1] + 4, "right")
        browser.wait("document.querySelector('.qorview-menu') !== null", 15)
        choose("Not now")
        browser.send("Input.dispatchKeyEvent", {"type": "keyDown", "key": "Escape", "code": "Escape",
                                                "windowsVirtualKeyCode": 27})
        check(browser.wait("document.querySelector('.qorview-menu') === null", 5) and
              browser.eval("window.chosen") is None, "Escape leaves the menu, nothing chosen")
        home = back_home()

        # A part with two links: the menu of links, and the one chosen followed.
        at = middle(home, RED)
        press(rect[0] + at[0], rect[1] + at[1])
        check(browser.wait("document.querySelector('.qorview-menu') !== null", 15) and
              entries() == ["-Select a link:", "#id(page)", "#id(frame)"],
              "a part with two links offers them in the page: %s" % entries())
        was = tint_box(home, YELLOW)
        choose("#id(frame)")
        shown = None
        for _ in range(50):
            b = tint_box(browser.canvas(), YELLOW)
            if b is not None and b != was:
                shown = b
                break
        check(shown is not None and (shown[2] - shown[0]) > 1.5 * (was[2] - was[0]),
              "the link chosen is followed (the yellow part %s, then %s)" % (was, shown))
        back_home()

        # The About box: the call that opens it ends when its OK is pressed.
        browser.eval("window.about = 'open'; view.AboutBox().then(() => { window.about = 'closed'; }); true")
        opened = browser.wait("document.querySelector('.qorview-dialog button') !== null", 15)
        title = browser.eval("(document.querySelector('.qorview-dialog .qorview-title') || {}).textContent")
        check(opened and browser.eval("window.about") == "open", "the About box opens in the page: %s" % title)
        # Its logo, a button the dialog draws, shows as drawn: not a blank box.
        inked = browser.eval("[...document.querySelectorAll('.qorview-dialog canvas')].some(c => {"
                             " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
                             " for (let i = 0; i < d.length; i += 4) if (d[i] < 200 || d[i + 1] < 200) return true;"
                             " return false; })")
        check(inked, "the About box shows its logo as the dialog draws it")
        browser.eval("[...document.querySelectorAll('.qorview-dialog button')].find(b => b.textContent === 'OK').click()")
        check(browser.wait("window.about === 'closed' && !document.querySelector('.qorview-dialog')", 15),
              "its button closes it and ends the call")
        # The Preferences: a check box follows a click (the control keeps
        # its state), and the close box cancels.
        browser.eval("view.Qor4EditPreferences(); true")
        browser.wait("document.querySelector('.qorview-dialog input[type=checkbox]:not([disabled])') !== null", 15)
        first = "document.querySelector('.qorview-dialog input[type=checkbox]:not([disabled])')"
        was = browser.eval(first + ".checked")
        browser.eval(first + ".click()")
        check(was is not None and browser.wait(first + ".checked === %s" % ("false" if was else "true"), 15),
              "the Preferences open, and a check box there follows a click")
        browser.eval("document.querySelector('.qorview-dialog .qorview-close').click()")
        check(browser.wait("!document.querySelector('.qorview-dialog')", 15), "the close box cancels the dialog")

        # A file chooser offers the files of the server's folder its filter
        # allows, and nothing of the machine beyond it.
        browser.eval("window.chooser = 'open'; view.setActiveTool(0x2000).then(() => { window.chooser = 'closed'; }); true")
        browser.wait("document.querySelector('.qorview-chooser') !== null", 15)
        files = browser.eval("[...document.querySelectorAll('.qorview-chooser option')].map(o => o.value)")
        check(files == ["marks_rl.qvd"], "a file chooser offers the folder's redlining files only: %s" % files)
        browser.eval("[...document.querySelectorAll('.qorview-chooser button')]"
                     ".find(b => b.textContent === 'Cancel').click()")
        check(browser.wait("window.chooser === 'closed' && !document.querySelector('.qorview-chooser')", 15),
              "its Cancel closes it")

        # A named frame's link shows the other drawing in that frame.
        home = browser.canvas()
        at = middle(home, YELLOW)
        press(rect[0] + at[0], rect[1] + at[1])
        check(browser.wait("(() => { try { const l = frames['side'].location;"
                           " return l.pathname === '/qorview.html' && l.search.includes('src=other.cgm') &&"
                           " decodeURIComponent(l.hash).includes('id(disc)'); } catch (e) { return false; } })()", 15),
              "a link to a named frame shows the other drawing there")
        # The next click comes while the frame's page is still opening its
        # drawing (another control of the same engine): the click's object
        # and link are still this page's.
        # A "_blank" link opens the server's page of the other drawing in a
        # window of its own, which shows it.
        before = {t["targetId"] for t in browser.send("Target.getTargets", session=False)["targetInfos"]}
        # What the page was told to follow, so that a failure says whether the
        # control's word reached the page or the browser's window went astray.
        browser.eval("window.followed = []; view.addEventListener('navigate',"
                     " e => window.followed.push(e.frame + ' ' + e.href)); true")
        at = middle(home, GREEN)
        press(rect[0] + at[0], rect[1] + at[1])
        opened = None
        for _ in range(300):
            for t in browser.send("Target.getTargets", session=False)["targetInfos"]:
                if t["type"] == "page" and t["targetId"] not in before and "src=other.cgm" in t["url"]:
                    opened = t
            if opened:
                break
            time.sleep(0.1)
        page_session = browser.session
        shows = False
        if opened:
            browser.session = browser.send("Target.attachToTarget", {"targetId": opened["targetId"],
                                                                      "flatten": True}, session=False)["sessionId"]
            shows = browser.wait("document.body && document.body.dataset.ready === 'true'", 30)
            browser.send("Target.closeTarget", {"targetId": opened["targetId"]}, session=False)
            browser.session = page_session
        check(opened is not None and shows, "a _blank link opens a page of the other drawing, which shows it: %s" %
              ((opened or {}).get("url") or "none; the page was told to follow %s; green at %s of %s, now %s" %
               (browser.eval("window.followed"), at, tint_box(home, GREEN), tint_box(browser.canvas(), GREEN))))
        # A "_replace" link to a page replaces this one.
        at = middle(home, BLUE)
        press(rect[0] + at[0], rect[1] + at[1])
        check(browser.wait("location.pathname === '/page.html' && document.getElementById('landed') !== null", 15),
              "a _replace link to a page replaces the page")
    finally:
        server.terminate()
        server.wait(timeout=10)


MODEL_PAGE = """<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Assembly</title><script src="/qorview.js"></script></head>
<body>
<canvas id="drawing" width="640" height="400"></canvas>
<script>
(async () => {
  window.view = await QorView.attach(document.getElementById('drawing'), {src: 'assembly.hns'});
  document.body.dataset.ready = 'true';
})().catch((e) => { document.body.dataset.ready = 'failed'; console.error(e); });
</script>
</body>
</html>
"""


def check_model(serve, browser, folder):
    """The bundled 3D assembly in a page (a server of its own on a copy of
    it): the pointer resting on the base plate shows the plate's tip (its
    name), and a click on the wheel reaches the page's DOM listener with the
    wheel as its target."""
    root = os.path.join(folder, "model")
    os.makedirs(root)
    samples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "samples")
    for name in os.listdir(samples):
        if name.startswith("assembly"):
            shutil.copy(os.path.join(samples, name), root)
    with open(os.path.join(root, "model.html"), "w") as f:
        f.write(MODEL_PAGE)
    server = subprocess.Popen([serve, "--root", root, "--page", "model.html"], stdout=subprocess.PIPE, text=True)
    try:
        browser.open(server.stdout.readline().strip())
        if not check(browser.wait("document.body && document.body.dataset.ready === 'true'"),
                     "the page of the assembly opens it"):
            return
        shown = browser.canvas()
        b = box(ink(shown[:ABOVE_TOOL_BAR]))
        if not check(b is not None and b[2] - b[0] > 200, "the canvas shows the model: %s" % (b,)):
            return
        # The model is fitted into the canvas: the plate runs along the
        # bottom of its picture, the wheel stands at its top right.
        w, h = b[2] - b[0] + 1, b[3] - b[1] + 1
        plate = (int(b[0] + w * 0.5), int(b[1] + h * 0.84))
        wheel = (int(b[0] + w * 0.82), int(b[1] + h * 0.23))
        rect = browser.eval("(() => { const r = document.getElementById('drawing')"
                            ".getBoundingClientRect(); return [r.left + 1, r.top + 1]; })()")
        browser.eval("view.ObjectTipState = 5")
        browser.wait("view.ObjectTipState.then(s => s === 5)", 10)
        for dx in (0, 3, 0):
            browser.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": rect[0] + plate[0] + dx,
                                                      "y": rect[1] + plate[1]})
            time.sleep(0.1)
        tip = "(() => { const t = document.querySelector('.qorview-tip');" \
              " return t ? [t.hidden, t.textContent] : null; })()"
        check(browser.wait("(() => { const t = document.querySelector('.qorview-tip');"
                           " return t && !t.hidden && t.textContent === 'base.obj'; })()", 15),
              "hovering over the model's base plate shows its tip: %s" % browser.eval(tip))
        browser.eval("(async () => { window.heard = []; const doc = await view.getWebCGMDocument();"
                     " await doc.addEventListener('click', async (e) => heard.push(e.target ?"
                     " await e.target.getAppStructureAttr('name') : '')); return true; })()")
        browser.click(rect[0] + wheel[0], rect[1] + wheel[1])
        browser.wait("heard.includes('wheel.obj')", 15)
        # A click heard twice would be heard again by now.
        time.sleep(0.5)
        heard = browser.eval("heard")
        check(heard == ["wheel.obj"], "a click on the model's wheel reaches the page once, with the "
              "wheel: %s" % heard)
    finally:
        server.terminate()
        server.wait(timeout=10)


def main():
    serve, qv_render, qv_client = sys.argv[1:4]
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    drawing = os.path.join(examples, "catalogue.cgm")
    folder = tempfile.mkdtemp(prefix="qorview-web-")
    # A session of the test's own: its engine, preferences and caches.
    for name in ("XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
        os.makedirs(os.path.join(folder, name), mode=0o700)
        os.environ[name] = os.path.join(folder, name)
    server = subprocess.Popen([serve, "--root", examples], stdout=subprocess.PIPE, text=True)
    browser = None
    try:
        url = server.stdout.readline().strip()
        check(url.startswith("http://127.0.0.1:") and "token=" in url, "the server prints its URL")
        port = int(url.split(":")[2].split("/")[0])
        token = url.split("token=")[1]
        base = "http://127.0.0.1:%d/" % port
        origin = "http://127.0.0.1:%d" % port

        # ---- who may come in ----
        code, body = http_get(base + "catalogue.html")
        check(code == 403 and "needs its token" in body and "as it was printed" in body,
              "no page without the token, and the refusal says what to do")
        code, body = http_get(base + "catalogue.html?token=" + "0" * len(token))
        check(code == 403 and "needs its token" in body, "no page with a wrong token, the same words")
        code, body = http_get(base + "nope.html?token=" + token)
        check(code == 404 and "<code>nope.html</code> is not a file" in body and
              'href="/?token=%s"' % token in body,
              "a file not in the folder: a page that says so and links the folder's pages")
        check(http_status(base + "catalogue.cgm?token=" + token) == 200, "the page's files with it")
        code, body = http_get(base + "catalogue.html?token=" + token,
                              {"Host": "rebound.example:%d" % port})
        check(code == 403 and "Use the address the server printed" in body,
              "no page for a name pointed at 127.0.0.1, and the refusal says which to use")
        check(upgrade_status(port, "/socket", origin) != 101, "no socket without the token")
        check(upgrade_status(port, "/socket?token=" + token, "http://other.example") != 101,
              "no socket from another origin")

        check_roots(serve, folder)
        check_readme(example_lines())

        # ---- the page in the browser ----
        try:
            browser = Browser(folder)
        except (OSError, TimeoutError) as e:
            log = open(os.path.join(folder, "chromium.log")).read()[-2000:]
            print("SKIP: Chromium cannot start here: %s\n%s" % (e, log), flush=True)
            return SKIP
        browser.open(url)
        check(browser.wait("document.body && document.body.dataset.ready === 'true'"),
              "the page attaches the viewer and opens the drawing")
        rows = browser.eval("[...document.querySelectorAll('#parts tbody tr')]"
                            ".map(r => r.dataset.id + '=' + r.cells[1].textContent)")
        # In item order (the balloons' numbers), as a parts list on paper.
        check(rows == ["flange=Inlet flange", "bolts=Flange bolt M5", "casing=Pump casing",
                       "impeller=Impeller", "shaft=Drive shaft", "seal=Shaft seal"],
              "the page lists the drawing's parts in item order: %s" % rows)

        shown = browser.canvas()
        # The page is fitted into the canvas above the tool bar: the
        # renderer's picture is made as wide as the drawing is shown.
        width = box(ink(shown[:ABOVE_TOOL_BAR]))
        width = 640 if width is None else width[2] - width[0]
        d = distance(shown, rendered(qv_render, drawing, width, folder))
        check(d <= 20, "the canvas shows what the off-screen renderer draws (%d pixels off)" % d)
        # The comparison sees a stroke go missing.
        lineless = os.path.join(folder, "lineless.cgm")
        text = open(drawing, encoding="latin-1").read()
        with open(lineless, "w", encoding="latin-1") as f:
            f.write(text.replace("LINE (200,30) (287,30);\n", ""))
        d = distance(shown, rendered(qv_render, lineless, width, folder))
        check(d > 40, "without one line the drawing is far from the canvas (%d pixels off)" % d)

        # Every example at the top of qorview.js runs as it stands, on a
        # canvas of its own.
        examples = example_lines()
        script = ("(async () => { const canvas = document.createElement('canvas');"
                  " document.body.appendChild(canvas);\n%s\n view.close(); canvas.remove();"
                  " return 'ran'; })()" % "\n".join(examples))
        try:
            ran = browser.eval(script.replace("const view =", "const view2 =")
                               .replace("view.", "view2."), timeout=60)
        except RuntimeError as e:
            ran = str(e)
        check(len(examples) >= 8 and ran == "ran",
              "the %d example lines of qorview.js run: %s" % (len(examples), ran))

        # The page's Zoom in: the drawing is drawn twice as large, about the
        # canvas's middle (the impeller, left of it, stays in the canvas).
        before = tint_box(shown, IMPELLER)
        browser.eval("document.getElementById('zoomIn').click()")
        zoomed = None
        for _ in range(50):
            now = browser.canvas()
            b = tint_box(now, IMPELLER)
            if b is not None and b != before:
                zoomed = b
                break
        grew = zoomed is not None and (zoomed[2] - zoomed[0]) > 1.8 * (before[2] - before[0])
        check(grew, "a script call zooms the view (the impeller %s, then %s)" % (before, zoomed))
        if grew:
            was, now = (before[0] + before[2]) / 2 - 320, (zoomed[0] + zoomed[2]) / 2 - 320
            check(abs(now - 2 * was) <= 4, "about the middle (the impeller's centre %+d, then %+d "
                  "from it)" % (was, now))
        browser.eval("view.GoHome()")
        check(browser.wait("view.ViewSize.then(s => s > 0)"), "the page reads a property")

        # A click on the casing in the canvas reaches the page's event handler.
        home = whole_again(browser, shown, IMPELLER)
        at = inside(home, CASING)
        rect = browser.eval("(() => { const r = document.getElementById('drawing')"
                            ".getBoundingClientRect(); return [r.left + 1, r.top + 1]; })()")
        # The page's own listeners on the WebCGM DOM hear the click with its
        # target: one added twice runs twice, an object's handleEvent runs,
        # and one removed once runs once on the next click.
        browser.eval("(async () => { window.heard = []; const doc = await view.getWebCGMDocument();"
                     " window.hear = async (e) => heard.push(e.type + ':' +"
                     " (e.target ? await e.target.apsId : '') + ':' + e.button + ':' + e.numPressed);"
                     " await doc.addEventListener('click', hear); await doc.addEventListener('click', hear);"
                     " await doc.addEventListener('mousedown', {handleEvent: (e) => heard.push(e.type)});"
                     " window.doc = doc; return true; })()")
        browser.click(rect[0] + at[0], rect[1] + at[1])
        check(browser.wait("document.querySelector('tr.chosen') && "
                           "document.querySelector('tr.chosen').dataset.id === 'casing'", 15),
              "a click on a part fires the page's ObjectHit handler")
        heard_twice = browser.wait("heard.filter(h => h === 'click:casing:0:1').length === 2 && "
                                   "heard.includes('mousedown')", 15)
        check(heard_twice, "a DOM listener added twice hears a click on its part twice: %s" %
              browser.eval("heard"))
        browser.eval("doc.removeEventListener('click', hear).then(() => view.GoHome())")
        whole_again(browser, shown, IMPELLER)
        browser.click(rect[0] + at[0], rect[1] + at[1])
        browser.wait("heard.filter(h => h === 'mousedown').length === 2 && "
                     "heard.filter(h => h === 'click:casing:0:1').length >= 3", 15)
        # A listener removed but still called would be heard after.
        time.sleep(0.5)
        heard = browser.eval("heard")
        check(heard.count("click:casing:0:1") == 3 and heard.count("mousedown") == 2,
              "removed once, the listener hears the next click once: %s" % heard)

        # The engine's tip shows in the page while the pointer rests on a
        # part (tips of the ids: the catalogue's parts have no screen tips).
        browser.eval("view.GoHome()")
        whole_again(browser, shown, IMPELLER)
        browser.eval("view.ObjectTipState = 3")
        browser.wait("view.ObjectTipState.then(s => s === 3)", 10)
        for dx in (0, 3, 0):
            browser.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": rect[0] + at[0] + dx,
                                                      "y": rect[1] + at[1]})
            time.sleep(0.1)
        check(browser.wait("(() => { const t = document.querySelector('.qorview-tip');"
                           " return t && !t.hidden && t.textContent === 'casing'; })()", 15),
              "a tip appears on hover: %s" % browser.eval(
                  "(() => { const t = document.querySelector('.qorview-tip');"
                  " return t ? [t.hidden, t.textContent] : null; })()"))
        browser.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": rect[0] + 2, "y": rect[1] + 2})

        # A click on a row highlights the part in the drawing (the whole
        # drawing shown again first: the casing's link showed its balloon).
        browser.eval("view.GoHome()")
        before = whole_again(browser, shown, IMPELLER)
        browser.eval("document.querySelector('tr[data-id=impeller]').click()")
        impeller = tint_box(before, IMPELLER)
        shown = None
        for _ in range(50):
            after = browser.canvas()
            shown = tint_box(after, IMPELLER)
            if shown is not None and shown != impeller:
                break
        check(impeller is not None and shown is not None and
              (shown[2] - shown[0]) > 1.5 * (impeller[2] - impeller[0]) and
              browser.wait("document.querySelector('tr.chosen') && "
                           "document.querySelector('tr.chosen').dataset.id === 'impeller'", 15),
              "a click on a row shows its part (the impeller %s, then %s)" % (impeller, shown))

        # A call that fails rejects with the control's error.
        err = browser.eval("view.GetNextViewPort().then(() => 'none', e => e.code + ' ' + e.message)")
        check(err is not None and err.startswith(str(0x800A0005 - (1 << 32))),
              "a refused call rejects its promise with the control's error (%s)" % err)

        # The WebCGM DOM's objects reach the page as proxies, walked by name.
        dom = browser.eval("(async () => { const mf = await view.getWebCGMDocument();"
                           " const pic = await mf.firstPicture;"
                           " const part = await pic.getAppStructureById('casing');"
                           " const r = [await mf.metafileID, await part.nodeName, await part.apsId,"
                           " await part.getAppStructureAttr('name')];"
                           " await part.release(); return r; })()")
        check(dom == ["catalogue", "grobject", "casing", "Pump casing"],
              "the page walks the WebCGM DOM through proxies: %s" % dom)

        # The page URL's fragment opens the drawing on the part it names:
        # the flange fills more of the canvas than in the whole drawing.
        green_whole = tint_box(home, FLANGE)
        browser.send("Page.navigate", {"url": url.replace("?", "?again=1&") + "#id(flange)"})
        check(browser.wait("location.search.includes('again') && document.body && "
                           "document.body.dataset.ready === 'true'"),
              "the page opens again with a fragment")
        framed = browser.canvas()
        green = tint_box(framed, FLANGE)
        check(green is not None and green_whole is not None and
              (green[2] - green[0]) > 1.5 * (green_whole[2] - green_whole[0]) and
              browser.eval("document.querySelector('tr.chosen') && "
                           "document.querySelector('tr.chosen').dataset.id") == "flange",
              "the URL's fragment shows the part it names and marks its row (%s, whole %s)" %
              (green, green_whole))
        # A change of the fragment alone shows the part it names and marks
        # its row, as a link within the page or the back button makes it.
        pump_whole = tint_box(home, CASING)
        browser.eval("location.hash = '#id(casing)'")
        marked = browser.wait("document.querySelector('tr.chosen') && "
                              "document.querySelector('tr.chosen').dataset.id === 'casing'", 15)
        pump = None
        for _ in range(50):
            pump = tint_box(browser.canvas(), CASING)
            if pump is not None and pump != tint_box(framed, CASING):
                break
        check(marked and pump is not None and pump_whole is not None and
              (pump[2] - pump[0]) > 1.5 * (pump_whole[2] - pump_whole[0]),
              "a new fragment shows its part and marks its row (%s, whole %s)" % (pump, pump_whole))
        # The page's "Whole drawing" shows the whole drawing, although the
        # viewer's home (the first fragment opened) is the flange.
        browser.eval("document.getElementById('home').click()")
        whole = whole_again(browser, home, CASING)
        check(tint_box(whole, CASING) is not None and pump_whole is not None and
              max(abs(a - b) for a, b in zip(tint_box(whole, CASING), pump_whole)) <= 2 and
              browser.wait("document.getElementById('status').textContent === 'Whole drawing'", 15),
              "Whole drawing shows the whole drawing (the casing at %s, whole %s)" %
              (tint_box(whole, CASING), pump_whole))

        check_page_ui(serve, browser)
        check_model(serve, browser, folder)
        check_animation(serve, browser)
    finally:
        if browser:
            browser.close()
        server.terminate()
        server.wait(timeout=10)
        subprocess.run([qv_client, "shutdown"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(folder, ignore_errors=True)
    print("%d checks passed, %d failed" % (checked - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
