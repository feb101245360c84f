#include "base/multitask.h"

#include "base/settings.h"
#include "platform/file_share.h"

// What start-up found about the multitaskers, for the whole run.
multitask_flags multitasker;

void multitask_setup() {
  multitasker = multitask_flags{};
  if (list_has(conf.multitask, "dos")) {
    // Record locks are always there, so the "SHARE is not installed" stop
    // never happens here.
    multitasker.dos_sharing = 1;
    set_file_sharing(true);
  }
}

std::optional<std::string> network_login_name() { return std::nullopt; }
