// nocarrier check against what the next logons really do. Each row makes a
// node set-up, good or with one fault, runs check as the BBS's user, then
// plays two logons with the real programs and the sample mail program: ANN
// calls and drops carrier, BOB calls (ANN is reported) and logs off. The
// verdict must be what happened: a problem exactly when a program failed,
// or a drop, a record or a mail was lost.
#include "support/logon_scenarios.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

// The BBS's user: nobody, who owns the node directory.
constexpr unsigned bbs_user = 65534;

// Copies a built program into DIRECTORY. A package's programs built for
// another architecture are launchers, scripts that start the program below
// the build tree through the emulator: the program is copied too, and the
// copy of the launcher starts that copy.
void copy_program(const std::string &name, const TempDir &directory) {
  const std::string target = directory / name;
  std::string text = read_file(built_program(name));
  // The path of the real program stands in the launcher between this text and the next single
  // quote.
  const std::string start = "-0 \"$0\" '";
  const std::size_t from = text.find(start);
  // A launcher must have both "#!" at its first byte and the start text. Whatever lacks one of
  // them, such as a native binary, is copied as it is.
  if (text.rfind("#!", 0) != 0 || from == std::string::npos) {
    fs::copy_file(built_program(name), target);
    return;
  }
  // In -0 "$0" '/b/tool' the range from path to end is /b/tool, without its quotes.
  const std::size_t path = from + start.size();
  const std::size_t end = text.find('\'', path);
  // The copy must come before the replacement below, which overwrites the old path in the text.
  // The suffix keeps the program apart from the launcher, which takes the plain name.
  fs::copy_file(text.substr(path, end - path), target + ".program");
  text.replace(path, end - path, target + ".program");
  write_file(target, text);
  // The BBS's user has to read a script as well as execute it, hence 0755.
  fs::permissions(target, fs::perms(0755));
}

// The programs where the BBS's user reaches them, wherever the build tree
// lies: copies in a directory that every user may read.
const std::string &tools() {
  // Both statics are set up on the first call, so the copies are made once and serve the tests of
  // this process until it ends. The directory comes first because filling it is what the second
  // one does.
  static TempDir directory;
  static const bool copied = [] {
    fs::permissions(directory.path(), fs::perms(0755));
    for (const char *program :
         {"talwick", "talwend", "nocarrier", "dos-command"})
      copy_program(program, directory);
    fs::copy_file(source_file("examples/slmail"), directory / "slmail");
    // The value means nothing; it gives the static something to hold, so that the copying runs
    // exactly once.
    return true;
  }();
  (void)copied;
  return directory.path();
}

// Gives the path to the user and to the group of the same number. It changes a symbolic link
// itself and not what the link leads to, so linking to a shared file leaves that file's owner
// alone. A failure is recorded against the path and the test goes on.
void own(const std::string &path, unsigned user) {
  EXPECT_EQ(::lchown(path.c_str(), user, user), 0) << path;
}

// One node directory together with the environment its programs run in. A set-up changes it, then
// check and the logons run against that same state. It can hold a lock and a changed umask of the
// test process, which the destructor gives back; a copy would give them back twice, so there is
// none.
class Node {
public:
  // Builds the good node that a set-up starts from, with its files owned by the BBS's user. A row
  // then needs to state only what differs.
  Node() {
    own(dir_.path(), bbs_user);
    make_directory("door");
    write("qevcfg.bbs", "Demo BBS\r\ndoor\\\r\n");
    write("dropcr.wrn", "Please log off with G)oodbye.\r\n");
    door_sys_ = path("door/DOOR.SYS");
    write("door/DOOR.SYS", door_sys("ANN"));
    // The bare NOCARRIER_DRIVES removes the variable, so that a mapping in the tester's own
    // environment does not reach the programs.
    settings_ = {"COMSPEC=" + tools() + "/dos-command",
                 "PATH=" + tools() + ":/usr/bin:/bin",
                 "SLMAIL_MAILDIR=" + path("mail"), "NOCARRIER_DRIVES"};
  }

  [[nodiscard]] std::string path(const std::string &name) const {
    return name.empty() ? dir_.path() : dir_ / name;
  }
  // A file or directory of the BBS's user, as the BBS would make it.
  void write(const std::string &name, const std::string &bytes) const {
    // The test runs as root, so a file it makes belongs to root until the owner is changed.
    write_file(path(name), bytes);
    own(path(name), bbs_user);
  }
  // Missing parents are made too, but only the last directory changes its owner: of drop/node1,
  // drop stays root's.
  void make_directory(const std::string &name) const {
    fs::create_directories(path(name));
    own(path(name), bbs_user);
  }
  // One of root's, with the mode given.
  void write_root(const std::string &name, const std::string &bytes,
                  fs::perms mode = fs::perms(0644)) const {
    write_file(path(name), bytes);
    own(path(name), 0);
    // The mode is set outright, because the umask may have taken bits from a new file.
    fs::permissions(path(name), mode);
  }
  void make_root_directory(const std::string &name,
                           fs::perms mode = fs::perms(0755)) const {
    fs::create_directories(path(name));
    own(path(name), 0);
    fs::permissions(path(name), mode);
  }

  // An environment entry ("NAME=value", or "NAME" alone to remove it).
  void set(const std::string &entry) {
    // Without an equals sign the search finds no position and the whole entry is the name: "PATH"
    // and "PATH=/bin" both give PATH.
    std::string name = entry.substr(0, entry.find('='));
    // An earlier entry for the name goes first, so the list holds at most one for each name that
    // is set here.
    std::erase_if(settings_, [&](const std::string &given) {
      return given.substr(0, given.find('=')) == name;
    });
    settings_.push_back(entry);
  }
  // Gives an empty string both for a name that is not in the list and for a bare name. The equals
  // sign is part of the match, so PATH does not find an entry for PATHEXT.
  [[nodiscard]] std::string setting(const std::string &name) const {
    for (const std::string &entry : settings_)
      if (entry.starts_with(name + "="))
        return entry.substr(name.size() + 1);
    return "";
  }

  // Where the BBS writes DOOR.SYS, and whether only for the call.
  void put_door_sys_at(const std::string &name, bool for_the_call_only) {
    // The old file must go, or the node would have a second DOOR.SYS at the place the BBS no
    // longer uses.
    fs::remove(door_sys_);
    door_sys_ = path(name);
    door_sys_for_the_call_only_ = for_the_call_only;
    // A file written for the call only is absent while check runs; logon() makes it and takes it
    // away again.
    if (!for_the_call_only)
      write(name, door_sys("ANN"));
  }

  // A program of the tools as the BBS's user, in the node directory.
  RunResult run_as_user(const std::string &program,
                        const std::vector<std::string> &arguments) const {
    // Root's supplementary groups are dropped along with its user and group. Otherwise a file
    // might be open to the programs through a group that the BBS's user does not have.
    std::vector<std::string> words = {"--reuid=" + std::to_string(bbs_user),
                                      "--regid=" + std::to_string(bbs_user),
                                      "--clear-groups",
                                      tools() + "/" + program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run({"/usr/bin/setpriv",
                words,
                dir_.path(),
                environment_with(settings_),
                {}});
  }
  // nocarrier check as root, told to check as the BBS's user or not.
  RunResult check_as_root(const std::vector<std::string> &arguments,
                          bool for_user) const {
    // The program keeps root's rights here. With for_user it is asked to judge for nobody, without
    // it it judges as root.
    std::vector<std::string> words = {"check"};
    if (for_user)
      words.insert(words.end(), {"--user", "nobody"});
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run({tools() + "/nocarrier",
                words,
                dir_.path(),
                environment_with(settings_),
                {}});
  }

  // The node directory on a small disk of its own, with what it holds, and
  // the Maildir elsewhere; false where no disk can be mounted here.
  bool put_on_small_disk(const std::string &options) {
    // A mount hides what the directory held before, so the files wait here and are copied back
    // onto the new disk.
    TempDir side;
    fs::copy(path(""), side.path(), fs::copy_options::recursive);
    disk_ = std::make_unique<SmallDisk>(
        path(""), options + ",mode=755,uid=" + std::to_string(bbs_user));
    if (!disk_->mounted())
      return false;
    fs::copy(side.path(), path(""), fs::copy_options::recursive);
    // The copies were made by root, so they are handed back to the BBS's user. A set-up that wants
    // a file of root's on the small disk has to make it after this call.
    for (const auto &entry : fs::recursive_directory_iterator(path("")))
      own(entry.path(), bbs_user);
    // Delivered mail then takes no pages from the small disk, and the room left there is for the
    // node's own files.
    elsewhere_ = std::make_unique<TempDir>();
    fs::permissions(elsewhere_->path(), fs::perms(0755));
    set("SLMAIL_MAILDIR=" + *elsewhere_ / "mail");
    own(elsewhere_->path(), bbs_user);
    return true;
  }

  // A small disk of its own outside the node directory, which the BBS's
  // user may write; none where no disk can be mounted here.
  std::optional<std::string> small_disk_elsewhere(const std::string &options) {
    // The mode set here is that of the mount point; once the disk is mounted, its own mode and
    // owner from the options apply.
    side_ = std::make_unique<TempDir>();
    fs::permissions(side_->path(), fs::perms(0755));
    side_disk_ = std::make_unique<SmallDisk>(
        side_->path(), options + ",mode=755,uid=" + std::to_string(bbs_user));
    if (!side_disk_->mounted())
      return std::nullopt;
    return side_->path();
  }

  // The node directory kept as a run that never ends keeps it (one stopped
  // halfway), with the lock the programs' runs take.
  void keep_directory() {
    // The lock belongs to the open directory, so the descriptor is kept until the destructor
    // closes it. O_CLOEXEC keeps it out of the programs started meanwhile, which would otherwise
    // hold the lock too.
    held_ = ::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held_, LOCK_EX), 0);
  }
  // The umask that the BBS starts the programs with, until the node goes.
  void start_programs_with_umask(::mode_t mask) {
    // This changes the test process itself, whose children inherit the mask. Call it once for a
    // node: a second call would save the first one's mask in place of the original.
    saved_umask_ = ::umask(mask);
  }
  Node(const Node &) = delete;
  Node &operator=(const Node &) = delete;
  ~Node() {
    if (held_ >= 0)
      ::close(held_);
    if (saved_umask_)
      ::umask(*saved_umask_);
  }

  // What the BBS writes into DOOR.SYS for a caller.
  std::function<std::string(const std::string &)> door_sys_for = door_sys;

  // A call: the BBS writes DOOR.SYS anew for it and starts talwick.
  RunResult logon(const std::string &caller) const {
    // The owner is left as it is, so a DOOR.SYS that a set-up gave to root is still root's when
    // talwick reads it.
    write_file(door_sys_, door_sys_for(caller));
    RunResult result = run_as_user("talwick", {});
    // It goes as soon as talwick has ended, so talwend runs without it and the next call must
    // write it anew.
    if (door_sys_for_the_call_only_)
      fs::remove(door_sys_);
    return result;
  }

private:
  TempDir dir_;
  // Members are destroyed from last to first, so the order of these declarations is what unmounts
  // a disk before its directory is removed.
  std::unique_ptr<SmallDisk> disk_; // unmounted before dir_ goes
  std::unique_ptr<TempDir> elsewhere_;
  std::unique_ptr<TempDir> side_;
  std::unique_ptr<SmallDisk> side_disk_; // unmounted before side_ goes
  // -1 while no lock is held; 0 would be a valid descriptor.
  int held_ = -1;
  // Empty until the umask is changed. A mask of 0 is valid, so a plain number could not say that
  // there is nothing to restore.
  std::optional<::mode_t> saved_umask_;
  // The full path of the DOOR.SYS that logon() writes, which put_door_sys_at() may move.
  std::string door_sys_;
  bool door_sys_for_the_call_only_ = false;
  std::vector<std::string> settings_;
};

// The records of the ledger that hold exactly the name.
int records_of(const Node &node, const std::string &name) {
  std::string ledger = node.path("warning.lst");
  std::error_code no_file; // none there, or a link that leads to none
  // The check follows links, so a shared ledger is read through its link. A directory or a loop of
  // links counts as no records instead of throwing.
  if (!fs::is_regular_file(ledger, no_file))
    return 0;
  std::string bytes = read_file(ledger);
  int count = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    // Only CR LF ends a record. "ZED\r\nANN" gives ZED from bytes 0 to 3, then ANN from 5 to 8,
    // and start becomes 10, which ends the loop. "ZED\nYUL\n" is a single record that equals
    // neither name.
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos)
      end = bytes.size();
    // The whole record is compared, so "ANN LEE" does not count for ANN.
    count += bytes.compare(start, end - start, name) == 0 ? 1 : 0;
    start = end + 2;
  }
  return count;
}

// The messages the sample mail program delivered.
std::vector<std::string> mails(const Node &node) {
  std::vector<std::string> found;
  std::string box = node.setting("SLMAIL_MAILDIR") + "/new";
  std::error_code error;
  // When the directory is not there, the error is stored, the loop has nothing to visit and the
  // list stays empty. The order of the entries is not fixed, so the callers search the whole list.
  for (const auto &entry : fs::directory_iterator(box, error))
    found.push_back(read_file(entry.path()));
  return found;
}

// One message must satisfy both conditions: it goes to the sysop, and a line after its first
// begins with the name and a blank. "ZED has dropped carrier" at the start of a line matches ZED,
// while "ZEDDY has" does not.
bool has_report_on(const std::vector<std::string> &messages,
                   const std::string &name) {
  for (const std::string &message : messages)
    if (message.find("To: \"sysop\"") != std::string::npos &&
        message.find("\n" + name + " ") != std::string::npos)
      return true;
  return false;
}

// The quotes on both sides are part of the match, so a mail to "JOANN" does not pass for one to
// "ANN".
bool has_warning_to(const std::vector<std::string> &messages,
                    const std::string &name) {
  for (const std::string &message : messages)
    if (message.find("To: \"" + name + "\"") != std::string::npos)
      return true;
  return false;
}

// One row of the table: a fault or a good variant, and what must come of it. The test holds both
// check's verdict and the outcome of the logons against the one field problem. With neither
// by_option nor as_root, check runs as the BBS's user.
struct NodeSetUp {
  const char *what;
  std::function<void(Node &)> make;
  bool problem;             // what check must say, and what must happen
  // Left empty in a good row, it demands that each line of check's output begins with "ok: ". Left
  // empty in a row with a problem, it leaves the status alone to be compared. A good row that
  // expects a warning therefore has to name it.
  std::string finding = {}; // a part of check's output: finding and remedy
  std::vector<std::string> arguments = {}; // of check, besides the directory
  // These are owed a record, a report and a warning mail just as ANN is.
  std::vector<std::string> dropped = {};   // who dropped before ANN
  bool by_option = false; // check as root with --user, not as the user
  bool as_root = false;   // check as root, without --user
};

// GoogleTest finds this by its name and shows the row's title in its messages in place of the raw
// bytes of the struct.
void PrintTo(const NodeSetUp &set_up, std::ostream *out) {
  *out << set_up.what;
}

// What the logons did: the programs that failed and what they lost.
std::string what_went_wrong(const Node &node, const NodeSetUp &set_up,
                            const std::vector<int> &before) {
  // Stays empty when nothing failed and nothing was lost, which is how the test reads it.
  // Complaints pile up, so one failure does not hide the next.
  std::string wrong;
  // A failed program is noted and the sequence goes on, as a BBS would go on to take its next
  // call.
  auto run = [&](const char *what, const RunResult &result) {
    if (result.status != 0)
      wrong += std::string(what) + " ended with " +
               std::to_string(result.status) + ": " + result.out + result.err +
               "\n";
  };
  // No talwend runs between the two logons: that is ANN's dropped carrier, which BOB's logon has
  // to report. The talwend after them is BOB's proper logoff.
  run("the first logon", node.logon("ANN"));
  run("the second logon", node.logon("BOB"));
  run("the logoff", node.run_as_user("talwend", {}));
  // The names must stand in the order in which the test filled before: the earlier offenders
  // first, ANN last. The loop below pairs the two by index.
  std::vector<std::string> offenders = set_up.dropped;
  offenders.emplace_back("ANN");
  std::vector<std::string> messages = mails(node);
  for (std::size_t i = 0; i < offenders.size(); ++i) {
    const std::string &name = offenders[i];
    // The count has to grow, since a ledger may hold the name already. Where warning.lst starts
    // with one record of ANN, before is 1 and only a second record will do.
    if (records_of(node, name) <= before[i])
      wrong += "no record for " + name + "\n";
    if (!has_report_on(messages, name))
      wrong += "no report on " + name + "\n";
    if (!has_warning_to(messages, name))
      wrong += "no warning mail to " + name + "\n";
  }
  return wrong;
}

// The fixture has no state of its own; the row comes in as the parameter and each test builds its
// own Node.
class CheckTruth : public ::testing::TestWithParam<NodeSetUp> {};

// Runs check first and the logons after it on the same node, then compares each with the row. A
// row passes only if prediction and outcome both agree with it, so neither a false alarm nor a
// missed fault gets through.
TEST_P(CheckTruth, TheVerdictIsWhatTheNextLogonsDo) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the set-ups need files of root and of another user";
  const NodeSetUp &set_up = GetParam();
  Node node;
  set_up.make(node);
  // A skip inside a set-up leaves only that function, so the test has to ask for it and stop here
  // itself.
  if (IsSkipped())
    return;
  // Counted before the programs run, in the order that what_went_wrong() expects.
  std::vector<int> before;
  for (const std::string &name : set_up.dropped)
    before.push_back(records_of(node, name));
  before.push_back(records_of(node, "ANN"));

  std::vector<std::string> arguments = set_up.arguments;
  // check_as_root() puts the word "check" in front itself, while run_as_user() takes the arguments
  // as given, so the lambda adds it. The second argument is true for by_option alone, which leaves
  // as_root without --user.
  RunResult check = set_up.by_option || set_up.as_root
                        ? node.check_as_root(arguments, set_up.by_option)
                        : [&] {
                            arguments.insert(arguments.begin(), "check");
                            return node.run_as_user("nocarrier", arguments);
                          }();
  // From here on, a failure also shows what check said, even one that comes from the logons.
  SCOPED_TRACE("check said:\n" + check.out + check.err);
  // Another status means that check did not do its work. Without this stop, a status of 2 would
  // pass below for "no problem" in a good row.
  ASSERT_TRUE(check.status == 0 || check.status == 1);
  EXPECT_EQ(check.status == 1, set_up.problem);
  if (!set_up.finding.empty()) {
    // The text is looked for in a problem row and a good row alike, and only on standard output.
    EXPECT_NE(check.out.find(set_up.finding), std::string::npos);
  } else if (!set_up.problem) {
    // A good set-up checks clean.
    std::istringstream lines(check.out);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(line.starts_with("ok: ")) << line;
  }
  // No test mail counts for a logon's.
  fs::remove_all(node.setting("SLMAIL_MAILDIR") + "/new");

  std::string wrong = what_went_wrong(node, set_up, before);
  // An empty text means that the logons went well. The text is shown on a mismatch and names the
  // program or the item that was lost.
  EXPECT_EQ(!wrong.empty(), set_up.problem) << wrong;
}

// A script standing for the mail program, executable or not.
void put_mail_program(Node &node, const std::string &body, fs::perms mode) {
  node.make_directory("bin");
  write_script(node.path("bin/slmail"), body);
  fs::permissions(node.path("bin/slmail"), mode);
  // The node's bin stands before the tools, so its slmail is found ahead of the sample one.
  // /usr/bin and /bin stay for the commands that a script calls.
  node.set("PATH=" + node.path("bin") + ":" + tools() + ":/usr/bin:/bin");
}

// The node directory on a small disk of the tmpfs options given; false,
// the test skipped, where none can be mounted.
bool put_on_small_disk(Node &node, const std::string &options) {
  if (node.put_on_small_disk(options))
    return true;
  // GTEST_SKIP returns from the function around it without a value, which a function returning
  // bool cannot do. The lambda takes that return, and the skip still marks the whole test.
  [] { GTEST_SKIP() << "cannot mount a small tmpfs here: no full disk"; }();
  return false;
}

// The disk of the directory filled up but for the pages given.
void fill_disk(const std::string &directory, std::uintmax_t pages_left) {
  std::string filler = directory + "/filler";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Memory for a tmpfs file is handed out in pages, so the filling is done and counted in pages of
  // 4096 bytes.
  const std::string page(4096, 'F');
  // Writes until the disk takes no more; the failing write is the expected end.
  while (::write(fd, page.data(), page.size()) > 0) {
  }
  ::close(fd);
  // Cutting the filler gives back exactly the pages wanted. One of 20 pages with 3 to leave
  // shrinks to 17 pages, 69632 bytes. The filler must have at least pages_left pages, for the
  // subtraction is unsigned.
  fs::resize_file(filler, (fs::file_size(filler) / 4096 - pages_left) * 4096);
}

// The node directory on a small disk, filled up but for the pages given.
void put_on_full_disk(Node &node, std::uintmax_t pages_left) {
  // The filling comes after the node's files are on the disk, so they have their room already and
  // pages_left is what remains for the logons.
  if (put_on_small_disk(node, "size=128k"))
    fill_disk(node.path(""), pages_left);
}

// The functions in the rows run inside the tests, each on a fresh Node, so no row depends on
// another. The titles become test names and must stay distinct once their punctuation is replaced.
const NodeSetUp set_ups[] = {
    // Good set-ups check clean.
    {"the demo's node", [](Node &) {}, false},
    {"the demo's node, with a test message",
     [](Node &) {},
     false,
     "ok: the mail command ended with status 0",
     {"--mail"}},
    {"the demo's node, checked with --user",
     [](Node &) {},
     false,
     "",
     {},
     {},
     true},
    {"a test message sent by a check as root, the Maildir not made yet",
     [](Node &) {},
     false,
     "warning: the test message was not sent: this check runs as root",
     {"--mail"},
     {},
     false,
     true},
    {"a mapped drive",
     [](Node &n) {
       n.set("NOCARRIER_DRIVES=C=/;D=" + n.path(""));
       n.write("qevcfg.bbs", "Demo BBS\r\nD:\\DOOR\\\r\n");
     },
     false},
    {"the sysop's Maildir shared by the nodes",
     [](Node &n) {
       // Only the parent is made. The Maildir inside it does not exist yet, and the parent belongs
       // to the BBS's user, who can create it there.
       n.make_directory("shared");
       n.set("SLMAIL_MAILDIR=" + n.path("shared/mail"));
     },
     false,
     "",
     {"--mail"}},
    {"DOOR.SYS written for each call only, as ENiGMA writes it",
     [](Node &n) {
       n.make_directory("drop/node1");
       n.set("NOCARRIER_DRIVES=C=/;D=" + n.path("drop"));
       n.write("qevcfg.bbs", "ENiGMA node 1\r\nD:\\NODE1\\\r\n");
       // The DOOR.SYS in door is removed and none is written yet, so check finds the new place
       // empty and is told by its option that this is normal.
       n.put_door_sys_at("drop/node1/DOOR.SYS", true);
     },
     false,
     "ok: DOOR.SYS is not there now",
     {"--door-sys-per-call"}},
    {"COMSPEC in DOS form",
     [](Node &n) {
       // Tools in /tmp/t give C:\tmp\t\DOS-COMMAND. The file is dos-command, so its last part has
       // to be found whatever its case.
       std::string dos = "C:" + tools() + "/DOS-COMMAND";
       std::replace(dos.begin(), dos.end(), '/', '\\');
       n.set("COMSPEC=" + dos);
     },
     false},
    {"COMSPEC a link to dos-command",
     [](Node &n) {
       fs::create_symlink(tools() + "/dos-command", n.path("interpreter"));
       n.set("COMSPEC=" + n.path("interpreter"));
     },
     false},
    {"a door directory that may be entered but not read",
     [](Node &n) {
       // 0711 gives others entry without listing: a file inside opens by its exact name, but a
       // search of the directory for it fails.
       fs::permissions(n.path("door"), fs::perms(0711));
       own(n.path("door"), 0);
     },
     false},
    {"a marker of root's that the BBS's group may write",
     [](Node &n) {
       // The owner is root, but the group bit together with the group set next lets the BBS's user
       // write. A verdict by owner alone would be wrong here.
       n.write_root("dropcr.chk", "", fs::perms(0664));
       ::lchown(n.path("dropcr.chk").c_str(), 0, bbs_user);
     },
     false},
    {"a marker that a completed logon left",
     [](Node &n) {
       n.write("dropcr.chk", "ZED\r\n");
       n.write("dropcr.sta", "done\r\n\r\n");
     },
     false,
     "ok: dropcr.chk: the next logon reports \"ZED\" as having "
     "dropped carrier (unless talwend runs first)",
     {},
     {"ZED"}},
    {"a marker written by hand",
     [](Node &n) { n.write("dropcr.chk", "ZED\r\n"); },
     false,
     "talwend keeps it",
     {},
     {"ZED"}},
    {"a failed logon that tracks its caller",
     [](Node &n) {
       // The marker names nobody. ZED stands only in the third line of the state file and must
       // still get a record, a report and a mail.
       n.write("dropcr.chk", "");
       n.write("dropcr.sta", "failed\r\n\r\nZED\r\n");
     },
     false,
     "the caller it tracked, \"ZED\"",
     {},
     {"ZED"}},
    {"a state file of root's that reads done",
     [](Node &n) {
       n.write("dropcr.chk", "ZED\r\n");
       // The BBS's user may read this but not write it, and the logons still succeed. A similar
       // file that reads "x" is a problem further down, so the content decides and not the owner
       // alone.
       n.write_root("dropcr.sta", "done\r\n\r\n");
     },
     false,
     "",
     {},
     {"ZED"}},
    {"a new marker that a logon killed after it completed left",
     [](Node &n) {
       // With a state of done, ZED in the new marker is the one who dropped, and YUL in the old
       // marker is not expected to be reported.
       n.write("dropcr.chk", "YUL\r\n");
       n.write("dropcr.new", "ZED\r\n");
       n.write("dropcr.sta", "done\r\n\r\n");
     },
     false,
     "the next logon takes it for the marker",
     {},
     {"ZED"}},
    {"a new marker that a logon killed before it completed left",
     [](Node &n) {
       // The same two markers without the state file turn it round: YUL is the one owed a report,
       // and the new marker only earns a warning.
       n.write("dropcr.chk", "YUL\r\n");
       n.write("dropcr.new", "ZED\r\n");
     },
     false,
     "warning: dropcr.new names \"ZED\"",
     {},
     {"YUL"}},
    {"a ledger linked to a shared file not made yet",
     [](Node &n) {
       // The link leads nowhere as yet, but its directory exists, so a logon can create the ledger
       // through it.
       n.make_directory("shared");
       fs::create_symlink(n.path("shared/warning.lst"), n.path("warning.lst"));
     },
     false, "the next offender's logon creates it there"},
    {"a ledger linked into a directory that is not there",
     [](Node &n) {
       fs::create_symlink(n.path("nodir/warning.lst"), n.path("warning.lst"));
     },
     true, "in a directory that does not exist"},
    {"a ledger with LF-only line ends, a hand edit",
     [](Node &n) { n.write("warning.lst", "ZED\nYUL\n"); }, false,
     "warning: warning.lst: 1 line with LF-only line ends"},
    {"a ledger written by an editor that marks UTF-8",
     [](Node &n) {
       // The literal is split because A is a hexadecimal digit, which the last escape would
       // otherwise take in. To records_of() the first record is the mark and ANN together, so it
       // does not count for ANN.
       n.write("warning.lst", "\xEF\xBB\xBF"
                              "ANN\r\nZED\r\n");
     },
     false, "warning: warning.lst begins with the byte-order mark"},
    {"a ledger whose last line has no line end",
     [](Node &n) { n.write("warning.lst", "ZED"); }, false},
    {"a ledger shared through a link",
     [](Node &n) {
       n.make_directory("shared");
       n.write("shared/warning.lst", "ZED\r\n");
       fs::create_symlink(n.path("shared/warning.lst"), n.path("warning.lst"));
     },
     false},

    // Files and directories of another user.
    {"a marker of root's", [](Node &n) { n.write_root("dropcr.chk", "A\r\n"); },
     true, "chown nobody "},
    {"a marker of root's, checked with --user",
     [](Node &n) { n.write_root("dropcr.chk", "A\r\n"); },
     true,
     "chown nobody ",
     {},
     {},
     true},
    {"a ledger of root's",
     [](Node &n) { n.write_root("warning.lst", "ZED\r\n"); }, true,
     "warning.lst may not be written by the user nobody"},
    {"a report of root's left behind",
     [](Node &n) { n.write_root("dropcr.per", "old\r\n"); }, true,
     "dropcr.per may not be written by the user nobody"},
    {"a node directory of root's",
     [](Node &n) {
       own(n.path(""), 0);
       // Others may enter and read but create nothing, so the files can be read while a new one
       // cannot be made.
       fs::permissions(n.path(""), fs::perms(0755));
     },
     true, "chown nobody "},
    {"a node directory that only root may enter, checked from inside it",
     [](Node &n) {
       own(n.path(""), 0);
       // The BBS's user may not even enter. The check itself starts as root and has to answer for
       // nobody.
       fs::permissions(n.path(""), fs::perms(0700));
     },
     true,
     "so the logon hook cannot change to",
     {},
     {},
     true},
    {"programs started with a umask that takes the owner's write bit",
     [](Node &n) { n.start_programs_with_umask(0222); }, true,
     "problem: a new file here is read-only"},
    {"a Maildir of root's",
     [](Node &n) { n.make_root_directory("mail"); },
     true,
     "problem: the mail command ended with status 1",
     {"--mail"}},
    {"a mail/tmp of root's",
     [](Node &n) {
       // Only mail/tmp is root's. A Maildir delivery writes its message there first, so it fails
       // though the other parts are writable.
       for (const char *part : {"mail", "mail/new", "mail/cur"})
         n.make_directory(part);
       n.make_root_directory("mail/tmp");
     },
     true,
     "wants chown, not chmod",
     {"--mail"}},
    {"a new marker of root's that a completed logon left",
     [](Node &n) {
       n.write("dropcr.sta", "done\r\n\r\n");
       n.write("dropcr.chk", "ZED\r\n");
       // The state file and the marker are in order and belong to the BBS's user; the owner of
       // dropcr.new is the one fault.
       n.write_root("dropcr.new", "ZED\r\n");
     },
     true, "dropcr.new may not be written by the user nobody"},
    {"a state file of root's that reads nothing",
     [](Node &n) { n.write_root("dropcr.sta", "x\r\n"); }, true,
     "dropcr.sta may not be written by the user nobody"},
    {"a qevcfg.bbs of root's that only root may read",
     [](Node &n) {
       n.write_root("qevcfg.bbs", "Demo BBS\r\ndoor\\\r\n", fs::perms(0600));
     },
     true, "qevcfg.bbs cannot be read"},
    {"a DOOR.SYS of root's that only root may read",
     [](Node &n) {
       n.write_root("door/DOOR.SYS", door_sys("ANN"), fs::perms(0600));
     },
     true, "DOOR.SYS\" cannot be read"},
    {"a door directory of root's that may not be entered",
     [](Node &n) {
       // Unlike the 0711 of the good row, 0700 takes the right to enter, so DOOR.SYS is out of
       // reach even by its exact name.
       fs::permissions(n.path("door"), fs::perms(0700));
       own(n.path("door"), 0);
     },
     true, "cannot be entered by the user nobody"},
    {"a warning text of root's that only root may read",
     [](Node &n) {
       n.write_root("dropcr.wrn", "Log off.\r\n", fs::perms(0600));
     },
     true, "dropcr.wrn may not be read by the user nobody"},

    // What a logon reads.
    {"no qevcfg.bbs", [](Node &n) { fs::remove(n.path("qevcfg.bbs")); }, true,
     "qevcfg.bbs is missing"},
    {"a qevcfg.bbs with LF-only line ends",
     [](Node &n) { n.write("qevcfg.bbs", "Demo BBS\ndoor\\\n"); }, true,
     "qevcfg.bbs has LF-only line ends"},
    {"a door directory without its backslash",
     [](Node &n) { n.write("qevcfg.bbs", "Demo BBS\r\ndoor\r\n"); }, true,
     "does not end with a backslash"},
    {"a door directory with blanks after its backslash",
     [](Node &n) { n.write("qevcfg.bbs", "Demo BBS\r\ndoor\\  \r\n"); }, true,
     "has blanks after its backslash"},
    {"a door directory after a blank",
     [](Node &n) { n.write("qevcfg.bbs", "Demo BBS\r\n door\\\r\n"); }, true,
     "the blanks at the start of line 2"},
    {"a BBS that writes a DOOR.SYS with a line too long to read",
     [](Node &n) {
       // The BBS writes DOOR.SYS anew for each logon, so the fault has to be in what it writes.
       // The file for check is made by the same function, so check and the logons meet the same
       // fault.
       n.door_sys_for = [](const std::string &name) {
         return door_sys(name) + std::string(40000, 'x') + "\r\n";
       };
       n.write("door/DOOR.SYS", n.door_sys_for("ANN"));
     },
     true, "a line after line 10 holds 32,767 bytes or more"},
    {"a BBS that writes DOOR.SYS of 9 lines",
     [](Node &n) {
       n.door_sys_for = [](const std::string &) { return numbered_lines(9); };
       n.write("door/DOOR.SYS", numbered_lines(9));
     },
     true, "DOOR.SYS has 9 lines, not 10"},
    {"a BBS that writes DOOR.SYS with LF-only line ends",
     [](Node &n) {
       n.door_sys_for = [](const std::string &name) {
         // Removing the carriage returns turns each CR LF into a bare LF and leaves the rest of
         // the text alone.
         std::string text = door_sys(name);
         std::erase(text, '\r');
         return text;
       };
       n.write("door/DOOR.SYS", n.door_sys_for("ANN"));
     },
     true, "LF-only line ends"},

    // The files of the node.
    {"a report that a failed logon left",
     [](Node &n) { n.write("dropcr.per", "ZED has dropped carrier\r\n"); },
     false,
     "warning: the test message was not sent: dropcr.per is there",
     {"--mail"}},
    {"no warning text", [](Node &n) { fs::remove(n.path("dropcr.wrn")); }, true,
     "problem: dropcr.wrn is missing"},
    {"a read-only marker",
     [](Node &n) {
       n.write("dropcr.chk", "A\r\n");
       make_read_only(n.path("dropcr.chk"));
     },
     true, "chmod u+w"},
    {"a directory in the marker's place",
     [](Node &n) { n.make_directory("dropcr.chk"); }, true,
     "dropcr.chk is no regular file but a directory"},
    {"a directory in the state file's place",
     [](Node &n) { n.make_directory("dropcr.sta"); }, true,
     "dropcr.sta is no regular file but a directory"},
    {"a directory in the new marker's place",
     [](Node &n) { n.make_directory("dropcr.new"); }, true,
     "dropcr.new is no regular file but a directory"},
    {"a marker that is a link in a loop",
     [](Node &n) { fs::create_symlink("dropcr.chk", n.path("dropcr.chk")); },
     true, "dropcr.chk is a symbolic link that leads round a loop"},
    {"a marker beside its upper-case twin",
     [](Node &n) {
       // These are two files, as the file system tells upper from lower case. YUL, in the
       // lower-case one, is listed as having dropped and is the one who gets lost.
       n.write("dropcr.chk", "YUL\r\n");
       n.write("DROPCR.CHK", "ZED\r\n");
     },
     true,
     "so whoever dropcr.chk names is never reported",
     {},
     {"YUL"}},
    {"a ledger beside its upper-case twin",
     [](Node &n) {
       n.write("warning.lst", "ANN\r\n");
       n.write("WARNING.LST", "ZED\r\n");
     },
     true, "the records in warning.lst count for nobody"},
    {"a ledger that is a link in a loop",
     [](Node &n) {
       // Each link names the other, so following either one never reaches a file. records_of()
       // counts such a ledger as empty.
       fs::create_symlink("ledger.lnk", n.path("warning.lst"));
       fs::create_symlink("warning.lst", n.path("ledger.lnk"));
     },
     true, "warning.lst is a symbolic link that leads round a loop"},
    {"an old report in upper case",
     [](Node &n) { n.write("DROPCR.PER", "old\r\n"); }, true,
     "the mail program sends dropcr.per, by that name"},
    {"a warning text in upper case",
     [](Node &n) { fs::rename(n.path("dropcr.wrn"), n.path("DROPCR.WRN")); },
     true, "Rename it to dropcr.wrn"},
    {"a marker written by an editor that marks UTF-8",
     [](Node &n) { n.write("dropcr.chk", "\xEF\xBB\xBFZED\r\n"); },
     true,
     "dropcr.chk begins with the byte-order mark",
     {},
     {"ZED"}},
    {"a marker with a line too long to read",
     [](Node &n) { n.write("dropcr.chk", std::string(40000, 'Z') + "\r\n"); },
     true, "a line holds 32,767 bytes or more"},
    {"a marker with a name that gets no warning mail",
     [](Node &n) { n.write("dropcr.chk", "SMITH, JOHN\r\n"); }, false,
     "warning: \"SMITH, JOHN\" gets no warning mail"},
    {"a marker with LF-only line ends",
     [](Node &n) { n.write("dropcr.chk", "XAV\nYUL\n"); },
     true,
     "dropcr.chk has LF-only line ends",
     {},
     {"XAV", "YUL"}},

    // COMSPEC and the mail program.
    {"COMSPEC with a typo",
     [](Node &n) { n.set("COMSPEC=" + tools() + "/dos-comand"); }, true,
     "(there is no such file)"},
    {"COMSPEC a program that runs no commands",
     [](Node &n) { n.set("COMSPEC=/bin/true"); }, true,
     "did not run the test command"},
    {"COMSPEC a shell by another name",
     [](Node &n) {
       // The copy's name does not tell that it is a shell, so the finding cannot rest on the name.
       fs::copy_file("/bin/sh", n.path("command"));
       n.set("COMSPEC=" + n.path("command"));
     },
     true, "it is no DOS command interpreter"},
    {"COMSPEC a POSIX shell", [](Node &n) { n.set("COMSPEC=/bin/sh"); }, true,
     "is a POSIX shell"},
    {"a mail program that may not be started",
     [](Node &n) {
       put_mail_program(n, "exit 0\n", fs::perms(0644));
       // put_mail_program() leaves the tools on PATH, where a working slmail would be found after
       // this one. Setting PATH again takes them off.
       n.set("PATH=" + n.path("bin") + ":/usr/bin:/bin");
     },
     true, "may not be started by the user nobody"},
    {"no mail program on PATH", [](Node &n) { n.set("PATH=/usr/bin:/bin"); },
     true, "slmail is not found on PATH"},
    {"no PATH", [](Node &n) { n.set("PATH"); }, true, "PATH is not set"},
    {"a mail program that lacks its tools",
     [](Node &n) { n.set("PATH=" + tools()); },
     true,
     "problem: the mail command ended with status 1",
     {"--mail"}},

    {"a node that a stopped logon keeps",
     [](Node &n) {
       n.set("NOCARRIER_HOLD_WAIT=1");
       // The lock stays until the Node goes, so check and the logons alike run while it is held.
       n.keep_directory();
     },
     true,
     "problem: a logon (or nocarrier forgive) keeps this directory past the "
     "wait",
     {"--mail"}},

    // Room on the disk.
    {"a disk with room for the report, not the marker",
     [](Node &n) { put_on_full_disk(n, 3); },
     true,
     "the disk of this directory is (nearly) full",
     {"--mail"}},
    {"a disk with just the room the logons need",
     [](Node &n) { put_on_full_disk(n, 4); },
     false,
     "",
     {"--mail"}},
    {"a disk with room for one file beside the marker and the state file",
     [](Node &n) {
       // The three files are written before the disk is filled, since afterwards there is one page
       // left. They move to the small disk with the node and have their pages by then.
       n.write("dropcr.chk", "ZED\r\n");
       n.write("dropcr.sta", "done\r\n\r\n");
       n.write("warning.lst", "YUL\r\n");
       put_on_full_disk(n, 1);
     },
     false,
     "ok: dropcr.chk: the next logon reports \"ZED\"",
     {"--mail"},
     {"ZED"}},
    {"a ledger shared through a link to a full disk of its own",
     [](Node &n) {
       std::optional<std::string> disk = n.small_disk_elsewhere("size=64k");
       if (!disk) {
         GTEST_SKIP() << "cannot mount a small tmpfs here: no full disk";
         return;
       }
       // The ledger is made before the filling and belongs to the BBS's user, so the lack of room
       // is the one thing that stops a record.
       write_file(*disk + "/warning.lst", "");
       own(*disk + "/warning.lst", bbs_user);
       fill_disk(*disk, 0);
       // The link lies in the node directory, whose own disk is not filled.
       fs::create_symlink(*disk + "/warning.lst", n.path("warning.lst"));
     },
     true, "is on a disk that is full"},
    {"a disk with no inodes left",
     [](Node &n) {
       // The disk has room for data but few inodes, so it is new files that run out first.
       if (!put_on_small_disk(n, "size=1m,nr_inodes=32"))
         return;
       // The files stay empty and use up inodes alone. The first one that cannot be created ends
       // the loop.
       for (int file = 0;; ++file) {
         int fd = ::creat(n.path("f" + std::to_string(file)).c_str(), 0644);
         if (fd < 0)
           break;
         ::close(fd);
       }
     },
     true, "has room for no new file"},

    // Drives.
    {"NOCARRIER_DRIVES that maps no drive",
     [](Node &n) { n.set("NOCARRIER_DRIVES=/srv/bbs"); }, true,
     "lies on no drive"},
    {"a node directory outside every drive",
     [](Node &n) {
       // The drive covers a directory below the node's, so the node directory itself lies outside
       // it.
       n.make_directory("other");
       n.set("NOCARRIER_DRIVES=D=" + n.path("other"));
     },
     true, "lies on no drive"},
};

// GoogleTest takes letters, digits and underscores in these names, so other characters become
// underscores: "the demo's node" gives the_demo_s_node. Two titles that differ only in such
// characters would clash.
std::string test_name(const ::testing::TestParamInfo<NodeSetUp> &info) {
  std::string name;
  // The cast keeps a negative char from isalnum, whose behaviour is undefined for it.
  for (char c : std::string(info.param.what))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Makes one test of each row, so a single set-up can be run by its name.
INSTANTIATE_TEST_SUITE_P(SetUps, CheckTruth, ::testing::ValuesIn(set_ups),
                         test_name);

} // namespace
} // namespace nocarrier::testing
