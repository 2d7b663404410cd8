// Every errno the host knows, and what a DOS program sees for it.
#include "host/posix/errno_table.h"
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace nocarrier::host::posix {
namespace {

using enum DosError;

struct Expected {
  int number;
  Call call;
  DosError error;
  DosError extended;
  std::uint8_t critical_code = 0;
};

// Critical errors are reported by 59h as 13h plus their code.
const Expected cases[] = {
    {ENOENT, Call::Other, FileNotFound, FileNotFound},
    {ENOENT, Call::Create, PathNotFound, PathNotFound},
    {ENOTDIR, Call::Other, PathNotFound, PathNotFound},
    {ENAMETOOLONG, Call::Create, PathNotFound, PathNotFound},
    {ELOOP, Call::Other, PathNotFound, PathNotFound},
    {ELOOP, Call::Create, AccessDenied, AccessDenied},
    {EACCES, Call::Create, AccessDenied, AccessDenied},
    {EPERM, Call::Other, AccessDenied, AccessDenied},
    {EISDIR, Call::Other, AccessDenied, AccessDenied},
    {EMFILE, Call::Other, TooManyOpenFiles, TooManyOpenFiles},
    {ENFILE, Call::Create, TooManyOpenFiles, TooManyOpenFiles},
    {ENOMEM, Call::Other, NotEnoughMemory, NotEnoughMemory},
    {ENOSPC, Call::Create, AccessDenied, CannotMake},
    {ENOSPC, Call::Write, None, None}, // a short write, no error
    {EFBIG, Call::Write, None, None},
    {EFBIG, Call::Other, GeneralFailure, GeneralFailure},
    {ETXTBSY, Call::Other, AccessDenied, SharingViolation},
    {EAGAIN, Call::Other, AccessDenied, LockViolation},
    {EWOULDBLOCK, Call::Write, AccessDenied, LockViolation},
    {EBADF, Call::Close, InvalidHandle, InvalidHandle},
    {EINVAL, Call::Other, InvalidFunction, InvalidFunction},
    {ESPIPE, Call::Other, InvalidFunction, InvalidFunction},
    {ENOEXEC, Call::Other, BadFormat, BadFormat},
    {E2BIG, Call::Other, BadEnvironment, BadEnvironment},
    {EROFS, Call::Create, Critical, static_cast<DosError>(0x13), 0x00},
    {ENXIO, Call::Other, Critical, static_cast<DosError>(0x14), 0x01},
    {ENODEV, Call::Other, Critical, static_cast<DosError>(0x14), 0x01},
    {ENOMEDIUM, Call::Other, Critical, static_cast<DosError>(0x15), 0x02},
    {EMEDIUMTYPE, Call::Other, Critical, static_cast<DosError>(0x1A), 0x07},
    {EIO, Call::Write, Critical, static_cast<DosError>(0x1D), 0x0A},
    {EIO, Call::Close, Critical, static_cast<DosError>(0x1D), 0x0A},
    {EIO, Call::Other, Critical, static_cast<DosError>(0x1E), 0x0B},
    {EIO, Call::Create, Critical, static_cast<DosError>(0x1E), 0x0B},
    {EDOM, Call::Other, GeneralFailure, GeneralFailure},
};

TEST(ErrnoTable, EachErrnoGivesItsDosOutcome) {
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

TEST(ErrnoTable, EveryRowHasAnExpectedOutcome) {
  for (const ErrorRow &row : errno_table()) {
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                            [&](const Expected &expected) {
                              return expected.number == row.number;
                            }))
        << "errno " << row.number << " is in the table but not checked here";
  }
}

TEST(ErrnoTable, CriticalErrorNamesTheDeviceClassGiven) {
  DosFailure got = dos_failure(EIO, Call::Write, DeviceClass::Character);
  EXPECT_EQ(got.status.error, Critical);
  EXPECT_EQ(got.status.critical.device, DeviceClass::Character);
}

} // namespace
} // namespace nocarrier::host::posix
