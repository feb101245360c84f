// A telnet call: libtelnet speaks the protocol (option negotiation, IAC
// escaping both ways); this file decides what the BBS offers and copies
// the data between the connection and the node's terminal.
//
// We offer: WILL ECHO (kobble echoes what it wants shown), WILL and DO SGA
// (character at a time), BINARY both ways, and ask for NAWS (the window size
// goes to the terminal, so kobble reads it as any program does) and TTYPE
// (TERM in kobble's environment) and NEW-ENVIRON (the client's LANG, as LANG
// in kobble's environment). The call is started once the client has
// answered for these, or after "negotiate" milliseconds.
//
// Compression (MCCP, COMPRESS2) is never agreed: a client that starts a
// compressed stream anyway is hung up before a byte of it is inflated.
#include <cstddef>  // libtelnet.h uses size_t without including it
#include <libtelnet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "door/door_log.h"
#include "door/relay.h"

namespace {

const telnet_telopt_t offered[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NEW_ENVIRON, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

constexpr unsigned char telopt_mccp1 = 85;  // the first MCCP; libtelnet knows only COMPRESS2 (86) by name

// Follows the telnet stream ahead of libtelnet, just far enough to find the
// start of a compressed stream (IAC SB COMPRESS2 or MCCP), so that those
// bytes never reach libtelnet, which would inflate them.
struct compress_guard {
  enum { data, iac, option, sb_option, sb, sb_iac } state = data;

  // The offset of the IAC that starts a compressed stream (0 when it began
  // in an earlier read), or size when there is none.
  size_t scan(const unsigned char* p, size_t size) {
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
      unsigned char c = p[i];
      switch (state) {
        case data:
          if (c == TELNET_IAC) {
            state = iac;
            start = i;
          }
          break;
        case iac: state = c == TELNET_SB ? sb_option : c >= TELNET_WILL && c <= TELNET_DONT ? option : data; break;
        case option: state = data; break;
        case sb_option:
          if (c == TELNET_TELOPT_COMPRESS2 || c == telopt_mccp1) return start;
          state = c == TELNET_IAC ? sb_iac : sb;
          break;
        case sb:
          if (c == TELNET_IAC) state = sb_iac;
          break;
        case sb_iac: state = c == TELNET_SE ? data : c == TELNET_IAC ? sb : c == TELNET_SB ? sb_option : sb; break;
      }
    }
    return size;
  }
};

struct telnet_state {
  telnet_t* t = nullptr;
  relay_buffers io;
  std::string term = "ansi";
  int columns = 0;
  int rows = 0;
  bool size_changed = false;
  bool ttype_done = false;
  bool naws_done = false;
  bool caller_binary = false;  // the client sends binary: its bytes pass unchanged
  bool our_binary = false;     // we send binary: a bare CR needs no NUL after it
  bool cr_seen = false;
  bool environ_done = false;
  std::string lang;  // the client's LANG, when it sent one
  bool failed = false;
  bool compressed = false;  // the client started compression: the call ends
  int refusal_scan = 0;     // see note_refusals
  compress_guard guard;
  call_watch watch;
  const door_config* conf = nullptr;
};

bool negotiated(const telnet_state& s) { return s.ttype_done && s.naws_done && s.environ_done; }

// libtelnet drops a WONT that answers our own DO without an event; the
// wait for the terminal type and size must still end when a client
// refuses them, so the raw bytes are watched for IAC WONT TTYPE/NAWS.
void note_refusals(telnet_state& s, const unsigned char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = data[i];
    if (s.refusal_scan == 2) {
      if (c == TELNET_TELOPT_TTYPE) s.ttype_done = true;
      if (c == TELNET_TELOPT_NAWS) s.naws_done = true;
      if (c == TELNET_TELOPT_NEW_ENVIRON) s.environ_done = true;
      s.refusal_scan = 0;
    } else if (s.refusal_scan == 1) {
      s.refusal_scan = c == TELNET_WONT ? 2 : 0;
    } else if (c == TELNET_IAC) {
      s.refusal_scan = 1;
    }
  }
}

// Terminal type names come from the caller: keep what a terminfo name may hold.
std::string clean_term(const char* name) {
  std::string t;
  for (const char* p = name; *p && t.size() < 40; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '+') t += static_cast<char>(tolower(c));
  }
  while (!t.empty() && (t[0] == '-' || t[0] == '.')) t.erase(0, 1);  // never read as an option
  return t.empty() ? "ansi" : t;
}

// An NVT client ends a line with CR LF or CR NUL: one Enter, a lone CR.
void take_data(telnet_state& s, const char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    char c = data[i];
    if (!s.caller_binary && s.cr_seen && (c == '\n' || c == '\0')) {
      s.cr_seen = false;
      continue;
    }
    s.cr_seen = c == '\r';
    s.io.to_node += c;
  }
}

void on_event(telnet_t* t, telnet_event_t* ev, void* user) {
  telnet_state& s = *static_cast<telnet_state*>(user);
  switch (ev->type) {
    case TELNET_EV_DATA: take_data(s, ev->data.buffer, ev->data.size); break;
    case TELNET_EV_SEND: s.io.to_caller.append(ev->data.buffer, ev->data.size); break;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(t);
      if (ev->neg.telopt == TELNET_TELOPT_NEW_ENVIRON) {
        // SEND VAR "LANG", spelt out: the library's own helper loses the SEND.
        static const char ask[] = {TELNET_ENVIRON_SEND, TELNET_ENVIRON_VAR, 'L', 'A', 'N', 'G'};
        telnet_subnegotiation(t, TELNET_TELOPT_NEW_ENVIRON, ask, sizeof ask);
      }
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) s.caller_binary = true;
      break;
    case TELNET_EV_WONT:
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE) s.ttype_done = true;
      if (ev->neg.telopt == TELNET_TELOPT_NAWS) s.naws_done = true;
      if (ev->neg.telopt == TELNET_TELOPT_NEW_ENVIRON) s.environ_done = true;
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) s.caller_binary = false;
      break;
    case TELNET_EV_DO:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) s.our_binary = true;
      break;
    case TELNET_EV_DONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) s.our_binary = false;
      break;
    case TELNET_EV_TTYPE:
      if (ev->ttype.cmd == TELNET_TTYPE_IS && !s.ttype_done) {
        s.term = clean_term(ev->ttype.name ? ev->ttype.name : "");
        s.ttype_done = true;
      }
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(ev->sub.buffer);
        s.columns = b[0] << 8 | b[1];
        s.rows = b[2] << 8 | b[3];
        s.size_changed = true;
        s.naws_done = true;
      }
      break;
    case TELNET_EV_ENVIRON:
      if (ev->environ.cmd == TELNET_ENVIRON_IS || ev->environ.cmd == TELNET_ENVIRON_INFO) {
        for (size_t i = 0; i < ev->environ.size; ++i) {
          const telnet_environ_t& v = ev->environ.values[i];
          if (v.var && v.value && strcmp(v.var, "LANG") == 0 && valid_locale_name(v.value)) s.lang = v.value;
        }
        s.environ_done = true;
      }
      break;
    case TELNET_EV_COMPRESS:
      // The guard stops this before it happens; should it ever not, the
      // call ends before what was inflated goes anywhere.
      s.compressed = true;
      s.failed = true;
      break;
    case TELNET_EV_ERROR: s.failed = true; break;
    default: break;
  }
}

// kobble's output for the caller. Outside binary mode a CR that does not
// begin CR LF is sent as CR NUL, as the protocol wants.
void send_output(telnet_state& s, const std::string& raw) {
  if (s.our_binary) {
    telnet_send(s.t, raw.data(), raw.size());
    return;
  }
  std::string out;
  out.reserve(raw.size() + 16);
  for (size_t i = 0; i < raw.size(); ++i) {
    out += raw[i];
    if (raw[i] == '\r' && (i + 1 >= raw.size() || raw[i + 1] != '\n')) out += '\0';
  }
  telnet_send(s.t, out.data(), out.size());
}

// false when the connection is gone.
bool send_some(int sock, telnet_state& s) {
  while (!s.io.to_caller.empty()) {
    ssize_t n = send(sock, s.io.to_caller.data(), s.io.to_caller.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      s.io.to_caller.erase(0, static_cast<size_t>(n));
      s.io.caller_progress_ms = now_ms();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  return true;
}

// false when the connection is gone (or spoke telnet so badly that
// libtelnet gave up).
bool receive_some(int sock, telnet_state& s) {
  char buf[4096];
  size_t allowed = std::min(sizeof buf, s.watch.may_read(*s.conf, now_ms()));
  if (allowed == 0) return true;
  ssize_t n = recv(sock, buf, allowed, MSG_DONTWAIT);
  if (n > 0) {
    s.watch.took(static_cast<size_t>(n));
    auto* bytes = reinterpret_cast<unsigned char*>(buf);
    size_t size = static_cast<size_t>(n);
    size_t clean = s.guard.scan(bytes, size);
    if (clean < size) {
      s.compressed = s.failed = true;
      size = clean;
    }
    if (!negotiated(s)) note_refusals(s, bytes, size);
    if (size) telnet_recv(s.t, buf, size);
    if (s.compressed) s.io.to_node.clear();
    return !s.failed;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  return false;
}

// The last words of a call: what kobble wrote before it hung up.
void flush_before_close(int sock, telnet_state& s, long long ms) {
  long long until = now_ms() + ms;
  while (!s.io.to_caller.empty() && now_ms() < until) {
    if (!send_some(sock, s)) return;
    pollfd p{sock, POLLOUT, 0};
    poll(&p, 1, 50);
  }
}

// Says a line of our own to the caller and hangs up.
void say_and_close(int sock, telnet_state& s, const std::string& text) {
  send_output(s, text);
  flush_before_close(sock, s, 2000);
  close(sock);
}

// The call could not be started: the log says why, the caller hears it.
int refuse_start(int sock, telnet_state& s, node_call& call, const start_failure& why) {
  door_log("node %d: the call could not be started: %s", call.node, why.log.c_str());
  say_and_close(sock, s,
                "\r\nSorry, the board cannot take your call just now: " + why.caller +
                    ".\r\nThe sysop has been told. Please call again later.\r\n");
  hang_up_node(call, 0);
  return end_no_start;
}

int call_loop(int sock, const relay_setup& setup, telnet_state& s) {
  const door_config& conf = *setup.conf;
  node_call call;
  call.node = setup.node;
  call.status_fd = setup.status_fd;
  start_failure why;
  if (!open_node_line(call, s.columns, s.rows)) {
    why = {std::string("cannot open a pseudo-terminal: ") + strerror(errno), "the door is short of resources"};
    return refuse_start(sock, s, call, why);
  }
  if (!start_kobble(conf, call, s.term, s.lang, why)) return refuse_start(sock, s, call, why);
  s.size_changed = false;
  constexpr long long dtr_ms = 1000;  // a shorter drop of DTR is not a hang-up
  long long hup_since = -1;
  std::string raw;
  s.io.caller_progress_ms = now_ms();
  for (;;) {
    long long now = now_ms();
    if (call.exited) {
      drain_master(call, raw);
      send_output(s, raw);
      flush_before_close(sock, s, 2000);
      close(sock);
      hang_up_node(call, 0);
      if (!s.watch.logged_in) note_early_end(conf, call);
      return end_bbs;
    }
    if (s.watch.login_overdue(conf, now)) {
      say_and_close(sock, s, login_time_text(conf));
      hang_up_node(call, conf.lost_wait);
      return end_login_time;
    }
    if (s.size_changed) {
      set_window(call.master, s.columns, s.rows);
      s.size_changed = false;
    }
    if (hup_since < 0 || now - hup_since >= dtr_ms) {
      bool up = pump_master(call, raw, s.io.to_node, s.io.to_caller.size());
      if (up) {
        hup_since = -1;
      } else if (hup_since < 0) {
        hup_since = now;
      } else {
        send_output(s, raw);
        flush_before_close(sock, s, 2000);
        close(sock);
        hang_up_node(call, conf.lost_wait);
        return end_bbs;
      }
    }
    if (!raw.empty()) {
      send_output(s, raw);
      raw.clear();
    }
    if (!send_some(sock, s)) break;
    if (s.io.to_caller.empty())
      s.io.caller_progress_ms = now;
    else if (now - s.io.caller_progress_ms > conf.stall * 1000LL) {
      close(sock);
      hang_up_node(call, conf.lost_wait);
      return end_stalled;
    }

    int timeout = hup_since >= 0 ? 100 : !s.io.to_caller.empty() ? 1000 : -1;
    if (!s.watch.logged_in && conf.login_time > 0) {
      long long left = s.watch.started_ms + conf.login_time * 1000LL - now;
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(std::max(left, 0LL));
    }
    pollfd p[4] = {};
    p[0] = {sock, 0, 0};
    if (s.io.to_node.size() < relay_buffers::limit && s.io.to_caller.size() < relay_buffers::limit) {
      if (s.watch.may_read(conf, now) > 0)
        p[0].events |= POLLIN;
      else if (timeout < 0 || s.watch.wait_ms(conf) < timeout)
        timeout = s.watch.wait_ms(conf);
    }
    if (!s.io.to_caller.empty()) p[0].events |= POLLOUT;
    p[1] = {-1, 0, 0};
    if (hup_since < 0) {
      p[1].fd = call.master;
      if (s.io.to_caller.size() < relay_buffers::limit) p[1].events |= POLLIN;
      if (!s.io.to_node.empty()) p[1].events |= POLLOUT;
    }
    p[2] = {setup.signal_fd, POLLIN, 0};
    p[3] = {call.notice, POLLIN, 0};
    if (poll(p, 4, timeout) < 0 && errno != EINTR) break;
    if (p[3].revents) s.watch.check_notice(call, setup.status_fd);
    if (p[2].revents & POLLIN) {
      bool warn = false;
      if (read_relay_signal(setup.signal_fd, call, &warn)) {
        say_and_close(sock, s, hung_up_text);
        hang_up_node(call, conf.lost_wait);
        return end_stopping;
      }
      if (warn) send_output(s, stopping_text(conf));
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!receive_some(sock, s)) {
        if (s.failed) {
          close(sock);
          hang_up_node(call, conf.lost_wait);
          return s.compressed ? end_compressed : end_protocol;
        }
        break;
      }
    }
  }
  close(sock);
  hang_up_node(call, conf.lost_wait);
  return end_caller;
}

}  // namespace

int run_telnet_call(int sock, const relay_setup& setup) {
  telnet_state s;
  s.conf = setup.conf;
  s.watch.start(*setup.conf, now_ms());
  s.t = telnet_init(offered, on_event, 0, &s);
  if (!s.t) return end_no_start;
  telnet_negotiate(s.t, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(s.t, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(s.t, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(s.t, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(s.t, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(s.t, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(s.t, TELNET_DO, TELNET_TELOPT_TTYPE);
  telnet_negotiate(s.t, TELNET_DO, TELNET_TELOPT_NEW_ENVIRON);

  // Wait for the client's type, size and locale before kobble starts, so
  // that its first screen already fits.
  long long until = now_ms() + setup.conf->negotiate_ms;
  node_call none;
  while (!negotiated(s)) {
    long long now = now_ms();
    long long left = until - now;
    if (left <= 0) break;
    if (!send_some(sock, s)) {
      telnet_free(s.t);
      close(sock);
      return end_caller;
    }
    pollfd p[2] = {{sock, 0, 0}, {setup.signal_fd, POLLIN, 0}};
    if (s.watch.may_read(*setup.conf, now) > 0)
      p[0].events |= POLLIN;
    else
      left = std::min<long long>(left, s.watch.wait_ms(*setup.conf));
    if (!s.io.to_caller.empty()) p[0].events |= POLLOUT;
    poll(p, 2, static_cast<int>(left));
    if ((p[1].revents & POLLIN) && read_relay_signal(setup.signal_fd, none)) {
      telnet_free(s.t);
      close(sock);
      return end_stopping;
    }
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) && !receive_some(sock, s)) {
      telnet_free(s.t);
      close(sock);
      return s.compressed ? end_compressed : s.failed ? end_protocol : end_caller;
    }
  }
  int end = call_loop(sock, setup, s);
  telnet_free(s.t);
  return end;
}
