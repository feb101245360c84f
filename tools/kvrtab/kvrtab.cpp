// KVRTAB: edits the port parameter table inside the program file of the
// FOSSIL driver KVR (KVR.COM, or KVR.SYS with /S), so that the driver can
// serve ports at other addresses and interrupts. The table is six arrays
// of 16 little-endian words, each behind a marker text in the driver; the
// values can also be kept in a patch file and applied to another copy.
//
// Only the signature, the version bytes, the markers and the 32 bytes
// after each marker are read; only those 32-byte tables are written, and
// only after every marker has been found, so a damaged driver file is
// left as it was.
#include "tools/kvrtab/screen.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace kvrtab;

namespace {

constexpr int ports = 16;
constexpr int table_count = 6;
constexpr size_t table_bytes = ports * 2;

struct table_def {
    const char* marker; // in the driver file
    const char* heading; // on the screen, two lines
    const char* heading2;
    int digits; // shown as this many hex digits
    int column; // of its field on each port's row
};

// In the order of the driver and of the patch file.
constexpr table_def tables[table_count] = {
    {"IRQMASK>", "IRQ", "Mask", 2, 10},
    {"IRQINT>", "IRQ", "Vect", 2, 15},
    {"PORTADDR>", "IO Base", "Address", 4, 26},
    {"SHRMASK>", "Share", "Mask", 2, 44},
    {"SHRPORT>", "IO Share", "Address", 4, 35},
    {"IRQPORT>", "8259", "Port", 4, 19},
};

// The order of the fields across a row of the screen.
constexpr int screen_order[table_count] = {0, 1, 5, 2, 4, 3};

constexpr int first_port_row = 5;
constexpr int irq_mask_table = 0;

const char patch_header[] = "KVRTAB Patch Table\x1a\x17";
const char default_patch[] = "KVRTAB.PAT";

enum exit_code { done = 0,
    not_found = 2,
    cannot_open = 3,
    bad_option = 4,
    bad_patch = 5,
    no_signature = 250 };

using value_table = std::array<std::array<uint16_t, ports>, table_count>;

struct options {
    palette colours = palette::automatic;
    bool sys = false;
    bool patch = false;
    std::string patch_name = default_patch;
};

void help()
{
    fputs("KVR.COM/SYS is searched for first in logged directory, then the current PATH\n", stdout);
    fputs("Usage:\n", stdout);
    fputs("\tKVRTAB [/H] [/C] [/M] [/P [patchfile]]\n\n", stdout);
    fputs("\t/H\tDisplays this help text\n", stdout);
    fputs("\t/C\tForces colour screen pallette\n", stdout);
    fputs("\t/M\tForces monochrome screen pallette\n", stdout);
    fputs("\t/S\tSearches for and patches KVR.SYS (device driver version)\n", stdout);
    fputs("\t/P\tUse previously generated patchfile (default is KVRTAB.PAT)\n", stdout);
    fputs("\n", stdout);
}

[[noreturn]] void unknown_option(const char* arg)
{
    fflush(stdout);
    fprintf(stderr, "Unknown command line option '%s'\n", arg);
    exit(bad_option);
}

bool is_option(const char* a)
{
    return a[0] == '/' || a[0] == '-';
}

// "/C" alone, or anything starting with "-": what cannot be a patch file
// name following /P. (A path such as "/tmp/x.pat" can.)
bool looks_like_option(const char* a)
{
    return a[0] == '-' || (a[0] == '/' && a[1] && !a[2]);
}

options parse_options(int argc, char** argv)
{
    options o;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!is_option(a) || !a[1])
            unknown_option(a);
        switch (toupper(static_cast<unsigned char>(a[1]))) {
        case 'H':
            help();
            exit(done);
        case 'C':
            o.colours = palette::colour;
            break;
        case 'M':
            o.colours = palette::mono;
            break;
        case 'S':
            o.sys = true;
            break;
        case 'P':
            o.patch = true;
            if (a[2])
                o.patch_name = a + 2;
            else if (i + 1 < argc && !looks_like_option(argv[i + 1]))
                o.patch_name = argv[++i];
            break;
        default:
            unknown_option(a);
        }
    }
    return o;
}

bool plain_file(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// name in dir, as typed or else without regard to case; "" when absent.
std::string find_in(const std::string& dir, const std::string& name)
{
    std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    if (plain_file(prefix + name))
        return prefix + name;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return "";
    std::string found;
    while (struct dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0 && plain_file(prefix + e->d_name)) {
            found = prefix + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// The current directory first, then each directory of PATH. A name with
// a directory in it is only looked for there.
std::string locate(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        return find_in(name.substr(0, slash + 1), name.substr(slash + 1));
    std::string found = find_in("", name);
    if (!found.empty())
        return found;
    const char* path = getenv("PATH");
    std::string list = path ? path : "";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            found = find_in(dir, name);
            if (!found.empty())
                return found;
        }
        start = end + 1;
    }
    return "";
}

bool read_whole(int fd, std::vector<uint8_t>& data)
{
    data.clear();
    uint8_t buf[1024];
    if (lseek(fd, 0, SEEK_SET) < 0)
        return false;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.insert(data.end(), buf, buf + n);
    }
}

struct version {
    int number = 0;
    std::string suffix;
};

// The FOSSIL signature 1954h followed by 1Bh; the version number times
// 100 is 3 bytes after its start, a one-letter suffix 6 bytes after. The
// whole file is searched, so a signature that straddles two 1024-byte
// blocks or lies in the last, short one is found too.
bool find_version(const std::vector<uint8_t>& data, version& v)
{
    static const uint8_t signature[] = {0x54, 0x19, 0x1b};
    auto at = std::search(data.begin(), data.end(), std::begin(signature), std::end(signature));
    if (at == data.end())
        return false;
    size_t i = size_t(at - data.begin());
    v.number = i + 3 < data.size() ? data[i + 3] : 0;
    v.suffix.clear();
    if (i + 6 < data.size() && isgraph(data[i + 6]))
        v.suffix = char(data[i + 6]);
    return true;
}

// The offset of each table: the 32 bytes after its marker, each marker
// searched from the end of the table before. Returns the index of the
// first marker that is missing, or table_count when all were found.
int find_tables(const std::vector<uint8_t>& data, std::array<size_t, table_count>& at)
{
    size_t from = 0;
    for (int t = 0; t < table_count; ++t) {
        const char* m = tables[t].marker;
        auto hit = std::search(data.begin() + long(from), data.end(), m, m + strlen(m));
        if (hit == data.end())
            return t;
        size_t start = size_t(hit - data.begin()) + strlen(m);
        if (start + table_bytes > data.size())
            return t;
        at[size_t(t)] = start;
        from = start + table_bytes;
    }
    return table_count;
}

void decode_table(const uint8_t* p, std::array<uint16_t, ports>& v)
{
    for (int n = 0; n < ports; ++n, p += 2)
        v[size_t(n)] = uint16_t(p[0] | p[1] << 8);
}

// The patch file holds the six tables one after the other.
void decode_tables(const uint8_t* p, value_table& v)
{
    for (int t = 0; t < table_count; ++t, p += table_bytes)
        decode_table(p, v[size_t(t)]);
}

void encode_table(const value_table& v, int t, uint8_t* p)
{
    for (int n = 0; n < ports; ++n, p += 2) {
        p[0] = uint8_t(v[size_t(t)][size_t(n)]);
        p[1] = uint8_t(v[size_t(t)][size_t(n)] >> 8);
    }
}

// Hexadecimal up to the first character that is not a hex digit; an
// empty field is 0.
uint16_t from_hex(const std::string& s)
{
    unsigned v = 0;
    for (char c : s) {
        if (!isxdigit(static_cast<unsigned char>(c)))
            break;
        v = v << 4 | unsigned(isdigit(static_cast<unsigned char>(c)) ? c - '0' : toupper(c) - 'A' + 10);
    }
    return uint16_t(v);
}

form build_form(const value_table& v, const std::string& target)
{
    form f;
    f.title = " KVR Port Parameters Patch Table ";
    f.columns = table_count;
    for (int c : screen_order) {
        f.labels.push_back({first_port_row - 2, tables[c].column, tables[c].heading});
        f.labels.push_back({first_port_row - 1, tables[c].column, tables[c].heading2});
    }
    f.labels.push_back({8, 52, "F10  Save"});
    f.labels.push_back({10, 52, "F9   Save with patch file"});
    f.labels.push_back({12, 52, "Esc  Leave without saving"});
    for (int n = 0; n < ports; ++n) {
        char label[16];
        snprintf(label, sizeof label, "Port %02d", n);
        f.labels.push_back({first_port_row + n, 2, label});
        for (int c : screen_order) {
            const table_def& t = tables[c];
            unsigned value = v[size_t(c)][size_t(n)];
            if (t.digits == 2)
                value &= 0xff;
            char text[8];
            snprintf(text, sizeof text, t.digits == 2 ? "%02X" : "%04X", value);
            f.fields.push_back({first_port_row + n, t.column, t.digits, text});
        }
    }
    char status[512];
    snprintf(status, sizeof status, " Modifying: %s ", target.c_str());
    f.status = status;
    return f;
}

void read_form(const form& f, value_table& v)
{
    size_t i = 0;
    for (int n = 0; n < ports; ++n)
        for (int c : screen_order) {
            uint16_t value = from_hex(f.fields[i++].text);
            if (c == irq_mask_table)
                value &= 0xff;
            v[size_t(c)][size_t(n)] = value;
        }
}

bool write_at(int fd, const uint8_t* p, size_t n, off_t off)
{
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
        off += w;
    }
    return true;
}

// The patch file is written beside its final name and renamed over it,
// so that a failure never leaves half a patch file.
bool write_patch(const std::string& name, const value_table& v)
{
    std::vector<uint8_t> out(patch_header, patch_header + sizeof patch_header - 1);
    out.push_back('\n');
    for (int t = 0; t < table_count; ++t) {
        uint8_t buf[table_bytes];
        encode_table(v, t, buf);
        out.insert(out.end(), buf, buf + table_bytes);
    }
    std::string temp = name + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = write_at(fd, out.data(), out.size(), 0) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temp.c_str(), name.c_str()) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

// Reads the patch file's header line and its six tables.
int read_patch(const options& o, const std::string& target, const version& ver, value_table& v)
{
    std::string path = locate(o.patch_name);
    if (path.empty()) {
        printf("Can't find patch file '%s'\n", o.patch_name.c_str());
        return not_found;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        printf("Can't open file: '%s'\n", path.c_str());
        return cannot_open;
    }
    std::vector<uint8_t> data;
    bool ok = read_whole(fd, data);
    close(fd);
    size_t header_len = sizeof patch_header - 1;
    auto line_end = std::find(data.begin(), data.end(), uint8_t('\n'));
    if (!ok || size_t(line_end - data.begin()) != header_len || memcmp(data.data(), patch_header, header_len) != 0 || data.size() < header_len + 1 + table_count * table_bytes) {
        fflush(stdout);
        fputs(" Patch file is invalid or corrupt\n", stderr);
        return bad_patch;
    }
    printf("Using: %s (Version %d.%d%s)\n", target.c_str(), ver.number / 100, ver.number % 100,
        ver.suffix.c_str());
    printf("Reading patch file: %s ...", path.c_str());
    decode_tables(data.data() + header_len + 1, v);
    return done;
}

int missing_table(int t)
{
    printf("\r\nUnable to locate patch table '%s'\n", tables[t].marker);
    return bad_option;
}

} // namespace

int main(int argc, char** argv)
{
    fputs("KVRTAB: KVR FOSSIL Driver Patch Table Editor v1.70  [Use /H for help]\n", stdout);
    options o = parse_options(argc, argv);

    const char* name = o.sys ? "KVR.SYS" : "KVR.COM";
    std::string target = locate(name);
    if (target.empty()) {
        fflush(stdout);
        fprintf(stderr, "Can't locate %s!\n", name);
        return not_found;
    }
    int fd = open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        printf("Can't open file: '%s'\n", target.c_str());
        return cannot_open;
    }
    std::vector<uint8_t> data;
    version ver;
    if (!read_whole(fd, data)) {
        printf("Can't open file: '%s'\n", target.c_str());
        return cannot_open;
    }
    if (!find_version(data, ver)) {
        printf("File invalid or corrupted!\n");
        return no_signature;
    }

    value_table values {};
    std::array<size_t, table_count> at {};
    if (o.patch) {
        if (int rc = read_patch(o, target, ver, values); rc != done)
            return rc;
    } else {
        printf("Searching: %s (Version %d.%d%s) ...", target.c_str(), ver.number / 100,
            ver.number % 100, ver.suffix.c_str());
        int t = find_tables(data, at);
        if (t != table_count) {
            close(fd);
            return missing_table(t);
        }
        for (int i = 0; i < table_count; ++i)
            decode_table(data.data() + at[size_t(i)], values[size_t(i)]);
    }
    fflush(stdout);

    screen_options so;
    so.colours = o.colours;
    const char* video = getenv("VIDEO");
    so.plain_lines = video && toupper(static_cast<unsigned char>(video[0])) == 'F';
    form f = build_form(values, target);
    form_result r = run_form(f, so);

    bool saved = false;
    if (r != form_result::cancelled) {
        if (r == form_result::accepted_with_patch)
            o.patch = true;
        fputs("Saving ...", stdout);
        fflush(stdout);
        read_form(f, values);
        // The markers are looked up again now: with /P they were not
        // searched before, and the file is written only when all are there.
        if (!read_whole(fd, data)) {
            printf("Can't open file: '%s'\n", target.c_str());
            return cannot_open;
        }
        int t = find_tables(data, at);
        if (t != table_count) {
            close(fd);
            return missing_table(t);
        }
        for (int i = 0; i < table_count; ++i) {
            uint8_t buf[table_bytes];
            encode_table(values, i, buf);
            if (!write_at(fd, buf, table_bytes, off_t(at[size_t(i)]))) {
                fflush(stdout);
                fprintf(stderr, "Can't write file: '%s'\n", target.c_str());
                return cannot_open;
            }
        }
        fsync(fd);
        saved = true;
        if (o.patch && !write_patch(o.patch_name, values)) {
            fflush(stdout);
            fprintf(stderr, "Can't create file: '%s'\n", o.patch_name.c_str());
        }
    }
    close(fd);
    printf("\rChanges to %s %s.\n", target.c_str(), saved ? "saved" : "aborted");
    return done;
}
