// packls: TAR archives. 512-byte headers, each followed by its data
// rounded up to 512 bytes; a header whose name is empty ends the archive.
//
// Names longer than 100 characters are shown whole: a POSIX ("ustar")
// header splits them into a prefix and a name, GNU tar writes them as a
// "././@LongLink" entry of type L before the entry, and pax archives carry
// them (and large sizes and times) in an extended header of type x. These
// helper entries are not listed themselves.
#include "tools/packls/packls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace packls {

namespace {

constexpr size_t block = 512;
// The longest long name or extended header that is read; anything larger
// is damage, not a name.
constexpr uint64_t max_meta = 1 << 20;

// An octal field: leading spaces, octal digits, then a space, a NUL or
// the end of the field. GNU tar writes values too large for the field in
// base 256 with the top bit of the first byte set. Anything else is not a
// number and the result is false.
bool numeric_field(const uint8_t* p, size_t n, uint64_t& value)
{
    value = 0;
    if (p[0] & 0x80) {
        if (p[0] != 0x80)
            return false; // negative or beyond 64 bits
        for (size_t i = 1; i < n; ++i) {
            if (value >> 56)
                return false;
            value = value << 8 | p[i];
        }
        return true;
    }
    size_t i = 0;
    while (i < n && p[i] == ' ')
        ++i;
    for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i)
        value = value << 3 | uint64_t(p[i] - '0');
    for (; i < n; ++i)
        if (p[i] != ' ' && p[i] != 0)
            return false;
    return true;
}

// The header checksum: the sum of all bytes with the checksum field taken
// as spaces. Some old tars summed signed bytes; both are accepted.
bool checksum_ok(const uint8_t* h)
{
    uint64_t stored;
    if (!numeric_field(h + 148, 8, stored))
        return false;
    long sum_unsigned = 0, sum_signed = 0;
    for (size_t i = 0; i < block; ++i) {
        int c = (i >= 148 && i < 156) ? ' ' : h[i];
        sum_unsigned += c;
        sum_signed += (i >= 148 && i < 156) ? ' ' : static_cast<signed char>(h[i]);
    }
    return uint64_t(sum_unsigned) == stored || uint64_t(sum_signed) == stored;
}

std::string field_text(const uint8_t* p, size_t n)
{
    return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
}

// Values from a pax extended header that apply to the next entry.
struct pax_values {
    std::string path;
    bool has_size = false, has_mtime = false;
    uint64_t size = 0;
    int64_t mtime = 0;
};

// Records of "<length> <key>=<value>\n".
void parse_pax(const std::string& text, pax_values& v)
{
    size_t p = 0;
    while (p < text.size()) {
        char* end = nullptr;
        unsigned long len = strtoul(text.c_str() + p, &end, 10);
        size_t space = size_t(end - text.c_str());
        if (len == 0 || space >= text.size() || text[space] != ' ' || p + len > text.size())
            return;
        std::string record = text.substr(space + 1, p + len - space - 1);
        if (!record.empty() && record.back() == '\n')
            record.pop_back();
        size_t eq = record.find('=');
        if (eq != std::string::npos) {
            std::string key = record.substr(0, eq), value = record.substr(eq + 1);
            if (key == "path") {
                v.path = value;
            } else if (key == "size") {
                v.size = strtoull(value.c_str(), nullptr, 10);
                v.has_size = true;
            } else if (key == "mtime") {
                v.mtime = strtoll(value.c_str(), nullptr, 10);
                v.has_mtime = true;
            }
        }
        p += len;
    }
}

std::string mode_text(uint64_t mode, bool directory)
{
    std::string s(1, directory || (mode & 0x4000) ? 'd' : '-');
    static const char rwx[] = "rwx";
    for (int bit = 8; bit >= 0; --bit)
        s += (mode >> bit) & 1 ? rwx[(8 - bit) % 3] : '-';
    return s;
}

} // namespace

void list_tar(archive_file& f, const std::string& file)
{
    (void)file;
    totals t;
    uint64_t pos = 0;
    std::string long_name;
    pax_values pax;
    for (;;) {
        uint8_t h[block];
        if (f.read_at(pos, h, block) < block || h[0] == 0)
            break;
        uint64_t size, mode, mtime;
        if (!checksum_ok(h) || !numeric_field(h + 124, 12, size)) {
            fputs("Error in TAR archive\n", stdout);
            return;
        }
        numeric_field(h + 100, 8, mode);
        numeric_field(h + 136, 12, mtime);
        char type = char(h[156]);
        bool meta = type == 'L' || type == 'x' || type == 'K' || type == 'g';
        if (pax.has_size && !meta)
            size = pax.size;
        if (size > f.size() || pos + block + size > f.size()) {
            fputs("Error in TAR archive\n", stdout);
            return;
        }
        uint64_t next = pos + block + (size + block - 1) / block * block;

        if (meta) {
            if (size > max_meta) {
                fputs("Error in TAR archive\n", stdout);
                return;
            }
            std::string text(size, '\0');
            f.read_at(pos + block, text.data(), size);
            if (type == 'L')
                long_name = text.substr(0, strnlen(text.c_str(), text.size()));
            else if (type == 'x')
                parse_pax(text, pax);
            pos = next;
            continue;
        }

        std::string name = field_text(h, 100);
        if (memcmp(h + 257, "ustar\0"
                            "00",
                8)
                == 0
            && h[345] != 0)
            name = field_text(h + 345, 155) + "/" + name;
        if (!long_name.empty())
            name = long_name;
        if (!pax.path.empty())
            name = pax.path;

        int64_t when = pax.has_mtime ? pax.mtime : int64_t(mtime);
        char date[16] = "--------", clock[8] = "--:--";
        time_t tt = time_t(when);
        struct tm tm;
        if (localtime_r(&tt, &tm)) {
            static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
            snprintf(date, sizeof date, "%2d-%3.3s-%02d", tm.tm_mday, months[tm.tm_mon],
                (tm.tm_year % 100 + 100) % 100); // tm_year + 1900 may not fit an int
            snprintf(clock, sizeof clock, "%02d:%02d", tm.tm_hour, tm.tm_min);
        }
        printf("%10s    %7ld   %9.9s  %6.6s   %s\n", mode_text(mode, type == '5').c_str(),
            long(size), date, clock, printable(name).c_str());
        t.entries++;
        t.unpacked += int64_t(size);
        t.packed += int64_t(size);
        long_name.clear();
        pax = pax_values {};
        pos = next;
    }
    print_totals(t);
}

} // namespace packls
