// The open line under both drivers: one descriptor (a serial port, a
// pseudo-terminal, or a socket handed over by the program that answered the
// call) and the 2048-byte receive ring.
//
// Nothing reads the descriptor behind the program's back: received bytes
// move into the ring when the line is polled (port_ready, port_peek,
// port_getc), as many as fit. What does not fit stays with the kernel, which
// holds the sender back, so a flood loses nothing.
//
// Output is gathered in a 4096-byte send buffer and written in pieces: when
// the buffer is full and whenever port_flush is called (the terminal at the
// end of each piece of output, every wait for input, pause, speed change,
// DTR drop, child program and the close of the line).
//
// Carrier: a port with modem-control lines reports its DCD; any other line
// (a pseudo-terminal, a socket) has carrier while its far side is open.
#pragma once
#include <cstdint>
#include <string>

constexpr int ring_size = 2048;
constexpr int send_size = 4096;

struct line_port {
  int fd = -1;
  bool hung = false;         // the far side went away (end of file, EIO, reset)
  bool modem_lines = false;  // DTR and DCD through TIOCMBIS/TIOCMBIC/TIOCMGET
  bool is_socket = false;
  bool is_tty = false;
  unsigned char ring[ring_size] = {};
  uint16_t head = 0, tail = 0;   // empty when equal; at most ring_size - 1 unread
  int64_t carrier_checked = -1;  // hundredths of the last real look at the carrier
  bool carrier_seen = false;
  unsigned char out[send_size] = {};
  int out_len = 0;  // bytes gathered and not yet written
  // While output is gathered, the kernel is asked for received bytes once
  // per piece and then at most every hundredth (output looks for a key
  // after every character).
  bool asked_this_piece = false;
  int64_t asked_at = 0;
};
extern line_port port;

// Take over an open descriptor: non-blocking, closed at exec (a child gets
// the line only as its standard input and output), its kind found out.
void port_attach(int fd);
// Close the descriptor (dropping the line) after sending what is gathered;
// the ring is emptied.
void port_close();

bool port_ready();
int port_peek();  // -1 when nothing is waiting
// The next byte; waits (in poll, never spinning) while nothing is waiting.
// 0 when the line went away while waiting.
int port_getc();
// Gather one byte for sending; a full buffer is sent first.
void port_putc(int c);
// Send what is gathered, waiting while the kernel's buffer is full (a
// slow reader; each wait is at most a second, and ends when the carrier
// goes). False when the line went away meanwhile (port_carrier false): the
// rest of what was gathered is dropped.
bool port_flush();
void port_drop_input();
// The carrier: DCD of a port with modem-control lines, else "the far side
// is still open". Looked at for real at most every 20 ms.
bool port_carrier();
// The descriptor to poll while waiting; -1 when no byte can ever arrive.
int port_wait_fd();
// Put a terminal line into raw mode: 8 bits, no echo, no flow control, no
// hang-up on close, modem-control lines ignored by the kernel (the program
// watches the carrier itself).
void port_raw_mode();
// Set the speed and format of a terminal line; nothing for a socket.
// parity 0 none, 1 even, 2 odd.
void port_format(long rate, int parity, int data_bits, int stop_bits);

// Entries of the driver table that both drivers take as they are (the
// table's functions answer in ints).
int port_carrier_entry();  // 1: carrier present
int port_ready_entry();    // 1: a received byte is waiting
int port_flush_entry();    // 1: all that was gathered went out
// Drop DTR after sending what is gathered: a port with modem-control lines
// lowers the line; any other line is closed (the far side sees a hang-up).
void port_dtr_off();
