// nocarrier as a sysop runs it: check on BBS node directories that are set
// up right and on ones that each have one fault, tally and forgive on
// ledgers, and the words of its usage.
#include "support/logon_scenarios.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <pwd.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A BBS node directory set up as the demo sets one up: qevcfg.bbs naming
// door\, DOOR.SYS there, dropcr.wrn, COMSPEC at the built dos-command, and
// the sample mail program first on PATH.
class Node {
public:
  // The door directory has to exist before DOOR.SYS is written into it. The samples come first in
  // PATH so that their slmail is found before an installed one. SLMAIL_MAILDIR lies inside the
  // node, so a test finds the mail under path("mail/new").
  Node() {
    fs::create_directory(path("door"));
    write("qevcfg.bbs", "Demo BBS\r\ndoor\\\r\n");
    write("door/DOOR.SYS", door_sys("John Doe"));
    write("dropcr.wrn", "Please use G)oodbye next time.\r\n");
    settings_ = {"COMSPEC=" + built_program("dos-command"),
                 "PATH=" + source_file("examples") + ":" + std::getenv("PATH"),
                 "NOCARRIER_DRIVES", "SLMAIL_MAILDIR=" + path("mail")};
  }

  // An empty name gives the directory itself with a / at its end, which several tests use; one
  // takes the / off again.
  [[nodiscard]] std::string path(const std::string &name) const {
    return dir_ / name;
  }
  void write(const std::string &name, const std::string &bytes) const {
    write_file(path(name), bytes);
  }
  [[nodiscard]] std::string read(const std::string &name) const {
    return read_file(path(name));
  }
  // An environment entry ("NAME=value", or "NAME" alone to remove it) in
  // place of the one of the same name.
  void set(const std::string &entry) {
    // The name ends at the first =, so NOCARRIER_DRIVES=C=/;D=/x is found by NOCARRIER_DRIVES
    // although its value holds = too. Without an =, find gives npos and substr the whole entry:
    // set("COMSPEC") drops the COMSPEC= entry and leaves the bare name, which stands for a
    // removal.
    std::string name = entry.substr(0, entry.find('='));
    std::erase_if(settings_, [&](const std::string &given) {
      return given.substr(0, given.find('=')) == name;
    });
    settings_.push_back(entry);
  }

  // The settings are read at each run, so set() changes the runs after it and not those before.
  // The directory is a parameter because some tests run in one below the node's, while nocarrier()
  // and talwick() run in the node's own.
  [[nodiscard]] RunResult run_in(const std::string &directory,
                                 const std::string &program,
                                 const std::vector<std::string> &arguments) {
    return run({built_program(program),
                arguments,
                directory,
                environment_with(settings_),
                {}});
  }
  RunResult nocarrier(const std::vector<std::string> &arguments) {
    return run_in(dir_.path(), "nocarrier", arguments);
  }
  RunResult talwick() { return run_in(dir_.path(), "talwick", {}); }

private:
  TempDir dir_;
  std::vector<std::string> settings_;
};

// getline takes the LF off and leaves a CR where it was. A last line without LF still counts, and
// an LF at the very end adds no empty line.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Run as root, the check says that it cannot judge permissions for the
// BBS's user.
bool is_root_note(const std::string &line) {
  return ::geteuid() == 0 &&
         line.find("warning: this check runs as root, who may read and write "
                   "any file") != std::string::npos;
}

// Every line of a check's output is an ok finding, and the run ends with 0.
void expect_all_ok(const RunResult &result) {
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  // With no output the loop below would have nothing to look at and would pass. A failed ASSERT
  // leaves this helper only, so the calling test goes on.
  ASSERT_FALSE(result.out.empty());
  for (const std::string &line : lines_of(result.out))
    EXPECT_TRUE(line.starts_with("ok: ") || is_root_note(line)) << line;
}

// ---- check
// -------------------------------------------------------------------

TEST(Check, FindsNothingWrongInTheDemosNodeAfterALogonAndADrop) {
  Node node;
  // The first logon records John Doe in the marker. The second finds that marker still there,
  // since no talwend ran, takes it for a drop, adds one line to warning.lst and records Mary
  // Smith. This gives check both a marker and a ledger to look at.
  ASSERT_EQ(node.talwick().status, 0);
  node.write("door/DOOR.SYS", door_sys("Mary Smith"));
  ASSERT_EQ(node.talwick().status, 0);
  RunResult result = node.nocarrier({"check"});
  expect_all_ok(result);
  EXPECT_NE(result.out.find("ok: DOOR.SYS: the caller is recorded as "
                            "\"MARY SMITH\"\n"),
            std::string::npos);
  EXPECT_NE(result.out.find("ok: dropcr.chk: the next logon reports "
                            "\"MARY SMITH\" "),
            std::string::npos);
  EXPECT_NE(result.out.find("ok: warning.lst: 1 line\n"), std::string::npos);
}

// The hook-up of the README: a drive mapped to the BBS, the door directory
// named by its DOS path, several nodes checked at once.
TEST(Check, FindsNothingWrongInNodesOfAMappedDrive) {
  // base serves as the parent of the nodes here: what its constructor set up at the top is not
  // checked, since check is given node1 and node2. Both of them read the one DOOR.SYS in doors.
  Node base;
  for (const char *name : {"node1", "node2", "doors"})
    fs::create_directory(base.path(name));
  base.write("doors/DOOR.SYS", door_sys("John Doe"));
  for (const char *name : {"node1", "node2"}) {
    base.write(std::string(name) + "/qevcfg.bbs", "BBS\r\nD:\\DOORS\\\r\n");
    base.write(std::string(name) + "/dropcr.wrn", "Log off properly.\r\n");
  }
  base.set("NOCARRIER_DRIVES=C=/;D=" + base.path(""));
  RunResult result =
      base.run_in(base.path(""), "nocarrier", {"check", "node1", "node2"});
  EXPECT_EQ(result.status, 0) << result.out;
  for (const std::string &line : lines_of(result.out))
    EXPECT_TRUE(line.starts_with("node1: ok: ") ||
                line.starts_with("node2: ok: ") || is_root_note(line))
        << line;
  EXPECT_NE(result.out.find("node2: ok: the door directory resolves to "
                            "\"D:\\DOORS\\\"\n"),
            std::string::npos);
}

TEST(Check, NamesADirectoryThatIsNotThere) {
  Node node;
  // door has no qevcfg.bbs, so the status would be 1 for it alone; the line about nodir is what
  // shows that the missing directory is reported. The line end in front of it means that output on
  // door comes first.
  RunResult result = node.nocarrier({"check", "door", "nodir"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("\nnodir: problem: nodir cannot be checked: "),
            std::string::npos)
      << result.out;
}

// make spoils one thing in a Node that is otherwise right, so the finding and the status can be
// put down to it. A status of 1 goes with a problem; a mere warning leaves it at 0.
struct Fault {
  const char *what;
  std::function<void(Node &)> make;
  std::string finding; // the start, or a part, of a line that must be there
  int status;
};

TEST(Check, FindsEachFaultOfANodeDirectory) {
  const std::string dos_command = built_program("dos-command");
  const Fault faults[] = {
      {"no qevcfg.bbs", [](Node &n) { fs::remove(n.path("qevcfg.bbs")); },
       "problem: qevcfg.bbs is missing: talwick fails with \"File not found\"",
       1},
      {"qevcfg.bbs of one line",
       [](Node &n) { n.write("qevcfg.bbs", "Demo BBS\r\n"); },
       "problem: qevcfg.bbs has fewer than two lines: talwick fails with "
       "\"Input past end of file\"",
       1},
      {"qevcfg.bbs with LF-only line ends",
       [](Node &n) { n.write("qevcfg.bbs", "Demo BBS\ndoor\\\n"); },
       "problem: qevcfg.bbs has LF-only line ends, so it reads as one line", 1},
      {"door directory without its backslash",
       [](Node &n) { n.write("qevcfg.bbs", "Demo BBS\r\ndoor\r\n"); },
       "problem: line 2 of qevcfg.bbs, \"door\", does not end with a "
       "backslash: talwick looks for \"doorDOOR.SYS\"",
       1},
      {"door directory that does not exist",
       [](Node &n) { n.write("qevcfg.bbs", "Demo BBS\r\nnodir\\\r\n"); },
       "problem: the door directory \"nodir\\\" does not resolve to a "
       "directory: talwick fails with \"Path not found\"",
       1},
      {"door directory with a long host name",
       [](Node &n) {
         // A host name of ten characters is longer than the eight a DOS name may have before its
         // dot. The directory and its DOOR.SYS are really there, so the name is the sole fault.
         fs::create_directory(n.path("door-files"));
         n.write("door-files/DOOR.SYS", door_sys("A"));
         n.write("qevcfg.bbs", "Demo BBS\r\ndoor-files\\\r\n");
       },
       "problem: the door directory \"door-files\\\" does not resolve", 1},
      {"door directory on a drive that is not mapped",
       [](Node &n) { n.write("qevcfg.bbs", "Demo BBS\r\nQ:\\DOOR\\\r\n"); },
       "problem: the door directory \"Q:\\DOOR\\\" is no usable DOS path", 1},
      {"door directory of a full path over 129 characters",
       [](Node &n) {
         // Each part has eight letters and is a valid DOS name by itself; the sum is the fault. C:
         // and 15 times the nine characters of \DIRECTRY make 2 + 135 = 137, beyond the 129.
         std::string deep = "C:";
         for (int i = 0; i < 15; ++i)
           deep += "\\DIRECTRY";
         n.write("qevcfg.bbs", "Demo BBS\r\n" + deep + "\\\r\n");
       },
       "problem: the door directory \"C:\\DIRECTRY\\", 1},
      {"no DOOR.SYS", [](Node &n) { fs::remove(n.path("door/DOOR.SYS")); },
       "problem: \"door\\DOOR.SYS\" is missing: talwick fails with \"File not "
       "found\"",
       1},
      {"DOOR.SYS of 9 lines",
       [](Node &n) { n.write("door/DOOR.SYS", numbered_lines(9)); },
       "problem: DOOR.SYS has 9 lines, not 10", 1},
      {"DOOR.SYS with LF-only line ends",
       [](Node &n) {
         // These are ten lines to a reader of LF, so the number of lines is right and the line
         // ends alone are at fault.
         n.write("door/DOOR.SYS", "1\n2\n3\n4\n5\n6\n7\n8\n9\nA\n");
       },
       "problem: DOOR.SYS has LF-only line ends, so it reads as one line: "
       "every caller is recorded with an empty name and no drop is ever "
       "reported. The BBS's drop file needs converting to CR LF line ends",
       1},
      // Its line 33 names WWIV's data directory, beside wwiv.ini.
      {"WWIV's DOOR.SYS",
       [](Node &n) {
         // The data directory and wwiv.ini are made so that the path in DOOR.SYS leads to
         // something real. The 14 characters of /opt/wwiv/data in the fixture give way to this
         // node's path; if they were not found, replace would throw at the position npos.
         fs::create_directories(n.path("wwiv/data"));
         n.write("wwiv/wwiv.ini", "[WWIV]\n");
         std::string text = fixture("wwiv.sys");
         text.replace(text.find("/opt/wwiv/data"), 14, n.path("wwiv/data"));
         n.write("door/DOOR.SYS", text);
       },
       "reported. This is WWIV's DOOR.SYS: start talwick through the WWIV "
       "logon hook (share/nocarrier/examples/wwiv/logon.sh)",
       1},
      {"an empty caller name",
       [](Node &n) { n.write("door/DOOR.SYS", door_sys("   ")); },
       "problem: line 10 of DOOR.SYS, the caller's name, is empty", 1},
      {"a name not safe on a command line",
       [](Node &n) { n.write("door/DOOR.SYS", door_sys("Bob; rm -rf")); },
       "warning: \"BOB; RM -RF\" gets no warning mail: only letters", 0},
      {"a name too long for the warning mail",
       [](Node &n) {
         n.write("door/DOOR.SYS", door_sys(std::string(75, 'L')));
       },
       "warning: \"" + std::string(75, 'L') +
           "\" gets no warning mail: the mail command would be too long",
       0},
      {"COMSPEC not set", [](Node &n) { n.set("COMSPEC"); },
       "problem: COMSPEC is not set: talwick fails with \"Illegal function "
       "call\"",
       1},
      {"COMSPEC relative", [](Node &n) { n.set("COMSPEC=dos-command"); },
       "problem: COMSPEC, \"dos-command\", is not an absolute path", 1},
      {"COMSPEC a directory",
       [](Node &n) { n.set("COMSPEC=" + n.path("door")); },
       "\", is no program that can be started: talwick fails with "
       "\"Illegal function call\"",
       1},
      {"COMSPEC a file that is no program",
       [](Node &n) { n.set("COMSPEC=" + n.path("qevcfg.bbs")); },
       "qevcfg.bbs\", is no program that can be started", 1},
      {"COMSPEC a POSIX shell", [](Node &n) { n.set("COMSPEC=/bin/sh"); },
       "problem: COMSPEC, \"/bin/sh\", is a POSIX shell", 1},
      {"COMSPEC a program that is no interpreter",
       [](Node &n) { n.set("COMSPEC=/usr/bin/env"); },
       "problem: COMSPEC, \"/usr/bin/env\", did not run the test command", 1},
      {"no slmail on PATH", [](Node &n) { n.set("PATH=/usr/bin:/bin"); },
       "problem: slmail is not found on PATH: both mails are lost", 1},
      {"no PATH", [](Node &n) { n.set("PATH"); },
       "problem: PATH is not set: slmail cannot be found", 1},
      {"no dropcr.wrn", [](Node &n) { fs::remove(n.path("dropcr.wrn")); },
       "problem: dropcr.wrn is missing", 1},
      {"a read-only ledger",
       [](Node &n) {
         n.write("warning.lst", "A\r\n");
         make_read_only(n.path("warning.lst"));
       },
       "problem: warning.lst is read-only: talwick fails with \"Path/File "
       "access error\"",
       1},
      {"a read-only marker",
       [](Node &n) {
         n.write("dropcr.chk", "A\r\n");
         make_read_only(n.path("dropcr.chk"));
       },
       "problem: dropcr.chk is read-only", 1},
      {"ledger lines that count for nobody",
       [](Node &n) {
         n.write("warning.lst",
                 "A\r\n   \r\nB\nC\r\n" + std::string(32767, 'X') + "\r\n");
       },
       "warning: warning.lst: 1 line with LF-only line ends (a hand edit), "
       "first at line 3",
       0},
      {"ledger lines of blanks",
       [](Node &n) { n.write("warning.lst", "A\r\n   \r\n\r\n"); },
       "warning: warning.lst: 2 lines empty or blanks only: they count for "
       "nobody",
       0},
      {"a ledger that is a link to a shared file not made yet",
       [](Node &n) {
         // The target's directory exists and the target does not; create_symlink does not mind
         // that. The next offender's logon can create the file, so this is a warning with status
         // 0.
         fs::create_directory(n.path("shared"));
         fs::create_symlink(n.path("shared/warning.lst"),
                            n.path("warning.lst"));
       },
       "/shared/warning.lst, which does not exist yet: the next offender's "
       "logon creates it there, through the link",
       0},
      {"a ledger that is a link into a directory that is not there",
       [](Node &n) {
         // Here the target's directory is missing too, so the ledger cannot be created through the
         // link: a problem, and not a warning as in the row before.
         fs::create_symlink(n.path("nodir/warning.lst"), n.path("warning.lst"));
       },
       "/nodir/warning.lst, in a directory that does not exist: talwick "
       "fails with \"Path/File access error\" at the next offender",
       1},
      {"a ledger record too long to be a name",
       [](Node &n) {
         n.write("warning.lst", std::string(32767, 'X') + "\r\nA\r\n");
       },
       "warning: warning.lst: 1 line too long to be a name", 0},
  };
  for (const Fault &f : faults) {
    SCOPED_TRACE(f.what);
    Node node;
    f.make(node);
    RunResult result = node.nocarrier({"check"});
    EXPECT_EQ(result.status, f.status) << result.out;
    bool found = false;
    // The finding is looked for anywhere within a line, since some rows give just a middle part of
    // it. It has to lie within one line, and other findings beside it are allowed.
    for (const std::string &line : lines_of(result.out))
      found = found || line.find(f.finding) != std::string::npos;
    EXPECT_TRUE(found) << result.out;
  }
}

// Several nodes at once: one with a problem makes the status 1, wherever it
// stands, and the others are checked all the same.
TEST(Check, EndsWithAProblemWhenAnyNodeHasOne) {
  // broken is named first, so a good node checked after it must not set the status back to 0. Both
  // nodes are set up alike, and then one loses its qevcfg.bbs.
  Node base;
  for (const char *name : {"broken", "good"}) {
    fs::create_directories(base.path(std::string(name) + "/door"));
    base.write(std::string(name) + "/qevcfg.bbs", "BBS\r\ndoor\\\r\n");
    base.write(std::string(name) + "/door/DOOR.SYS", door_sys("Ann"));
    base.write(std::string(name) + "/dropcr.wrn", "Log off.\r\n");
  }
  fs::remove(base.path("broken/qevcfg.bbs"));
  RunResult result =
      base.run_in(base.path(""), "nocarrier", {"check", "broken", "good"});
  EXPECT_EQ(result.status, 1) << result.out;
  std::vector<std::string> lines = lines_of(result.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.front().starts_with("broken: ")) << result.out;
  bool broken = false;
  for (const std::string &line : lines) {
    broken = broken || line.starts_with("broken: problem: qevcfg.bbs is "
                                        "missing");
    if (line.starts_with("good: ")) {
      EXPECT_TRUE(line.starts_with("good: ok: ") || is_root_note(line)) << line;
    }
  }
  EXPECT_TRUE(broken) << result.out;
  EXPECT_NE(result.out.find("good: ok: warning.lst: none yet"),
            std::string::npos);
}

// Run as root, check cannot tell what the BBS's user may do: it says so,
// and checks as that user when told.
TEST(Check, AsRootAsksForTheBbsUser) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "this is about root";
  Node node;
  RunResult result = node.nocarrier({"check"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("warning: this check runs as root, who may read "
                            "and write any file, so it cannot judge the "
                            "permissions for the user the BBS runs the "
                            "programs as. Check as that user: nocarrier "
                            "check --user NAME (or runuser -u NAME -- "
                            "nocarrier check)"),
            std::string::npos)
      << result.out;
  // Naming root on purpose answers the warning, so it goes away. The other form, --user=NAME, is
  // tried with a user who does not exist: status 2, as for wrong arguments.
  RunResult told = node.nocarrier({"check", "--user", "root"});
  EXPECT_EQ(told.out.find("warning: this check runs as root"),
            std::string::npos)
      << told.out;
  RunResult nobody = node.nocarrier({"check", "--user=no-such-user-here"});
  EXPECT_EQ(nobody.status, 2);
  EXPECT_EQ(nobody.err, "nocarrier check: there is no user "
                        "no-such-user-here\nTry 'nocarrier check --help'.\n");
}

// A BBS that writes DOOR.SYS only for a call: check is told so, and a
// missing one is right between calls; untold, it says how to tell it.
TEST(Check, DoorSysWrittenForEachCall) {
  Node node;
  // The same node is checked twice. Untold, the missing file is a problem with status 1; told, it
  // becomes an ok line, and expect_all_ok shows that nothing else is amiss.
  fs::remove(node.path("door/DOOR.SYS"));
  RunResult untold = node.nocarrier({"check"});
  EXPECT_EQ(untold.status, 1);
  EXPECT_NE(untold.out.find("check with --door-sys-per-call"),
            std::string::npos)
      << untold.out;
  RunResult told = node.nocarrier({"check", "--door-sys-per-call"});
  expect_all_ok(told);
  EXPECT_NE(told.out.find("ok: DOOR.SYS is not there now: the BBS writes it "
                          "in \"door\\\" for each call\n"),
            std::string::npos)
      << told.out;
}

// check --mail as the user the tests run as: root must name the user, or
// the test message is not sent.
std::vector<std::string> check_mail() {
  // The effective user is the one whose rights the programs run with. The name is copied into a
  // string at once, as a later getpwuid may overwrite the record it points into. The user needs an
  // entry in the password database.
  return {"check", "--mail", "--user", ::getpwuid(::geteuid())->pw_name};
}

// The test message goes as a logon's report goes: the report written as a
// logon writes it, mailed with the same words through COMSPEC, removed
// again; the ledger and the marker stay as they are.
TEST(CheckMail, SendsATestReportAsALogonSendsItsReport) {
  Node node;
  TempDir tools;
  // This slmail puts each word in brackets, so the bounds of the words show, and copies dropcr.per
  // while it exists, since check removes it after the mail command. Both files go to tools,
  // outside the node. The script needs cp, hence the system directories behind tools in PATH.
  write_script(tools / "slmail", "printf '[%s]' \"$@\" > '" + tools / "words" +
                                     "'\ncp dropcr.per '" + tools / "report" +
                                     "'\n");
  node.set("PATH=" + tools.path() + ":/usr/bin:/bin");
  node.write("dropcr.chk", "ANN\r\n");
  node.write("warning.lst", "ANN\r\n");
  RunResult result = node.nocarrier(check_mail());
  EXPECT_EQ(result.status, 0) << result.out;
  // Dropped Carrier arrives as two words, because dos-command splits its line at blanks and gives
  // quotes no meaning.
  EXPECT_EQ(read_file(tools / "words"),
            "[s][mail][-t][sysop][-s][Dropped][Carrier][-x][dropcr.per]");
  EXPECT_EQ(read_file(tools / "report"), report("NOCARRIER CHECK", 0));
  EXPECT_NE(result.out.find("ok: the mail command ended with status 0: the "
                            "test message went to the sysop"),
            std::string::npos)
      << result.out;
  // The report was there for slmail, as the copy shows, and is gone now, while the marker and the
  // ledger keep their bytes.
  EXPECT_FALSE(file_exists(node.path("dropcr.per")));
  EXPECT_EQ(node.read("dropcr.chk"), "ANN\r\n");
  EXPECT_EQ(node.read("warning.lst"), "ANN\r\n");
}

// A logon under way keeps the node directory: the test message waits for
// it as another logon would, and past the wait it is not sent.
TEST(CheckMail, WaitsForALogonUnderWay) {
  Node node;
  node.set("NOCARRIER_HOLD_WAIT=1");
  // A directory can be locked through a descriptor opened for reading. The lock is held until the
  // run is over, so the wait of 1 has to run out; closing the descriptor then releases it.
  int held = ::open(node.path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  RunResult result = node.nocarrier(check_mail());
  ::close(held);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("problem: the test message was not sent: a logon "
                            "keeps this node directory; try again once it "
                            "has ended"),
            std::string::npos)
      << result.out;
  EXPECT_FALSE(file_exists(node.path("dropcr.per")));
  EXPECT_FALSE(fs::exists(node.path("mail/new")));
}

TEST(CheckMail, TellsHowTheMailWentOrWhyNoneWasSent) {
  // The node itself is right in these rows. In the first two slmail is at fault; in the third it
  // would succeed, so the report already there is the one reason for not sending.
  struct Case {
    const char *what;
    std::string slmail; // the body of the mail program's script
    std::string report; // a dropcr.per there before, if not empty
    std::string finding;
    std::string err; // what the mail program wrote
  };
  const Case cases[] = {
      {"a mail program that fails", "echo 'slmail: no room' >&2\nexit 3\n", "",
       "problem: the mail command ended with status 3 (anything it wrote is "
       "above): the sysop's report, and the warning mail with it, are lost",
       "slmail: no room\n"},
      {"a mail program that removes the report", "rm dropcr.per\n", "",
       "problem: the mail program removed dropcr.per: talwick fails with "
       "\"File not found\" after each offender's record",
       ""},
      {"a report there already", "exit 0\n", "old report\r\n",
       "warning: the test message was not sent: dropcr.per is there", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    TempDir tools;
    write_script(tools / "slmail", c.slmail);
    node.set("PATH=" + tools.path() + ":/usr/bin:/bin");
    if (!c.report.empty())
      node.write("dropcr.per", c.report);
    RunResult result = node.nocarrier(check_mail());
    // A failed logon's report is no problem: the next one's takes its place.
    EXPECT_EQ(result.status, c.report.empty() ? 1 : 0);
    EXPECT_NE(result.out.find(c.finding), std::string::npos) << result.out;
    // What slmail writes on standard error must pass through unchanged, and check adds nothing of
    // its own there.
    EXPECT_EQ(result.err, c.err);
    if (!c.report.empty()) {
      EXPECT_EQ(node.read("dropcr.per"), c.report);
    }
  }
}

// The long host name: the drive mapping that check proposes makes the
// directory reachable, and talwick then finds DOOR.SYS there.
TEST(Check, TheProposedDriveMappingWorks) {
  Node node;
  fs::create_directory(node.path("door-files"));
  node.write("door-files/DOOR.SYS", door_sys("Mary"));
  node.write("qevcfg.bbs", "Demo BBS\r\ndoor-files\\\r\n");
  RunResult result = node.nocarrier({"check"});
  std::string proposal = "set NOCARRIER_DRIVES='";
  std::size_t at = result.out.find(proposal);
  ASSERT_NE(at, std::string::npos) << result.out;
  // at moves from the start of the proposal to the first character after its opening quote, and
  // the text up to the closing quote is the mapping. A shell would take the quotes off; here the
  // value goes into the environment directly.
  at += proposal.size();
  std::string mapping = result.out.substr(at, result.out.find('\'', at) - at);
  EXPECT_EQ(mapping, "C=/;D=" + node.path("door-files"));
  node.set("NOCARRIER_DRIVES=" + mapping);
  node.write("qevcfg.bbs", "Demo BBS\r\nD:\\\r\n");
  expect_all_ok(node.nocarrier({"check"}));
  EXPECT_EQ(node.talwick().status, 0);
  EXPECT_EQ(node.read("dropcr.chk"), "MARY\r\n");
}

// A working directory deeper than a DOS path can be: the drive mapping
// that check proposes makes it short, and talwick then works there.
TEST(Check, FindsAWorkingDirectoryTooDeepAndTheWayRound) {
  Node node;
  // directry has eight letters, so none of these parts is too long by itself. Thirteen of them
  // with their slashes add 13 x 9 = 117 characters to the node's own path, and that total is more
  // than a DOS path can hold.
  std::string deep = node.path("directry");
  for (int i = 0; i < 12; ++i)
    deep += "/directry";
  // This makes the whole chain with door at its end, which has to be there before the files are
  // copied down.
  fs::create_directories(deep + "/door");
  for (const char *name : {"qevcfg.bbs", "door/DOOR.SYS", "dropcr.wrn"})
    fs::copy_file(node.path(name), deep + "/" + name);
  RunResult result = node.run_in(deep, "nocarrier", {"check"});
  EXPECT_EQ(result.status, 1);
  std::string proposal = "set NOCARRIER_DRIVES='";
  ASSERT_TRUE(result.out.starts_with(
      "problem: the DOS path of this directory is too long: talwick fails "
      "with \"Bad file name\""))
      << result.out;
  std::size_t at = result.out.find(proposal);
  ASSERT_NE(at, std::string::npos) << result.out;
  at += proposal.size();
  std::string mapping = result.out.substr(at, result.out.find('\'', at) - at);
  EXPECT_EQ(mapping, "C=/;D=" + deep);
  // The mapping makes the deep directory the root of D:, so its DOS path is a few characters long.
  // qevcfg.bbs still says door\, which is taken from the working directory and needs no change.
  node.set("NOCARRIER_DRIVES=" + mapping);
  RunResult mapped = node.run_in(deep, "nocarrier", {"check"});
  EXPECT_EQ(mapped.status, 0) << mapped.out;
  EXPECT_EQ(node.run_in(deep, "talwick", {}).status, 0);
  EXPECT_EQ(read_file(deep + "/dropcr.chk"), "JOHN DOE\r\n");
}

TEST(Check, ChangesNothing) {
  Node node;
  node.write("dropcr.chk", "A\r\n");
  node.write("warning.lst", "A\r\nB\n");
  // Sets can be compared whatever order the iterator gives, and a file that was removed, or
  // created and left, shows as a difference. The bytes are compared for the marker and the ledger,
  // whose line B with LF alone must not be mended either.
  std::set<fs::path> before;
  for (const auto &entry : fs::recursive_directory_iterator(node.path("")))
    before.insert(entry.path());
  node.nocarrier({"check"});
  std::set<fs::path> after;
  for (const auto &entry : fs::recursive_directory_iterator(node.path("")))
    after.insert(entry.path());
  EXPECT_EQ(after, before);
  EXPECT_EQ(node.read("dropcr.chk"), "A\r\n");
  EXPECT_EQ(node.read("warning.lst"), "A\r\nB\n");
}

// A directory whose files cannot be created: a file system mounted
// read-only.
TEST(Check, FindsADirectoryThatIsNotWritable) {
  Node node;
  // Mounting needs rights that the tester may not have, hence the skip. disk is declared after
  // node and so is destroyed first, while the directory it is mounted on still exists. A read-only
  // mount stops root too, whom permission bits would not.
  SmallDisk disk(node.path("ro"), "size=64k", MS_RDONLY);
  if (!disk.mounted())
    GTEST_SKIP() << disk.why();
  RunResult result = node.run_in(node.path("ro"), "nocarrier", {"check"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.out.starts_with(
      "problem: this directory is not writable: talwick fails with"))
      << result.out;
}

// A ledger that is a link to a shared file not made yet, in a directory
// that cannot be written (a file system mounted read-only): the first
// offender's logon could not create it.
TEST(Check, FindsALedgerLinkIntoADirectoryThatCannotBeWritten) {
  Node node;
  SmallDisk disk(node.path("ro"), "size=64k", MS_RDONLY);
  if (!disk.mounted())
    GTEST_SKIP() << disk.why();
  // The node's own directory can be written, so the fault lies with the directory of the link's
  // target alone.
  fs::create_symlink(node.path("ro/warning.lst"), node.path("warning.lst"));
  RunResult result = node.nocarrier({"check"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("problem: warning.lst is a link to " +
                            node.path("ro/warning.lst") +
                            ", which does not exist yet, in a directory that "
                            "cannot be written: talwick fails with "
                            "\"Path/File access error\" at the next "
                            "offender."),
            std::string::npos)
      << result.out;
}

// A file system without locks: the runs of the nodes are not kept apart
// there, which check finds by holding the node's files as a logon does.
TEST(Check, FindsAFileSystemWithoutLocks) {
  Node node;
  // The settings of without_locks() have no effect on flock in a statically linked program, so the
  // warning would not come and the test would fail for the wrong reason.
  if (!links_dynamically(built_program("nocarrier")))
    GTEST_SKIP() << "nocarrier is linked statically: its flock stays";
  for (const std::string &entry : without_locks())
    node.set(entry);
  RunResult result = node.nocarrier({"check"});
  EXPECT_EQ(result.status, 0) << result.out;
  std::string here = node.path("");
  here.pop_back(); // the directory, as the host names it
  EXPECT_NE(result.out.find("\nwarning: " + here +
                            ": its file system takes no locks, so runs on "
                            "other nodes are not kept off it: nodes that log "
                            "on at once can lose records there."),
            std::string::npos)
      << result.out;
}

// ---- tally
// -------------------------------------------------------------------

struct TallyCase {
  const char *what;
  std::string ledger; // empty: none
  std::vector<std::string> arguments;
  std::string out;
};

// In the first row JOHN DOE comes three times, the last without a line end, and MARY twice once
// the blanks are off. X LF Y is one record, shown as X^JY; the empty line counts for nobody, and
// the line of 32767 Z is not listed. Equal counts go by name: A,B, then BOB, then X^JY.
TEST(Tally, ShowsEachCallersCountHighestFirstThenByName) {
  // The ledger is in code page 437 and the output in UTF-8, so the bytes 82 and 93 hex each come
  // out as two. A tab is not trimmed as a blank is. Names given as arguments are trimmed and put
  // in capitals, and one without records gets a line with 0.
  const TallyCase cases[] = {
      {"order, blanks around, blank lines, joined lines",
       "MARY\r\nJOHN DOE\r\n  MARY  \r\n\r\nBOB\r\nJOHN DOE\r\nA,B\r\n"
       "X\nY\r\n" +
           std::string(32767, 'Z') + "\r\nJOHN DOE",
       {"tally"},
       "     3  JOHN DOE\n     2  MARY\n     1  A,B\n     1  BOB\n"
       "     1  X^JY\n"},
      {"code page 437 and a tab",
       "J\x82R\x93ME\r\n\tBOB\r\n",
       {"tally"},
       "     1  ^IBOB\n     1  J\xC3\xA9R\xC3\xB4ME\n"},
      {"the top lines",
       "A\r\nB\r\nB\r\nC\r\n",
       {"tally", "--top", "2"},
       "     2  B\n     1  A\n"},
      {"names given in any case, typed in UTF-8, one without warnings",
       "J\x82R\x93ME\r\nJOHN DOE\r\nJOHN DOE\r\nMARY\r\n",
       {"tally", "nobody", "j\xC3\xA9r\xC3\xB4me", " john doe "},
       "     2  JOHN DOE\n     1  J\xC3\xA9R\xC3\xB4ME\n     0  NOBODY\n"},
      {"no ledger", "", {"tally"}, ""},
      {"the count stops where talwick's does",
       [] {
         // These are 32768 records, one more than the highest count of 32767: the count stays
         // there and does not wrap to a negative number.
         std::string many;
         for (int i = 0; i < 32768; ++i)
           many += "A\r\n";
         return many;
       }(),
       {"tally"},
       " 32767  A\n"},
  };
  for (const TallyCase &c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    if (!c.ledger.empty())
      node.write("warning.lst", c.ledger);
    RunResult result = node.nocarrier(c.arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

// The count tally shows is the one talwick reports next: one more than
// before the record it appends.
TEST(Tally, AgreesWithTalwick) {
  Node node;
  // Commas, quotes, blanks around a name, small letters and an LF inside a record are what two
  // readers could count differently. The test does not fix the count itself, just that tally and
  // talwick agree on it.
  const std::string ledger =
      "DOE, JOHN\r\n\"MARY\r\nDOE\r\n  DOE, JOHN \r\njohn\r\nJOHN\nX\r\n";
  for (const char *name : {"DOE, JOHN", "\"MARY", "DOE", "JOHN"}) {
    SCOPED_TRACE(name);
    // Ledger and marker are set anew for each name, because talwick appends a record to the one
    // and puts the caller of DOOR.SYS, John Doe, into the other. The marker written below makes
    // the name the caller who dropped.
    node.write("warning.lst", ledger);
    RunResult before = node.nocarrier({"tally", name});
    node.write("dropcr.chk", std::string(name) + "\r\n");
    ASSERT_EQ(node.talwick().status, 0);
    RunResult after = node.nocarrier({"tally", name});
    // stoi skips the blanks in front and stops after the digits, so the name behind the count does
    // not matter.
    int count_before = std::stoi(before.out);
    int count_after = std::stoi(after.out);
    EXPECT_EQ(count_after, count_before + 1);
    // Which of the files carries the count cannot be told from their order, so they are searched
    // as one text.
    std::string mailed;
    for (const auto &entry : fs::directory_iterator(node.path("mail/new")))
      mailed += read_file(entry.path());
    EXPECT_NE(mailed.find("has been warned  " + std::to_string(count_after) +
                          "  times."),
              std::string::npos)
        << mailed;
    // A mail about one name could otherwise satisfy the search for the next.
    fs::remove_all(node.path("mail"));
  }
}

// ---- forgive
// ------------------------------------------------------------------

struct ForgiveCase {
  const char *what;
  std::string ledger;
  std::string name;
  std::string after;
  std::string out;
};

// The name given is put in capitals, but the records are compared as they stand: john doe in the
// ledger stays, while JOHN DOE with blanks around it goes, which makes three in the first row. A
// CR alone ends a line, so A CR B CR A holds two records of A; an LF alone does not, so A LF B is
// kept whole.
TEST(Forgive, RemovesTheRecordsOfTheNameAndKeepsEveryOtherByte) {
  // The first ledger holds a zero byte, so its literals need the s suffix; a string made from a
  // plain literal would end there.
  const ForgiveCase cases[] = {
      {"records anywhere, blanks around, other names and hand edits kept",
       "JOHN DOE\r\nMARY\r\n  JOHN DOE \r\njohn doe\r\nJOHN DOE,X\r\nA\nB\r\n"
       "\0M\r\nJOHN DOE\r\n\x1AJOHN DOE\r\n"s,
       "john doe",
       "MARY\r\njohn doe\r\nJOHN DOE,X\r\nA\nB\r\n\0M\r\n\x1AJOHN DOE\r\n"s,
       "3 warnings of JOHN DOE removed from warning.lst\n"},
      {"the last line without its line end", "A\r\nB", "B", "A\r\n",
       "1 warning of B removed from warning.lst\n"},
      {"a line end of CR alone", "A\rB\rA\r\n", "A", "B\r",
       "2 warnings of A removed from warning.lst\n"},
      {"a name typed in UTF-8", "J\x82R\x93ME\r\nX\r\n", "J\xC3\xA9R\xC3\xB4ME",
       "X\r\n", "1 warning of J\xC3\xA9R\xC3\xB4ME removed from warning.lst\n"},
      {"a name typed in code page 437", "J\x82R\x93ME\r\nX\r\n", "j\x82r\x93me",
       "X\r\n", "1 warning of J\xC3\xA9R\xC3\xB4ME removed from warning.lst\n"},
      {"nobody of that name", "A\r\n", "B", "A\r\n",
       "0 warnings of B removed from warning.lst\n"},
      {"records across many reads of the file",
       [] {
         // Each pair has 3 + 4 = 7 bytes, 2100 in all. As 7 divides no power of two, a read buffer
         // of such a size would end within a pair, and the record must still be put together
         // right.
         std::string ledger;
         for (int i = 0; i < 300; ++i)
           ledger += "A\r\nBB\r\n";
         return ledger;
       }(),
       "A",
       [] {
         std::string ledger;
         for (int i = 0; i < 300; ++i)
           ledger += "BB\r\n";
         return ledger;
       }(),
       "300 warnings of A removed from warning.lst\n"},
  };
  for (const ForgiveCase &c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.write("warning.lst", c.ledger);
    ::chmod(node.path("warning.lst").c_str(), 0640);
    RunResult result = node.nocarrier({"forgive", c.name});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(node.read("warning.lst"), c.after);
    // The ledger is replaced by a new file, which could have a mode of its own; the 0640 set
    // before the run must carry over.
    EXPECT_EQ(fs::status(node.path("warning.lst")).permissions(),
              fs::perms(0640));
    // The four entries are door, qevcfg.bbs, dropcr.wrn and warning.lst. There is no mail
    // directory, since no mail was sent.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &entry :
         fs::directory_iterator(node.path("")))
      ++entries;
    EXPECT_EQ(entries, 4u); // no new file is left beside the ledger
  }
}

TEST(Forgive, AfterwardsTalwickCountsWithoutTheRecords) {
  Node node;
  // Both records of A go, and talwick adds one for the new drop behind B, so tally shows 1 for A
  // where it would have been 3.
  node.write("warning.lst", "A\r\nB\r\nA\r\n");
  ASSERT_EQ(node.nocarrier({"forgive", "A"}).status, 0);
  node.write("dropcr.chk", "A\r\n");
  ASSERT_EQ(node.talwick().status, 0);
  EXPECT_EQ(node.read("warning.lst"), "B\r\nA\r\n");
  EXPECT_EQ(node.nocarrier({"tally"}).out, "     1  A\n     1  B\n");
}

TEST(Forgive, ALinkedLedgerStaysLinked) {
  Node node;
  node.write("shared.lst", "A\r\nB\r\n");
  fs::create_symlink(node.path("shared.lst"), node.path("warning.lst"));
  RunResult result = node.nocarrier({"forgive", "A"});
  EXPECT_EQ(result.status, 0) << result.err;
  // A rename onto the link's own name would put a plain file there and leave shared.lst as it was.
  // The new ledger has to take the place of the link's target.
  EXPECT_TRUE(fs::is_symlink(node.path("warning.lst")));
  EXPECT_EQ(node.read("shared.lst"), "B\r\n");
}

TEST(Forgive, RefusesWhatItCannotReplaceWhole) {
  struct Case {
    const char *what;
    std::function<void(Node &)> make;
    std::string err;
  };
  // A new file put under one name would leave the other hard link with the old content, and the
  // two would part; forgive refuses instead. make runs after the ledger is written, as both
  // changes need the file.
  const Case cases[] = {
      {"read-only", [](Node &n) { make_read_only(n.path("warning.lst")); },
       "nocarrier forgive: warning.lst is read-only"},
      {"hard-linked",
       [](Node &n) {
         fs::create_hard_link(n.path("warning.lst"), n.path("other.lst"));
       },
       "nocarrier forgive: warning.lst has further hard links"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.write("warning.lst", "A\r\nB\r\n");
    c.make(node);
    RunResult result = node.nocarrier({"forgive", "A"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    EXPECT_EQ(node.read("warning.lst"), "A\r\nB\r\n");
  }
}

// forgive holds the ledger as a logon does: one that a logon on another
// node holds for half a second is waited for; one held past the wait
// (NOCARRIER_HOLD_WAIT) is left as it is, and the sysop told.
TEST(Forgive, WaitsForALogonThatHoldsTheLedger) {
  // The wait of 60 outlasts a lock of half a second, while the wait of 1 ends before a lock of
  // three seconds does. The first character of wait, 6 or 1, tells the two rounds apart below.
  for (const char *wait : {"60", "1"}) {
    SCOPED_TRACE(wait);
    Node node;
    node.write("shared.lst", "A\r\nB\r\n");
    fs::create_symlink(node.path("shared.lst"), node.path("warning.lst"));
    node.set(std::string("NOCARRIER_HOLD_WAIT=") + wait);
    // The lock is on the target, opened by its own name, while forgive comes to it through the
    // link: both must lock the same file. O_CLOEXEC keeps the descriptor out of the program
    // started, where an inherited copy would keep the lock after the close here.
    int held = ::open(node.path("shared.lst").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::thread logon([&] {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(*wait == '1' ? 3000 : 500));
      ::close(held);
    });
    RunResult result = node.nocarrier({"forgive", "A"});
    // The thread uses held and wait by reference, so it has to end before they go out of scope,
    // and a std::thread destroyed while still joinable would end the whole test program.
    logon.join();
    if (*wait == '1') {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(result.err.starts_with(
          "nocarrier forgive: warning.lst is kept by a logon under way, "
          "longer than the wait for it: nothing removed."))
          << result.err;
      EXPECT_EQ(node.read("shared.lst"), "A\r\nB\r\n");
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out, "1 warning of A removed from warning.lst\n");
      EXPECT_EQ(node.read("shared.lst"), "B\r\n");
    }
  }
}

// A disk too full for the new ledger: nothing is removed, the sysop is
// told, and the new file is gone again.
TEST(Forgive, DiskTooFullForTheNewLedgerRemovesNothing) {
  Node node;
  SmallDisk disk(node.path("disk"), "size=64k");
  if (!disk.mounted())
    GTEST_SKIP() << disk.why();
  // The records of A are a small part of the bytes, so the new ledger is still well over 30 KB.
  // Beside the old one of 40 KB that is more than the disk's 64 KB, while the old one alone fits.
  std::string ledger;
  while (ledger.size() < 40 * 1024)
    ledger += "A\r\nBBBBBBBBBBBBBBBB\r\n";
  write_file(node.path("disk/warning.lst"), ledger);
  RunResult result =
      node.run_in(node.path("disk"), "nocarrier", {"forgive", "A"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "nocarrier forgive: the disk is too full for a new "
                        "warning.lst: nothing removed. Make room first.\n");
  EXPECT_EQ(read_file(node.path("disk/warning.lst")), ledger);
  EXPECT_FALSE(fs::exists(node.path("disk/warning.lst.new")));
}

// A forgive killed while it wrote the new ledger leaves it beside the old
// one: check reports it, and the next forgive removes it and says so.
TEST(Forgive, NewLedgerLeftByAForgiveCutShortIsRemoved) {
  Node node;
  node.write("warning.lst", "A\r\nB\r\n");
  node.write("warning.lst.new", "B\r");
  RunResult checked = node.nocarrier({"check"});
  // The program names the resolved path. canonical gives the same one even if the temporary
  // directory lies behind a link, and it drops the / at the end.
  EXPECT_NE(
      checked.out.find("\nwarning: " + fs::canonical(node.path("")).string() +
                       "/warning.lst.new: the new ledger of a nocarrier "
                       "forgive that was cut short"),
      std::string::npos)
      << checked.out;
  // Nobody in the ledger is called C, so this run shows the clean-up by itself: the leftover goes
  // although no record is removed, and the ledger keeps both lines.
  RunResult result = node.nocarrier({"forgive", "C"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "removed " + fs::canonical(node.path("")).string() +
                "/warning.lst.new, left by a forgive that was cut "
                "short\n0 warnings of C removed from warning.lst\n");
  EXPECT_FALSE(fs::exists(node.path("warning.lst.new")));
  EXPECT_EQ(node.read("warning.lst"), "A\r\nB\r\n");
}

// The new ledger reaches the disk before it takes the old one's place: a
// power cut after the rename finds it whole, never empty. What forgive asks
// of the system shows it (strace): the new file's descriptor is synced
// before the rename, and the directory after it.
TEST(Forgive, NewLedgerIsOnTheDiskBeforeItTakesTheOldOnesPlace) {
  const char *strace = "/usr/bin/strace";
  if (!fs::exists(strace))
    GTEST_SKIP() << "strace is needed to see the system calls";
  Node node;
  node.write("warning.lst", "A\r\nB\r\n");
  std::string log = node.path("calls");
  // strace is the program here and nocarrier its argument, so run() is called directly and not
  // through Node. -f follows child processes too, and -o sends the calls to the log and keeps them
  // out of standard error.
  RunResult traced = run(
      {strace,
       {"-f", "-qq", "-o", log, "-e",
        "trace=openat,fsync,fdatasync,rename,renameat,"
        "renameat2",
        built_program("nocarrier"), "forgive", "A"},
       node.path(""),
       // LeakSanitizer cannot work under a tracer.
       environment_with({"NOCARRIER_DRIVES", "ASAN_OPTIONS=detect_leaks=0"}),
       {}});
  ASSERT_EQ(traced.status, 0) << traced.err;
  EXPECT_EQ(node.read("warning.lst"), "B\r\n");
  std::vector<std::string> calls = lines_of(read_file(log));
  // The calls are read in the order of the log. The openat that creates warning.lst.new gives the
  // descriptor, a sync of that descriptor sets synced, and a rename that names the file must find
  // it set. A sync of another descriptor does not count.
  std::string new_fd;
  bool synced = false;
  bool renamed = false;
  for (const std::string &call : calls) {
    std::smatch m;
    // With -f a line can begin with a process number, so the pattern is searched for within the
    // line. Asking for O_CREAT keeps an openat that merely looks at the file from being taken for
    // the one that makes it.
    if (std::regex_search(
            call, m,
            std::regex(
                R"(openat\(.*/warning\.lst\.new", .*O_CREAT.*\) = (\d+))")))
      new_fd = m[1].str();
    else if (!new_fd.empty() &&
             std::regex_search(
                 call, std::regex(R"((fsync|fdatasync)\()" + new_fd + "\\)")))
      synced = true;
    else if (call.find("warning.lst.new\"") != std::string::npos &&
             call.find("rename") != std::string::npos) {
      EXPECT_TRUE(synced) << "renamed before it was synced: " << call;
      renamed = true;
    }
  }
  // Without these two checks, a log in which nothing matched would pass.
  EXPECT_FALSE(new_fd.empty());
  EXPECT_TRUE(renamed);
}

// Where nobody was warned there is nothing to remove, so the status is 0, and forgive must not
// leave an empty ledger behind.
TEST(Forgive, AMissingLedgerIsNoError) {
  Node node;
  RunResult result = node.nocarrier({"forgive", "A"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "0 warnings of A removed: there is no warning.lst "
                        "here\n");
  EXPECT_FALSE(file_exists(node.path("warning.lst")));
}

// ---- usage
// -------------------------------------------------------------------

TEST(Usage, HelpVersionAndBadUsage) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out_start; // standard output begins so
    std::string err_start; // standard error begins so
  };
  // Help is given even when a name stands before it, as in tally NAME --help, and /? is taken as
  // well. Wrong usage ends with 2, which keeps it apart from the 1 of a problem or a refusal.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: nocarrier COMMAND", ""},
      {{"/?"}, 0, "Usage: nocarrier COMMAND", ""},
      {{"check", "/?"},
       0,
       "Usage: nocarrier check [--mail] [--user NAME] [--door-sys-per-call]\n",
       ""},
      {{"tally", "NAME", "--help"},
       0,
       "Usage: nocarrier tally [--top N] [NAME...]\n",
       ""},
      {{"-h"}, 0, "Usage: nocarrier COMMAND", ""},
      {{"--version"}, 0, "nocarrier 1.0.0\n", ""},
      {{"check", "--help"},
       0,
       "Usage: nocarrier check [--mail] [--user NAME] [--door-sys-per-call]\n",
       ""},
      {{"tally", "-h"}, 0, "Usage: nocarrier tally [--top N] [NAME...]\n", ""},
      {{"forgive", "--help"}, 0, "Usage: nocarrier forgive NAME\n", ""},
      {{}, 2, "", "Usage: nocarrier COMMAND"},
      {{"mend"}, 2, "", "nocarrier: unknown command mend\n"},
      {{"tally", "--top"}, 2, "", "nocarrier tally: --top needs a number\n"},
      {{"tally", "--top", "0"}, 2, "", "nocarrier tally: --top needs a number"},
      {{"tally", "--top", "3x"},
       2,
       "",
       "nocarrier tally: --top needs a number"},
      {{"tally", "-x"}, 2, "", "nocarrier tally: unknown option -x\n"},
      {{"forgive"}, 2, "", "nocarrier forgive: give one NAME"},
      {{"forgive", "A", "B"}, 2, "", "nocarrier forgive: give one NAME"},
      {{"forgive", "  "}, 2, "", "nocarrier forgive: the name is empty\n"},
      {{"check", "--all"}, 2, "", "nocarrier check: unknown option --all\n"},
      {{"check", "--user"}, 2, "", "nocarrier check: --user needs a NAME\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no arguments" : c.arguments[0]);
    Node node;
    node.write("warning.lst", "A\r\n");
    RunResult result = node.nocarrier(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.out.starts_with(c.out_start)) << result.out;
    EXPECT_TRUE(result.err.starts_with(c.err_start)) << result.err;
    // Any text starts with an empty string, so starts_with proves nothing for these rows and the
    // stream has to be compared as a whole.
    if (c.out_start.empty()) {
      EXPECT_EQ(result.out, "");
    }
    if (c.err_start.empty()) {
      EXPECT_EQ(result.err, "");
    }
    // forgive A B names a caller who is in the ledger, so a run that acted before it had judged
    // its arguments would show here.
    EXPECT_EQ(node.read("warning.lst"), "A\r\n");
  }
}

} // namespace
} // namespace nocarrier::testing
