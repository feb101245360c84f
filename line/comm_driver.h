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
  int (*tt_getc)();        // the next received byte (0..255); only after tt_ready
  void (*tt_putc)(int c);  // send one byte (the carrier watch comes first); it may wait in
                           // the driver until tt_flush
  void (*tt_dtr_on)();
  void (*tt_dtr_off)();
  int (*tt_carrier)();   // nonzero: carrier present
  int (*tt_ready)();     // nonzero: a received byte is waiting
  int (*tt_peek)();      // the waiting byte, left waiting; -1 when none
  void (*tt_release)();  // absent (nullptr) until a driver is selected
  // The descriptor on which received characters arrive, -1 for none:
  // waiting loops block in poll() on it together with the keyboard instead
  // of spinning.
  int (*tt_wait_fd)();
  // Send what tt_putc left waiting in the driver; 0 when the line went away
  // meanwhile (the rest is dropped). Never ends the call itself. Absent
  // (nullptr) for a driver that sends every byte at once.
  int (*tt_flush)();
};

extern const comm_table no_driver;
extern comm_table comm_driver;
// The two drivers: a terminal device through termios (com N is
// /dev/ttyS<N-1>, or the device KOBBLE_LINE names), and a line another
// program already opened, inherited as the descriptor KOBBLE_FOSSIL names.
extern const comm_table native_driver;
extern const comm_table fossil_driver;

// Line format; the parity key changes it and the next tt_speed applies it.
struct line_format {
  int line_parity = 0;     // 0 none, 1 even, 2 odd
  int line_data_bits = 8;  // 8 or 7
  int line_stop_bits = 1;  // 1 or 2
};
extern line_format line_fmt;
// The byte a FOSSIL driver's set-speed call gets for a rate and format; -1
// for a rate it does not know.
int fossil_format_byte(long rate, const line_format& f);

// tt_init and tt_reinit: line/modem.h.
// Release the line at the end of the program.
void tt_close();
// "*MODEM" debug lines on the local screen, when "debug" lists "modem".
void modem_debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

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
// Whatever waits for the caller, sleeps on what was sent, changes the line
// or lends it to a child sends the waiting output first.
inline int tt_flush() { return comm_driver.tt_flush ? comm_driver.tt_flush() : 1; }

// The sysop key handler (`sysop_key`): the key when it consumed it, 0 when
// the key is ordinary input. The default swallows every extended key
// (codes of 256 and more) and leaves the others alone.
extern int (*sysop_key_handler)(int key);

// One character (0..255) from the caller or the local keyboard, for all
// input of a call. Local extended keys go to the sysop key handler first.
// While the carrier is watched (ignore_carrier clear) a caller silent for
// more than "timeout" seconds is logged out ("IDLE"); that never returns.
int get_key();
