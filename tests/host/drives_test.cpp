// Drive letters, the current drive and its current directory, as the
// working directory and NOCARRIER_DRIVES give them.
#include "host/common/ascii.h"
#include "host_fixture.h"

#include <gtest/gtest.h>

namespace nocarrier::host::testing {
namespace {

struct Location {
  const char *what;
  std::optional<std::string> drives;
  std::string cwd; // in the scratch directory
  DriveIndex current_drive;
  DriveNumber drive_number;             // whose current directory is checked
  std::optional<std::string> directory; // nullopt: InvalidDrive
};

class Drives : public HostTest {};

TEST_F(Drives, CurrentDriveAndDirectoryFollowTheWorkingDirectory) {
  make_directories("bbs/Node1");
  make_directories("bb");
  make_directories("caf\xc3\xa9/Sub-dir");
  std::filesystem::create_directory_symlink(at("bbs"), at("link"));
  // Without a map C: is the host's root, so the scratch directory shows
  // with all its components.
  std::string scratch;
  for (const auto &part : std::filesystem::path(at("bbs"))) {
    if (part != "/") {
      scratch += (scratch.empty() ? "" : "\\") + to_upper_ascii(part.string());
    }
  }
  const Location cases[] = {
      {"default map", std::nullopt, "bbs", 2, 3, scratch},
      {"drive D:", "c=/;D=%T/", "bbs/Node1", 3, 4, "BBS\\NODE1"},
      {"other drive at its root", "C=/;D=%T", "bbs/Node1", 3, 3, ""},
      {"longest root, the earlier letter", "C=/;D=%T/bbs;E=%T", "bbs/Node1", 3,
       4, "NODE1"},
      {"longest root, the later letter", "C=/;D=%T;E=%T/bbs", "bbs/Node1", 4, 5,
       "NODE1"},
      {"root of the drive", "C=/;D=%T", "", 3, 4, ""},
      {"only a-z upper-cased", "D=%T", "caf\xc3\xa9/Sub-dir", 3, 4,
       "CAF\xc3\xa9\\SUB-DIR"},
      {"root through a symlink", "D=%T/link", "bbs/Node1", 3, 4, "NODE1"},
      {"prefix ends inside a name", "D=%T/bb", "bbs", 3, 4, std::nullopt},
      {"under no drive", "D=%T/link/Node1;E=%T/caf\xc3\xa9", "", 3, 4,
       std::nullopt},
      {"no drive at all", "", "", 2, 3, std::nullopt},
  };
  for (const Location &location : cases) {
    SCOPED_TRACE(location.what);
    enter(location.cwd);
    Dos &dos = host_with(location.drives);
    EXPECT_EQ(dos.current_drive().value, location.current_drive.value);
    Outcome<std::string> directory =
        dos.current_directory(location.drive_number);
    if (location.directory) {
      EXPECT_TRUE(directory.ok());
      EXPECT_EQ(directory.value, *location.directory);
    } else {
      EXPECT_EQ(directory.error, DosError::InvalidDrive);
      EXPECT_EQ(dos.extended_error(), DosError::InvalidDrive);
    }
  }
}

TEST_F(Drives, DriveExistsWhenMappedToADirectory) {
  write_file(at("file"), "");
  Dos &dos = host_with("X;=/;Q=relative;5=/;c=/;D=%T/;E=%T/missing;F=%T/file;"
                       "g=%T");
  const std::pair<std::uint8_t, bool> cases[] = {
      {0, false},  {1, false},  {3, true},   {4, true},
      {5, false},  {6, false},  {7, true},   {17, false},
      {24, false}, {26, false}, {27, false},
  };
  for (auto [number, exists] : cases) {
    EXPECT_EQ(dos.drive_exists(DriveNumber{number}), exists)
        << "drive " << int(number);
  }
}

TEST_F(Drives, SelectedDriveBecomesCurrentForNamesWithoutDrive) {
  make_directories("bbs");
  write_file(at("bbs/x.dat"), "in bbs");
  write_file(at("x.dat"), "at the root");
  enter("bbs");
  Dos &dos = host_with("C=%T/bbs/..;D=%T/bbs");
  EXPECT_EQ(dos.current_drive().value, 3);
  EXPECT_EQ(read_through(dos, "X.DAT").value, "in bbs");

  dos.select_drive(DriveIndex{2});
  EXPECT_EQ(dos.current_drive().value, 2);
  EXPECT_EQ(read_through(dos, "X.DAT").value, "at the root");
  dos.select_drive(DriveIndex{25}); // Z: is not mapped
  EXPECT_EQ(dos.current_drive().value, 2);

  dos.select_drive(DriveIndex{3});
  EXPECT_EQ(read_through(dos, "X.DAT").value, "in bbs");
}

} // namespace
} // namespace nocarrier::host::testing
