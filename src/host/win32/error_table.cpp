/*
 * Turns the code of a failed Win32 call into what a DOS program is told, by way of one constant
 * table in which the order of the rows matters. A row is chosen by the kind of call as well as by
 * the code, so the full-disk codes stand there twice: a Writing row that yields None, and below it
 * an Always row for the other calls. If the Always row came first it would match a write too, and
 * Win32Dos::write would report a failure instead of a count. Both functions work from this same
 * table and keep no state between calls.
 */
#include "host/win32/error_table.h"

#include <array>
#include <windows.h>

namespace nocarrier::host::win32 {

namespace {

using enum DosError;

// Most Win32 codes below 0x24 are the DOS codes themselves; the device
// errors among them are what DOS hands its critical-error handler, with
// the code less 13h.
constexpr auto table = std::to_array<ErrorRow>({
    {ERROR_INVALID_FUNCTION, When::Always, InvalidFunction, InvalidFunction},
    {ERROR_FILE_NOT_FOUND, When::Always, FileNotFound, FileNotFound},
    {ERROR_PATH_NOT_FOUND, When::Always, PathNotFound, PathNotFound},
    {ERROR_INVALID_DRIVE, When::Always, PathNotFound, PathNotFound},
    {ERROR_INVALID_NAME, When::Always, PathNotFound, PathNotFound},
    {ERROR_BAD_PATHNAME, When::Always, PathNotFound, PathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, When::Always, PathNotFound, PathNotFound},
    {ERROR_DIRECTORY, When::Always, PathNotFound, PathNotFound},
    {ERROR_BAD_NETPATH, When::Always, PathNotFound, PathNotFound},
    {ERROR_BAD_NET_NAME, When::Always, PathNotFound, PathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, When::Always, TooManyOpenFiles,
     TooManyOpenFiles},
    {ERROR_ACCESS_DENIED, When::Always, AccessDenied, AccessDenied},
    {ERROR_INVALID_HANDLE, When::Always, InvalidHandle, InvalidHandle},
    {ERROR_NOT_ENOUGH_MEMORY, When::Always, NotEnoughMemory, NotEnoughMemory},
    {ERROR_OUTOFMEMORY, When::Always, NotEnoughMemory, NotEnoughMemory},
    {ERROR_BAD_ENVIRONMENT, When::Always, BadEnvironment, BadEnvironment},
    {ERROR_BAD_FORMAT, When::Always, BadFormat, BadFormat},
    {ERROR_BAD_EXE_FORMAT, When::Always, BadFormat, BadFormat},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, When::Always, BadFormat, BadFormat},
    {ERROR_NO_MORE_FILES, When::Always, NoMoreFiles, NoMoreFiles},
    critical_row(ERROR_WRITE_PROTECT, When::Always, 0x00),
    critical_row(ERROR_BAD_UNIT, When::Always, 0x01),
    critical_row(ERROR_DEV_NOT_EXIST, When::Always, 0x01),
    critical_row(ERROR_NOT_READY, When::Always, 0x02),
    critical_row(ERROR_BAD_COMMAND, When::Always, 0x03),
    critical_row(ERROR_CRC, When::Always, 0x04),
    critical_row(ERROR_BAD_LENGTH, When::Always, 0x05),
    critical_row(ERROR_SEEK, When::Always, 0x06),
    critical_row(ERROR_NOT_DOS_DISK, When::Always, 0x07),
    critical_row(ERROR_UNRECOGNIZED_MEDIA, When::Always, 0x07),
    critical_row(ERROR_SECTOR_NOT_FOUND, When::Always, 0x08),
    critical_row(ERROR_OUT_OF_PAPER, When::Always, 0x09),
    critical_row(ERROR_WRITE_FAULT, When::Always, 0x0A),
    critical_row(ERROR_READ_FAULT, When::Always, 0x0B),
    critical_row(ERROR_GEN_FAILURE, When::Always, 0x0C),
    critical_row(ERROR_WRONG_DISK, When::Always, 0x0F),
    {ERROR_SHARING_VIOLATION, When::Always, AccessDenied, SharingViolation},
    {ERROR_LOCK_VIOLATION, When::Always, AccessDenied, LockViolation},
    // A full disk stops a DOS write short without an error; at create it
    // means no directory entry could be made.
    {ERROR_HANDLE_DISK_FULL, When::Writing, None, None},
    {ERROR_DISK_FULL, When::Writing, None, None},
    {ERROR_HANDLE_DISK_FULL, When::Always, AccessDenied, CannotMake},
    {ERROR_DISK_FULL, When::Always, AccessDenied, CannotMake},
    {ERROR_CANNOT_MAKE, When::Always, AccessDenied, CannotMake},
    {ERROR_NOT_SUPPORTED, When::Always, InvalidFunction, InvalidFunction},
    {ERROR_INVALID_PARAMETER, When::Always, InvalidFunction, InvalidFunction},
    {ERROR_NEGATIVE_SEEK, When::Always, InvalidFunction, InvalidFunction},
});

} // namespace

// The span points into the constant table itself, so it stays valid for the whole run and nobody
// has to free it. Whoever searches it must go from the front and stop at the first match.
std::span<const ErrorRow> error_table() {
  return table;
}

// ERROR_DISK_FULL shows how the call decides: with CallKind::Write it ends at the None row, with
// CallKind::Create it passes that row and gives AccessDenied and CannotMake.
DosFailure dos_failure(unsigned long code, CallKind call, DeviceClass device) {
  // The search is the one in the enclosing host namespace, not this function again. The codes in
  // the table are small positive numbers, so the cast to int changes none that could match.
  return host::dos_failure(table, static_cast<int>(code), call, device);
}

} // namespace nocarrier::host::win32
