#!/usr/bin/env python3
"""Opens each SVG picture in headless Chromium, through its DevTools protocol on a pipe, at
windows of 800 x 600, 1280 x 900 and 1920 x 1080, and checks what a modder sees: no scrolling,
the drawing fills the window in one direction, every text inside it and clear of the others,
every link a few pixels long, no gate marker under a title or a link, every arrow from its
gate towards its target, a hover text on every sector, gate and problem mark, and at 1280 x 900
letters large enough to read (titles where their places leave them room).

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
# The least size of the titles there, where their places leave them room for it.
TITLES = 8

CHECK = r"""((least) => {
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
  const hover = e => (e.querySelector(':scope > title') || {textContent: ''}).textContent;
  const onPage = (e, x, y) => new DOMPoint(x, y).matrixTransform(e.getScreenCTM());
  const texts = [...document.querySelectorAll('text')];
  for (const t of texts)
    if (!inside(t.getBoundingClientRect()))
      faults.push(`text "${t.textContent}" reaches out of the drawing`);
  // The legend's and the grid's texts clear of each other: a text given too little room runs
  // into the next.
  const apart = texts.filter(t => t.getAttribute('class') !== 'title')
                     .map(t => [t, t.getBoundingClientRect()]);
  for (let i = 0; i < apart.length; ++i)
    for (let j = i + 1; j < apart.length; ++j)
      if (meet(apart[i][1], apart[j][1]))
        faults.push(`text "${apart[i][0].textContent}" runs into "${apart[j][0].textContent}"`);
  const titles = [...document.querySelectorAll('.title')].map(t => [t, t.getBoundingClientRect()]);
  const gates = [...document.querySelectorAll('.gate')].map(g => [g, g.getBoundingClientRect()]);
  for (const [g, r] of gates)
    for (const [t, q] of titles)
      if (meet(r, q)) {
        faults.push(`gate "${hover(g)}" covers title "${t.textContent}"`);
        break;
      }
  const radius = gates.length ? gates[0][1].width / 2 : 0;
  // Whether the segment from p to q passes through the inside of the rectangle.
  const crosses = (p, q, r) => {
    let enter = 0, leave = 1;
    const clip = (towards, room) => {
      if (towards === 0) return room > 0;
      const t = room / towards;
      if (towards < 0) enter = Math.max(enter, t); else leave = Math.min(leave, t);
      return enter < leave;
    };
    const dx = q.x - p.x, dy = q.y - p.y;
    return clip(-dx, p.x - r.left) && clip(dx, r.right - p.x) && clip(-dy, p.y - r.top) &&
           clip(dy, r.bottom - p.y);
  };
  const holds = (r, p) => p.x > r.left && p.x < r.right && p.y > r.top && p.y < r.bottom;
  const shortest = {eastWest: Infinity, northSouth: Infinity};
  let bent = 0;
  for (const l of document.querySelectorAll('.link')) {
    const points = l.tagName === 'line'
        ? [onPage(l, l.x1.baseVal.value, l.y1.baseVal.value),
           onPage(l, l.x2.baseVal.value, l.y2.baseVal.value)]
        : [...l.points].map(p => onPage(l, p.x, p.y));
    bent += points.length > 2;
    const p = points[0], q = points[points.length - 1];
    const shown = Math.hypot(q.x - p.x, q.y - p.y) - 2 * radius;
    const way = Math.abs(q.x - p.x) >= Math.abs(q.y - p.y) ? 'eastWest' : 'northSouth';
    shortest[way] = Math.min(shortest[way], shown);
    if (shown < 3)
      faults.push(`link "${hover(l)}" shows ${shown.toFixed(1)} px`);
    // No marker but its two ends under it, by the marker's box on the page and the line's width.
    const half = parseFloat(getComputedStyle(l).strokeWidth) * l.getScreenCTM().a / 2;
    for (const [g, r] of gates) {
      const grown = {left: r.left - half, top: r.top - half, right: r.right + half,
                     bottom: r.bottom + half};
      if (!holds(r, p) && !holds(r, q) &&
          points.some((from, i) => i > 0 && crosses(points[i - 1], from, grown))) {
        faults.push(`link "${hover(l)}" runs over gate "${hover(g)}"`);
        break;
      }
    }
  }
  // Each arrow starts at the rim of a gate's marker and points at its target: the box of the
  // sector at the x and y that its hover text names, where that is drawn.
  const boxes = {};
  for (const s of document.querySelectorAll('.sector')) {
    const at = /^Sector x (\d+), y (\d+) /.exec(hover(s));
    if (at) boxes[`${at[1]},${at[2]}`] = s.getBoundingClientRect();
  }
  let arrows = 0;
  for (const arrow of document.querySelectorAll('.arrow')) {
    ++arrows;
    const shaft = arrow.querySelector('.shaft');
    const start = onPage(shaft, shaft.x1.baseVal.value, shaft.y1.baseVal.value);
    const end = onPage(shaft, shaft.x2.baseVal.value, shaft.y2.baseVal.value);
    const from = gates.map(([g, r]) => Math.hypot(start.x - (r.left + r.right) / 2,
                                                 start.y - (r.top + r.bottom) / 2));
    if (!from.some(d => d <= radius * 1.5 + 1))
      faults.push(`arrow "${hover(arrow)}" starts at no gate`);
    for (const head of arrow.querySelectorAll('.head'))
      if (Math.hypot(head.x2.baseVal.value - shaft.x2.baseVal.value,
                     head.y2.baseVal.value - shaft.y2.baseVal.value) > 1)
        faults.push(`arrow "${hover(arrow)}" has its head away from its end`);
    const to = /to x (\d+), y (\d+)$/.exec(hover(arrow));
    const target = to && boxes[`${to[1]},${to[2]}`];
    if (!target) continue;
    const cx = (target.left + target.right) / 2, cy = (target.top + target.bottom) / 2;
    const turn = Math.abs(Math.atan2(end.y - start.y, end.x - start.x) -
                          Math.atan2(cy - start.y, cx - start.x));
    if (Math.min(turn, 2 * Math.PI - turn) > 0.35 ||
        Math.hypot(end.x - cx, end.y - cy) > target.width)
      faults.push(`arrow "${hover(arrow)}" does not point at its target`);
  }
  const counts = {};
  for (const kind of ['sector', 'title', 'gate', 'link', 'arrow', 'problem'])
    counts[kind] = document.querySelectorAll('.' + kind).length;
  counts.bent = bent;
  for (const e of document.querySelectorAll('.sector, .gate, .problem, .link, .arrow'))
    if (!hover(e).trim())
      faults.push(`a ${e.getAttribute('class')} without a hover text`);
  if (counts.sector === 0)
    faults.push('no sector drawn');
  // The smallest letters of each kind of text, in CSS pixels; a legend row with letters of its
  // own size (one wider than the drawing, made to fit it) is a kind of its own.
  const letters = {};
  for (const t of texts) {
    const kind = t.getAttribute('class') + (t.hasAttribute('font-size') ? ' fitted' : '');
    const px = parseFloat(getComputedStyle(t).fontSize) * t.getScreenCTM().a;
    letters[kind] = Math.min(letters[kind] ?? Infinity, px);
  }
  // Titles, all of one size, smaller than the least size must lack the room for it: the letters
  // of one of them grown to it about their baseline (digits' height above, a comma's tail below)
  // would meet another title's or a box other than their own.
  if (least > 0 && (letters.title ?? Infinity) < least) {
    const grown = titles.map(([t, r]) => {
      const px = parseFloat(getComputedStyle(t).fontSize) * t.getScreenCTM().a;
      const k = Math.max(least / px, 1), base = onPage(t, t.x.baseVal[0].value,
                                                           t.y.baseVal[0].value);
      const half = r.width * k / 2;
      return [t, {left: base.x - half, right: base.x + half, top: base.y - least * 0.75,
                  bottom: base.y + least * 0.15}];
    });
    const own = t => boxes[t.textContent];
    const cramped = grown.find(([t, g]) =>
        Object.values(boxes).some(r => r !== own(t) && meet(r, g)) ||
        grown.some(([u, h]) => u !== t && meet(g, h)));
    if (!cramped)
      faults.push(`the titles have room for ${least} px letters but have ` +
                  `${letters.title.toFixed(1)}`);
  }
  return JSON.stringify({faults, counts, shortest, letters});
})"""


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
        least = TITLES if (width, height) == (1280, 900) else 0
        result = browser.send("Runtime.evaluate",
                              {"expression": f"{CHECK}({least})", "returnByValue": True},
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
