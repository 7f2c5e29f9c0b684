#!/usr/bin/env python3
"""Opens each SVG picture in headless Chromium, through its DevTools protocol on a pipe, at
windows of 800 x 600, 1280 x 900 and 1920 x 1080, and checks what a modder sees: no scrolling,
the drawing fills the window in one direction, every text inside it, every link a few pixels
long, no gate marker over a title, a hover text on every sector, gate and problem mark.

    browser_check.py [--shots DIR] PICTURE.svg ...

Prints one line per fault and exits with 1 when there is one. With --shots, leaves a
screenshot of each picture at each size in DIR (NAME-800x600.png ...). Chromium is
$KESTRIN_CHROMIUM, or chromium on the PATH.
"""
import base64
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile

SIZES = [(800, 600), (1280, 900), (1920, 1080)]
# The least size of letters, in CSS pixels, in a window of 1280 x 900, even for the full grid.
READABLE = {"legend": 10, "axis": 10}

CHECK = r"""(() => {
  const faults = [], W = innerWidth, H = innerHeight, doc = document.documentElement;
  if (doc.scrollWidth > W || doc.scrollHeight > H)
    faults.push(`scrolls: ${doc.scrollWidth} x ${doc.scrollHeight}`);
  const box = doc.viewBox.baseVal, m = doc.getScreenCTM();
  const a = new DOMPoint(box.x, box.y).matrixTransform(m);
  const b = new DOMPoint(box.x + box.width, box.y + box.height).matrixTransform(m);
  if (a.x < -0.5 || a.y < -0.5 || b.x > W + 0.5 || b.y > H + 0.5)
    faults.push(`the drawing ${a.x},${a.y} .. ${b.x},${b.y} is not inside the window`);
  if (Math.abs(b.x - a.x - W) > 1 && Math.abs(b.y - a.y - H) > 1)
    faults.push(`the drawing is ${b.x - a.x} x ${b.y - a.y}: it fills neither side`);
  const inside = r => r.left >= a.x - 0.5 && r.top >= a.y - 0.5 && r.right <= b.x + 0.5 &&
                      r.bottom <= b.y + 0.5;
  const meet = (p, q) => p.left < q.right && q.left < p.right && p.top < q.bottom &&
                         q.top < p.bottom;
  for (const t of document.querySelectorAll('text'))
    if (!inside(t.getBoundingClientRect()))
      faults.push(`text "${t.textContent}" reaches out of the drawing`);
  const titles = [...document.querySelectorAll('.title')].map(t => [t, t.getBoundingClientRect()]);
  const gates = [...document.querySelectorAll('.gate')];
  for (const g of gates) {
    const r = g.getBoundingClientRect();
    for (const [t, q] of titles)
      if (meet(r, q)) {
        faults.push(`gate "${g.querySelector('title').textContent}" covers title "${t.textContent}"`);
        break;
      }
  }
  const radius = gates.length ? gates[0].getBoundingClientRect().width / 2 : 0;
  const shortest = {eastWest: Infinity, northSouth: Infinity};
  for (const l of document.querySelectorAll('.link')) {
    const lm = l.getScreenCTM();
    const p = new DOMPoint(l.x1.baseVal.value, l.y1.baseVal.value).matrixTransform(lm);
    const q = new DOMPoint(l.x2.baseVal.value, l.y2.baseVal.value).matrixTransform(lm);
    const shown = Math.hypot(q.x - p.x, q.y - p.y) - 2 * radius;
    const way = Math.abs(q.x - p.x) >= Math.abs(q.y - p.y) ? 'eastWest' : 'northSouth';
    shortest[way] = Math.min(shortest[way], shown);
    if (shown < 3)
      faults.push(`link "${l.querySelector('title').textContent}" shows ${shown.toFixed(1)} px`);
  }
  const counts = {};
  for (const kind of ['sector', 'title', 'gate', 'link', 'problem'])
    counts[kind] = document.querySelectorAll('.' + kind).length;
  for (const e of document.querySelectorAll('.sector, .gate, .problem, .link')) {
    const t = e.querySelector(':scope > title');
    if (!t || !t.textContent.trim())
      faults.push(`a ${e.getAttribute('class')} without a hover text`);
  }
  if (counts.sector === 0)
    faults.push('no sector drawn');
  // The smallest letters of each kind of text, in CSS pixels.
  const letters = {};
  for (const t of document.querySelectorAll('text')) {
    const kind = t.getAttribute('class');
    const px = parseFloat(getComputedStyle(t).fontSize) * t.getScreenCTM().a;
    letters[kind] = Math.min(letters[kind] ?? Infinity, px);
  }
  return JSON.stringify({faults, counts, shortest, letters});
})()"""


class Browser:
    """Chromium with --remote-debugging-pipe: it reads commands on fd 3 and answers on fd 4,
    each message JSON ended by a NUL byte."""

    def __init__(self):
        chromium = os.environ.get("KESTRIN_CHROMIUM") or shutil.which("chromium")
        if not chromium:
            raise SystemExit("chromium not found: install it or set KESTRIN_CHROMIUM")
        self.profile = tempfile.mkdtemp(prefix="kestrin-chromium-")
        commands, self.to_browser = os.pipe()
        self.from_browser, answers = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + self.profile, "--remote-debugging-pipe"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root

        def pipe_fds():
            high_in, high_out = os.dup(commands), os.dup(answers)
            os.dup2(high_in, 3)
            os.dup2(high_out, 4)

        self.process = subprocess.Popen([chromium] + flags + ["about:blank"],
                                        preexec_fn=pipe_fds, close_fds=False,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands)
        os.close(answers)
        self.buffer = b""
        self.next_id = 0
        self.events = []

    def message(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise SystemExit("chromium ended")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self.to_browser, json.dumps(command).encode() + b"\0")
        while True:
            message = self.message()
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise SystemExit(f"{method}: {message['error']}")
                return message["result"]
            self.events.append(message)

    def wait_for(self, method, session):
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method and event.get("sessionId") == session:
                    del self.events[i]
                    return event
            self.events.append(self.message())

    def close(self):
        try:
            self.send("Browser.close")
        except SystemExit:
            pass
        self.process.wait(timeout=20)
        shutil.rmtree(self.profile, ignore_errors=True)


def check(browser, picture, shots):
    faults = []
    target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
    session = browser.send("Target.attachToTarget", {"targetId": target, "flatten": True})[
        "sessionId"]
    browser.send("Page.enable", session=session)
    for width, height in SIZES:
        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": width, "height": height, "deviceScaleFactor": 1,
                      "mobile": False}, session)
        browser.send("Page.navigate", {"url": picture.resolve().as_uri()}, session)
        browser.wait_for("Page.loadEventFired", session)
        result = browser.send("Runtime.evaluate", {"expression": CHECK, "returnByValue": True},
                              session)["result"]
        if result.get("type") != "string":
            faults.append(f"{picture.name} {width}x{height}: the check did not run: {result}")
            continue
        report = json.loads(result["value"])
        faults += [f"{picture.name} {width}x{height}: {f}" for f in report["faults"][:20]]
        letters = report["letters"]
        if (width, height) == (1280, 900):
            for kind, least in READABLE.items():
                if letters.get(kind, least) < least:
                    faults.append(f"{picture.name} {width}x{height}: {kind} letters of "
                                  f"{letters[kind]:.1f} px, less than {least}")
        print(f"{picture.name} {width}x{height}: {report['counts']}, shortest links "
              f"{report['shortest']} px, letters "
              + ", ".join(f"{k} {v:.1f}" for k, v in sorted(letters.items())) + " px")
        if shots:
            shot = browser.send("Page.captureScreenshot", {"format": "png"}, session)
            (shots / f"{picture.stem}-{width}x{height}.png").write_bytes(
                base64.b64decode(shot["data"]))
    browser.send("Target.closeTarget", {"targetId": target})
    return faults


def main(args):
    shots = None
    if args[:1] == ["--shots"]:
        shots = pathlib.Path(args[1])
        shots.mkdir(parents=True, exist_ok=True)
        args = args[2:]
    if not args:
        raise SystemExit(__doc__)
    signal.alarm(300)  # a browser that stops answering ends the check
    browser = Browser()
    try:
        faults = [f for picture in args for f in check(browser, pathlib.Path(picture), shots)]
    finally:
        browser.close()
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
