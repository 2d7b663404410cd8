// Each remedy of the README's failure table, applied as a sysop would on
// this host: the rows of every host, and those of what only POSIX has (the
// BBS's user, the drive map, COMSPEC as a path of this host).
#include "support/failure_table.h"
#include "support/logon_scenarios.h"
#include "support/posix_bbs.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace nocarrier::testing {
namespace {

namespace fs = std::filesystem;

class Node : public Bbs {
public:
  // From now on the node runs in this directory (below the first).
  void move_to(const std::string &relative) {
    fs::create_directories(path(relative));
    for (const char *name :
         {"qevcfg.bbs", "DOOR.SYS", "dropcr.chk", "dropcr.wrn"})
      fs::rename(path(name), path(relative + "/" + name));
    directory_ = path(relative);
  }
  // The runs go on as a user other than root, for whom permission bits
  // count when writing, who owns the node. Wherever the build tree lies (a
  // checkout in a directory of mode 700, say), the user finds the
  // programs: COMSPEC is a copy beside the mail program, which talwick
  // checks as the user, and the user may read and search any directory,
  // where the programs are started (through an emulator's launcher too).
  void run_as_a_user() {
    if (::geteuid() != 0)
      return;
    fs::copy_file(built_program("dos-command"), tool("dos-command"));
    set("COMSPEC=" + tool("dos-command"));
    for (const std::string &top : {directory_, tools_.path()}) {
      (void)::chown(top.c_str(), nobody, nobody);
      for (const auto &entry : fs::recursive_directory_iterator(top))
        (void)::chown(entry.path().c_str(), nobody, nobody);
    }
    launcher_ = {"/usr/bin/setpriv",
                 "--reuid=" + std::to_string(nobody),
                 "--regid=" + std::to_string(nobody),
                 "--clear-groups",
                 "--inh-caps=+dac_read_search",
                 "--ambient-caps=+dac_read_search"};
  }

private:
  static constexpr unsigned nobody = 65534;
};

void lock_working_directory(Node &node) {
  node.run_as_a_user();
  fs::permissions(node.directory(), fs::perms::owner_write,
                  fs::perm_options::remove);
}

void unlock_working_directory(Node &node) {
  node.make_writable("");
}

void use_built_interpreter(Node &node) {
  node.set("COMSPEC=" + built_program("dos-command"));
}

// A long working directory, each component an 8.3 name.
const std::string deep = "aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/"
                         "ffffffff/gggggggg/hhhhhhhh/iiiiiiii/jjjjjjjj/"
                         "kkkkkkkk/llllllll/mmmmmmmm/nnnnnnnn/oooooooo";

const std::vector<Remedy<Node>> posix_remedies = {
    {"a door directory of no 8.3 name, mapped as a drive", "Path not found",
     "32CA:0013",
     [](Node &node) {
       move_door_sys(node, "doorfiles");
       node.write("qevcfg.bbs", config("doorfiles\\"));
     },
     [](Node &node) {
       node.set("NOCARRIER_DRIVES=C=/;D=" + node.path("doorfiles"));
       node.write("qevcfg.bbs", config("D:"));
     }},
    // The first file it cannot create tells where it stopped: the ledger,
    // or with a ledger the report, or without a marker the marker.
    {"a working directory the BBS's user cannot write",
     "Path/File access error", "5817:001E", lock_working_directory,
     unlock_working_directory},
    {"a working directory the BBS's user cannot write, with a ledger",
     "Path/File access error", "5817:0031",
     [](Node &node) {
       node.write("warning.lst", "");
       lock_working_directory(node);
     },
     unlock_working_directory, "talwick", "A", "A\r\nA\r\n"},
    {"a working directory the BBS's user cannot write, without a marker",
     "Path/File access error", "68CF:002F",
     [](Node &node) {
       fs::remove(node.path("dropcr.chk"));
       lock_working_directory(node);
     },
     unlock_working_directory, "talwick", "", ""},
    {"COMSPEC without a path", "Illegal function call", "5817:0015",
     [](Node &node) { node.set("COMSPEC=dos-command"); },
     use_built_interpreter},
    {"no COMSPEC", "Illegal function call", "5817:0015",
     [](Node &node) { node.set("COMSPEC"); }, use_built_interpreter},
    {"no COMSPEC, nobody to report", "Illegal function call", "68CF:001C",
     [](Node &node) {
       fs::remove(node.path("dropcr.chk"));
       node.set("COMSPEC");
     },
     use_built_interpreter, "talwick", "", ""},
    // talwend cannot name the marker there either.
    {"a working directory too deep for DOS", "Bad file name", "32CA:000B",
     [](Node &node) { node.move_to(deep); },
     [](Node &node) { node.set("NOCARRIER_DRIVES=C=/;D=" + node.directory()); },
     "talwick", "A", "A\r\n",
     "Bad file name in module TALWEND  at address 863E:000C"},
    {"a door directory on an unmapped drive", "Device unavailable", "32CA:0013",
     [](Node &node) {
       move_door_sys(node, "door");
       node.write("qevcfg.bbs", config("E:"));
     },
     [](Node &node) {
       node.set("NOCARRIER_DRIVES=C=/;E=" + node.path("door"));
     }},
};

TEST(Remedies, EachRemedyOfTheFailureTableMakesTheNextRunSucceed) {
  std::vector<Remedy<Node>> remedies = remedies_on_every_host<Node>();
  remedies.insert(remedies.end(), posix_remedies.begin(), posix_remedies.end());
  check_remedies(remedies);
}

} // namespace
} // namespace nocarrier::testing
