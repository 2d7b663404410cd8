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

// What nocarrier check tells of the drive map: the entries that map no
// drive, the roots that are no directory, and the setting that maps the
// next free drive at a directory beside the ones mapped.
TEST_F(Drives, DriveFaultsAndTheSettingForANewDrive) {
  make_directories("door-files");
  Dos &dos = host_with("C=/;garbage;D=%T;E=%T/none;F=relative");
  EXPECT_EQ(
      dos.drive_faults(),
      (std::vector<std::string>{
          "NOCARRIER_DRIVES: \"garbage\" maps no drive (each entry is a "
          "letter, =, and an absolute directory, with ; between entries)",
          "NOCARRIER_DRIVES: \"F=relative\" maps no drive (each entry is a "
          "letter, =, and an absolute directory, with ; between entries)",
          "NOCARRIER_DRIVES: drive E: is " + at("none") +
              ", which is no directory"}));
  Outcome<DriveSetting> door = dos.drive_setting_for("door-files\\");
  ASSERT_TRUE(door.ok());
  EXPECT_EQ(door.value.directory, at("door-files"));
  EXPECT_EQ(door.value.letter, 'F');
  EXPECT_EQ(door.value.setting, "NOCARRIER_DRIVES='C=/;D=" + at("") +
                                    ";E=" + at("none") +
                                    ";F=" + at("door-files") + "'");
  EXPECT_EQ(dos.drive_setting_for("").value.directory, at(""));
  EXPECT_EQ(dos.drive_setting_for("nowhere\\").error, DosError::FileNotFound);
  EXPECT_TRUE(host_with(std::nullopt).drive_faults().empty());
}

// What the host tells of a file for the user it runs as, without opening
// it: a file, a directory, a link that leads nowhere, the read-only
// attribute, the owner.
TEST_F(Drives, FileFactsTellWhatThisUserMayDo) {
  Dos &dos = host_with();
  write_file(at("file"), "x");
  write_file(at("locked"), "x");
  make_read_only(at("locked"));
  std::filesystem::create_symlink(at("none"), at("dangling"));
  std::string me = dos.user().name;
  FileFacts file = dos.file_facts(at("file"));
  EXPECT_EQ(file.kind, FileFacts::Kind::File);
  EXPECT_TRUE(file.readable && file.writable && !file.runnable);
  EXPECT_TRUE(file.owned);
  EXPECT_EQ(file.owner, me);
  EXPECT_TRUE(dos.file_facts(at("locked")).read_only);
  FileFacts directory = dos.file_facts(at(""));
  EXPECT_EQ(directory.kind, FileFacts::Kind::Directory);
  EXPECT_TRUE(directory.writable && directory.runnable);
  FileFacts dangling = dos.file_facts(at("dangling"));
  EXPECT_EQ(dangling.kind, FileFacts::Kind::Missing);
  EXPECT_TRUE(dangling.link);
  EXPECT_EQ(dos.file_facts(at("none")).kind, FileFacts::Kind::Missing);
  EXPECT_EQ(dos.user().unbound, ::geteuid() == 0);
  if (::geteuid() == 0) {
    EXPECT_EQ(me, "root");
  }
  EXPECT_EQ(dos.become_user("no-such-user-here").error, DosError::FileNotFound);
  // The host's names of DOS paths: a file found in any case, one to be
  // made in lower case, a directory.
  write_file(at("DOOR.SYS"), "x");
  EXPECT_EQ(dos.host_path("D:\\door.sys").value, at("DOOR.SYS"));
  EXPECT_EQ(dos.host_path("D:\\NEW.TXT").value, at("new.txt"));
  EXPECT_EQ(dos.host_path("D:\\").value, at(""));
  EXPECT_EQ(dos.host_path("D:\\NONE\\X").error, DosError::PathNotFound);
}

} // namespace
} // namespace nocarrier::host::testing
