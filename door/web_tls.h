// The web door's certificate and key: checked with OpenSSL and copied
// into the door's state directory, where each web call's TLS reads them.
// The door does this at start and again on SIGHUP, so a renewed
// certificate is taken without a restart; a pair that does not load (or
// does not match) leaves the copy in use as it was.
#pragma once

#include <string>

struct web_credentials {
  std::string cert;  // the copies in the state directory
  std::string key;
};

bool install_web_credentials(const std::string& cert_file, const std::string& key_file, const std::string& state_dir,
                             web_credentials& out, std::string& error);
