#include "host/posix/error_table.h"

#include <array>
#include <cerrno>

namespace nocarrier::host::posix {

namespace {

using enum DosError;

constexpr auto table = std::to_array<ErrorRow>({
  // A missing directory at create; elsewhere the resolution of the name
  // has already told a missing directory from a missing file.
  {ENOENT, When::Creating, PathNotFound, PathNotFound},
      {ENOENT, When::Always, FileNotFound, FileNotFound},
      {ENOTDIR, When::Always, PathNotFound, PathNotFound},
      {ENAMETOOLONG, When::Always, PathNotFound, PathNotFound},
      // A link put in the place of a file being created: refused, since a
      // create never follows one.
      {ELOOP, When::Creating, AccessDenied, AccessDenied},
      {ELOOP, When::Always, PathNotFound, PathNotFound},
      {EACCES, When::Always, AccessDenied, AccessDenied},
      {EPERM, When::Always, AccessDenied, AccessDenied},
      {EISDIR, When::Always, AccessDenied, AccessDenied},
      {EMFILE, When::Always, TooManyOpenFiles, TooManyOpenFiles},
      {ENFILE, When::Always, TooManyOpenFiles, TooManyOpenFiles},
      {ENOMEM, When::Always, NotEnoughMemory, NotEnoughMemory},
      // A full disk stops a DOS write short without an error.
      {ENOSPC, When::Writing, None, None}, {EFBIG, When::Writing, None, None},
      {ENOSPC, When::Always, AccessDenied, CannotMake},
      {ETXTBSY, When::Always, AccessDenied, SharingViolation},
      {EAGAIN, When::Always, AccessDenied, LockViolation},
#if EWOULDBLOCK != EAGAIN
      {EWOULDBLOCK, When::Always, AccessDenied, LockViolation},
#endif
      {EBADF, When::Always, InvalidHandle, InvalidHandle},
      {EINVAL, When::Always, InvalidFunction, InvalidFunction},
      {ESPIPE, When::Always, InvalidFunction, InvalidFunction},
      {ENOEXEC, When::Always, BadFormat, BadFormat},
      {E2BIG, When::Always, BadEnvironment, BadEnvironment},
      critical_row(EROFS, When::Always, 0x00),
      critical_row(ENXIO, When::Always, 0x01),
      critical_row(ENODEV, When::Always, 0x01),
#ifdef ENOMEDIUM
      critical_row(ENOMEDIUM, When::Always, 0x02),
#endif
#ifdef EMEDIUMTYPE
      critical_row(EMEDIUMTYPE, When::Always, 0x07),
#endif
      critical_row(EIO, When::WritingOrClosing, 0x0A),
      critical_row(EIO, When::Always, 0x0B),
});

} // namespace

DosFailure dos_failure(int number, CallKind call, DeviceClass device) {
  return dos_failure(table, number, call, device);
}

} // namespace nocarrier::host::posix
