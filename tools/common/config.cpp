// The tools' configuration reader and list-file loader; see config.h.

#include "tools/common/config.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/settings.h"
#include "platform/file_share.h"
#include "platform/program_exit.h"
#include "platform/text.h"

// Every tool's item table points into this one struct, which is why derive_values and check_names
// can read it directly.
tool_settings tool_conf;

namespace {

// Kept so that config_path and the -3 message can name the file after config returns.
std::string static_path;

// Characters that would break a UUCP name or a mail address.
constexpr const char* illegal_name_chars = "~^;?&*()<>{}[],`'+=|/\\@";

// Holds a pointer, not a copy, so check_names sees the values as they stand after config has
// filled them.
struct checked_name {
  const char* key;
  const std::string* value;
};
const checked_name checked_names[] = {
    {"node", &tool_conf.node},
    {"smarthost", &tool_conf.smarthost},
    {"uucpname", &tool_conf.uucpname},
};



// A number value with no leading digits stores 0; an item of any other kind is left untouched.
void store(const config_item& item, const std::string& value) {
  switch (item.kind) {
    case item_kind::text: *static_cast<std::string*>(item.target) = value; break;
    case item_kind::number: *static_cast<long*>(item.target) = strtol(value.c_str(), nullptr, 10); break;
    case item_kind::words: *static_cast<std::vector<std::string>*>(item.target) = split_words(value); break;
  }
}

// When bin is unset it is built from kobble, which gives "/bin" if the tool did not read kobble.
// For timezone "EST EDT", standard is "EST" and daylight "EDT"; for "UTC", both are "UTC"; for "A
// B C", standard is "A" and daylight "C".
void derive_values() {
  if (tool_conf.bin.empty()) tool_conf.bin = tool_conf.kobble + "/bin";

  std::string& zone = tool_conf.timezone;
  size_t last = zone.rfind(' ');
  tool_conf.zone_daylight = last == std::string::npos ? zone : zone.substr(last + 1);
  size_t first = zone.find(' ');
  if (first != std::string::npos) zone.resize(first);
  tool_conf.zone_standard = zone;
}

}  // namespace

int config(std::span<const config_item> items) {
  const char* env = getenv("KOBBLE");
  // An empty KOBBLE counts as unset.
  if (!env || !*env) return -2;
  static_path = env;

  // The static file's own line syntax, read by the BBS's reader; only the
  // items of the table are filled.
  std::vector<bool> seen(items.size(), false);
  bool opened = read_static_lines(static_path, [&](const std::string& key, const std::string& value) {
    for (size_t i = 0; i < items.size(); ++i) {
      // Each line fills the first table item whose key matches without regard to case; a key
      // repeated in the file overwrites the earlier value.
      if (strcasecmp(items[i].key, key.c_str()) != 0) continue;
      seen[i] = true;
      store(items[i], value);
      return;
    }
  });
  if (!opened) return -3;

  // All missing required items are listed before the program ends.
  bool missing = false;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].required && !seen[i]) {
      printf("config: Required item \"%s\" not set in STATIC file\n", items[i].key);
      missing = true;
    }
  }
  if (missing) {
    fflush(stdout);
    end_program(1);
  }

  derive_values();
  return 1;
}

const std::string& config_path() { return static_path; }

std::string config_failure_text(int result) {
  switch (result) {
    case -1: return "You must be running DOS 3.0 or later\n";
    case -2: return "config: define KOBBLE environment variable\n";
    case -3: return "config: CANNOT OPEN CONFIG FILE " + static_path + "\n";
    default: return "";
  }
}

void check_names() {
  for (const checked_name& name : checked_names) {
    for (char c : *name.value) {
      // Values below 33 include the blank and control characters; each bad character is reported
      // on its own line.
      if (static_cast<unsigned char>(c) < 33 || strchr(illegal_name_chars, c))
        printf("Illegal character \"%c\" in configuration option: %s\n", c, name.key);
    }
  }
}

void read_tool_config(std::span<const config_item> items) {
  // The names are checked even when config failed, using whatever values were filled.
  int result = config(items);
  check_names();
  if (result != 1) {
    fputs(config_failure_text(result).c_str(), stdout);
    fflush(stdout);
    end_program(1);
  }
}

std::vector<std::string> load(const std::string& name, int maximum, bool continuation) {
  std::vector<std::string> items;
  // For example, "systems" is read from kobble + "/uucp/systems" and "lists/x" from kobble +
  // "/lists/x".
  std::string path = tool_conf.kobble + (name.find('/') != std::string::npos ? "/" : "/uucp/") + name;

  struct stat st;
  // A missing file silently gives an empty list; only a file that exists but cannot be opened is
  // reported.
  if (stat(path.c_str(), &st) != 0) return items;
  file_ptr f(fopen(path.c_str(), "r"));
  if (!f) {
    printf("load: CAN'T READ %s\n", path.c_str());
    return items;
  }

  char line[1024];
  while (fgets(line, sizeof line, f.get())) {
    line[strcspn(line, "\r\n")] = '\0';
    // A leading tab always continues the item before it; a leading blank does so only when
    // continuation is set and an item already exists.
    bool continues = line[0] == '\t' || (continuation && line[0] == ' ' && !items.empty());
    if (continues) {
      // A continuation with nothing before it has nothing to continue.
      if (!items.empty()) items.back() += line;
      continue;
    }
    if (line[0] != '\0' && line[0] != '#' && line[0] != ';') items.emplace_back(line);
    // With maximum 10, reading stops once 9 items are kept, and the message is printed even if the
    // file had no more lines.
    if (static_cast<int>(items.size()) >= maximum - 1) {
      printf("load: MAXIMUM %d ITEMS IN %s\n", maximum, name.c_str());
      break;
    }
  }
  return items;
}
