/*
 * Puts a fake caller in place of the serial line: the driver table's functions read keys from
 * caller.typed and append every byte sent to caller.received. In live mode keys are visible to
 * output checks as type-ahead, optionally held back until a given text has been sent. In scripted
 * mode keys only answer reads and running out throws keys_ran_out. memory_screen gives the console
 * a FILE that writes into memory.
 */
#include "fake_line.h"

#include <cstdlib>

#include "app/call.h"
#include "line/comm_driver.h"
#include "platform/console.h"

fake_caller caller;

namespace {

bool has_typed() {
  // Once the awaited text has been sent it is cleared, so later checks do not look for it again.
  if (!caller.wait_for.empty()) {
    if (caller.received.find(caller.wait_for) == std::string::npos) return false;
    caller.wait_for.clear();
  }
  return !caller.typed.empty();
}

int fake_getc() {
  // Records how much had been sent when each key was read, so a test can tell which output a key
  // answered.
  caller.taken_at.push_back(caller.received.size());
  if (caller.typed.empty()) {
    if (caller.mode == fake_caller::scripted) throw keys_ran_out{};
    return 0;
  }
  int c = caller.typed.front();
  caller.typed.pop_front();
  return c;
}

void fake_putc(int c) { caller.received += static_cast<char>(c); }

// A scripted caller always has a key ready for a read, and none that
// output could see (0 is no key that stops or pauses it).
int fake_ready() { return caller.mode == fake_caller::scripted || has_typed() ? 1 : 0; }
int fake_peek() {
  if (caller.mode == fake_caller::scripted) return 0;
  return has_typed() ? caller.typed.front() : -1;
}
// The far side's modem keeps the carrier until DTR drops (a hang-up).
bool dtr = true;
int fake_carrier() { return dtr ? 1 : 0; }
void fake_dtr_on() { dtr = true; }
void fake_dtr_off() { dtr = false; }

}  // namespace

void fake_caller::type(const std::string& keys, bool newline_is_return) {
  for (unsigned char c : keys) typed.push_back(newline_is_return && c == '\n' ? '\r' : c);
}

std::string fake_caller::seen() {
  // std::min keeps substr in range if received became shorter than the last look.
  std::string out = without_cr(received.substr(std::min(seen_up_to, received.size())));
  seen_up_to = received.size();
  return out;
}

// open_memstream updates buf_ and len_ on each flush, which is why text() flushes first.
memory_screen::memory_screen() { file_ = open_memstream(&buf_, &len_); }

memory_screen::~memory_screen() {
  if (file_) fclose(file_);
  free(buf_);
}

std::string memory_screen::text() {
  fflush(file_);
  return std::string(buf_, len_);
}

void call_on_fake_line(fake_caller::mode_t mode, FILE* screen) {
  caller = fake_caller{};
  caller.mode = mode;
  // Starting from no_driver keeps the no-driver value in every entry not set below.
  comm_table t = no_driver;
  t.kind = 1;
  t.tt_getc = fake_getc;
  t.tt_putc = fake_putc;
  t.tt_ready = fake_ready;
  t.tt_peek = fake_peek;
  t.tt_carrier = fake_carrier;
  t.tt_dtr_on = fake_dtr_on;
  t.tt_dtr_off = fake_dtr_off;
  // A hang-up in an earlier call leaves dtr false; without this reset the new call would start
  // with no carrier.
  dtr = true;
  comm_driver = t;
  caller_line.local_only = false;
  caller_line.ignore_carrier = true;  // no idle limit unless a test asks for it
  console_attach(-1, screen, false, false);
}

void hang_up_fake_line() {
  console_detach();
  comm_driver = no_driver;
  caller_line = line_flags{};
}

std::string without_cr(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

bool ran_on_typed_keys(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const keys_ran_out&) {
    return false;
  }
  return true;
}
