#include "logon/logon_check.h"
#include "logon/offender.h"

#include "textio/text_file_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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

} // namespace
} // namespace nocarrier::testing
