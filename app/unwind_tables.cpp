// Part of the statically linked kobble only (kobble_link_static in
// cmake/kobble.cmake), not of a layer.
//
// Every call ends with a thrown exception. In a program linked with -static
// the C start files hand the program's whole unwind information to the
// unwinder (__register_frame_info), and the unwinder sorts registered
// information the first time something is thrown: about 20 million
// instructions at the end of each call. The link adds the sorted search
// table instead (--eh-frame-hdr), which the unwinder finds through the
// program headers and searches as it stands, so the registration is left
// out. The link sends the start files' two calls here (--wrap); a program
// without the table is registered as before.
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>

extern "C" {
// The unwinder's own functions; weak, in case an unwinder without them is
// linked (then there is nothing to register with).
__attribute__((weak)) void __real___register_frame_info(const void* begin, void* object);
__attribute__((weak)) void* __real___deregister_frame_info(const void* begin);
void __wrap___register_frame_info(const void* begin, void* object);
void* __wrap___deregister_frame_info(const void* begin);
}

namespace {

// Whether the program's unwind tables were registered (once per process).
bool registered = false;

// Whether the program's headers name its unwind search table.
bool has_search_table() {
  auto* headers = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
  unsigned long count = getauxval(AT_PHNUM);
  for (unsigned long i = 0; headers && i < count; ++i)
    if (headers[i].p_type == PT_GNU_EH_FRAME) return true;
  return false;
}

}  // namespace

void __wrap___register_frame_info(const void* begin, void* object) {
  if (has_search_table() || !__real___register_frame_info) return;
  __real___register_frame_info(begin, object);
  registered = true;
}

void* __wrap___deregister_frame_info(const void* begin) {
  return registered ? __real___deregister_frame_info(begin) : nullptr;
}
