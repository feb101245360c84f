// packls: lists the contents of ARC, LZH, StuffIt, TAR, ZIP and ZOO
// archives. The files section runs it for a caller's A key, so every
// archive is untrusted: a damaged one ends its own listing with a message
// and the next argument is listed as usual.
//
// Arguments are file names or wildcard patterns ("*", "?"), matched
// without regard to case as DOS did; a name without "." is looked up as
// that name followed by ".*", which also matches the name alone.
#include "tools/packls/packls.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace packls;

namespace {

struct format_entry {
    const char* text; // found anywhere in the name
    void (*list)(archive_file&, const std::string& file); // null: refused
};

// In the order they are tried: the first text found in the name wins.
constexpr format_entry formats[] = {
    {".tar.z", nullptr},
    {".tar", list_tar},
    {".lzh", list_lzh},
    {".zip", list_zip},
    {".zoo", list_zoo},
    {".arc", list_arc},
    {".sit", list_sit},
};

void usage()
{
    fputs("\n", stdout);
    fputs("PACKLS / Lists archive directories\n", stdout);
    fputs("\n", stdout);
    fputs("  ARC   SEA ARC and PKPAK archives (MS-DOS)\n", stdout);
    fputs("  LZH   LHarc and LHA archives (MS-DOS)\n", stdout);
    fputs("  SIT   StuffIt archives (Macintosh)\n", stdout);
    fputs("  TAR   tar archives (Unix)\n", stdout);
    fputs("  ZIP   PKZIP archives (MS-DOS)\n", stdout);
    fputs("  ZOO   Zoo archives (MS-DOS, Unix)\n", stdout);
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

// "*" and "?" against a name, both already in lower case.
bool glob_match(const char* p, const char* n)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*n) {
        if (*p == '?' || (*p && *p != '*' && *p == *n)) {
            ++p;
            ++n;
        } else if (*p == '*') {
            star = p++;
            resume = n;
        } else if (star) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (*p == '*')
        ++p;
    return *p == 0;
}

// DOS matching: without regard to case, and "NAME.*" also matches NAME
// with no extension at all.
bool dos_match(const std::string& pattern, const std::string& name)
{
    std::string p = lower(pattern), n = lower(name);
    if (glob_match(p.c_str(), n.c_str()))
        return true;
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 && n.find('.') == std::string::npos)
        return glob_match(p.substr(0, p.size() - 2).c_str(), n.c_str());
    return false;
}

// What may be listed: plain files, and character devices, which are then
// refused (a device name must never be read as an archive).
bool listable(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode));
}

std::vector<std::string> find_matches(const std::string& dir, const std::string& pattern)
{
    std::vector<std::string> found;
    bool wild = pattern.find_first_of("*?") != std::string::npos;
    if (!wild && listable(dir + pattern))
        return {pattern};
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return found;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        if (dos_match(pattern, name) && listable(dir + name))
            found.push_back(name);
    }
    closedir(d);
    std::sort(found.begin(), found.end());
    if (!wild && found.size() > 1)
        found.resize(1);
    return found;
}

void list_file(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        fputs("Access denied\n", stdout);
        fflush(stdout);
        exit(2);
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        printf("\n%s: File not found\n", path.c_str());
        return;
    }
    archive_file f(fd);
    // The format is chosen by the file's own name, not by the directories
    // above it.
    size_t slash = path.rfind('/');
    std::string base = lower(slash == std::string::npos ? path : path.substr(slash + 1));
    for (const auto& fmt : formats) {
        if (base.find(fmt.text) == std::string::npos)
            continue;
        if (!fmt.list) {
            printf("\n%s: Cannot list .tar.Z files\n", path.c_str());
            return;
        }
        fmt.list(f, path);
        return;
    }
    printf("\n%s: Not an archive file\n", path.c_str());
}

void list_argument(const char* arg)
{
    std::string pattern = arg;
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    size_t slash = pattern.rfind('/');
    std::string dir = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
    std::string name = pattern.substr(dir.size());
    std::string typed = name;
    if (name.find('.') == std::string::npos) {
        name += ".*";
        pattern += ".*";
    }
    std::vector<std::string> matches = find_matches(dir, name);
    if (matches.empty()) {
        // A bare device name ("tty", "null") resolves under /dev, where a
        // DOS device name would have been found.
        if (dir.empty() && !typed.empty() && typed.find_first_of("*?") == std::string::npos) {
            std::string dev = "/dev/" + typed;
            struct stat st;
            if (stat(dev.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
                list_file(dev);
        }
        printf("packls: File not found, %s\n", pattern.c_str());
        return;
    }
    for (const std::string& m : matches)
        list_file(dir + m);
}

} // namespace

int main(int argc, char** argv)
{
    static char outbuf[1 << 16];
    setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
    if (argc < 2) {
        usage();
        return 1;
    }
    for (int i = 1; i < argc; ++i)
        list_argument(argv[i]);
    return 0;
}
