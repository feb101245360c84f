// packls: LZH archives (LHarc, LHA). A chain of headers, each followed by
// its packed data. The header comes in levels: level 0 and 1 start with a
// one-byte header length; level 1 adds extended headers (a directory
// name, a long name) whose length counts in the packed size; level 2
// starts with a 16-bit length of the whole header and keeps a Unix time;
// level 3 uses 32-bit lengths throughout. A single 0 byte ends the archive.
#include "tools/packls/packls.h"

#include <cstdio>

namespace packls {

namespace {

constexpr size_t lzh_base = 22;

constexpr method_name lzh_methods[] = {
    {'0', "  Stored  "},
    {'1', "  LZ-Huff "},
    {'4', " LZ-Ari-4 "},
    {'5', " LZ-Ari-5 "},
    // The later methods of the same family, written by LHA today.
    {'6', " LZ-Ari-6 "},
    {'7', " LZ-Ari-7 "},
};

// Path separators inside LZH names: "\" from MS-DOS, FFh from the
// extended headers.
std::string path_name(std::string s)
{
    for (char& c : s)
        if (c == '\\' || static_cast<unsigned char>(c) == 0xff)
            c = '/';
    return s;
}

struct extended {
    bool ok = true;
    uint64_t total = 0; // bytes taken by the extended headers
    std::string name; // from header 01h, when present
    std::string dir; // from header 02h, when present
};

// Walks the chain of extended headers starting at pos, where the first
// one is next_size bytes long; each names the size of the one after it in
// its last size_bytes bytes. limit is where the headers must end (the end
// of a level 2 or 3 header, or the end of the file).
extended read_extended(archive_file& f, uint64_t pos, uint64_t next_size, int size_bytes,
    uint64_t limit)
{
    extended x;
    while (next_size != 0) {
        if (next_size < uint64_t(1 + size_bytes) || pos + next_size > limit || next_size > 0x10000) {
            x.ok = false;
            return x;
        }
        std::vector<uint8_t> h(next_size);
        if (f.read_at(pos, h.data(), h.size()) != h.size()) {
            x.ok = false;
            return x;
        }
        std::string data(h.begin() + 1, h.end() - size_bytes);
        if (h[0] == 0x01)
            x.name = data;
        else if (h[0] == 0x02)
            x.dir = data;
        const uint8_t* p = h.data() + h.size() - size_bytes;
        next_size = size_bytes == 2 ? le16(p) : le32(p);
        pos += h.size();
        x.total += h.size();
    }
    return x;
}

std::string join_dir(const std::string& dir, const std::string& name)
{
    std::string d = path_name(dir);
    if (!d.empty() && d.back() != '/')
        d += '/';
    return d + path_name(name);
}

// What may follow the archive's closing 0 byte: nothing, or padding that
// a transfer added.
bool only_padding(archive_file& f, uint64_t pos)
{
    uint8_t buf[512];
    for (;;) {
        size_t got = f.read_at(pos, buf, sizeof buf);
        if (got == 0)
            return true;
        for (size_t i = 0; i < got; ++i)
            if (buf[i] != 0 && buf[i] != 0x1a)
                return false;
        pos += got;
    }
}

} // namespace

void list_lzh(archive_file& f, const std::string& file)
{
    print_heading("LZH", file);
    totals t;
    uint64_t pos = 0;
    for (;;) {
        uint8_t h[lzh_base + 10] = {};
        size_t got = f.read_at(pos, h, sizeof h);
        if (got == 0)
            break;
        if (got >= 3 && h[0] == 0x1a && h[2] == 0x1a)
            break;
        bool level2_header = got >= lzh_base && h[20] == 2 && h[2] == '-' && h[3] == 'l';
        if (h[0] == 0 && !level2_header) {
            if (!only_padding(f, pos)) {
                fputs("Error in LZH archive\n", stdout);
                return;
            }
            break;
        }
        if (got < lzh_base) {
            if (only_padding(f, pos))
                break;
            fputs("Error in LZH archive\n", stdout);
            return;
        }
        if (h[2] != '-' || h[3] != 'l') {
            printf("0=%02X 1=%02X 2=%02X 3=%02X\n", h[2], h[3], h[4], h[5]);
            return;
        }
        uint8_t method = h[5];
        uint64_t packed = le32(h + 7);
        uint32_t length = le32(h + 11);
        uint16_t date = le16(h + 17), time = le16(h + 15);
        int level = h[20];
        std::string name;
        uint64_t data; // where the packed data starts
        bool bad = false;
        if (level == 0 || level == 1) {
            uint64_t header = 2 + uint64_t(h[0]);
            uint8_t name_len = h[21];
            if (header < lzh_base + name_len + (level == 1 ? 5 : 0))
                bad = true;
            std::string base(name_len, '\0');
            if (!bad && f.read_at(pos + lzh_base, base.data(), name_len) != name_len)
                bad = true;
            name = path_name(base);
            data = pos + header;
            if (!bad && level == 1) {
                uint8_t n[2];
                f.read_at(pos + header - 2, n, 2);
                extended x = read_extended(f, data, le16(n), 2, f.size());
                // The packed size of level 1 counts the extended headers.
                if (!x.ok || x.total > packed)
                    bad = true;
                packed -= x.total;
                data += x.total;
                if (!x.name.empty())
                    name = path_name(x.name);
                if (!x.dir.empty())
                    name = join_dir(x.dir, name);
            }
        } else if (level == 2 || level == 3) {
            uint64_t header;
            uint64_t first;
            int size_bytes;
            if (level == 2) {
                header = le16(h);
                first = le16(h + 24);
                size_bytes = 2;
                if (header < 26)
                    bad = true;
            } else {
                header = le32(h + 24);
                first = le32(h + 28);
                size_bytes = 4;
                if (le16(h) != 4 || header < 32)
                    bad = true;
            }
            if (!bad) {
                uint64_t ext = pos + (level == 2 ? 26 : 32);
                extended x = read_extended(f, ext, first, size_bytes, pos + header);
                if (!x.ok)
                    bad = true;
                name = join_dir(x.dir, x.name);
            }
            dos_date_time(le32(h + 15), date, time);
            data = pos + header;
        } else {
            bad = true;
        }
        if (bad || data + packed > f.size()) {
            fputs("Error in LZH archive\n", stdout);
            return;
        }
        print_entry(t, printable(name), length, method_text(lzh_methods, method, " Unknown  "), int64_t(packed), date, time);
        pos = data + packed;
    }
    print_totals(t);
}

} // namespace packls
