// What the fuzz targets share: the input as a file (most parsers read
// files), a scratch directory per process, and the program's own ways out
// (program_exit, call_end, call_restart) caught as the orderly ends they are.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/program_exit.h"

namespace fuzz {

// A directory of its own for this process, made once.
inline const std::string& scratch() {
  static std::string dir = [] {
    char templ[] = "/tmp/kobble-fuzz.XXXXXX";
    const char* made = mkdtemp(templ);
    if (!made) abort();
    return std::string(made);
  }();
  return dir;
}

inline std::string path(const char* name) { return scratch() + "/" + name; }

// The input written to the file (replacing it); the path.
inline std::string write_file(const char* name, const uint8_t* data, size_t size) {
  std::string p = path(name);
  FILE* f = fopen(p.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);
  return p;
}

// The input in memory behind a descriptor (for readers that take one).
inline int memory_fd(const uint8_t* data, size_t size) {
  int fd = memfd_create("fuzz", 0);
  if (fd < 0) abort();
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) abort();
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// Run fn; the program's orderly ends (a fatal configuration error ends
// the program with an exit code, a refused caller's line is dropped) are
// not faults.
template <typename F>
void run(F fn) {
  try {
    fn();
  } catch (const program_exit&) {
  } catch (const call_end&) {
  } catch (const call_restart&) {
  }
}

// Output the targets' parsers print goes nowhere.
inline void quiet() {
  if (!freopen("/dev/null", "w", stdout)) abort();
}

}  // namespace fuzz
