// ltrpack: writes mailboxes from outside the BBS.
//
//   ltrpack -a users-root   every user's old letters (user/user.1, .2, ...)
//                           into that user's main mailbox
//   ltrpack -i mailbox.f    rebuild the index of a mailbox from its data
//                           file, by the separators between the letters:
//                           one entry for every letter, the empty ones too
//
// It reads no configuration. Letter files are deleted only after the
// mailbox holding them is written completely; a directory that already has
// a mailbox is left alone.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_share.h"
#include "sections/mail/mail_entry.h"
#include "tools/common/tool_main.h"

namespace {

constexpr size_t chunk = 8192;

struct tool_failure {
  int code;
};

void usage() {
  printf("\nLTRPACK - Create Kobble mailbox files\n\n");
  printf("  ltrpack -a c:/user\n\n");
  printf("       Create mailbox files for ALL your users. Do this when\n");
  printf("       upgrading from Kobble version 1.64 or before.\n\n");
  printf("  ltrpack -i mailbox.f\n\n");
  printf("       Build index file for existing box, for instance,\n");
  printf("       if a mailbox.i file has been deleted or written over.\n\n");
}

std::string slashes(std::string p) {
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

[[noreturn]] void fail_open(const std::string& path) {
  fprintf(stderr, "%s: %s\n", path.c_str(), strerror(errno));
  throw tool_failure{1};
}

[[noreturn]] void disk_full() {
  fprintf(stderr, "ltrpack: DISK FULL\n");
  throw tool_failure{2};
}

void put(FILE* f, const void* p, size_t n) {
  if (fwrite(p, 1, n, f) != n) disk_full();
}

void put_entry(FILE* index, long offset, long length) {
  unsigned char e[mail_entry_size];
  encode_entry(mail_entry{static_cast<int32_t>(offset), static_cast<int32_t>(length)}, e);
  put(index, e, sizeof e);
}

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

std::string letter_path(const std::string& dir, const std::string& user, int n) {
  return dir + "/" + user + "." + std::to_string(n);
}

void convert_user(const std::string& root, const std::string& user) {
  std::string dir = slashes(root + "/" + user);
  if (!exists(letter_path(dir, user, 1))) {
    printf("No letters for: %s\n", user.c_str());
    return;
  }
  std::string data_path = dir + "/mailbox.f", index_path = dir + "/mailbox.i";
  if (exists(data_path)) {
    fprintf(stderr, "* * * Already a MAILBOX (skipped): %s\n", dir.c_str());
    return;
  }
  printf("Building MAILBOX for: %s\n", user.c_str());
  file_ptr data(fopen(data_path.c_str(), "wb"));
  if (!data) fail_open(data_path);
  file_ptr index(fopen(index_path.c_str(), "wb"));
  if (!index) fail_open(index_path);
  put(data.get(), mail_separator, sizeof mail_separator);
  std::vector<char> buf(chunk);
  int n = 1;
  for (;; ++n) {
    std::string path = letter_path(dir, user, n);
    file_ptr letter(fopen(path.c_str(), "rb"));
    if (!letter) break;
    printf("  + %s ", path.c_str());
    long offset = ftell(data.get());
    size_t got;
    while ((got = fread(buf.data(), 1, chunk, letter.get())) > 0) {
      put(data.get(), buf.data(), got);
      printf(".");
    }
    long end = ftell(data.get());
    put(data.get(), mail_separator, sizeof mail_separator);
    printf(" at %ld, length %ld\n", offset, end - offset);
    put_entry(index.get(), offset, end - offset);
  }
  if (fflush(data.get()) != 0 || fflush(index.get()) != 0) disk_full();
  if (fclose(data.release()) != 0 || fclose(index.release()) != 0) disk_full();
  for (int k = 1; k < n; ++k) {
    std::string path = letter_path(dir, user, k);
    if (unlink(path.c_str()) != 0) break;
    printf("  - %s\n", path.c_str());
  }
}

void convert_all(const std::string& root) {
  DIR* d = opendir(root.c_str());
  if (!d) fail_open(root);
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.' && e->d_name[0] != '@') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) convert_user(root, name);
}

std::string index_name(const std::string& data) {
  size_t slash = data.find_last_of('/');
  size_t dot = data.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return data + ".i";
  return data.substr(0, dot) + ".i";
}

void rebuild_index(const std::string& given) {
  std::string data_path = slashes(given);
  file_ptr data(fopen(data_path.c_str(), "rb"));
  if (!data) fail_open(data_path);
  struct stat ds {};
  if (fstat(fileno(data.get()), &ds) == 0 && S_ISDIR(ds.st_mode)) {
    errno = EISDIR;
    fail_open(data_path);
  }
  printf("\n   Mailbox: %s\n", data_path.c_str());
  std::string index_path = index_name(data_path);
  printf("     Index: %s\n\n", index_path.c_str());
  // Named by its index (mailbox.i), the data file would be emptied by
  // opening the index for writing.
  struct stat d {};
  struct stat i {};
  if (fstat(fileno(data.get()), &d) == 0 && stat(index_path.c_str(), &i) == 0 && d.st_dev == i.st_dev &&
      d.st_ino == i.st_ino) {
    fprintf(stderr, "ltrpack: %s is the index itself; give the mailbox's data file\n", data_path.c_str());
    throw tool_failure{1};
  }
  file_ptr index(fopen(index_path.c_str(), "wb"));
  if (!index) fail_open(index_path);

  // A letter runs up to a separator at the start of a line: a run of two
  // or more 0x01 bytes. The board writes four after every letter, so a
  // run of 4n bytes is n separators with empty letters between them; a run
  // of another length (an older data file) is one separator. Every letter
  // gets its entry, however short: the index the board keeps has one for
  // every letter it accepted. The bytes before a leading separator are a
  // letter only when there are some.
  FILE* f = data.get();
  long pos = 0, start = 0, letters = 0;
  auto letter = [&](long offset, long length) {
    ++letters;
    printf("Message %4ld:  offset %8ld  size %8ld\n", letters, offset, length);
    put_entry(index.get(), offset, length);
  };
  bool line_start = true;
  int c;
  while ((c = getc(f)) != EOF) {
    int next = c == 1 && line_start ? getc(f) : EOF;
    if (next != 1) {
      if (next != EOF) ungetc(next, f);
      ++pos;
      line_start = c == '\n';
      continue;
    }
    long run_at = pos, run = 2;
    while ((c = getc(f)) == 1) ++run;
    if (c != EOF) ungetc(c, f);
    if (run_at > 0) letter(start, run_at - start);
    for (long k = 1; run % 4 == 0 && k < run / 4; ++k) letter(run_at + 4 * k, 0);
    pos = start = run_at + run;
    line_start = true;
  }
  if (pos > start) letter(start, pos - start);
  if (ferror(f)) fail_open(data_path);
  if (fflush(index.get()) != 0 || fclose(index.release()) != 0) disk_full();
}

int run(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 1;
  }
  struct action {
    char option;
    std::string argument;
  };
  std::vector<action> actions;
  int i = 1;
  for (; i < argc; ++i) {
    const char* w = argv[i];
    if (w[0] != '-' || w[1] == '\0') break;
    if (strcmp(w, "--") == 0) {
      ++i;
      break;
    }
    for (const char* p = w + 1; *p; ++p) {
      if (*p != 'a' && *p != 'i') {
        fprintf(stderr, "ltrpack: unknown option, -%c\n", *p);
        continue;
      }
      std::string argument = p[1] ? std::string(p + 1) : i + 1 < argc ? argv[++i] : "";
      if (argument.empty()) {
        fprintf(stderr, "ltrpack: option requires an argument, -%c\n", *p);
        break;
      }
      actions.push_back({*p, argument});
      break;
    }
  }
  if (i < argc) {
    usage();
    return 1;
  }
  try {
    for (const auto& a : actions) {
      if (a.option == 'a') convert_all(a.argument);
      if (a.option == 'i') rebuild_index(a.argument);
    }
  } catch (const tool_failure& f) {
    return f.code;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_tool(argc, argv, run); }
