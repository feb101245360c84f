// packls: StuffIt archives from the Macintosh. Big-endian numbers. The
// archive usually sits behind a 128-byte MacBinary header; one that was
// moved off the Mac without it starts at offset 0 and is read there.
// Every entry has a 112-byte header and two forks (resource and data).
#include "tools/packls/packls.h"

#include <cstdio>
#include <cstring>

namespace packls {

namespace {

constexpr uint64_t macbinary_prefix = 128;
constexpr size_t sit_header = 22;
// Each entry header holds the name length at byte 2 and up to 63 name bytes from byte 3, type and
// creator at 66 and 70, two unpacked lengths at 84 and 88, and two packed sizes at 92 and 96.
constexpr size_t sit_entry = 112;
constexpr int sit_max_name = 63;

constexpr method_name sit_methods[] = {
    {0, " Stored "},
    {1, "RLE Comp"},
    {2, "LZW Comp"},
    {3, "Huffman "},
    {32, "< Fol > "},
    {33, "< End > "},
};

bool sit_signature(const uint8_t* h)
{
    return memcmp(h, "SIT!", 4) == 0 && memcmp(h + 10, "rLau", 4) == 0;
}

} // namespace

void list_sit(archive_file& f, const std::string& file)
{
    print_title("STUFFIT", file);
    fputs("Filename              File/Type   Length   Method    Size \n", stdout);
    fputs("--------------------  ---------   ------   ------   ------\n", stdout);
    uint8_t h[sit_header];
    uint64_t start = macbinary_prefix;
    if (f.read_at(start, h, sizeof h) < sizeof h || !sit_signature(h)) {
        start = 0;
        if (f.read_at(start, h, sizeof h) < sizeof h || !sit_signature(h)) {
            fputs("Not a STUFFIT archive\n", stdout);
            return;
        }
    }
    int count = be16(h + 4);
    totals t;
    uint64_t pos = start + sit_header;
    for (int i = 0; i < count; ++i) {
        uint8_t e[sit_entry];
        // A short read ends the walk quietly, and the totals are still printed.
        if (f.read_at(pos, e, sizeof e) < sizeof e)
            break;
        int name_len = e[2];
        // Both packed sizes are added in 64 bits, so two 32-bit values near 4 GiB cannot wrap
        // before the bounds check below.
        uint64_t packed_total = uint64_t(be32(e + 92)) + be32(e + 96);
        if (name_len > sit_max_name || pos + sit_entry + packed_total > f.size()) {
            fputs("Error in STUFFIT archive\n", stdout);
            return;
        }
        uint64_t length_total = uint64_t(be32(e + 84)) + be32(e + 88);
        // The method byte is e[0] when the size at 92 is nonzero, otherwise e[1]; for example,
        // with size 0 at 92 and e[1] = 2, the entry shows "LZW Comp".
        int method = be32(e + 92) != 0 ? e[0] : e[1];
        std::string name = printable(reinterpret_cast<const char*>(e + 3), size_t(name_len));
        std::string type = printable(reinterpret_cast<const char*>(e + 66), 4);
        std::string creator = printable(reinterpret_cast<const char*>(e + 70), 4);
        printf("%-20.20s  %4.4s %4.4s  %7ld  %8.8s %7ld\n", name.c_str(), type.c_str(),
            creator.c_str(), long(packed_total), method_text(sit_methods, method, "Unknown "), long(length_total));
        t.entries++;
        t.unpacked += int64_t(length_total);
        t.packed += int64_t(packed_total);
        pos += sit_entry + packed_total;
    }
    // This is the packed share, not a saving: 300 packed of 1000 unpacked shows 30%. It stays 100
    // when either sum is 0.
    int share = 100;
    if (t.unpacked != 0 && t.packed != 0)
        share = int(t.packed * 100 / t.unpacked);
    fputs("--------------------              ------            ------\n", stdout);
    printf("Total %6d                    %8ld  ", int(t.entries), long(t.unpacked));
    printf("        %8ld   %3d%%\n", long(t.packed), share);
}

} // namespace packls
