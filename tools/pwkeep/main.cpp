// pwkeep: command line, configuration and the command table.
//
//   pwkeep command [arguments]

#include <strings.h>

#include <cstdio>

#include "base/settings.h"
#include "platform/file_share.h"
#include "platform/program_exit.h"
#include "tools/common/config.h"
#include "tools/common/tool_main.h"
#include "tools/pwkeep/pwkeep.h"

namespace {

const config_item config_items[] = {
    {"node", item_kind::text, true, &tool_conf.node},
    {"timezone", item_kind::text, false, &tool_conf.timezone},
    {"user", item_kind::text, true, &tool_conf.user},
    {"kobble", item_kind::text, true, &tool_conf.kobble},
};

struct command {
  const char* word;
  void (*run)(const args&);
  const char* usage;  // nullptr: not shown in the usage text
};

// clang-format off
const command commands[] = {
    {"create", cmd_create, "pwkeep create     Create a new password file and index file\n"},
    {"check",  cmd_check,  "pwkeep check      Consistency check of password files\n"},
    {"clean",  cmd_clean,  "pwkeep clean      Remove directories from deleted users\n"},
    {"crunch", cmd_crunch, "pwkeep crunch     Remove deleted entries from password file\n"},
    {"export", cmd_export, "pwkeep export     List password file to an ascii text file\n"},
    {"find",   cmd_find,   "pwkeep find       Verify existence and location of an account\n"},
    {"finger", cmd_find,   nullptr},
    {"index",  cmd_index,  "pwkeep index      Build index for the password file\n"},
    {"list",   cmd_list,   "pwkeep list       List accounts and some information\n"},
    {"purge",  cmd_purge,  "pwkeep purge      Purge old or inactive accounts\n"},
    {"password", cmd_password, "pwkeep password   Set (or clear) the password of an account\n"},
    {"add",    cmd_add,    nullptr},
    {"delete", cmd_delete, nullptr},
    {"dump",   cmd_dump,   nullptr},
    {"retire", cmd_retire, nullptr},
};
// clang-format on

[[noreturn]] void usage() {
  printf("\npwkeep 1.65 - Kobble account maintenance utility\n\n");
  for (const command& c : commands)
    if (c.usage) fputs(c.usage, stdout);
  fflush(stdout);
  end_program(1);
}

// The password module works from the BBS's settings; give it the paths of
// this installation, and make its failures come back as result codes.
void setup_password_module() {
  conf.kobble = tool_conf.kobble;
  conf.user = tool_conf.user;
  conf.node = tool_conf.node;
  derive_paths();
  conf.fail = 1;
  fail_exit_code = 1;
  set_file_sharing(false);
  set_pw_tool_mode(true);
}

int run(int argc, char** argv) {
  if (argc < 2) usage();
  read_tool_config(config_items);
  setup_password_module();

  for (const command& c : commands) {
    if (strcasecmp(c.word, argv[1]) != 0) continue;
    // A signup, a deletion or an index update that a killed node left half
    // done is finished or undone before anything reads or rebuilds the files.
    if (c.run != cmd_create && placepw_recover() > 0)
      printf("pwkeep: An unfinished account placement, deletion or index update was settled\n");
    c.run(args(argv + 2, argv + argc));
    return 0;
  }
  usage();
}

}  // namespace

int main(int argc, char** argv) { return run_tool(argc, argv, run); }
