// packls: ZOO archives. The archive header points at the first directory
// entry; each entry points at the next, and the chain ends with an entry
// whose data offset is 0.
#include "tools/packls/packls.h"

#include <cstdio>
#include <cstring>

namespace packls {

namespace {

constexpr uint32_t zoo_tag = 0xFDC4A7DCu;
constexpr size_t zoo_header = 34;
constexpr size_t zoo_entry = 572;
// The fixed part of an entry, up to the end of its 13-byte name.
constexpr size_t zoo_entry_fixed = 51;

constexpr method_name zoo_methods[] = {
    {0, "  Stored  "},
    {1, " LZ-Welch "},
};

} // namespace

void list_zoo(archive_file& f, const std::string& file)
{
    print_heading("ZOO", file);
    uint8_t h[zoo_header];
    if (f.read_at(0, h, sizeof h) < sizeof h || le32(h + 20) != zoo_tag) {
        fputs("Not a Zoo archive\n", stdout);
        return;
    }
    totals t;
    uint64_t pos = le32(h + 24);
    for (;;) {
        uint8_t e[zoo_entry] = {};
        size_t got = f.read_at(pos, e, sizeof e);
        if (got == 0)
            break;
        if (got < 14 || le32(e) != zoo_tag) {
            fputs("Error in ZOO archive\n", stdout);
            return;
        }
        uint32_t data = le32(e + 10);
        if (data == 0)
            break;
        uint32_t next = le32(e + 6);
        uint32_t length = le32(e + 20);
        uint32_t packed = le32(e + 24);
        // The chain only ever runs forward through the file; an entry that
        // points back (or at itself) or whose data lies past the end of the
        // file is damage, and following it could go round for ever.
        if (got < zoo_entry_fixed || next <= pos || uint64_t(data) + packed > f.size()) {
            fputs("Error in ZOO archive\n", stdout);
            return;
        }
        const char* name = reinterpret_cast<const char*>(e + 38);
        print_entry(t, printable(name, strnlen(name, 13)), length, method_text(zoo_methods, e[5], " Unknown  "), packed,
            le16(e + 14), le16(e + 16));
        pos = next;
    }
    print_totals(t);
}

} // namespace packls
