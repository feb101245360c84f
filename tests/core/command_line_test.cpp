// The words of the "online" option.
#include <gtest/gtest.h>

#include "app/startup.h"

namespace {

TEST(CommandLine, OnlineWords) {
  const struct {
    std::vector<std::string> args;
    long speed;
    bool limited;
    int limit;
    const char* name;  // nullptr: no name, the login prompt
  } cases[] = {
      {{"online", "2400", "limit", "30", "fred"}, 2400, true, 30, "fred"},
      {{"online", "fred"}, 0, false, 0, "fred"},          // not a number: a local call for fred
      {{"online", "limit", "30"}, 0, true, 30, nullptr},  // local, login prompt, 30 minutes
      {{"online", "0", "fred"}, 0, false, 0, "0"},        // the 0 is the name; fred is ignored
      {{"online", "9600", "joe", "extra"}, 9600, false, 0, "joe"},
      {{"online", "LIMIT", "5"}, 0, true, 5, nullptr},
      {{"online"}, 0, false, 0, nullptr},
      {{"online", "14400", "limit"}, 14400, true, 0, nullptr},
  };
  for (const auto& c : cases) {
    online_args o = parse_online(c.args);
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    EXPECT_EQ(o.speed, c.speed) << what;
    EXPECT_EQ(o.limited, c.limited) << what;
    EXPECT_EQ(o.limit, c.limit) << what;
    EXPECT_EQ(o.name.has_value(), c.name != nullptr) << what;
    if (c.name && o.name) {
      EXPECT_EQ(*o.name, c.name) << what;
    }
  }
}

}  // namespace
