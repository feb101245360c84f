// packls: the shared pieces of the archive lister. Each format has its own
// lister (list_arc.cpp, list_zip.cpp, ...); they read the archive through
// archive_file, print their lines through the helpers below, and report
// errors inside the archive by printing the format's message and returning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace packls {

// Random-access reader over one open archive with a read-ahead window, so
// that walking thousands of small headers costs few system calls.
class archive_file {
public:
    explicit archive_file(int fd);
    ~archive_file();
    archive_file(const archive_file&) = delete;
    archive_file& operator=(const archive_file&) = delete;

    uint64_t size() const { return size_; }
    // Copies up to n bytes from offset off into dst; returns how many were
    // there (fewer than n only at the end of the file or on a read error).
    size_t read_at(uint64_t off, void* dst, size_t n);

private:
    int fd_;
    uint64_t size_ = 0;
    std::vector<uint8_t> window_;
    uint64_t window_off_ = 0;
    size_t window_len_ = 0;
};

inline uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t le64(const uint8_t* p)
{
    return le32(p) | uint64_t(le32(p + 4)) << 32;
}
inline uint16_t be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One row of a format's method table: the code stored in the entry header
// and the name shown in the Method column.
struct method_name {
    int code;
    const char* name;
};

// The name of a method code; codes the table does not know show as unknown.
inline const char* method_text(std::span<const method_name> table, int code, const char* unknown)
{
    for (const auto& m : table)
        if (m.code == code)
            return m.name;
    return unknown;
}

// Running totals of one archive. Kept in 64 bits: archives of today pass
// the 4 GB that the old 32-bit sums could hold.
struct totals {
    long entries = 0;
    int64_t unpacked = 0;
    int64_t packed = 0;
};

// A name taken from an archive, made safe to show on a caller's terminal:
// control characters and DEL become "$".
std::string printable(const char* s, size_t n);
std::string printable(const std::string& s);

// DOS date and time words for a Unix time, in local time (for headers
// that store Unix times, shown in the same columns as DOS ones).
void dos_date_time(int64_t unix_time, uint16_t& date, uint16_t& time);

// The title line of a listing; print_heading adds the column heading that
// every format but StuffIt (and TAR, which has none) shows under it.
void print_title(const char* format, const std::string& file);
void print_heading(const char* format, const std::string& file);
void print_entry(totals& t, const std::string& name, int64_t length, const char* method,
    int64_t size, uint16_t date, uint16_t time);
void print_totals(const totals& t);

void list_arc(archive_file& f, const std::string& file);
void list_zoo(archive_file& f, const std::string& file);
void list_zip(archive_file& f, const std::string& file);
void list_lzh(archive_file& f, const std::string& file);
void list_tar(archive_file& f, const std::string& file);
void list_sit(archive_file& f, const std::string& file);

} // namespace packls
