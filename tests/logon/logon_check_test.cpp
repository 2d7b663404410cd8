#include "logon/logon_check.h"
#include "node/ledger.h"

#include "support/logon_scenarios.h"
#include "textio/text_file_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace nocarrier::testing {
namespace {

using LogonSteps = TextFileRun;

// The start of a logon check writes out and closes whatever is open, has
// the disk buffers written back, and leaves the current drive as it was.
TEST_F(LogonSteps, FlushingTheDiskBuffersKeepsTheCurrentDrive) {
  open_text_file(OpenMode::Output, 1, "dropcr.chk");
  write_text(1, "JOHN DOE", Separator::EndOfLine);
  host::DriveIndex drive = dos.current_drive();

  flush_disk_buffers();

  EXPECT_TRUE(open_files().empty());
  EXPECT_EQ(file("dropcr.chk"), "JOHN DOE\r\n");
  EXPECT_EQ(dos.disk_resets, 1);
  EXPECT_EQ(dos.selected_drives, std::vector<host::DriveIndex>{drive});
  EXPECT_EQ(dos.current_drive(), drive);
}

// A record counts for the name it holds without the blanks at its ends,
// whatever its first byte; no other does.
TEST_F(LogonSteps, TheCountIsOfTheRecordsThatHoldTheName) {
  struct Case {
    std::string ledger, name;
    std::int16_t count;
  };
  const Case cases[] = {
      {"JOHN DOE\r\n  JOHN DOE \r\nJOHN DOE  \r\n", "JOHN DOE", 3},
      {"JOHN\r\nJOHN DOES\r\nJANE DOE\r\nXOHN DOE\r\nJOHN  DOE\r\n", "JOHN DOE",
       0},
      // The stripped record never begins or ends with a blank.
      {" JOHN\r\nJOHN\r\n", " JOHN", 0},
      {"JOHN \r\n", "JOHN ", 0},
      // Empty and blank lines hold the empty name.
      {"\r\n   \r\nA\r\n", "", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ledger) + " for " + c.name);
    write_file(dir / "warning.lst", c.ledger);
    EXPECT_EQ(count_warnings(c.name, 1), c.count);
  }
}

// The ledger is held from the append of a warning through the count after
// it, so that no other node's run comes between them: at the close of the
// append's handle no other descriptor can lock the ledger, and after the
// count one can.
TEST_F(LogonSteps, TheLedgerIsHeldFromTheAppendThroughTheCount) {
  write_file(dir / "warning.lst", "A\r\n");
  auto lockable = [&] {
    int fd = ::open((dir / "warning.lst").c_str(), O_RDONLY | O_CLOEXEC);
    bool free = flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free;
  };
  std::optional<host::Handle> append;
  std::optional<bool> free_at_close;
  dos.on_open = [&](std::string_view path, host::Access access) {
    auto opened = host::system_dos().open(path, access);
    if (access == host::Access::ReadWrite && path.ends_with("WARNING.LST"))
      append = opened.value;
    return opened;
  };
  dos.on_close = [&](host::Handle handle) {
    host::Status closed = host::system_dos().close(handle);
    if (handle == append)
      free_at_close = lockable();
    return closed;
  };
  int file_number = append_warning("A");
  EXPECT_EQ(free_at_close, false);
  EXPECT_EQ(count_warnings("A", file_number), 2);
  EXPECT_TRUE(lockable());
}

// What a crash of the machine must not take is on the disk before it is
// relied on: the ledger's record before it is counted, the new marker and
// the state that lets the logoff delete it before the new marker takes the
// old one's place. Each commit finds the bytes it
// commits written to the file.
TEST_F(LogonSteps, RecordAndNewMarkerAreCommittedBeforeTheyAreUsed) {
  write_file(dir / "qevcfg.bbs", config(""));
  write_file(dir / "DOOR.SYS", door_sys("NEW CALLER"));
  write_file(dir / "dropcr.chk", "JOHN DOE\r\n");
  programs.on_execute = [](std::string_view, std::string_view,
                           std::chrono::seconds) {
    return host::Outcome<host::CommandEnding>{};
  };
  std::map<host::Handle, std::string> files; // the host name of each handle
  std::vector<std::string> steps;
  auto name_of = [](std::string_view path) {
    return std::string(path.substr(path.rfind('\\') + 1));
  };
  dos.on_open = [&](std::string_view path, host::Access access) {
    auto opened = host::system_dos().open(path, access);
    files[opened.value] = name_of(path);
    if (access == host::Access::Read && files[opened.value] == "WARNING.LST")
      steps.push_back("count");
    return opened;
  };
  dos.on_create = [&](std::string_view path) {
    auto created = host::system_dos().create(path);
    files[created.value] = name_of(path);
    return created;
  };
  dos.on_commit = [&](host::Handle handle) {
    // The state's length is that of the identity of DOOR.SYS it keeps.
    steps.push_back(
        "commit " + files[handle] +
        (files[handle] == "DROPCR.STA"
             ? ""
             : " of " + std::to_string(dos.file_identity(handle).value.size) +
                   " bytes"));
    return host::system_dos().commit(handle);
  };
  dos.before_each = [&](const Call &call) -> std::optional<Fault> {
    if (call.operation == Operation::RenameFile)
      steps.push_back("rename " + name_of(call.name));
    return std::nullopt;
  };
  EXPECT_THROW(run_logon_check(), RunEnded);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "rename DROPCR.NEW", // one a killed run left, if any
                       "commit WARNING.LST of 10 bytes", "count",
                       "commit DROPCR.NEW of 12 bytes", "commit DROPCR.STA",
                       "rename DROPCR.NEW"}));
}

} // namespace
} // namespace nocarrier::testing
