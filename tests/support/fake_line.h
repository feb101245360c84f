// The fakes of a call for the unit tests: the caller at the other end of
// the line (what he types, everything sent to him), plugged into the
// driver table in place of a serial line, and a local screen kept in
// memory.
#pragma once
#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// Thrown when a scripted caller has no keys left to give.
struct keys_ran_out {};

struct fake_caller {
  // live: what the caller typed waits on the line at once, so output sees
  //   it as type-ahead; a read past it finds nothing and gets 0.
  // scripted: keys only answer the program's reads, output never sees
  //   them, and a read past the last one throws keys_ran_out.
  enum mode_t { live, scripted };
  mode_t mode = live;
  std::deque<int> typed;         // typed and not yet read
  std::string received;          // everything sent to the caller
  std::vector<size_t> taken_at;  // received.size() at each read
  // live: the keys arrive only once this text has been sent (a reply to a
  // prompt rather than type-ahead); empty: at once.
  std::string wait_for;
  size_t seen_up_to = 0;

  // Keys in order; with newline_is_return a "\n" is the Return key ("\r").
  void type(const std::string& keys, bool newline_is_return = false);
  // What was sent since the last look, carriage returns removed.
  std::string seen();
};
extern fake_caller caller;

// A local screen that writes into memory.
class memory_screen {
 public:
  memory_screen();
  ~memory_screen();
  memory_screen(const memory_screen&) = delete;
  memory_screen& operator=(const memory_screen&) = delete;
  FILE* file() const { return file_; }
  std::string text();  // everything written so far

 private:
  FILE* file_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0;
};

// The call runs on a fresh fake caller in the given mode (a remote line, no
// idle limit) with screen as the local console.
void call_on_fake_line(fake_caller::mode_t mode, FILE* screen);
// Back to no call: console detached, no driver, line flags cleared.
void hang_up_fake_line();

// Run fn with a scripted caller; false when it asked for more keys than
// were typed.
bool ran_on_typed_keys(const std::function<void()>& fn);

std::string without_cr(const std::string& text);
