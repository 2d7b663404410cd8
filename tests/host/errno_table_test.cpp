// Every errno the host knows, and what a DOS program sees for it.
#include "host/posix/errno_table.h"
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

namespace nocarrier::host::posix {
namespace {

using enum DosError;

// Checks the translation of a host errno into what a DOS program gets back, including the extended
// error that 59h reports afterwards. A table of expectations pairs an errno and a kind of call
// with its outcome, and one test runs each pair through dos_failure for a disk. A second test goes
// the other way, from the rows of errno_table() back to the expectations, so that a row added
// there without a case here fails. The last test varies the device class, which the table holds
// fixed.
struct Expected {
  // On Linux EAGAIN and EWOULDBLOCK are the same number, so their two cases check one errno under
  // two kinds of call.
  int number;
  CallKind call;
  DosError error;
  // May be more precise than the error of the call itself: ENOSPC on a create returns
  // AccessDenied, while 59h then tells CannotMake.
  DosError extended;
  // Counts only where error is Critical, and must then agree with extended: EIO on a write has
  // 0x0A, and 0x13 + 0x0A gives 0x1D.
  std::uint8_t critical_code = 0;
};

// Critical errors are reported by 59h as 13h plus their code.
const Expected cases[] = {
    {ENOENT, CallKind::Other, FileNotFound, FileNotFound},
    {ENOENT, CallKind::Create, PathNotFound, PathNotFound},
    {ENOTDIR, CallKind::Other, PathNotFound, PathNotFound},
    {ENAMETOOLONG, CallKind::Create, PathNotFound, PathNotFound},
    {ELOOP, CallKind::Other, PathNotFound, PathNotFound},
    {ELOOP, CallKind::Create, AccessDenied, AccessDenied},
    {EACCES, CallKind::Create, AccessDenied, AccessDenied},
    {EPERM, CallKind::Other, AccessDenied, AccessDenied},
    {EISDIR, CallKind::Other, AccessDenied, AccessDenied},
    {EMFILE, CallKind::Other, TooManyOpenFiles, TooManyOpenFiles},
    {ENFILE, CallKind::Create, TooManyOpenFiles, TooManyOpenFiles},
    {ENOMEM, CallKind::Other, NotEnoughMemory, NotEnoughMemory},
    {ENOSPC, CallKind::Create, AccessDenied, CannotMake},
    {ENOSPC, CallKind::Write, None, None}, // a short write, no error
    {EFBIG, CallKind::Write, None, None},
    {EFBIG, CallKind::Other, GeneralFailure, GeneralFailure},
    {ETXTBSY, CallKind::Other, AccessDenied, SharingViolation},
    {EAGAIN, CallKind::Other, AccessDenied, LockViolation},
    {EWOULDBLOCK, CallKind::Write, AccessDenied, LockViolation},
    {EBADF, CallKind::Close, InvalidHandle, InvalidHandle},
    {EINVAL, CallKind::Other, InvalidFunction, InvalidFunction},
    {ESPIPE, CallKind::Other, InvalidFunction, InvalidFunction},
    {ENOEXEC, CallKind::Other, BadFormat, BadFormat},
    {E2BIG, CallKind::Other, BadEnvironment, BadEnvironment},
    {EROFS, CallKind::Create, Critical, static_cast<DosError>(0x13), 0x00},
    {ENXIO, CallKind::Other, Critical, static_cast<DosError>(0x14), 0x01},
    {ENODEV, CallKind::Other, Critical, static_cast<DosError>(0x14), 0x01},
    {ENOMEDIUM, CallKind::Other, Critical, static_cast<DosError>(0x15), 0x02},
    {EMEDIUMTYPE, CallKind::Other, Critical, static_cast<DosError>(0x1A), 0x07},
    {EIO, CallKind::Write, Critical, static_cast<DosError>(0x1D), 0x0A},
    {EIO, CallKind::Close, Critical, static_cast<DosError>(0x1D), 0x0A},
    {EIO, CallKind::Other, Critical, static_cast<DosError>(0x1E), 0x0B},
    {EIO, CallKind::Create, Critical, static_cast<DosError>(0x1E), 0x0B},
    {EDOM, CallKind::Other, GeneralFailure, GeneralFailure},
};

TEST(ErrnoTable, EachErrnoGivesItsDosOutcome) {
  for (const Expected &expected : cases) {
    // An errno can stand in several cases, EIO in four, so a failure message needs the call as
    // well to point at one.
    SCOPED_TRACE(::testing::Message() << "errno " << expected.number << " call "
                                      << static_cast<int>(expected.call));
    DosFailure got =
        dos_failure(expected.number, expected.call, DeviceClass::Disk);
    EXPECT_EQ(got.status.error, expected.error);
    EXPECT_EQ(got.extended, expected.extended);
    // The other cases leave critical_code at its default 0, which is also the real code expected
    // for EROFS, so it is compared for critical errors alone.
    if (expected.error == Critical) {
      EXPECT_EQ(got.status.critical.code, expected.critical_code);
      EXPECT_EQ(got.status.critical.device, DeviceClass::Disk);
    }
  }
}

TEST(ErrnoTable, EveryRowHasAnExpectedOutcome) {
  for (const ErrorRow &row : errno_table()) {
    // Only the number is compared, so one case under any kind of call is enough for a row.
    EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                            [&](const Expected &expected) {
                              return expected.number == row.number;
                            }))
        << "errno " << row.number << " is in the table but not checked here";
  }
}

TEST(ErrnoTable, CriticalErrorNamesTheDeviceClassGiven) {
  // EIO is critical under every kind of call in the table, and Character differs from the Disk
  // used there, so a fixed device class would show.
  DosFailure got = dos_failure(EIO, CallKind::Write, DeviceClass::Character);
  EXPECT_EQ(got.status.error, Critical);
  EXPECT_EQ(got.status.critical.device, DeviceClass::Character);
}

} // namespace
} // namespace nocarrier::host::posix
