// The browser's side of the web benchmark (headless Chromium through
// playwright-core): prints one line of JSON with the times in ms.
//
//   node web_page.js open URL N    page opened to "Login or NEW: ", N times, a fresh page each
//   node web_page.js type URL N    logged in as ann: "type big.txt" to the prompt, N times
"use strict";

const { chromium } = require("playwright-core");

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

// Waits until text has come after from (in what the page received) and the
// terminal has taken it all; returns the new position.
async function waitText(page, text, from) {
  const handle = await page.waitForFunction(([text, from]) => {
    const at = (window.kobbleReceived || "").indexOf(text, from);
    return at >= 0 ? at + text.length : 0;
  }, [text, from], { polling: 5, timeout: 60000 });
  const at = await handle.jsonValue();
  await page.evaluate(() => new Promise((done) => window.kobbleTerminal.write("", done)));
  return at;
}

async function main() {
  const [mode, url, count] = process.argv.slice(2);
  const n = Number(count || 10);
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
                                          headless: true, args: ["--no-sandbox"] });
  const times = [];
  if (mode === "open") {
    for (let i = 0; i < n; ++i) {
      const page = await browser.newPage();
      await page.addInitScript(recordReceived);
      const start = Date.now();
      await page.goto(url);
      await waitText(page, "Login or NEW: ", 0);
      times.push(Date.now() - start);
      await page.close();
      await new Promise((r) => setTimeout(r, 300));  // the node goes back to the pool
    }
  } else {
    const page = await browser.newPage();
    await page.addInitScript(recordReceived);
    await page.goto(url);
    let at = await waitText(page, "Login or NEW: ", 0);
    await page.keyboard.type("ann\r");
    at = await waitText(page, "-> ", at);
    for (let i = 0; i <= n; ++i) {
      const start = Date.now();
      await page.keyboard.type("type big.txt\r");
      at = await waitText(page, "END OF THE BIG FILE", at);
      at = await waitText(page, "-> ", at);
      if (i) times.push(Date.now() - start);  // the first warms the caches
    }
    await page.close();
  }
  await browser.close();
  console.log(JSON.stringify(times));
}

main().catch((e) => {
  console.error(e.stack || String(e));
  process.exit(1);
});
