/*
 * Translates errno values to DOS error numbers and DOS numbers to their texts. Both
 * dos_error_number and error_text_for_errno search errno_to_dos front to back, so the first entry
 * for an errno wins; several errno values share one number (EACCES, EPERM, EROFS, EISDIR and
 * ENOTEMPTY all give 5). dos_texts is indexed directly by the DOS number.
 */
#include "platform/dos_error.h"

#include <cerrno>
#include <cstddef>

namespace {

// Each entry's position is its DOS number; nullptr at 0, 14 and 23 to 32 means that number has no
// text, which makes 36 entries.
constexpr const char* dos_texts[] = {
    nullptr,
    "Invalid function number",                // 1
    "No such file or directory",              // 2
    "Path not found",                         // 3
    "Too many open files",                    // 4
    "Permission denied",                      // 5
    "Bad file number",                        // 6
    "Memory arena trashed",                   // 7
    "Not enough memory",                      // 8
    "Invalid memory block address",           // 9
    "Invalid environment",                    // 10
    "Invalid format",                         // 11
    "Invalid access code",                    // 12
    "Invalid data",                           // 13
    nullptr,                                  // 14
    "No such device",                         // 15
    "Attempted to remove current directory",  // 16
    "Not same device",                        // 17
    "No more files",                          // 18
    "Invalid argument",                       // 19
    "Arg list too big",                       // 20
    "Exec format error",                      // 21
    "Cross-device link",                      // 22
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,                // 23..32
    "Math argument",        // 33
    "Result too large",     // 34
    "File already exists",  // 35
};

struct errno_map {
  int err;
  int dos;
};

constexpr errno_map errno_to_dos[] = {
    {ENOSYS, 1},  {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},    {ENFILE, 4},
    {EACCES, 5},  {EPERM, 5},  {EROFS, 5},   {EISDIR, 5},       {EBADF, 6},     {ENOMEM, 8},
    {ENODEV, 15}, {ENXIO, 15}, {EBUSY, 16},  {EINVAL, 19},      {E2BIG, 20},    {ENOEXEC, 21},
    {EXDEV, 22},  {EDOM, 33},  {ERANGE, 34}, {EEXIST, 35},      {ENOTEMPTY, 5},
};

}  // namespace

int dos_error_number(int err) {
  for (const auto& m : errno_to_dos)
    if (m.err == err) return m.dos;
  return err;
}

const char* dos_error_text(int number) {
  // Numbers below 1, or 36 and up, give nullptr before the table is indexed.
  if (number < 1 || static_cast<size_t>(number) >= sizeof dos_texts / sizeof dos_texts[0]) return nullptr;
  return dos_texts[number];
}

const char* error_text_for_errno(int err, int* number) {
  for (const auto& m : errno_to_dos) {
    if (m.err == err) {
      *number = m.dos;
      return dos_error_text(m.dos);
    }
  }
  *number = err;
  // An unmatched errno keeps its own value and gets no text, even when that value also indexes a
  // text in dos_texts.
  return nullptr;
}
