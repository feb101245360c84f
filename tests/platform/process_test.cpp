// Child programs: argv without a shell, exit codes, start failures, the
// descriptors a child gets, the command interpreter and its metacharacters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process.h"

namespace {

// Each test gets its own temporary directory, removed with everything in it afterwards.
class Process : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    char tmpl[] = "/tmp/kobble-process-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string file(const std::string& name, const std::string& text, int mode = 0755) {
    std::string p = dir + "/" + name;
    // The temporary ofstream is destroyed at the end of this statement, so the text is flushed and
    // closed before chmod and any exec.
    std::ofstream(p) << text;
    chmod(p.c_str(), mode);
    return p;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(Process, WordsArriveAsTheyAreAndTheExitCodeComesBack) {
  std::string prog = file("prog", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " + dir + "/out\nexit 42\n");
  // The script brackets each argument it gets. The spaces, $(id), ; and * arrive unchanged, so no
  // shell expanded them, and exit status 42 is returned as the result.
  EXPECT_EQ(run_child({{prog, "a b", "$(id)", ";", "*"}}), 42);
  EXPECT_EQ(read("out"), "[a b]\n[$(id)]\n[;]\n[*]\n");
}

TEST_F(Process, StartFailuresAreNotExitCodes) {
  errno = 0;
  // A start failure returns -1 with errno set, distinct from any exit code. A missing program
  // gives ENOENT, a non-executable file gives EACCES, and an empty argv also gives -1.
  EXPECT_EQ(run_child({{dir + "/missing"}}), -1);
  EXPECT_EQ(errno, ENOENT);
  std::string plain = file("plain", "data", 0644);
  EXPECT_EQ(run_child({{plain}}), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(run_child({{}}), -1);
}

TEST_F(Process, AScriptWithoutAHashBangLineRunsUnderSh) {
  std::string bat = file("execute.bat", "echo ran > " + dir + "/out\nexit 3\n");
  // A file without a #! line is run by sh, and its exit 3 is passed through.
  EXPECT_EQ(run_child({{bat}}), 3);
  EXPECT_EQ(read("out"), "ran\n");
}

TEST_F(Process, TheChildGetsTheNamedDescriptorsAndNoOthers) {
  std::string in = file("in", "line one\nline two\n", 0644);
  int in_fd = open(in.c_str(), O_RDONLY);
  int out_fd = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A descriptor of ours without close-on-exec must not reach the child.
  int ours = open(in.c_str(), O_RDONLY);
  ASSERT_GE(ours, 3);
  child_setup s;
  s.argv = {"/bin/sh", "-c", "wc -l; if [ -e /proc/self/fd/" + std::to_string(ours) + " ]; then echo leaked; fi"};
  s.stdin_fd = in_fd;
  s.stdout_fd = out_fd;
  EXPECT_EQ(run_child(s), 0);
  // wc -l counts the two lines of the named stdin, and its output went to the named stdout.
  EXPECT_EQ(read("out"), "2\n");
  close(in_fd);
  close(out_fd);
  close(ours);
}

TEST_F(Process, SignalsEndChildren) {
  std::string prog = file("sleeper", "#!/bin/sh\nexec sleep 30\n");
  // start_child returns the pid without waiting. child_finished reports false while the sleep
  // runs.
  pid_t pid = start_child({{prog}});
  ASSERT_GT(pid, 0);
  int result = 0;
  EXPECT_FALSE(child_finished(pid, &result));
  auto t0 = std::chrono::steady_clock::now();
  end_child(pid, 1000);
  // end_child must finish the 30-second sleeper well within five seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

  pid = start_child({{prog}});
  kill(pid, SIGKILL);
  errno = 0;
  // A child ended by a signal is reported as -1 with errno EINTR, not as an exit code.
  EXPECT_EQ(wait_child(pid), -1);
  EXPECT_EQ(errno, EINTR);
}

TEST_F(Process, AChildCanOwnAPseudoTerminal) {
  // What the relay for a remote caller needs: the child's console is a
  // terminal of its own, and it is the child's controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave_name = ptsname(master);
  int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  child_setup s;
  s.argv = {"/bin/sh", "-c", "tty; test -r /dev/tty && echo has-tty"};
  s.stdin_fd = s.stdout_fd = s.stderr_fd = slave;
  s.controlling_tty = true;
  pid_t pid = start_child(s);
  ASSERT_GT(pid, 0);
  // The parent closes its slave copy, so once the child exits no slave end is left open. Reads on
  // the master then fail and end the loop below.
  close(slave);
  EXPECT_EQ(wait_child(pid), 0);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(master, buf, sizeof buf)) > 0) out.append(buf, n);
  close(master);
  EXPECT_NE(out.find(slave_name), std::string::npos) << out;
  // /dev/tty is readable only when the terminal is the child's controlling one, which
  // controlling_tty asked for.
  EXPECT_NE(out.find("has-tty"), std::string::npos) << out;
}

TEST_F(Process, ProgramNamesAreFoundInBin) {
  file("PackLs", "#!/bin/sh\n");
  // Names are matched without regard to case inside the given directory. With no match, the name
  // is joined to the directory as written.
  EXPECT_EQ(program_path("PackLs", dir), dir + "/PackLs");
  EXPECT_EQ(program_path("packls", dir), dir + "/PackLs");
  EXPECT_EQ(program_path("nothing", dir), dir + "/nothing");
  // Backslashes become slashes, and an absolute path ignores the directory argument.
  EXPECT_EQ(program_path("\\usr\\bin\\env", dir), "/usr/bin/env");
  // The absolute path is still matched without regard to case, giving PackLs despite "/nowhere".
  EXPECT_EQ(program_path(dir + "\\PACKLS", "/nowhere"), dir + "/PackLs");
}

TEST(CommandInterpreter, ComspecOrSh) {
  // COMSPEC is saved and restored so later tests see the environment they started with.
  const char* saved = getenv("COMSPEC");
  std::string keep = saved ? saved : "";
  unsetenv("COMSPEC");
  EXPECT_EQ(command_interpreter(), "/bin/sh");
  setenv("COMSPEC", "/bin/dash", 1);
  EXPECT_EQ(command_interpreter(), "/bin/dash");
  if (saved)
    setenv("COMSPEC", keep.c_str(), 1);
  else
    unsetenv("COMSPEC");
}

TEST(CommandInterpreter, Metacharacters) {
  for (const char* bad : {"a<b", "a>b", "a|b", "a&b", "a;b", "`id`", "$HOME", "(x)", "{x}", "a\\b", "\"", "'", "*",
                          "?", "[x]", "~", "!x", "a\nb"})
    EXPECT_TRUE(has_shell_metachar(bad)) << bad;
  // Characters such as %, comma, =, @ and # are not metacharacters, and the empty string has none.
  for (const char* ok : {"", "hello there", "file.zip", "user@host", "a-b_c", "%41", "a,b", "x=y", "#c"})
    EXPECT_FALSE(has_shell_metachar(ok)) << ok;
}

}  // namespace
