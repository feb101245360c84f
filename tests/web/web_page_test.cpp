// The web door's helpers: which paths name the page's files, the page's
// control messages, the proxy's X-Forwarded-For, the web settings.
#include "door/web_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "door/door_config.h"

namespace {

// mkdtemp fills in the six X's of the local array, and the result is copied into the returned
// string before the array goes out of scope.
std::string temp_dir() {
  char name[] = "/tmp/webpageXXXXXX";
  return mkdtemp(name);
}

// The temporary stream truncates the file and closes at the end of the statement, so the text is
// on disk before the next step reads it.
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The files the page is made of; removing one of them (cp437.ttf below) makes the next load fail
// and name that file.
const char* const page_files[] = {"index.html", "kobble.js",    "kobble.css", "xterm.js",
                                  "xterm.css",  "addon-fit.js", "cp437.ttf"};

}  // namespace

TEST(WebPage, OnlyThePagesFilesAreFound) {
  std::string dir = temp_dir();
  for (const char* f : page_files) write(dir + "/" + f, std::string("body of ") + f);
  // Written after the loop so index.html carries the title placeholder, which load_web_page
  // replaces with the HTML-escaped title.
  write(dir + "/index.html", "<title>@TITLE@</title>");
  // Lies in the same directory but is not a page file, so no request path may reach it.
  write(dir + "/secret", "not served");
  web_page page;
  std::string error;
  ASSERT_TRUE(load_web_page(dir, "Joe's <BBS> & \"Co\"", page, error)) << error;
  EXPECT_EQ(find_web_asset(page, "/")->body, "<title>Joe&#39;s &lt;BBS&gt; &amp; &quot;Co&quot;</title>");
  EXPECT_EQ(find_web_asset(page, "/index.html"), find_web_asset(page, "/"));
  EXPECT_EQ(find_web_asset(page, "/cp437.ttf")->type, "font/ttf");
  // Lookup takes the request path exactly as given: no case folding, no percent-decoding, no
  // stripping of a query or trailing slash, and no resolving of "." or "..".
  for (const char* bad : {"", "/secret", "/../secret", "//", "/KOBBLE.JS", "/kobble.js/", "/kobble.js?x=1",
                          "kobble.js", "/./kobble.js", "/%2e%2e/secret"})
    EXPECT_EQ(find_web_asset(page, bad), nullptr) << bad;
  unlink((dir + "/cp437.ttf").c_str());
  EXPECT_FALSE(load_web_page(dir, "x", page, error));
  EXPECT_NE(error.find("cp437.ttf"), std::string::npos) << error;
  // After a failed load, the assets of the last good load are still served.
  EXPECT_NE(find_web_asset(page, "/cp437.ttf"), nullptr) << "a failed load keeps the page in use";
  EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

TEST(WebPage, ControlMessages) {
  struct row {
    const char* text;
    bool ok;
    int columns, rows;
  };
  // Accepted sizes seen here run from 1 to 999 in each dimension, with extra blanks allowed; for
  // every rejected row both fields are expected to stay 0.
  const row rows[] = {
      {"resize 80 25", true, 80, 25}, {"resize 999 1", true, 999, 1},  {"resize  132   50 ", true, 132, 50},
      {"resize 0 25", false, 0, 0},   {"resize 80 1000", false, 0, 0}, {"resize -1 25", false, 0, 0},
      {"resize 80", false, 0, 0},     {"resize 80 25 1", false, 0, 0}, {"RESIZE 80 25", false, 0, 0},
      {"resize 8x 25", false, 0, 0},  {"resize 80,25", false, 0, 0},   {"", false, 0, 0},
  };
  for (const row& r : rows) {
    web_control c;
    EXPECT_EQ(parse_web_control(r.text, c), r.ok) << r.text;
    EXPECT_EQ(c.columns, r.columns) << r.text;
    EXPECT_EQ(c.rows, r.rows) << r.text;
  }
}

TEST(WebPage, ForwardedAddress) {
  struct row {
    const char* header;
    const char* address;
  };
  // Only the last comma-separated entry counts; an unreadable last entry, an address with a port,
  // or "unknown" gives an empty result, and IPv6 is lower-cased with brackets dropped.
  const row rows[] = {
      {"192.0.2.9", "192.0.2.9"},
      {"198.51.100.7, 192.0.2.9", "192.0.2.9"},  // the proxy adds the last one; the rest the caller may forge
      {"192.0.2.9, evil", ""},
      {" 2001:DB8::1 ", "2001:db8::1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {"192.0.2.9:4711", ""},
      {"", ""},
      {",", ""},
      {"unknown", ""},
  };
  for (const row& r : rows) EXPECT_EQ(forwarded_address(r.header), r.address) << r.header;
}

TEST(WebPage, SystemTextsForThePage) {
  // Line feeds become CR LF, the CP437 block bytes become their Unicode block characters, and the
  // control byte 01 passes through unchanged.
  EXPECT_EQ(web_text("Busy\n\xdb\xb2\xb1\xb0 \x01\n"), "Busy\r\n\u2588\u2593\u2592\u2591 \x01\r\n");
}

TEST(WebPage, Settings) {
  std::string dir = temp_dir();
  std::string path = dir + "/door.conf";
  // With telnet off, a web listener is the only service; the last bad row shows the file is
  // refused when none is set.
  const std::string base = "static: /s\nnodes: 1\nstate: /st\ntelnet: off\n";
  door_config conf;
  std::string error;
  write(path, base + "web: 127.0.0.1:8080\nweb-plain: yes\nweb-proxy: yes\nweb-title: My BBS\n");
  ASSERT_TRUE(read_door_config(path, conf, error)) << error;
  EXPECT_EQ(conf.web.port, 8080);
  EXPECT_TRUE(conf.web_plain);
  EXPECT_TRUE(conf.web_proxy);
  EXPECT_EQ(conf.web_title, "My BBS");
  // The same conf object is reused, and web_plain reads back false, so a reread does not keep the
  // value from the previous file.
  write(path, base + "web: 443\nweb-cert: /c.pem\nweb-key: /k.pem\n");
  ASSERT_TRUE(read_door_config(path, conf, error)) << error;
  EXPECT_FALSE(conf.web_plain);
  EXPECT_EQ(conf.web_cert, "/c.pem");
  struct row {
    const char* lines;
    const char* error;
  };
  // Each row pairs a broken web setup with a piece of the error text it must produce.
  const row bad[] = {
      {"web: 443\n", "web-plain: yes"},
      {"web: 443\nweb-cert: /c.pem\n", "name both files"},
      {"web: 443\nweb-plain: maybe\n", "web-plain: yes or no"},
      {"web: 99999\nweb-plain: yes\n", "web: a port"},
      {"", "neither telnet nor ssh"},
  };
  for (const row& r : bad) {
    write(path, base + r.lines);
    EXPECT_FALSE(read_door_config(path, conf, error)) << r.lines;
    EXPECT_NE(error.find(r.error), std::string::npos) << error;
  }
  EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}
