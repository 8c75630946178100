// zelhost as a user runs it: what goes to stdout and stderr, and the exit
// status (the results of the functions themselves are in cases.txt).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The files that the tests write lie in a folder of this run's own, removed
// when every test passed, so that runs at once keep apart.
class Folder : public ::testing::Environment {
 public:
  // mkdtemp replaces the XXXXXX in the buffer itself and returns null on failure; the empty path
  // then fails the assertion, which stops the run before any test.
  void SetUp() override {
    std::string name = ::testing::TempDir() + "zelhost_test.XXXXXX";
    // The trailing slash makes path a prefix that run() only has to append file names to.
    path = mkdtemp(name.data()) ? name + "/" : "";
    ASSERT_NE(path, "") << "no folder in " << ::testing::TempDir();
  }
  // After any failure the folder stays, so the in, out and err files of the failing test can still
  // be read.
  void TearDown() override {
    if (::testing::UnitTest::GetInstance()->Passed()) std::filesystem::remove_all(path);
  }
  std::string path;
};
// The environment is registered while statics are initialised, and its SetUp runs before the first
// test, so folder->path is set by the time any test calls run().
Folder *const folder = static_cast<Folder *>(::testing::AddGlobalTestEnvironment(new Folder));

struct Ran {
  // The exit status of the shell, or -1 when it was ended by a signal instead of exiting.
  int status;
  std::string out, err;
};

// Reads the whole file; a file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string &path) {
  std::ostringstream s;
  s << std::ifstream(path).rdbuf();
  return s.str();
}

// Runs `command` through the shell with `input` on stdin; redirections in
// `command` itself come first.
Ran run(const std::string &command, const std::string &input = "") {
  // The files are named after the current test, so each test has its own in, out and err, and each
  // run within one test overwrites those of the previous run.
  const std::string dir = folder->path + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".";
  std::ofstream(dir + "in") << input;
  // The subshell's redirections are applied first and the command's own afterwards, so they
  // override them: with " >/dev/full" stdout goes there and the out file stays empty.
  const int status = std::system(("(" + command + ") <" + dir + "in >" + dir + "out 2>" + dir + "err").c_str());
  // A shell killed by a signal, as by an abort, counts as -1 and never matches an expected status.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir + "out"), slurp(dir + "err")};
}

// Each message a line of its own, ending in a newline: no control character
// but the newlines.
::testing::AssertionResult lines(const std::string &text) {
  // Empty text passes, which is what a run with nothing on stderr gives.
  if (!text.empty() && text.back() != '\n') return ::testing::AssertionFailure() << "no newline at the end: " << text;
  for (const char c : text)
    if (c != '\n' && static_cast<unsigned char>(c) < 0x20) return ::testing::AssertionFailure() << int{c} << " in " << text;
  return ::testing::AssertionSuccess();
}

// ZELHOST comes from the build as a string literal naming the zelhost binary.
const std::string zelhost = ZELHOST;

TEST(Zelhost, ListsTheRegistrations) {
  // The library beside zelhost, wherever zelhost is run from.
  const Ran r = run("cd / && " + zelhost + " --list");
  EXPECT_EQ(r.status, 0) << r.err;
  // Each ZEL_FUNCTION entry expands to its declaration followed by a newline, and the adjacent
  // literals join into one string, one line per registration in header order.
  const char *const listed =
#define ZEL_FUNCTION(name, declaration) declaration "\n"
#include "zelfunctions.h"
      ;
  EXPECT_EQ(r.out, listed);
  EXPECT_EQ(r.err, "");
}

TEST(Zelhost, ReadsExpressionsFromStandardInput) {
  // A blank line and a line of only space, form feed, vertical tab and tab give neither a result
  // nor an error.
  Ran r = run(zelhost, "FormatasTime(59)\n\n \f\v\t\nFormatasTime(86400)\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0:00:59\n24:00:00\n");
  // A bad line does not stop the lines after it; it only makes the exit status 1.
  r = run(zelhost, "FormatasTime(\nFormatasTime(0)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "0:00:00\n");
  EXPECT_EQ(r.err, "zelhost: FormatasTime(: unbalanced parentheses\n");
  // CRLF lines, and a control character quoted in a message.
  r = run(zelhost, "FormatasTime(1)\r\nNope(\x01)\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "0:00:01\n");
  EXPECT_EQ(r.err, "zelhost: Nope(\\x01): unknown function \"Nope\"\n");
}

// Each result is passed on before the next call, which may crash the host.
TEST(Zelhost, KeepsTheResultsBeforeACrash) {
  // Through cat, stdout is a pipe rather than a terminal, so "1" arrives only if it was written
  // out before Crash() aborts; the status is cat's, so only stdout is checked.
  const Ran r = run(zelhost + " --library " ROGUE " 'One()' 'Crash()' | cat");
  EXPECT_EQ(r.out, "1\n");
}

// A write to a closed pipe fails, and is reported, instead of killing.
TEST(Zelhost, ReportsAClosedPipe) {
  // The sleep gives true time to exit and close the pipe first; the echo writes zelhost's own
  // status to stderr, where the test can see it.
  const Ran r = run("(sleep 1; " + zelhost + " 'FormatasTime(1)'; echo status $? >&2) | true");
  EXPECT_EQ(r.err, "zelhost: cannot write the results: Broken pipe\nstatus 1\n");
}

TEST(Zelhost, FailuresAndTheirStatus) {
  const struct {
    std::string command;
    int status;
    std::string err;
  } cases[] = {
      {zelhost + " --frobnicate", 2, "zelhost: unknown option \"--frobnicate\"\n"},
      {zelhost + " --library", 2, "zelhost: --library needs a PATH\n"},
      {zelhost + " --library ''", 2, "zelhost: --library needs a PATH\n"},
      {zelhost + " --version --list", 2, "zelhost: --version takes no other argument\n"},
      {zelhost + " 'FormatasTime(1)' --help", 2, "zelhost: --help takes no other argument\n"},
      {zelhost + " --library /nonexistent/zelextensions.so --list", 2,
       "zelhost: cannot load \"/nonexistent/zelextensions.so\": "},
      {zelhost + " --library \"$(printf '/nonexistent/a\\nb.so')\"", 2,
       "zelhost: cannot load \"/nonexistent/a\\nb.so\": /nonexistent/a\\nb.so: cannot open"},
      {zelhost + " --library " LACKING_TOOLS_DIR "/libtools.so --list", 2, "it exports no OnInit"},
      {"LD_LIBRARY_PATH=" LACKING_TOOLS_DIR " " + zelhost + " --list", 2, "undefined symbol: ZELSetString"},
      {"ZEL_ROGUE=oninit " + zelhost + " --library " ROGUE, 2, "rogue.so\": OnInit: ZELSetDouble outside an invocation\n"},
      {"ZEL_ROGUE=untexted " + zelhost + " --library " ROGUE " </dev/null", 1, "rogue.so\": refused a declaration without text\n"},
      {"ZEL_ROGUE=constructor " + zelhost + " --library " ROGUE " </dev/null", 1,
       "rogue.so\": AddFunctionCall from a thread on which neither OnInit nor an invocation runs\n"},
      {zelhost + " --library " ROGUE " 'Thread()'", 1, "Thread(): protocol breach: Thread: AddFunctionCall during an invocation\n"},
      {zelhost + " --library " ROGUE " 'Stray()'", 1, "rogue.so\": ZELSetDouble from a thread on which neither OnInit nor an invocation runs\n"},
      {zelhost + " --library " ROGUE " 'StrayGet()'", 1, "rogue.so\": ZELGetSLong from a thread on which neither OnInit nor an invocation runs\n"},
#if defined(BREACHING)
      {zelhost + " --library " BREACHING " 'StackHigh()'", 1, "StackHigh: left the stack pointer 8 bytes high\n"},
      {zelhost + " --library " BREACHING " 'Direction()'", 1, "Direction: left the direction flag set\n"},
      {zelhost + " --library " BREACHING " 'Rbx()'", 1, "Rbx: left rbx changed\n"},
      {zelhost + " --library " BREACHING " 'RbxZero()'", 1, "RbxZero: left rbx changed\n"},
      {zelhost + " --library " BREACHING " 'Rbp()'", 1, "Rbp: left rbp changed\n"},
      {zelhost + " --library " BREACHING " 'RbpZero()'", 1, "RbpZero: left rbp changed\n"},
      {zelhost + " --library " BREACHING " 'R12()'", 1, "R12: left r12 changed\n"},
      {zelhost + " --library " BREACHING " 'R12Zero()'", 1, "R12Zero: left r12 changed\n"},
      {zelhost + " --library " BREACHING " 'R13()'", 1, "R13: left r13 changed\n"},
      {zelhost + " --library " BREACHING " 'R13Zero()'", 1, "R13Zero: left r13 changed\n"},
      {zelhost + " --library " BREACHING " 'R14()'", 1, "R14: left r14 changed\n"},
      {zelhost + " --library " BREACHING " 'R14Zero()'", 1, "R14Zero: left r14 changed\n"},
      {zelhost + " --library " BREACHING " 'R15()'", 1, "R15: left r15 changed\n"},
      {zelhost + " --library " BREACHING " 'R15Zero()'", 1, "R15Zero: left r15 changed\n"},
      {zelhost + " --library " BREACHING " 'R12R13()'", 1, "R12R13: left r12, r13 changed\n"},
      {zelhost + " --library " BREACHING " 'Mxcsr()' 'Mxcsr()'", 1,
       "Mxcsr: left the MXCSR changed\nzelhost: Mxcsr(): protocol breach: Mxcsr: left the MXCSR changed\n"},
#endif
      {zelhost + " 'Nope()'", 1, "zelhost: Nope(): unknown function \"Nope\"\n"},
      {zelhost + " 'FormatasTime(1)' >/dev/full", 1, "zelhost: cannot write the results: No space left on device\n"},
      {zelhost + " --list >/dev/full", 1, "zelhost: cannot write the results: No space left on device\n"},
      {zelhost + " --version >/dev/full", 1, "zelhost: cannot write the results: No space left on device\n"},
      {zelhost + " --help >&-", 1, "zelhost: cannot write the results: Bad file descriptor\n"},
      {zelhost + " 'FormatasTime(1)' >&-", 1, "zelhost: cannot write the results: Bad file descriptor\n"},
      {zelhost + " </", 1, "zelhost: cannot read the expressions: Is a directory\n"},
  };
  // Every failure leaves stdout empty and starts stderr with "zelhost: ".
  for (const auto &c : cases) {
    const Ran r = run(c.command);
    EXPECT_EQ(r.status, c.status) << c.command;
    EXPECT_EQ(r.out, "") << c.command;
    EXPECT_EQ(r.err.find("zelhost: "), 0u) << r.err;
    // Only a part of the message is compared, since loader errors beyond it vary by platform.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.command << "\n" << r.err;
    EXPECT_TRUE(lines(r.err)) << c.command;
  }
}

// A line too long for the memory there is.
TEST(Zelhost, ReportsALineTooLongForMemory) {
  // ulimit -v counts in kilobytes, so this caps virtual memory at about 100 MB.
  const std::string limit = "ulimit -v 100000; ";
  if (run(limit + zelhost + " --version").status != 0)
    GTEST_SKIP() << "zelhost cannot start in 100 MB here (a sanitizer or an emulator)";
  // 200,000,000 zero bytes with no newline form one line of about twice the memory limit.
  const Ran r = run(limit + "head -c 200000000 /dev/zero | " + zelhost);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zelhost: cannot read the expressions: Cannot allocate memory\n");
}

}  // namespace
