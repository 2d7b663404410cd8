#include "logon/logon_check.h"

#include "textio/text_file_run.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace nocarrier::testing
