// packls: the archive reader and the lines every listing shares (heading,
// entry line with DOS date and time, totals).
#include "tools/packls/packls.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace packls {

namespace {
constexpr size_t window_size = 64 * 1024;
}

archive_file::archive_file(int fd)
    : fd_(fd)
{
    struct stat st;
    if (fstat(fd_, &st) == 0 && st.st_size > 0)
        size_ = uint64_t(st.st_size);
}

archive_file::~archive_file()
{
    close(fd_);
}

size_t archive_file::read_at(uint64_t off, void* dst, size_t n)
{
    if (off >= size_ || n == 0)
        return 0;
    if (n > size_ - off)
        n = size_t(size_ - off);
    auto* out = static_cast<uint8_t*>(dst);
    if (n > window_size / 2) {
        size_t got = 0;
        while (got < n) {
            ssize_t r = pread(fd_, out + got, n - got, off_t(off + got));
            if (r <= 0)
                break;
            got += size_t(r);
        }
        return got;
    }
    if (off < window_off_ || off + n > window_off_ + window_len_) {
        window_.resize(window_size);
        window_off_ = off;
        window_len_ = 0;
        while (window_len_ < window_size) {
            ssize_t r = pread(fd_, window_.data() + window_len_, window_size - window_len_,
                off_t(off + window_len_));
            if (r <= 0)
                break;
            window_len_ += size_t(r);
        }
        if (n > window_len_)
            n = window_len_;
    }
    std::copy_n(window_.data() + (off - window_off_), n, out);
    return n;
}

std::string printable(const char* s, size_t n)
{
    std::string out(s, n);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '$';
    return out;
}

std::string printable(const std::string& s)
{
    return printable(s.data(), s.size());
}

void dos_date_time(int64_t unix_time, uint16_t& date, uint16_t& time)
{
    time_t t = time_t(unix_time);
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80 || tm.tm_year > 80 + 127) {
        date = time = 0;
        return;
    }
    date = uint16_t((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    time = uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
}

void print_title(const char* format, const std::string& file)
{
    printf("\n%s Contents of %s\n\n", format, file.c_str());
}

void print_heading(const char* format, const std::string& file)
{
    print_title(format, file);
    fputs("Filename        Length   Method     Size   Ratio    Date     Time\n", stdout);
    fputs("--------        ------   ------    ------  -----    ----     ----\n", stdout);
}

namespace {

// The saving of size against length in per cent. Sizes from a Zip64 or a
// damaged header may be anything up to 2^63, so the product is taken in
// 128 bits and the result held to what the column can show.
int saving_percent(int64_t size, int64_t length)
{
    __int128 ratio = __int128(size) * 100 / length;
    return int(100 - std::clamp<__int128>(ratio, 0, INT64_MAX / 2));
}

// Sums that stop at the largest value instead of overflowing.
void add_held(int64_t& sum, int64_t v)
{
    if (__builtin_add_overflow(sum, v, &sum))
        sum = v < 0 ? INT64_MIN : INT64_MAX;
}

} // namespace

void print_entry(totals& t, const std::string& name, int64_t length, const char* method,
    int64_t size, uint16_t date, uint16_t time)
{
    int saving = 0;
    if (length > 0 && size > 0)
        saving = saving_percent(size, length);
    // The year is shown with two digits; years from 2000 on wrap to 00 and
    // up instead of growing a third digit.
    char date_text[16], time_text[16];
    snprintf(date_text, sizeof date_text, "%02d-%02d-%02d", (date >> 5) & 0x0f, date & 0x1f,
        ((date >> 9) + 80) % 100);
    snprintf(time_text, sizeof time_text, "%02d:%02d", time >> 11, (time >> 5) & 0x3f);
    printf("%-12s  %8ld %10s%8ld   %3d%%", name.c_str(), long(length), method, long(size), saving);
    printf("  %8s  %6s\n", date_text, time_text);
    t.entries++;
    add_held(t.unpacked, length);
    add_held(t.packed, size);
}

void print_totals(const totals& t)
{
    int saving = 100;
    if (t.unpacked > 0 && t.packed > 0)
        saving = saving_percent(t.packed, t.unpacked);
    fputs("----\t\t------\t\t   ------  -----\n", stdout);
    printf("Total %6d  %8ld  ", int(t.entries), long(t.unpacked));
    printf("\t %8ld   %3d%%\n", long(t.packed), saving);
}

} // namespace packls
