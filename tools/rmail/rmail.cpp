// kobble-rmail: the incoming-mail program. A transport (UUCP's rmail job,
// an MTA's pipe) runs it with the recipients as arguments and the letter on
// standard input; it answers with the exit code the transport acts on (see
// sections/mail/incoming.h). It reads the static file and the aliases and
// links the mail store, the addressing and delivery and what they need, no
// call and no terminal. "kobble rmail" runs this program.
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/multitask.h"
#include "base/settings.h"
#include "platform/notice.h"
#include "platform/program_exit.h"
#include "sections/mail/address.h"
#include "sections/mail/incoming.h"
#include "tools/rmail/rmail.h"

namespace {

// There is no caller: what the lower layers would show (a lock waited
// for, an error report) goes to the transport's error output.
void notice_to_transport(const std::string& text) { fputs(text.c_str(), stderr); }

}  // namespace

int rmail_main(int argc, char** argv) {
  set_notice_sink(notice_to_transport);
  int code;
  try {
    read_static_file(find_static_file());
    derive_settings();
    load_aliases();
    open_capture_and_logger();
    compute_clock_offset();
    multitask_setup();
    code = incoming_mail(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), stdin);
  } catch (const program_exit&) {
    code = ex_tempfail;  // a fatal start-up failure: the transport keeps the letter
  }
  close_capture_and_logger();
  return code;
}
