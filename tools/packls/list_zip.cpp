// packls: ZIP archives. The walk goes through the file from the front:
// local headers (one line each), then the central directory, then the end
// record, which prints the totals.
//
// Archives written by today's zip programs need three things the early
// walk did not know: an entry written as a stream (flag bit 3) has sizes 0
// in its local header and a data descriptor after its data, so its sizes
// come from the central directory; sizes of 0xFFFFFFFF mean the real ones
// are in a Zip64 extra field; and Zip64 archives have two more records
// between the central directory and the end record.
#include "tools/packls/packls.h"

#include <cstdio>
#include <unordered_map>

namespace packls {

namespace {

constexpr uint32_t sig_local = 0x04034B50;
constexpr uint32_t sig_central = 0x02014B50;
constexpr uint32_t sig_end = 0x06054B50;
constexpr uint32_t sig_zip64_end = 0x06064B50;
constexpr uint32_t sig_zip64_locator = 0x07064B50;
constexpr uint32_t sig_signature = 0x05054B50;
constexpr uint32_t sig_descriptor = 0x08074B50;
constexpr uint32_t sig_spanned = 0x30304B50;

constexpr uint32_t zip64_mark = 0xFFFFFFFFu;
constexpr uint16_t zip64_extra_id = 0x0001;

constexpr method_name zip_methods[] = {
    {0, "  Stored  "},
    {1, "  Shrunk  "},
    {2, "Reduced 1 "},
    {3, "Reduced 2 "},
    {4, "Reduced 3 "},
    {5, "Reduced 4 "},
    {6, " Imploded "},
    // Methods defined after the list above was drawn up.
    {8, " Deflated "},
    {9, "Deflate64 "},
    {12, "  BZip2   "},
    {14, "   LZMA   "},
    {93, "   Zstd   "},
    {95, "    XZ    "},
    {98, "   PPMd   "},
};

struct sizes {
    uint64_t packed;
    uint64_t length;
};

// Finds the Zip64 extra field in an extra area and takes from it the
// values whose 32-bit fields were 0xFFFFFFFF, in the order the format
// stores them (length, packed size, header offset).
bool zip64_extra(const std::vector<uint8_t>& extra, uint64_t* fields[], int count)
{
    size_t p = 0;
    while (p + 4 <= extra.size()) {
        uint16_t id = le16(&extra[p]);
        uint16_t len = le16(&extra[p + 2]);
        p += 4;
        if (p + len > extra.size())
            return false;
        if (id == zip64_extra_id) {
            size_t q = p;
            for (int i = 0; i < count; ++i) {
                if (*fields[i] != zip64_mark)
                    continue;
                if (q + 8 > p + len)
                    return false;
                *fields[i] = le64(&extra[q]);
                q += 8;
            }
            return true;
        }
        p += len;
    }
    return false;
}

// The central directory, read through the end record, as a map from the
// offset of each local header to its sizes. Empty when the archive has no
// readable central directory.
std::unordered_map<uint64_t, sizes> read_central(archive_file& f)
{
    std::unordered_map<uint64_t, sizes> map;
    uint64_t size = f.size();
    if (size < 22)
        return map;
    uint64_t tail = size < 22 + 65535 ? size : 22 + 65535;
    std::vector<uint8_t> buf(tail);
    if (f.read_at(size - tail, buf.data(), tail) != tail)
        return map;
    size_t end = tail - 22 + 1;
    while (end-- > 0)
        if (le32(&buf[end]) == sig_end)
            break;
    if (end == size_t(-1))
        return map;
    const uint8_t* e = &buf[end];
    uint64_t count = le16(e + 10);
    uint64_t offset = le32(e + 16);
    uint64_t end_pos = size - tail + end;
    if ((count == 0xFFFF || offset == zip64_mark) && end_pos >= 20) {
        uint8_t loc[20], rec[56];
        if (f.read_at(end_pos - 20, loc, 20) == 20 && le32(loc) == sig_zip64_locator && f.read_at(le64(loc + 8), rec, 56) == 56 && le32(rec) == sig_zip64_end) {
            count = le64(rec + 32);
            offset = le64(rec + 48);
        }
    }
    uint64_t pos = offset;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t c[46];
        if (f.read_at(pos, c, 46) != 46 || le32(c) != sig_central)
            break;
        uint16_t name_len = le16(c + 28), extra_len = le16(c + 30), comment_len = le16(c + 32);
        sizes s {le32(c + 20), le32(c + 24)};
        uint64_t local = le32(c + 42);
        if (s.length == zip64_mark || s.packed == zip64_mark || local == zip64_mark) {
            std::vector<uint8_t> extra(extra_len);
            if (f.read_at(pos + 46 + name_len, extra.data(), extra_len) != extra_len)
                break;
            uint64_t* fields[] = {&s.length, &s.packed, &local};
            zip64_extra(extra, fields, 3);
        }
        map[local] = s;
        pos += 46 + uint64_t(name_len) + extra_len + comment_len;
    }
    return map;
}

bool is_zip_signature(archive_file& f, uint64_t pos)
{
    uint8_t s[4];
    return f.read_at(pos, s, 4) == 4 && s[0] == 'P' && s[1] == 'K';
}

// The length of the data descriptor at pos: with or without its optional
// signature, with 4- or (after a Zip64 local header) 8-byte sizes. The
// length that lands on the next record wins.
uint64_t descriptor_length(archive_file& f, uint64_t pos, bool zip64)
{
    uint8_t s[4];
    uint64_t base = f.read_at(pos, s, 4) == 4 && le32(s) == sig_descriptor ? 4 : 0;
    uint64_t wide = base + 20, narrow = base + 12;
    uint64_t first = zip64 ? wide : narrow, second = zip64 ? narrow : wide;
    if (!is_zip_signature(f, pos + first) && is_zip_signature(f, pos + second))
        return second;
    return first;
}

} // namespace

void list_zip(archive_file& f, const std::string& file)
{
    print_heading("ZIP", file);
    totals t;
    std::unordered_map<uint64_t, sizes> central;
    bool central_read = false;
    uint64_t pos = 0;
    for (;;) {
        uint8_t s[4];
        if (f.read_at(pos, s, 4) < 4) {
            fputs("ZIP file ends prematurely\n", stdout);
            return;
        }
        uint32_t sig = le32(s);
        if (sig == sig_local) {
            uint8_t h[30];
            if (f.read_at(pos, h, 30) < 30) {
                fputs("ZIP file ends prematurely\n", stdout);
                return;
            }
            uint16_t flags = le16(h + 6), name_len = le16(h + 26), extra_len = le16(h + 28);
            sizes sz {le32(h + 18), le32(h + 22)};
            std::string name(name_len, '\0');
            if (f.read_at(pos + 30, name.data(), name_len) < name_len) {
                fputs("ZIP file ends prematurely\n", stdout);
                return;
            }
            bool zip64 = false;
            if (sz.packed == zip64_mark || sz.length == zip64_mark) {
                std::vector<uint8_t> extra(extra_len);
                f.read_at(pos + 30 + name_len, extra.data(), extra_len);
                uint64_t* fields[] = {&sz.length, &sz.packed};
                zip64 = zip64_extra(extra, fields, 2);
            }
            bool streamed = flags & 0x0008;
            if (streamed) {
                if (!central_read) {
                    central = read_central(f);
                    central_read = true;
                }
                auto it = central.find(pos);
                if (it == central.end()) {
                    fputs("Error in ZIP archive\n", stdout);
                    return;
                }
                sz = it->second;
            }
            // Data that runs past the end of the file is damage; a Zip64
            // size near 2^64 would otherwise wrap the position back onto
            // this same header and list it for ever.
            if (sz.packed > f.size() - pos) {
                fputs("Error in ZIP archive\n", stdout);
                return;
            }
            print_entry(t, printable(name), int64_t(sz.length), method_text(zip_methods, le16(h + 8), " Unknown  "),
                int64_t(sz.packed), le16(h + 12), le16(h + 10));
            pos += 30 + uint64_t(name_len) + extra_len + sz.packed;
            if (streamed)
                pos += descriptor_length(f, pos, zip64);
        } else if (sig == sig_central) {
            uint8_t c[46];
            if (f.read_at(pos, c, 46) < 46) {
                fputs("ZIP file ends prematurely\n", stdout);
                return;
            }
            pos += 46 + uint64_t(le16(c + 28)) + le16(c + 30) + le16(c + 32);
        } else if (sig == sig_zip64_end) {
            uint8_t r[12];
            if (f.read_at(pos, r, 12) < 12) {
                fputs("ZIP file ends prematurely\n", stdout);
                return;
            }
            uint64_t rest = le64(r + 4);
            if (rest > f.size()) {
                fputs("Error in ZIP archive\n", stdout);
                return;
            }
            pos += 12 + rest;
        } else if (sig == sig_zip64_locator) {
            pos += 20;
        } else if (sig == sig_signature) {
            uint8_t r[6];
            if (f.read_at(pos, r, 6) < 6) {
                fputs("ZIP file ends prematurely\n", stdout);
                return;
            }
            pos += 6 + uint64_t(le16(r + 4));
        } else if ((sig == sig_spanned || sig == sig_descriptor) && pos == 0) {
            pos += 4;
        } else if (sig == sig_end) {
            uint8_t r[22];
            if (f.read_at(pos, r, 22) < 22) {
                fputs("ZIP file ends prematurely\n", stdout);
                return;
            }
            print_totals(t);
            return;
        } else {
            fputs("Error in ZIP archive\n", stdout);
            return;
        }
    }
}

} // namespace packls
