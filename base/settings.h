// The settings of one installation, read once per run from the static file.
// Every key of the static file fills one field named after it; the table that
// maps keys to fields, kinds and defaults lives in static_file.cpp. Every
// other part of the program reads these values and never writes the file.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using number_list = std::array<int, 10>;  // indexed by level_class 0..9
using word_list = std::vector<std::string>;

struct colour_triple {
  int normal = 7;    // normal text
  int frame = 15;    // window frames
  int status = 112;  // status line
};

// Full paths derived once at start-up.
struct system_paths {
  std::string admin, system, text, menus, words, help, info, extern_dir, vote;
  std::string callers, cookies, data, dirs, index, journal, password, requests;
};

struct settings {
  // Directories and files
  std::string kobble, user, bin, spool, outbox, uploads, files, fileinfo;
  word_list disks;
  int pathwidth = 0;
  word_list echo;
  std::string logger;

  // Identity, time and text formats
  std::string node, uucpname;
  word_list alias;
  std::string backbone, organ, replyto, timezone;
  int clock = 0;
  std::string news, netnews, mail, netmail, uucpfrom, quote, comment;
  word_list ignore, alter, ask;
  std::string listmail, general;
  word_list forums;

  // Prompts and screen texts
  std::string prompt, login, error, boardname, bar, scan, scan_end, newscan, newscan_end, fileprom;

  // Feature and access levels
  int chat_ok = 0, cookie_ok = 0, plan_ok = 0, poof_ok = 0, mail_ok = 0, netmail_ok = 0;
  int journal_ok = 0, ch_level = 0, ch_name = 0, ch_rank = 0, finger_ok = 0;

  // Per-class limits
  number_list times{}, calls{}, posts{}, mails{}, ratios{};

  // Line, modem and call
  int device = 0;
  std::string driver;
  int speed = 0, locked = 0;
  std::string initialize, answer, auto_ata, offhook, fax, channel;
  int charsize = 0, wordwrap = 0, timeout = 0, slow = 0, ul_slow = 0, dl_slow = 0;
  int gratis = 0, maxfiles = 0, beeps = 0;
  std::string auto_login;
  bool auto_login_set = false;  // "auto-login" acts when given with any value
  word_list new_words;          // the key "new"
  word_list disable, multitask, video;
  colour_triple colors;
  word_list debug;
  int buflines = 0, numlist = 0, maxquote = 0;
  std::string nntp;

  // Exit codes
  int exit = 0, quit = 0, fail = 0, queued = 0, cron = 0;

  // Derived at start-up
  int input_mask = 127;  // from "charsize"
  std::string zone_name, summer_zone;
  int zone_hours = 0;
  bool debug_modem = false, debug_extern = false, debug_nntp = false, debug_tcp = false;
  system_paths paths;
};

extern settings conf;

// Number of rows of the static key table, and whether a key was given in
// the file that was read (case-insensitive key name).
int static_key_count();
bool key_given(const std::string& key);

// Case-insensitive membership of a word in a list setting.
bool list_has(const word_list& list, const std::string& word);

// Reading the static file. Each step prints the system's message and ends
// the program (program_exit with the "fail" code) when it fails.
//   find_static_file: the path chosen by KOBBLE, /etc/kobble.con, /etc/kobble.
//   read_static_file: parse one file into conf (defaults first).
//   derive_settings: the start-up processing after reading (paths, checks of
//   the start-up files, derived values).
std::string find_static_file();
void read_static_file(const std::string& path);
void derive_settings();
// The directory layout and the full paths below conf.kobble (part of
// derive_settings; tools and tests that only need the paths call it alone).
void derive_paths();

// The line syntax of the static file, shared by the BBS and the tools: each
// "key: value" line is handed to `each` (the key cut at its first blank,
// the value without the blanks before it and the blanks and control
// characters after it); comments ('#', ';'), lines that start with a blank
// and lines without a colon are skipped. Lines are read in pieces of at
// most 511 characters. False when the file cannot be opened (errno says
// why).
using static_line_handler = std::function<void(const std::string& key, const std::string& value)>;
bool read_static_lines(const std::string& path, const static_line_handler& each);

// Parsing helpers shared with other readers of this syntax.
int parse_number16(const std::string& text);
