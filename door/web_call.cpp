// The web relay. Everything runs in libwebsockets' event loop: the
// connection, and (adopted as raw files) the node's terminal, the relay's
// signals and the node's login notice. Raw files are adopted as duplicates,
// so that libwebsockets closing its descriptor never closes the carrier.
//
// What the page and the relay say to each other on the WebSocket: binary
// messages are the call's bytes both ways (the node's output is UTF-8, for
// the call is started with a UTF-8 locale); a text message from the page
// is a control message ("resize COLUMNS ROWS"). The call ends with a close
// frame whose reason the page shows.
#include "door/web_call.h"

#include <fcntl.h>
#include <libwebsockets.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "door/door_log.h"

namespace {

// The terminal type and locale a web call is started with: the page's
// terminal shows UTF-8, so the board translates its code page 437 texts.
constexpr const char* web_term = "xterm-256color";
constexpr const char* web_lang = "C.UTF-8";

// A message from the page larger than this is refused; the page sends a
// paste in pieces well below it.
constexpr size_t max_message = 64 * 1024;
// What one frame to the page carries at most.
constexpr size_t frame_bytes = 16 * 1024;
// A connection that has not become a call within this time is closed:
// the page's files take a moment, a slow-loris client is let go.
constexpr long long page_time_ms = 30 * 1000;
// How long the last words of a call may take to go out.
constexpr long long flush_ms = 2000;
// A shorter drop of DTR is not a hang-up.
constexpr long long dtr_ms = 1000;

// One process serves one connection: its state is this one object.
struct web_relay {
  const relay_setup* setup = nullptr;
  const web_setup* web = nullptr;
  const door_config* conf = nullptr;
  lws_context* ctx = nullptr;
  lws* conn = nullptr;        // the connection (HTTP, then WebSocket)
  lws* ws = nullptr;          // set once it is a WebSocket
  lws* master_wsi = nullptr;  // the node's terminal
  lws* signal_wsi = nullptr;
  lws* notice_wsi = nullptr;
  long long started_ms = 0;
  bool done = false;
  int end = end_caller;

  // HTTP: the asset being sent.
  const web_asset* asset = nullptr;
  size_t asset_sent = 0;

  // The WebSocket's request, kept from the handshake.
  std::string forwarded;
  int columns = 80;
  int rows = 25;
  bool call_tried = false;

  // The call.
  node_call call;
  bool have_call = false;
  relay_buffers io;
  call_watch watch;
  size_t message_size = 0;
  std::string control;
  bool caller_held = false;  // reading from the page paused: the meter, or the node is behind
  bool master_held = false;  // reading from the node paused: the page is behind
  bool ending = false;       // close once to_caller is out
  long long ending_since = 0;
  lws_close_status close_status = LWS_CLOSE_STATUS_NORMAL;
  std::string close_reason = "The call has ended.";

  lws_sorted_usec_list_t tick{};
  lws_sorted_usec_list_t resume{};
  lws_sorted_usec_list_t dtr{};
};

web_relay R;

lws* adopt_copy(int fd) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return nullptr;
  lws_sock_file_fd_type u;
  u.filefd = copy;
  lws* w = lws_adopt_descriptor_vhost(lws_get_vhost(R.conn), LWS_ADOPT_RAW_FILE_DESC, u, "kobble", nullptr);
  if (!w) close(copy);
  return w;
}

// Ends the event loop, which may be waiting with nothing else to wake it.
void stop_loop() {
  R.done = true;
  lws_cancel_service(R.ctx);
}

void want_write() {
  if (R.ws) lws_callback_on_writable(R.ws);
}

// The call ends: what is queued still goes out (for a moment), then the
// close frame with the reason.
void finish(int end, const char* reason, lws_close_status status = LWS_CLOSE_STATUS_NORMAL) {
  if (R.ending) return;
  R.end = end;
  R.ending = true;
  R.ending_since = now_ms();
  R.close_status = status;
  R.close_reason = reason;
  if (R.ws) lws_rx_flow_control(R.ws, 0);
  want_write();
}

void hold_caller(bool hold) {
  if (!R.ws || R.caller_held == hold || R.ending) return;
  R.caller_held = hold;
  lws_rx_flow_control(R.ws, hold ? 0 : 1);
}

void hold_master(bool hold) {
  if (!R.master_wsi || R.master_held == hold) return;
  R.master_held = hold;
  lws_rx_flow_control(R.master_wsi, hold ? 0 : 1);
}

// Hands the caller's bytes to the node as far as the terminal takes them.
void feed_node() {
  while (!R.io.to_node.empty() && R.call.master >= 0) {
    ssize_t n = write(R.call.master, R.io.to_node.data(), R.io.to_node.size());
    if (n > 0) {
      R.io.to_node.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (!R.io.to_node.empty() && R.master_wsi) lws_callback_on_writable(R.master_wsi);
}

// Reading from the page goes on when the meter allows and the node keeps up.
void check_caller_hold() {
  bool hold = R.io.to_node.size() >= relay_buffers::limit || R.watch.may_read(*R.conf, now_ms()) == 0;
  hold_caller(hold);
  if (hold)
    lws_sul_schedule(
        R.ctx, 0, &R.resume, [](lws_sorted_usec_list_t*) { check_caller_hold(); },
        static_cast<lws_usec_t>(R.watch.wait_ms(*R.conf)) * 1000);
}

void tick(lws_sorted_usec_list_t*);

void adopt_master() {
  R.master_wsi = adopt_copy(R.call.master);
  R.master_held = false;
  if (!R.master_wsi) finish(end_no_start, "The door is short of resources.", LWS_CLOSE_STATUS_UNEXPECTED_CONDITION);
}

// kobble closed its terminal: wait a moment, for a short drop is not a hang-up.
void check_dtr(lws_sorted_usec_list_t*) {
  pollfd p{R.call.master, POLLIN, 0};
  poll(&p, 1, 0);
  if (p.revents & POLLHUP) {
    drain_master(R.call, R.io.to_caller);
    finish(end_bbs, "The board hung up.");
    return;
  }
  adopt_master();
}

bool ask_door(web_answer& answer) {
  // Behind a proxy every caller comes from the proxy: a request that does
  // not say whom it is for names nobody, and the door refuses it.
  std::string address = R.web->proxy ? forwarded_address(R.forwarded) : R.setup->address;
  std::string asked = "A" + address;  // never an empty message, which reads as the end
  if (send(R.web->channel, asked.data(), asked.size(), MSG_NOSIGNAL) < 0) return false;
  pollfd p{R.web->channel, POLLIN, 0};
  if (poll(&p, 1, 10000) <= 0) return false;
  ssize_t n = recv(R.web->channel, &answer, sizeof answer, 0);
  answer.text[sizeof answer.text - 1] = 0;
  return n == static_cast<ssize_t>(sizeof answer);
}

void start_call() {
  web_answer answer;
  if (!ask_door(answer)) {
    R.io.to_caller = "\r\nSorry, the board cannot take your call just now. Please call again later.\r\n";
    finish(end_no_start, "The board could not take the call.", LWS_CLOSE_STATUS_UNEXPECTED_CONDITION);
    return;
  }
  if (answer.node <= 0) {
    R.io.to_caller = answer.text;
    finish(end_caller, "The board did not take the call.", static_cast<lws_close_status>(1013));  // try again later
    return;
  }
  R.call.node = answer.node;
  R.call.status_fd = R.setup->status_fd;
  R.watch.start(*R.conf, now_ms());
  R.io.caller_progress_ms = now_ms();
  start_failure why;
  if (!open_node_line(R.call, R.columns, R.rows)) {
    why = {std::string("cannot open a pseudo-terminal: ") + strerror(errno), "the door is short of resources"};
  } else if (start_kobble(*R.conf, R.call, web_term, web_lang, why)) {
    R.have_call = true;
    adopt_master();
    if (R.call.notice >= 0) R.notice_wsi = adopt_copy(R.call.notice);
    return;
  }
  door_log("node %d: the call could not be started: %s", R.call.node, why.log.c_str());
  R.io.to_caller = "\r\nSorry, the board cannot take your call just now: " + why.caller +
                   ".\r\nThe sysop has been told. Please call again later.\r\n";
  finish(end_no_start, "The board could not take the call.", LWS_CLOSE_STATUS_UNEXPECTED_CONDITION);
}

void tick(lws_sorted_usec_list_t*) {
  long long now = now_ms();
  if (!R.ws && now - R.started_ms > page_time_ms) {
    stop_loop();
    return;
  }
  if (R.ending && now - R.ending_since > flush_ms) {
    stop_loop();
    return;
  }
  if (R.have_call && !R.ending) {
    if (R.watch.login_overdue(*R.conf, now)) {
      R.io.to_caller += web_text(login_time_text(*R.conf));
      finish(end_login_time, "The login time is up.");
    } else if (R.io.to_caller.empty()) {
      R.io.caller_progress_ms = now;
    } else if (now - R.io.caller_progress_ms > R.conf->stall * 1000LL) {
      R.end = end_stalled;
      stop_loop();
      return;
    }
  }
  lws_sul_schedule(R.ctx, 0, &R.tick, tick, 200 * LWS_US_PER_MS);
}

int on_http(lws* wsi, const char* path) {
  R.asset = find_web_asset(*R.web->page, path);
  R.asset_sent = 0;
  if (!R.asset) {
    if (lws_return_http_status(wsi, HTTP_STATUS_NOT_FOUND, "No such page.")) return -1;
    return lws_http_transaction_completed(wsi) ? -1 : 0;
  }
  unsigned char buf[LWS_PRE + 2048];
  unsigned char *start = buf + LWS_PRE, *p = start, *end = buf + sizeof buf - 1;
  static const struct {
    const char* name;
    const char* value;
  } extra[] = {
      {"cache-control:", "no-cache"},
      {"x-content-type-options:", "nosniff"},
      {"referrer-policy:", "no-referrer"},
      {"content-security-policy:",
       "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self' ws: wss:"},
  };
  if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, R.asset->type.c_str(), R.asset->body.size(), &p, end))
    return -1;
  for (auto& h : extra) {
    if (lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(h.name),
                                    reinterpret_cast<const unsigned char*>(h.value), static_cast<int>(strlen(h.value)),
                                    &p, end))
      return -1;
  }
  if (lws_finalize_write_http_header(wsi, start, &p, end)) return -1;
  lws_callback_on_writable(wsi);
  return 0;
}

int on_http_writeable(lws* wsi) {
  if (!R.asset) return 0;
  size_t left = R.asset->body.size() - R.asset_sent;
  size_t n = std::min(left, frame_bytes);
  std::vector<unsigned char> buf(LWS_PRE + n);
  memcpy(buf.data() + LWS_PRE, R.asset->body.data() + R.asset_sent, n);
  if (lws_write(wsi, buf.data() + LWS_PRE, n, n == left ? LWS_WRITE_HTTP_FINAL : LWS_WRITE_HTTP) !=
      static_cast<int>(n))
    return -1;
  R.asset_sent += n;
  if (n < left) {
    lws_callback_on_writable(wsi);
    return 0;
  }
  R.asset = nullptr;
  return lws_http_transaction_completed(wsi) ? -1 : 0;
}

// The WebSocket's handshake: only "/call", once per connection, and only
// the protocol's version 13 (the library would take any).
int on_filter(lws* wsi) {
  char uri[256], version[8];
  bool right = !R.call_tried && lws_hdr_copy(wsi, uri, sizeof uri, WSI_TOKEN_GET_URI) > 0 &&
               strcmp(uri, web_call_path) == 0 && lws_hdr_copy(wsi, version, sizeof version, WSI_TOKEN_VERSION) > 0 &&
               strcmp(version, "13") == 0;
  if (!right) {
    lws_return_http_status(wsi, HTTP_STATUS_BAD_REQUEST, "Not a call.");
    return 1;
  }
  R.call_tried = true;
  char buf[512];
  if (R.web->proxy && lws_hdr_copy(wsi, buf, sizeof buf, WSI_TOKEN_X_FORWARDED_FOR) > 0) R.forwarded = buf;
  char arg[16];
  web_control size;
  const char* value = lws_get_urlarg_by_name(wsi, "cols=", arg, sizeof arg);
  std::string columns = value ? value : "80";
  value = lws_get_urlarg_by_name(wsi, "rows=", arg, sizeof arg);
  std::string rows = value ? value : "25";
  if (parse_web_control("resize " + columns + " " + rows, size)) {
    R.columns = size.columns;
    R.rows = size.rows;
  }
  return 0;
}

int on_receive(lws* wsi, const unsigned char* data, size_t len) {
  if (R.ending || !R.have_call) return 0;
  if (lws_is_first_fragment(wsi)) {
    R.message_size = 0;
    R.control.clear();
  }
  R.message_size += len;
  if (R.message_size > max_message) {
    R.io.to_caller.clear();
    finish(end_protocol, "The page sent a message too large.", LWS_CLOSE_STATUS_MESSAGE_TOO_LARGE);
    return 0;
  }
  if (lws_frame_is_binary(wsi)) {
    R.io.to_node.append(reinterpret_cast<const char*>(data), len);
    R.watch.took(len);
    feed_node();
    check_caller_hold();
    return 0;
  }
  R.control.append(reinterpret_cast<const char*>(data), len);
  web_control c;
  if (lws_is_final_fragment(wsi) && parse_web_control(R.control, c) && c.what == web_control::resize)
    set_window(R.call.master, c.columns, c.rows);
  return 0;
}

int on_ws_writeable(lws* wsi) {
  if (!R.io.to_caller.empty()) {
    size_t n = std::min(R.io.to_caller.size(), frame_bytes);
    std::vector<unsigned char> buf(LWS_PRE + n);
    memcpy(buf.data() + LWS_PRE, R.io.to_caller.data(), n);
    if (lws_write(wsi, buf.data() + LWS_PRE, n, LWS_WRITE_BINARY) < static_cast<int>(n)) return -1;
    R.io.to_caller.erase(0, n);
    R.io.caller_progress_ms = now_ms();
    if (R.io.to_caller.size() < relay_buffers::limit / 2) hold_master(false);
    lws_callback_on_writable(wsi);
    return 0;
  }
  if (R.ending) {
    lws_close_reason(wsi, R.close_status, reinterpret_cast<unsigned char*>(R.close_reason.data()),
                     R.close_reason.size());
    return -1;
  }
  return 0;
}

int on_master_readable() {
  char buf[4096];
  while (R.io.to_caller.size() < relay_buffers::limit) {
    ssize_t n = read(R.call.master, buf, sizeof buf);
    if (n > 0) {
      R.io.to_caller.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    // No slave is open: kobble dropped DTR, or is ending.
    want_write();
    if (!R.ending) lws_sul_schedule(R.ctx, 0, &R.dtr, check_dtr, dtr_ms * LWS_US_PER_MS);
    return -1;
  }
  if (R.io.to_caller.size() >= relay_buffers::limit) hold_master(true);
  want_write();
  return 0;
}

void on_signal() {
  bool warn = false;
  bool hang_up = read_relay_signal(R.setup->signal_fd, R.call, &warn);
  if (!R.have_call) {
    if (hang_up) stop_loop();
    return;
  }
  if (hang_up) {
    R.io.to_caller += hung_up_text;
    finish(end_stopping, "The board is shutting down.", LWS_CLOSE_STATUS_GOINGAWAY);
  } else if (warn) {
    R.io.to_caller += stopping_text(*R.conf);
    want_write();
  }
  if (R.call.exited) {
    drain_master(R.call, R.io.to_caller);
    finish(end_bbs, "The board hung up.");
  }
}

int callback(lws* wsi, lws_callback_reasons reason, void*, void* in, size_t len) {
  switch (reason) {
    case LWS_CALLBACK_HTTP: return on_http(wsi, static_cast<const char*>(in));
    case LWS_CALLBACK_HTTP_WRITEABLE: return on_http_writeable(wsi);
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: return on_filter(wsi);
    case LWS_CALLBACK_ESTABLISHED:
      R.ws = wsi;
      start_call();
      want_write();
      return 0;
    case LWS_CALLBACK_RECEIVE: return on_receive(wsi, static_cast<const unsigned char*>(in), len);
    case LWS_CALLBACK_SERVER_WRITEABLE: return on_ws_writeable(wsi);
    case LWS_CALLBACK_CLOSED:
      if (!R.ending && !R.done) finish(end_caller, "");
      R.done = true;
      return 0;
    case LWS_CALLBACK_WSI_DESTROY:
      if (wsi == R.conn) R.done = true;
      return 0;
    case LWS_CALLBACK_RAW_RX_FILE:
      if (wsi == R.master_wsi) return on_master_readable();
      if (wsi == R.signal_wsi) on_signal();
      if (wsi == R.notice_wsi) {
        R.watch.check_notice(R.call, R.setup->status_fd);
        return -1;  // read once; its copy is closed
      }
      return 0;
    case LWS_CALLBACK_RAW_WRITEABLE_FILE:
      if (wsi == R.master_wsi) {
        feed_node();
        check_caller_hold();
      }
      return 0;
    case LWS_CALLBACK_RAW_CLOSE_FILE:
      if (wsi == R.master_wsi) R.master_wsi = nullptr;
      if (wsi == R.signal_wsi) R.signal_wsi = nullptr;
      if (wsi == R.notice_wsi) R.notice_wsi = nullptr;
      return 0;
    default: return 0;
  }
}

const lws_protocols protocols[] = {
    {"kobble", callback, 0, 4096, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

int run_web_call(int sock, const relay_setup& setup, const web_setup& web) {
  // The relay needs few descriptors; libwebsockets sizes its tables by the limit.
  int low = fcntl(sock, F_DUPFD_CLOEXEC, 3);
  if (low >= 0) {
    close(sock);
    sock = low;
  }
  rlimit files{256, 256};
  setrlimit(RLIMIT_NOFILE, &files);
  lws_set_log_level(0, nullptr);

  R.setup = &setup;
  R.web = &web;
  R.conf = setup.conf;
  R.started_ms = now_ms();

  lws_context_creation_info info{};
  info.port = CONTEXT_PORT_NO_LISTEN_SERVER;
  info.protocols = protocols;
  info.gid = -1;
  info.uid = -1;
  info.alpn = "http/1.1";
  info.timeout_secs = 10;  // a request's headers, a TLS handshake
  info.keepalive_timeout = 5;
  info.max_http_header_data = 4096;
  info.max_http_header_pool = 1;
  info.options = LWS_SERVER_OPTION_VALIDATE_UTF8;
  if (!web.cert.empty()) {
    info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT | LWS_SERVER_OPTION_ALLOW_NON_SSL_ON_SSL_PORT;
    if (!web.plain) info.options |= LWS_SERVER_OPTION_REDIRECT_HTTP_TO_HTTPS;
    info.ssl_cert_filepath = web.cert.c_str();
    info.ssl_private_key_filepath = web.key.c_str();
  }
  R.ctx = lws_create_context(&info);
  if (!R.ctx) {
    door_log("web %s: the connection could not be served (TLS certificate or key?)", setup.address.c_str());
    close(sock);
    return end_no_start;
  }
  R.conn = lws_adopt_socket(R.ctx, sock);
  if (!R.conn) {
    lws_context_destroy(R.ctx);
    return end_no_start;
  }
  R.signal_wsi = adopt_copy(setup.signal_fd);
  lws_sul_schedule(R.ctx, 0, &R.tick, tick, 200 * LWS_US_PER_MS);
  while (!R.done)
    if (lws_service(R.ctx, 0) < 0) break;
  if (R.have_call) {
    bool bbs_ended = R.end == end_bbs;
    hang_up_node(R.call, bbs_ended ? 0 : R.conf->lost_wait);
    if (bbs_ended && !R.watch.logged_in) note_early_end(*R.conf, R.call);
  }
  int end = R.end;  // closing what is left says nothing more about how the call ended
  lws_context_destroy(R.ctx);
  return end;
}
