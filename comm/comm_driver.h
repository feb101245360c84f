// The communication driver: one table of operations through which the whole
// program reaches the caller's line. The terminal, the modem dialogue and
// the console keys call the tt_* shorthands below and never touch a device.
//
// Until a driver is selected (and in a call on the local console) the table
// is no_driver: nothing is sent, nothing arrives, there is no carrier.
// Selecting the native or the FOSSIL driver copies its table in.
#pragma once

struct comm_table {
  int kind;  // 0 no driver selected, 1 native, 2 FOSSIL
  int (*tt_open)();
  void (*tt_speed)(long speed);
  int (*tt_getc)();         // the next received byte (0..255); only after tt_ready
  void (*tt_putc)(int c);   // send one byte (the carrier watch comes first)
  void (*tt_dtr_on)();
  void (*tt_dtr_off)();
  int (*tt_carrier)();      // nonzero: carrier present
  int (*tt_ready)();        // nonzero: a received byte is waiting
  int (*tt_peek)();         // the waiting byte, left waiting; -1 when none
  void (*tt_release)();     // absent (nullptr) until a driver is selected
  // The descriptor on which received characters arrive, -1 for none:
  // waiting loops block in poll() on it together with the keyboard instead
  // of spinning.
  int (*tt_wait_fd)();
};

extern const comm_table no_driver;
extern comm_table comm_driver;

inline int tt_open() { return comm_driver.tt_open(); }
inline void tt_speed(long speed) { comm_driver.tt_speed(speed); }
inline int tt_getc() { return comm_driver.tt_getc(); }
inline void tt_putc(int c) { comm_driver.tt_putc(c); }
inline void tt_dtr_on() { comm_driver.tt_dtr_on(); }
inline void tt_dtr_off() { comm_driver.tt_dtr_off(); }
inline int tt_carrier() { return comm_driver.tt_carrier(); }
inline int tt_ready() { return comm_driver.tt_ready(); }
inline int tt_peek() { return comm_driver.tt_peek(); }
inline int tt_wait_fd() { return comm_driver.tt_wait_fd ? comm_driver.tt_wait_fd() : -1; }

// The sysop key handler (`sysop_key`): the key when it consumed it, 0 when
// the key is ordinary input. The default swallows every extended key
// (codes of 256 and more) and leaves the others alone.
extern int (*sysop_key_handler)(int key);

// One character (0..255) from the caller or the local keyboard, for all
// input of a call. Local extended keys go to the sysop key handler first.
// While the carrier is watched (ignore_carrier clear) a caller silent for
// more than "timeout" seconds is logged out ("IDLE"); that never returns.
int get_key();
