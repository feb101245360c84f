// packls: ARC archives (SEA ARC, PKPAK). A chain of headers, each starting
// with 1Ah and a method byte, each followed by its packed data; method 0
// ends the archive.
#include "tools/packls/packls.h"

#include <cstdio>
#include <cstring>

namespace packls {

namespace {

constexpr const char* arc_methods[] = {
    nullptr, // 0: end of archive
    "    --    ", // 1
    "  Stored  ", // 2
    "  Packed  ", // 3
    " Squeezed ", // 4
    " Crunched ", // 5
    " Crunched ", // 6
    " Crunched ", // 7
    " Crunched ", // 8
    " Squashed ", // 9
    "  Crushed ", // 10
    " Unknown  ", // 11
    " Unknown  ", // 12
};
constexpr int arc_last_method = 12;

// Method 1 is the first ARC format, whose header has no unpacked length
// (4 bytes shorter); every later method has the full header.
constexpr size_t arc_header = 29;
constexpr size_t arc_old_header = 25;

} // namespace

void list_arc(archive_file& f, const std::string& file)
{
    print_heading("ARC", file);
    totals t;
    uint64_t pos = 0;
    for (;;) {
        uint8_t h[arc_header] = {};
        size_t got = f.read_at(pos, h, sizeof h);
        if (got < 2 || h[0] != 0x1a || h[1] > arc_last_method) {
            fputs("Error in ARC archive\n", stdout);
            return;
        }
        int method = h[1];
        if (method == 0)
            break;
        size_t header = method == 1 ? arc_old_header : arc_header;
        if (got < header) {
            fputs("Error in ARC archive\n", stdout);
            return;
        }
        uint32_t packed = le32(h + 15);
        uint32_t length = method == 1 ? packed : le32(h + 25);
        std::string name = printable(reinterpret_cast<const char*>(h + 2), strnlen(reinterpret_cast<const char*>(h + 2), 13));
        print_entry(t, name, length, arc_methods[method], packed, le16(h + 19), le16(h + 21));
        pos += header + packed;
    }
    print_totals(t);
}

} // namespace packls
