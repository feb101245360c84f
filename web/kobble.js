// The caller's terminal: xterm.js on a WebSocket to the door. Binary
// messages carry the call's bytes both ways; a text message tells the door
// the terminal's size ("resize COLUMNS ROWS"). The board is 80 columns
// wide: the font is sized so that 80 columns fill the window's width, and
// the rows are as many as fit.
(function () {
  "use strict";

  const columns = 80;
  const pieceBytes = 4096;  // a paste goes in pieces the door takes at once

  // The VGA palette: what the art was drawn with.
  const vga = {
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
    brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
  };

  const screen = document.getElementById("screen");
  const ended = document.getElementById("ended");
  const endedText = document.getElementById("ended-text");
  const encoder = new TextEncoder();
  let term = null;
  let fit = null;
  let socket = null;

  function fontSizeFor(width) {
    // DejaVu Sans Mono is 0.602 em wide; a little room for rounding.
    return Math.max(6, Math.floor((width / columns) / 0.61 * 10) / 10);
  }

  function layout() {
    term.options.fontSize = fontSizeFor(window.innerWidth);
    const size = fit.proposeDimensions();
    const rows = size && size.rows > 0 ? size.rows : 25;
    if (term.cols !== columns || term.rows !== rows) term.resize(columns, rows);
  }

  function send(text) {
    if (!socket || socket.readyState !== WebSocket.OPEN) return;
    const bytes = encoder.encode(text);
    for (let at = 0; at < bytes.length; at += pieceBytes) socket.send(bytes.subarray(at, at + pieceBytes));
  }

  function connect() {
    ended.hidden = true;
    term.reset();
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const url = scheme + "//" + location.host + "/call?cols=" + term.cols + "&rows=" + term.rows;
    socket = new WebSocket(url);
    socket.binaryType = "arraybuffer";
    socket.onmessage = (event) => {
      if (event.data instanceof ArrayBuffer) term.write(new Uint8Array(event.data));
    };
    socket.onclose = (event) => {
      socket = null;
      endedText.textContent = event.reason || "The connection to the board was lost.";
      ended.hidden = false;
      document.getElementById("reconnect").focus();
    };
    term.focus();
  }

  function start() {
    term = new Terminal({
      cols: columns,
      rows: 25,
      fontFamily: "kobble437, monospace",
      fontSize: fontSizeFor(window.innerWidth),
      lineHeight: 1.0,
      theme: vga,
      scrollback: 500,
      cursorBlink: true,
      allowProposedApi: false,
    });
    fit = new FitAddon.FitAddon();
    term.loadAddon(fit);
    term.open(screen);
    layout();
    term.onData(send);
    term.onBinary((data) => {
      if (!socket || socket.readyState !== WebSocket.OPEN) return;
      const bytes = new Uint8Array(data.length);
      for (let i = 0; i < data.length; ++i) bytes[i] = data.charCodeAt(i) & 255;
      socket.send(bytes);
    });
    term.onResize((size) => {
      if (socket && socket.readyState === WebSocket.OPEN) socket.send("resize " + size.cols + " " + size.rows);
    });
    window.addEventListener("resize", layout);
    document.getElementById("reconnect").addEventListener("click", connect);
    window.kobbleTerminal = term;  // for those who look in (and the tests)
    connect();
  }

  // The terminal measures its font: wait until it is there.
  document.fonts.load("16px kobble437").then(start, start);
})();
