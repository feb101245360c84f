// Downloads and uploads. The protocol programs are the one-letter entries
// of the extern files "_send" and "_receive"; such a program runs in the
// current area with the caller's line (on the console: the terminal) as
// its standard input and output, and no shell between.
//
// This module decides whether a transfer may run (speed, rights, area,
// ratio, time, file count), runs it, and accounts for it in the caller's
// record and in the "transfer" log.
#pragma once
#include <cstdint>
#include <string>

#include "sections/files/area.h"
#include "sections/files/files.h"

// Where a new file from the caller may go: by the rules of an upload, for
// the R key and for every other way a caller creates a file in an area.
// open checks the line speed, the upload right, the name (one name, no
// pattern), and the place: the "uploads" holding area when that is set
// (entered for the object's life), else the current area unless its
// descriptions sit in a column or it is a read-only medium; and that no
// file has the name there yet. It says why when it refuses.
class upload_place {
 public:
  upload_place() = default;
  upload_place(const upload_place&) = delete;
  upload_place& operator=(const upload_place&) = delete;
  ~upload_place();
  bool open(const std::string& name);

 private:
  area_place before_;
  bool moved_ = false;
};

// Key P: choose the caller's protocol letter.
void select_protocol();
// Before every download from the files section: may the caller take more?
// Shows the ratio when not.
bool ratio_check();
// Key S: the whole reply line, names or patterns of the current area.
void download(const std::string& line);
// Key R: one name, placed by upload_place; never over an existing file.
void upload(const std::string& name);

// Send the files the line names (names or patterns, relative to the
// current directory) with the caller's protocol: the bytes sent, 0 when
// nothing was sent.
int64_t send_files(const std::string& line);
// send_file and receive_file (sections/files/files.h) take a path: the file is sent
// from, or received into, its own directory. A received file counts only
// when the program succeeded and a plain file is there under that name.
// The success flag of the last send or receive.
bool transfer_succeeded();

// What the caller's side sent while a protocol program ran, and goes on
// sending for a moment after it ended (a receiver repeats its closing
// frame until the sender's last bytes reach it), is thrown away: those
// bytes are no keys. Waits until the line has been quiet a short while.
void discard_leftover_input();

// One line of the "transfer" log: direction "S" or "R", the name as the
// caller gave it (placed in the current directory unless it is a path),
// kilobytes.
void transfer_log(char direction, const std::string& name, long kilobytes);
std::string transfer_log_text(char direction, const std::string& name, long kilobytes);

// Minutes a transfer of this many bytes takes at the line speed (2400 when
// none is set).
int64_t transfer_minutes(int64_t bytes);
