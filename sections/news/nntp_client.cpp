// The news server connection of one call: connecting (TLS from the first
// byte or after STARTTLS), the reader mode, the login, commands with their
// answers, and the dialogue in the "nntp" log when debugging asks for it.
#include "sections/news/nntp_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/log.h"
#include "base/settings.h"
#include "platform/net_conn.h"

namespace {

// One process serves one call: the connection is the call's, and lives
// until the call ends. It is never destroyed: at the program's end the
// TLS library may already have been cleaned up, and the system closes
// the socket anyway.
struct client_state {
  net_conn conn;
  bool ready = false;
  std::string group;  // selected last, selected again after a reconnection
  std::string failure;
  long commands = 0;
  time_t failed_at = 0;  // a connection that failed is not tried again at once
  std::string failed_because;
};
client_state& state() {
  static client_state& s = *new client_state;
  return s;
}

// After a failed connection the call does not wait on the server again for
// this long: every forum of a new-message scan would otherwise wait anew.
constexpr int retry_after = 30;

void debug(const char* prefix, const std::string& text) {
  if (conf.debug_nntp) log_line("nntp", prefix + text);
}

void tcp_note(const std::string& text) {
  if (conf.debug_tcp) log_line("nntp", text);
}

bool fail(const std::string& why) {
  state().failure = why;
  return false;
}

void drop(const char* why) {
  client_state& s = state();
  if (net_is_open(s.conn)) tcp_note(std::string("disconnected from ") + s.conn.host + ": " + why);
  net_close(s.conn);
  s.ready = false;
}

// A status line, or a failure: the server ended, stopped answering, or
// said something that is not a status line.
nntp_status read_status() {
  client_state& s = state();
  std::string line;
  net_read r = net_read_line(s.conn, line, nntp_line_max);
  nntp_status st;
  if (r == net_read::timeout) {
    fail("the news server did not answer in time");
    drop("timeout");
    return st;
  }
  if (r == net_read::eof || r == net_read::error) {
    fail("the news server closed the connection");
    drop("closed by the server");
    return st;
  }
  if (r == net_read::endless) {
    fail("the news server sent a line without end");
    drop("endless line");
    return st;
  }
  debug("< ", line);
  st = parse_status(line);
  if (st.code < 0) {
    fail("the news server's answer is malformed");
    drop("malformed answer");
  }
  return st;
}

bool send_line(const std::string& line, bool secret = false) {
  client_state& s = state();
  ++s.commands;
  debug("> ", secret ? line.substr(0, line.rfind(' ')) + " ********" : line);
  if (net_write(s.conn, line + "\r\n")) return true;
  fail("the connection to the news server broke");
  drop("write failed");
  return false;
}

nntp_status exchange(const std::string& line, bool secret = false) {
  if (!send_line(line, secret)) return nntp_status{};
  return read_status();
}

bool server_refused(const nntp_status& st, const char* what) {
  return fail(std::string(what) + " (" + std::to_string(st.code) + " " + st.text + ")");
}

// The credentials, when the admin directory holds them; false with a
// failure when the file is there but may not be used.
bool read_credentials(std::string& user, std::string& password, bool& present) {
  std::string path = conf.paths.admin + "/nntp.auth";
  present = false;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return true;
  present = true;
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    return fail("admin/nntp.auth may be read by others than the system's owner: it is not used");
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return fail("cannot read admin/nntp.auth");
  char buf[512];
  if (fgets(buf, sizeof buf, f)) user = buf;
  if (fgets(buf, sizeof buf, f)) password = buf;
  fclose(f);
  for (std::string* v : {&user, &password})
    while (!v->empty() && (v->back() == '\n' || v->back() == '\r')) v->pop_back();
  if (user.empty() || password.empty())
    return fail("admin/nntp.auth must hold a user name and a password, one a line");
  return true;
}

bool log_in(const nntp_server& server) {
  std::string user, password;
  bool present;
  if (!read_credentials(user, password, present)) return false;
  if (!present) return true;
  client_state& s = state();
  if (!s.conn.ssl && !s.conn.loopback)
    return fail("the login is sent only under TLS or to this machine (use nntps:// or starttls)");
  nntp_status st = exchange("AUTHINFO USER " + user);
  if (st.code == 381) st = exchange("AUTHINFO PASS " + password, true);
  if (st.code == 281) return true;
  if (st.code < 0) return false;
  (void)server;
  return server_refused(st, "the news server refused the login");
}

bool connect_server() {
  client_state& s = state();
  nntp_server server = parse_server(conf.nntp);
  if (!server.error.empty()) return fail(server.error);
  if (s.failed_at != 0 && time(nullptr) - s.failed_at < retry_after) return fail(s.failed_because);
  auto give_up = [&s] {
    s.failed_at = time(nullptr);
    s.failed_because = s.failure;
    drop("setup failed");
    return false;
  };
  std::string why = net_connect(s.conn, server.host, server.port, server.timeout);
  if (!why.empty()) {
    fail(why);
    return give_up();
  }
  tcp_note("connected to " + server.host + ":" + std::to_string(server.port) + (server.tls ? " (TLS)" : ""));
  if (server.tls) {
    if (why = net_start_tls(s.conn, server.ca_file); !why.empty()) return fail(why), give_up();
  }
  nntp_status st = read_status();
  if (st.code < 0) return give_up();
  if (st.code != 200 && st.code != 201) return server_refused(st, "the news server refused the connection"), give_up();
  st = exchange("MODE READER");
  if (st.code < 0) return give_up();
  if (st.code != 200 && st.code != 201 && st.code != 500 && st.code != 501)
    return server_refused(st, "the news server refused reading"), give_up();
  if (server.starttls && !server.tls) {
    st = exchange("STARTTLS");
    if (st.code < 0) return give_up();
    if (st.code != 382) return server_refused(st, "the news server did not start TLS"), give_up();
    if (why = net_start_tls(s.conn, server.ca_file); !why.empty()) return fail(why), give_up();
  }
  if (!log_in(server)) return give_up();
  s.ready = true;
  s.failed_at = 0;
  return true;
}

bool ensure_connected() {
  client_state& s = state();
  if (s.ready && net_is_open(s.conn)) return true;
  s.ready = false;
  if (!connect_server()) return false;
  if (!s.group.empty()) {
    nntp_status st = exchange("GROUP " + s.group);
    if (st.code < 0) return false;
    if (st.code != 211) s.group.clear();
  }
  return true;
}

// Header fields that the server sets and refuses from a reader client: a
// cancel made from an article read from the server still carries them.
bool server_header(const std::string& line) {
  static constexpr const char* fields[] = {
      "Path:",    "Xref:",           "Injection-Info:", "Injection-Date:", "NNTP-Posting-Host:", "NNTP-Posting-Date:",
      "X-Trace:", "X-Complaints-To:"};
  for (const char* f : fields)
    if (strncasecmp(line.c_str(), f, strlen(f)) == 0) return true;
  return false;
}

}  // namespace

const std::string& nntp_failure() { return state().failure; }

long nntp_commands_sent() { return state().commands; }

nntp_status nntp_command(const std::string& line) {
  client_state& s = state();
  s.failure.clear();
  bool fresh = !(s.ready && net_is_open(s.conn));
  if (!ensure_connected()) return nntp_status{};
  nntp_status st = exchange(line);
  // A connection kept from earlier may have been closed by the server
  // meanwhile (its idle limit): one new connection, and the command again.
  bool dropped = st.code < 0 && s.failure != "the news server did not answer in time";
  if (!fresh && (dropped || st.code == 400)) {
    if (st.code == 400) drop("service ended by the server");
    s.failure.clear();
    if (!ensure_connected()) return nntp_status{};
    st = exchange(line);
  }
  if (st.code == 480) fail("the news server asks for a login (AUTHINFO), and none is set up");
  return st;
}

bool nntp_block(const std::function<bool(const std::string& line)>& each) {
  client_state& s = state();
  std::string line;
  bool wanted = true;
  size_t total = 0;
  for (;;) {
    net_read r = net_read_line(s.conn, line, nntp_line_max);
    if (r == net_read::endless || (total += line.size() + 2) > nntp_block_max) {
      fail("the news server sent more than this system takes in one answer");
      drop("answer too long");
      return false;
    }
    if (r == net_read::timeout) {
      fail("the news server stopped sending");
      drop("timeout");
      return false;
    }
    if (r == net_read::eof || r == net_read::error) {
      fail("the news server closed the connection in the middle of an answer");
      drop("closed by the server");
      return false;
    }
    if (unstuff_line(line)) return true;
    if (wanted) wanted = each(line);
  }
}

nntp_status nntp_group(const std::string& name, group_numbers& numbers) {
  client_state& s = state();
  nntp_status st = nntp_command("GROUP " + name);
  if (st.code == 211) {
    s.group = name;
    if (!parse_group(st.text, numbers)) {
      fail("the news server's answer is malformed");
      st.code = -1;
    }
  }
  return st;
}

nntp_status nntp_post_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    fail("cannot read the article " + path);
    return nntp_status{};
  }
  nntp_status st = nntp_command("POST");
  if (st.code != 340) {
    fclose(f);
    return st;
  }
  // The article and its end in as few writes as fit: the server answers
  // once, after the final dot.
  std::string out;
  std::string line;
  int c;
  bool ok = true;
  bool in_headers = true, dropping = false;
  auto flush_line = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (in_headers) {
      if (line.empty()) {
        in_headers = false;
      } else if (line[0] == ' ' || line[0] == '\t') {
        if (dropping) return line.clear();
      } else {
        dropping = server_header(line);
        if (dropping) return line.clear();
      }
    }
    if (!line.empty() && line[0] == '.') out.push_back('.');
    out += line;
    out += "\r\n";
    line.clear();
    if (out.size() >= 64 * 1024) {
      ok = ok && net_write(state().conn, out);
      out.clear();
    }
  };
  while ((c = getc(f)) != EOF) {
    if (c == '\n')
      flush_line();
    else
      line.push_back(static_cast<char>(c));
  }
  if (!line.empty()) flush_line();
  fclose(f);
  out += ".\r\n";
  debug("> ", "(the article, then .)");
  ++state().commands;  // the article and its answer: the second round trip
  if (!ok || !net_write(state().conn, out)) {
    fail("the connection to the news server broke while sending the article");
    drop("write failed");
    return nntp_status{};
  }
  return read_status();
}

void nntp_close() {
  client_state& s = state();
  if (net_is_open(s.conn)) {
    send_line("QUIT");
    read_status();
    drop("call ended");
  }
  s.group.clear();
}
