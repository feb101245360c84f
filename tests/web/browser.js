// Drives headless Chromium (playwright-core) against a running kobble-door.
//
//   node browser.js call URL ARTIFACTS SUBJECT   a guest's call: page, art, read, post, screenshot, tab closed
//   node browser.js sixteen URL                  sixteen pages at once: each a node or the busy text
//
// Prints one line of JSON with what it found; exits 1 on the first failure.
"use strict";

const { chromium } = require("playwright-core");

const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";

function fail(what) {
  console.error("FAIL: " + what);
  process.exit(1);
}

async function launch() {
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: ["--no-sandbox"] });
}

// The terminal's text, row by row, scrollback included.
function screenText(page) {
  return page.evaluate(() => {
    const t = window.kobbleTerminal;
    if (!t) return "";
    const b = t.buffer.active;
    const rows = [];
    for (let y = 0; y < b.length; ++y) rows.push(b.getLine(y).translateToString(true));
    return rows.join("\n");
  });
}

// Everything the board sent the page, decoded, as one growing text: the
// screen is cleared and scrolled, this is not.
function recordReceived() {
  window.kobbleReceived = "";
  const decoder = new TextDecoder();
  const Real = window.WebSocket;
  window.WebSocket = function (...args) {
    const ws = new Real(...args);
    ws.addEventListener("message", (e) => {
      if (e.data instanceof ArrayBuffer) window.kobbleReceived += decoder.decode(e.data, { stream: true });
    });
    return ws;
  };
  window.WebSocket.prototype = Real.prototype;
  Object.assign(window.WebSocket, { OPEN: Real.OPEN, CLOSED: Real.CLOSED, CONNECTING: Real.CONNECTING });
}

// Waits for text to come after position from; returns the position after it.
async function waitText(page, text, from, seconds = 20) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const shown = await page.evaluate(() => window.kobbleReceived || "");
    const at = shown.indexOf(text, from);
    if (at >= 0) return at + text.length;
    if (Date.now() > until) fail("waited for " + JSON.stringify(text) + "; the page shows:\n" + (await screenText(page)));
    await page.waitForTimeout(50);
  }
}

async function typeLine(page, text) {
  await page.keyboard.type(text, { delay: 5 });
  await page.keyboard.press("Enter");
}

// The first cells of the row that holds marker, from column start on.
function cells(page, marker, start, count) {
  return page.evaluate(([marker, start, count]) => {
    const b = window.kobbleTerminal.buffer.active;
    for (let y = b.length - 1; y >= 0; --y) {
      const line = b.getLine(y);
      if (!line.translateToString(true).includes(marker)) continue;
      const out = [];
      for (let x = start; x < start + count; ++x) {
        const c = line.getCell(x);
        out.push({ ch: c.getChars(), fg: c.isFgPalette() ? c.getFgColor() : -1, bold: !!c.isBold() });
      }
      return out;
    }
    return null;
  }, [marker, start, count]);
}

function expectCells(found, want, what) {
  if (!found) fail(what + ": no such row");
  for (let i = 0; i < want.length; ++i) {
    const f = found[i], w = want[i];
    if (f.ch !== w.ch || f.fg !== w.fg || f.bold !== w.bold)
      fail(what + ": cell " + i + " is " + JSON.stringify(f) + ", not " + JSON.stringify(w));
  }
}

async function guestCall(url, artifacts, subject) {
  const browser = await launch();
  const page = await browser.newPage({ viewport: { width: 1024, height: 700 } });
  const errors = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("requestfailed", (r) => errors.push("request failed: " + r.url()));
  await page.addInitScript(recordReceived);
  await page.goto(url);
  let at = await waitText(page, "Login or NEW: ", 0);
  const result = { title: await page.title() };
  result.columns = await page.evaluate(() => window.kobbleTerminal.cols);
  result.fits = await page.evaluate(() => {
    const e = document.querySelector(".xterm-screen").getBoundingClientRect();
    return e.width <= window.innerWidth && e.width >= window.innerWidth * 0.9;
  });
  if (result.columns !== 80) fail("the terminal is " + result.columns + " columns wide");
  if (!result.fits) fail("80 columns do not fit the window's width");
  // The entry text's frame: a bright blue double corner, then double lines.
  const blue = { fg: 4, bold: true };
  expectCells(await cells(page, "\u2554\u2550", 10, 3), [{ ch: "\u2554", ...blue }, { ch: "\u2550", ...blue },
    { ch: "\u2550", ...blue }], "the entry art");

  await typeLine(page, "guest");
  at = await waitText(page, "-> ", at);
  // The welcome's art: four blocks, bright yellow.
  const yellow = { fg: 3, bold: true };
  expectCells(await cells(page, "Welcome aboard, Guest.", 1, 4), [{ ch: "\u2588", ...yellow },
    { ch: "\u2593", ...yellow }, { ch: "\u2592", ...yellow }, { ch: "\u2591", ...yellow }], "the welcome art");
  await page.screenshot({ path: artifacts + "/web-logged-in.png" });

  await typeLine(page, "read");
  at = await waitText(page, "begin reading at", at);
  await typeLine(page, "1");
  at = await waitText(page, "Subject: Welcome to the General Store", at);
  at = await waitText(page, "uit: ", at);
  await typeLine(page, "q");
  at = await waitText(page, "-> ", at);

  await typeLine(page, "post");
  at = await waitText(page, "Subject: ", at);
  await typeLine(page, subject);
  at = await waitText(page, "1> ", at);
  await typeLine(page, "Typed in a web browser.");
  at = await waitText(page, "2> ", at);
  await typeLine(page, "/s");
  at = await waitText(page, "Message posted.", at);
  at = await waitText(page, "-> ", at);

  // Keys the board reads: an arrow and Ctrl-U reach it as a terminal sends them.
  const sent = [];
  await page.evaluate(() => {
    window.kobbleSent = [];
    const real = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      if (typeof data !== "string") window.kobbleSent.push(Array.from(new Uint8Array(data.buffer || data, data.byteOffset || 0, data.byteLength)));
      return real.call(this, data);
    };
  });
  for (const key of ["ArrowUp", "Home", "End", "F1", "Control+U"]) await page.keyboard.press(key);
  sent.push(...(await page.evaluate(() => window.kobbleSent)));
  const want = [[27, 91, 65], [27, 91, 72], [27, 91, 70], [27, 79, 80], [21]];
  if (JSON.stringify(sent) !== JSON.stringify(want)) fail("the keys went as " + JSON.stringify(sent));
  // A paste of 10,000 characters goes whole, in pieces the door takes.
  const pieces = await page.evaluate(() => {
    window.kobbleSent = [];
    window.kobbleTerminal.paste("x".repeat(10000));
    return window.kobbleSent.map((p) => p.length);
  });
  if (pieces.reduce((a, b) => a + b, 0) !== 10000 || Math.max(...pieces) > 4096)
    fail("the paste went in pieces of " + JSON.stringify(pieces));
  await page.keyboard.press("Control+U");

  if (errors.length) fail("the page's console: " + errors.join("; "));
  await page.close();  // the caller closes the tab
  await browser.close();
  result.ok = true;
  console.log(JSON.stringify(result));
}

async function sixteen(url) {
  const browser = await launch();
  const pages = await Promise.all(Array.from({ length: 16 }, () => browser.newPage()));
  const outcome = await Promise.all(pages.map(async (page) => {
    await page.goto(url);
    const until = Date.now() + 60000;
    while (Date.now() < until) {
      const shown = await screenText(page);
      if (shown.includes("Login or NEW: ")) return "node";
      const ended = await page.evaluate(() => !document.getElementById("ended").hidden);
      if (shown.includes("are busy") && ended) return "busy";
      await page.waitForTimeout(100);
    }
    return "nothing: " + (await screenText(page)).slice(-300);
  }));
  await browser.close();
  const counts = { node: 0, busy: 0, other: outcome.filter((o) => o !== "node" && o !== "busy") };
  for (const o of outcome) if (o === "node" || o === "busy") ++counts[o];
  console.log(JSON.stringify(counts));
}

const [mode, url, ...rest] = process.argv.slice(2);
const run = mode === "call" ? guestCall(url, rest[0], rest[1]) : mode === "sixteen" ? sixteen(url) : null;
if (!run) fail("usage: browser.js call URL ARTIFACTS SUBJECT | sixteen URL");
run.catch((e) => fail(e.stack || String(e)));
