// Every errno the host knows, and what a DOS program sees for it.
#include "host/posix/error_table.h"
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace nocarrier::host::posix {
namespace {

using enum DosError;

struct Expected {
  int number;
  CallKind call;
  DosError error;
  DosError extended;
  std::uint8_t critical_code = 0;
};

// The errnos whose outcome depends on the kind of call; the others are the
// same for every call, and the real calls below reach them. Critical errors
// are reported by 59h as 13h plus their code.
const Expected cases[] = {
    {ENOENT, CallKind::Other, FileNotFound, FileNotFound},
    {ENOENT, CallKind::Create, PathNotFound, PathNotFound},
    {ELOOP, CallKind::Other, PathNotFound, PathNotFound},
    {ELOOP, CallKind::Create, AccessDenied, AccessDenied},
    {ENOSPC, CallKind::Create, AccessDenied, CannotMake},
    {ENOSPC, CallKind::Write, None, None}, // a short write, no error
    {EFBIG, CallKind::Write, None, None},
    {EFBIG, CallKind::Other, GeneralFailure, GeneralFailure},
    {EIO, CallKind::Write, Critical, static_cast<DosError>(0x1D), 0x0A},
    {EIO, CallKind::Close, Critical, static_cast<DosError>(0x1D), 0x0A},
    {EIO, CallKind::Other, Critical, static_cast<DosError>(0x1E), 0x0B},
    {EIO, CallKind::Create, Critical, static_cast<DosError>(0x1E), 0x0B},
};

TEST(ErrorTable, EachErrnoGivesItsDosOutcomeForTheCall) {
  for (const Expected &expected : cases) {
    SCOPED_TRACE(::testing::Message() << "errno " << expected.number << " call "
                                      << static_cast<int>(expected.call));
    DosFailure got =
        dos_failure(expected.number, expected.call, DeviceClass::Disk);
    EXPECT_EQ(got.status.error, expected.error);
    EXPECT_EQ(got.extended, expected.extended);
    if (expected.error == Critical) {
      EXPECT_EQ(got.status.critical.code, expected.critical_code);
      EXPECT_EQ(got.status.critical.device, DeviceClass::Disk);
    }
  }
}

using testing::write_file;

// The system calls themselves, on the scratch directory: what the program
// sees, and what 59h tells after it.
class ErrnoOfTheSystem : public testing::HostTest {};

TEST_F(ErrnoOfTheSystem, RealFailuresGiveTheirDosOutcome) {
  write_file(at("file.txt"), "");
  make_directories("dir");
  std::filesystem::create_symlink("loop", at("loop"));
  Dos &dos = host_with();
  struct Real {
    const char *what;
    std::function<Status()> call;
    DosError error;
    DosError extended;
  };
  auto open = [&](const char *path, Access access) {
    return [&dos, path, access] { return Status(dos.open(path, access)); };
  };
  const Real reals[] = {
      {"ENOENT: a missing file", open("NONE.TXT", Access::Read), FileNotFound,
       FileNotFound},
      {"ENOTDIR: a file as a directory", open("FILE.TXT\\X.TXT", Access::Read),
       PathNotFound, PathNotFound},
      {"EISDIR: a directory written", open("DIR", Access::Write), AccessDenied,
       AccessDenied},
      {"ELOOP: a link that leads to itself", open("LOOP", Access::Read),
       PathNotFound, PathNotFound},
      {"EBADF: a handle never opened", [&] { return dos.close(4000); },
       InvalidHandle, InvalidHandle},
      {"ESPIPE: a pipe's position",
       [&] {
         int ends[2];
         EXPECT_EQ(pipe(ends), 0);
         auto moved =
             dos.seek(static_cast<Handle>(ends[0]), 0, SeekOrigin::Start);
         close(ends[0]);
         close(ends[1]);
         return Status(moved);
       },
       InvalidFunction, InvalidFunction},
  };
  for (const Real &real : reals) {
    SCOPED_TRACE(real.what);
    Status status = real.call();
    EXPECT_EQ(status.error, real.error);
    EXPECT_EQ(dos.extended_error(), real.extended);
  }
}

TEST(ErrorTable, CriticalErrorNamesTheDeviceClassGiven) {
  DosFailure got = dos_failure(EIO, CallKind::Write, DeviceClass::Character);
  EXPECT_EQ(got.status.error, Critical);
  EXPECT_EQ(got.status.critical.device, DeviceClass::Character);
}

} // namespace
} // namespace nocarrier::host::posix
