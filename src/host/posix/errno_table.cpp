/*
 * Translates an errno, with the kind of call that met it, into a DOS status and the extended error
 * that goes with it. A constant table holds the rules, and dos_failure walks it from the top,
 * asking applies whether a row covers the call. The device passed in plays no part in the choice
 * of row; it is only copied into critical errors. Nothing here changes at run time, so calls need
 * no order.
 */
#include "host/posix/errno_table.h"

#include <array>
#include <cerrno>

namespace nocarrier::host::posix {

namespace {

using enum DosError;

// DOS reports a critical error through 59h as 13h plus its code.
constexpr DosError critical_extended(std::uint8_t code) {
  return static_cast<DosError>(0x13 + code);
}

constexpr ErrnoRow critical(int number, When when, std::uint8_t code) {
  // The extended error is derived from the code, so the two cannot disagree: 0x0A gives 0x1D, 0x0B
  // gives 0x1E.
  return {number, when, Critical, critical_extended(code), code};
}

// A row for particular calls must stand above the Always row of the same errno, which would
// otherwise hide it.
constexpr auto table = std::to_array<ErrnoRow>({
  // A missing directory at create; elsewhere the resolution of the name
  // has already told a missing directory from a missing file.
  {ENOENT, When::Creating, PathNotFound, PathNotFound},
      {ENOENT, When::Always, FileNotFound, FileNotFound},
      {ENOTDIR, When::Always, PathNotFound, PathNotFound},
      {ENAMETOOLONG, When::Always, PathNotFound, PathNotFound},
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
      critical(EROFS, When::Always, 0x00), critical(ENXIO, When::Always, 0x01),
      critical(ENODEV, When::Always, 0x01),
#ifdef ENOMEDIUM
      critical(ENOMEDIUM, When::Always, 0x02),
#endif
#ifdef EMEDIUMTYPE
      critical(EMEDIUMTYPE, When::Always, 0x07),
#endif
      critical(EIO, When::WritingOrClosing, 0x0A),
      critical(EIO, When::Always, 0x0B),
});

bool applies(When when, Call call) {
  switch (when) {
  case When::Always:
    return true;
  case When::Creating:
    return call == Call::Create;
  case When::Writing:
    return call == Call::Write;
  case When::WritingOrClosing:
    return call == Call::Write || call == Call::Close;
  }
  return false;
}

} // namespace

// The span views static storage and stays valid for the whole run.
std::span<const ErrnoRow> errno_table() {
  return table;
}

DosFailure dos_failure(int number, Call call, DeviceClass device) {
  for (const ErrnoRow &row : table) {
    // ENOSPC at a create passes over the Writing row and ends at AccessDenied with CannotMake.
    if (row.number != number || !applies(row.when, call)) {
      continue;
    }
    DosFailure failure;
    failure.status.error = row.error;
    failure.extended = row.extended;
    if (row.error == Critical) {
      failure.status.critical = {row.critical_code, device};
    }
    return failure;
  }
  // An errno of 0 matches no row either, so it too comes out as GeneralFailure, not as success.
  DosFailure failure;
  failure.status.error = GeneralFailure;
  failure.extended = GeneralFailure;
  return failure;
}

} // namespace nocarrier::host::posix
