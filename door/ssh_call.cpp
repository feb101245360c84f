// An SSH call through libssh. Any user name is accepted without a password
// (methods "none" and "password" both succeed): the caller then meets the
// BBS's own login dialogue, as over telnet; the SSH user name is not used,
// so that nobody is logged in on the strength of a name alone. A pty-req
// sets TERM and the window size, window-change follows the caller's window;
// an env request for LANG with a locale name gives kobble its LANG; exec,
// subsystem and every other env request are refused.
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "door/door_log.h"
#include "door/relay.h"

bool ssh_prepare_host_key(const std::string& path, std::string& error) {
  ssh_key key = nullptr;
  if (access(path.c_str(), F_OK) == 0) {
    if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
      error = path + ": not a private key libssh can read";
      return false;
    }
    ssh_key_free(key);
    return true;
  }
  // First start: a new Ed25519 key, written whole or not at all.
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
    error = "cannot generate an SSH host key";
    return false;
  }
  std::string temp = path + ".new";
  mode_t old = umask(077);
  unlink(temp.c_str());
  int rc = ssh_pki_export_privkey_file(key, nullptr, nullptr, nullptr, temp.c_str());
  umask(old);
  ssh_key_free(key);
  if (rc != SSH_OK || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    error = path + ": cannot write the SSH host key: " + strerror(errno);
    return false;
  }
  return true;
}

namespace {

struct ssh_state {
  ssh_channel channel = nullptr;
  std::string term = "ansi";
  int columns = 0;
  int rows = 0;
  bool size_changed = false;
  bool shell = false;
  bool hang_up = false;  // SIGTERM from the door
  bool warn = false;     // SIGUSR1: the door is stopping
  std::string lang;
  node_call* call = nullptr;
  int signal_fd = -1;
  int status_fd = -1;
  call_watch watch;
  ssh_channel_callbacks_struct channel_cb{};
};

std::string clean_term(const char* name) {
  std::string t;
  for (const char* p = name; p && *p && t.size() < 40; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '+') t += static_cast<char>(tolower(c));
  }
  while (!t.empty() && (t[0] == '-' || t[0] == '.')) t.erase(0, 1);  // never read as an option
  return t.empty() ? "ansi" : t;
}

int auth_none(ssh_session, const char*, void*) { return SSH_AUTH_SUCCESS; }
int auth_password(ssh_session, const char*, const char*, void*) { return SSH_AUTH_SUCCESS; }

int on_pty(ssh_session, ssh_channel, const char* term, int width, int height, int, int, void* user) {
  ssh_state& s = *static_cast<ssh_state*>(user);
  s.term = clean_term(term);
  s.columns = width;
  s.rows = height;
  s.size_changed = true;
  return 0;
}

int on_window(ssh_session, ssh_channel, int width, int height, int, int, void* user) {
  ssh_state& s = *static_cast<ssh_state*>(user);
  s.columns = width;
  s.rows = height;
  s.size_changed = true;
  return 0;
}

int on_shell(ssh_session, ssh_channel, void* user) {
  ssh_state& s = *static_cast<ssh_state*>(user);
  if (s.shell) return 1;
  s.shell = true;
  return 0;
}

int refuse_exec(ssh_session, ssh_channel, const char*, void*) { return 1; }
int take_env(ssh_session, ssh_channel, const char* name, const char* value, void* user) {
  ssh_state& s = *static_cast<ssh_state*>(user);
  if (!name || !value || strcmp(name, "LANG") != 0 || !valid_locale_name(value)) return 1;
  s.lang = value;
  return 0;
}

ssh_channel on_channel_open(ssh_session session, void* user) {
  ssh_state& s = *static_cast<ssh_state*>(user);
  if (s.channel) return nullptr;  // one session channel per call
  s.channel = ssh_channel_new(session);
  s.channel_cb = {};
  s.channel_cb.userdata = &s;
  s.channel_cb.channel_pty_request_function = on_pty;
  s.channel_cb.channel_pty_window_change_function = on_window;
  s.channel_cb.channel_shell_request_function = on_shell;
  s.channel_cb.channel_exec_request_function = refuse_exec;
  s.channel_cb.channel_subsystem_request_function = refuse_exec;
  s.channel_cb.channel_env_request_function = take_env;
  ssh_callbacks_init(&s.channel_cb);
  ssh_set_channel_callbacks(s.channel, &s.channel_cb);
  return s.channel;
}

int on_signal(socket_t, int, void* user) {
  ssh_state& s = *static_cast<ssh_state*>(user);
  node_call none;
  if (read_relay_signal(s.signal_fd, s.call ? *s.call : none, &s.warn)) s.hang_up = true;
  return 0;
}

int on_notice(socket_t, int, void* user) {
  ssh_state& s = *static_cast<ssh_state*>(user);
  if (s.call) s.watch.check_notice(*s.call, s.status_fd);
  return 0;
}

bool caller_gone(ssh_session session, const ssh_state& s) {
  return !ssh_is_connected(session) || !s.channel || ssh_channel_is_closed(s.channel) || ssh_channel_is_eof(s.channel);
}

// Writes what libssh takes now; false when the connection is gone.
bool send_some(ssh_session session, ssh_state& s, relay_buffers& io) {
  while (!io.to_caller.empty()) {
    uint32_t window = ssh_channel_window_size(s.channel);
    if (window == 0) return ssh_is_connected(session);
    size_t chunk = std::min<size_t>({io.to_caller.size(), size_t{window}, size_t{16384}});
    int n = ssh_channel_write(s.channel, io.to_caller.data(), static_cast<uint32_t>(chunk));
    if (n == SSH_ERROR) return false;
    if (n <= 0) break;
    io.to_caller.erase(0, static_cast<size_t>(n));
    io.caller_progress_ms = now_ms();
  }
  return true;
}

void finish(ssh_session session, ssh_event ev, ssh_state& s, relay_buffers& io, long long ms) {
  long long until = now_ms() + ms;
  while (!io.to_caller.empty() && now_ms() < until && send_some(session, s, io) && !caller_gone(session, s))
    ssh_event_dopoll(ev, 50);
  if (s.channel && !caller_gone(session, s)) {
    ssh_channel_send_eof(s.channel);
    ssh_channel_close(s.channel);
    ssh_blocking_flush(session, 1000);
  }
}

int call_loop(ssh_session session, ssh_event ev, const relay_setup& setup, ssh_state& s) {
  const door_config& conf = *setup.conf;
  relay_buffers io;
  node_call call;
  call.node = setup.node;
  call.status_fd = setup.status_fd;
  s.call = &call;
  start_failure why;
  bool started = open_node_line(call, s.columns, s.rows);
  if (!started)
    why = {std::string("cannot open a pseudo-terminal: ") + strerror(errno), "the door is short of resources"};
  else
    started = start_kobble(conf, call, s.term, s.lang, why);
  if (!started) {
    door_log("node %d: the call could not be started: %s", call.node, why.log.c_str());
    io.to_caller = "\r\nSorry, the board cannot take your call just now: " + why.caller +
                   ".\r\nThe sysop has been told. Please call again later.\r\n";
    finish(session, ev, s, io, 2000);
    hang_up_node(call, 0);
    return end_no_start;
  }
  if (call.notice >= 0) ssh_event_add_fd(ev, call.notice, POLLIN, on_notice, &s);
  // The notice leaves the event once read (or on any way out), so that the
  // event never polls a descriptor that was closed.
  struct notice_off {
    ssh_event ev;
    int fd;
    void now() {
      if (fd >= 0) ssh_event_remove_fd(ev, fd);
      fd = -1;
    }
    ~notice_off() { now(); }
  } notice_guard{ev, call.notice};
  s.size_changed = false;
  constexpr long long dtr_ms = 1000;
  long long hup_since = -1;
  io.caller_progress_ms = now_ms();
  char buf[4096];
  for (;;) {
    long long now = now_ms();
    if (s.hang_up) {
      io.to_caller += hung_up_text;
      finish(session, ev, s, io, 1000);
      hang_up_node(call, conf.lost_wait);
      return end_stopping;
    }
    if (s.warn) {
      io.to_caller += stopping_text(conf);
      s.warn = false;
    }
    if (call.exited) {
      drain_master(call, io.to_caller);
      finish(session, ev, s, io, 2000);
      hang_up_node(call, 0);
      if (!s.watch.logged_in) note_early_end(conf, call);
      return end_bbs;
    }
    if (s.watch.login_overdue(conf, now)) {
      io.to_caller += login_time_text(conf);
      finish(session, ev, s, io, 2000);
      hang_up_node(call, conf.lost_wait);
      return end_login_time;
    }
    if (s.size_changed) {
      set_window(call.master, s.columns, s.rows);
      s.size_changed = false;
    }
    // What the caller may not send yet stays in the channel: its window
    // closes and the client waits.
    size_t allowed = 0;
    while (io.to_node.size() < relay_buffers::limit && (allowed = s.watch.may_read(conf, now)) > 0) {
      int n = ssh_channel_read_nonblocking(s.channel, buf, static_cast<uint32_t>(std::min(sizeof buf, allowed)), 0);
      if (n <= 0) break;
      s.watch.took(static_cast<size_t>(n));
      io.to_node.append(buf, static_cast<size_t>(n));
    }
    if (hup_since < 0 || now - hup_since >= dtr_ms) {
      bool up = pump_master(call, io.to_caller, io.to_node);
      if (up) {
        hup_since = -1;
      } else if (hup_since < 0) {
        hup_since = now;
      } else {
        finish(session, ev, s, io, 2000);
        hang_up_node(call, conf.lost_wait);
        return end_bbs;
      }
    }
    // Gone: the connection or the channel closed, or the caller's input
    // ended (EOF), once everything typed before has been taken.
    if (!send_some(session, s, io) || (caller_gone(session, s) && ssh_channel_poll(s.channel, 0) <= 0)) break;
    if (io.to_caller.empty())
      io.caller_progress_ms = now;
    else if (now - io.caller_progress_ms > conf.stall * 1000LL) {
      hang_up_node(call, conf.lost_wait);
      return end_stalled;
    }
    short want = 0;
    if (hup_since < 0) {
      if (io.to_caller.size() < relay_buffers::limit) want |= POLLIN;
      if (!io.to_node.empty()) want |= POLLOUT;
    }
    if (want)
      ssh_event_add_fd(
          ev, call.master, want, [](socket_t, int, void*) { return 0; }, nullptr);
    int timeout = hup_since >= 0 || !io.to_caller.empty() ? 100 : 1000;
    if (allowed == 0) timeout = std::min(timeout, s.watch.wait_ms(conf));
    int rc = ssh_event_dopoll(ev, timeout);
    if (want) ssh_event_remove_fd(ev, call.master);
    if (call.notice < 0) notice_guard.now();
    if (rc == SSH_ERROR && !ssh_is_connected(session)) break;
  }
  hang_up_node(call, conf.lost_wait);
  return end_caller;
}

void on_alarm(int) { _exit(end_no_session); }

}  // namespace

int run_ssh_call(int sock, const relay_setup& setup, const std::string& host_key_path) {
  // Key exchange, authentication and the shell request must be done within
  // half a minute; a client that stalls there holds no node for long.
  signal(SIGALRM, on_alarm);
  alarm(30);
  ssh_bind bind = ssh_bind_new();
  ssh_session session = ssh_new();
  bool process_config = false;
  int verbosity = SSH_LOG_NOLOG;
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &process_config);
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_LOG_VERBOSITY, &verbosity);
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_HOSTKEY, host_key_path.c_str());
  ssh_state s;
  s.signal_fd = setup.signal_fd;
  s.status_fd = setup.status_fd;
  s.watch.start(*setup.conf, now_ms());
  ssh_server_callbacks_struct server_cb{};
  server_cb.userdata = &s;
  server_cb.auth_none_function = auth_none;
  server_cb.auth_password_function = auth_password;
  server_cb.channel_open_request_session_function = on_channel_open;
  ssh_callbacks_init(&server_cb);
  ssh_set_server_callbacks(session, &server_cb);
  // Before the key exchange: a fast client asks to log in right after it.
  ssh_set_auth_methods(session, SSH_AUTH_METHOD_NONE | SSH_AUTH_METHOD_PASSWORD);
  if (ssh_bind_accept_fd(bind, session, sock) != SSH_OK || ssh_handle_key_exchange(session) != SSH_OK) {
    ssh_free(session);
    ssh_bind_free(bind);
    return end_protocol;
  }
  ssh_set_blocking(session, 0);

  ssh_event ev = ssh_event_new();
  ssh_event_add_session(ev, session);
  ssh_event_add_fd(ev, setup.signal_fd, POLLIN, on_signal, &s);
  int end = end_caller;
  while (!s.shell) {
    if (ssh_event_dopoll(ev, 1000) == SSH_ERROR || !ssh_is_connected(session)) break;
    if (s.hang_up) {
      end = end_stopping;
      break;
    }
  }
  if (s.shell) {
    alarm(0);
    if (setup.node == 0) {
      relay_buffers io;
      io.to_caller = setup.busy_text;
      finish(session, ev, s, io, 3000);
      end = end_bbs;
    } else {
      end = call_loop(session, ev, setup, s);
    }
  }
  ssh_event_remove_fd(ev, setup.signal_fd);
  ssh_event_remove_session(ev, session);
  ssh_event_free(ev);
  ssh_disconnect(session);
  ssh_free(session);
  ssh_bind_free(bind);
  return end;
}
