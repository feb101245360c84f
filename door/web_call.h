// A web caller: one relay process per browser connection. libwebsockets
// speaks HTTP(S) and the WebSocket protocol; the connection is served the
// terminal page's files, and a WebSocket on "/call" becomes a call on a
// node like a telnet call, its node asked of the door over the relay's
// channel.
#pragma once

#include <string>

#include "door/relay.h"
#include "door/web_page.h"

struct web_setup {
  const web_page* page = nullptr;
  std::string cert;  // the TLS certificate and key; empty: plain HTTP only
  std::string key;
  bool plain = false;  // plain HTTP accepted beside TLS
  bool proxy = false;  // X-Forwarded-For names the caller
  int channel = -1;    // to the door: asks for a node, hears the answer
};

// The relay asks with the caller's address ("A" and its text, empty when
// a proxy named nobody); the
// door answers with a web_answer: the node, or 0 and the text the caller
// is shown instead (the busy text, a refusal).
struct web_answer {
  int node = 0;
  char text[4096] = {};
};

// The path of the WebSocket that carries a call.
constexpr const char* web_call_path = "/call";

int run_web_call(int sock, const relay_setup& setup, const web_setup& web);
