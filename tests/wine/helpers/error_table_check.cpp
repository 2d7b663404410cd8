// Every GetLastError code the Win32 host knows, and what a DOS program sees
// for it. Runs under Wine from the Wine tests: prints each mismatch and ends
// with status 1 if there is any.
#include "host/win32/error_table.h"

#include <algorithm>
#include <cstdio>
#include <windows.h>

using namespace nocarrier::host;
using enum DosError;

namespace {

// A Win32 code and the kind of call it came from, followed by what the DOS program must get for
// that pair.
struct Expected {
  DWORD code;
  // The same code can mean different things by call: ERROR_DISK_FULL is no error for a Write but a
  // denial with CannotMake for a Create, so such codes have a row for each.
  CallKind call;
  DosError error;
  // Differs from error where DOS gives a broad answer and keeps the detail here: a sharing
  // violation is AccessDenied with SharingViolation behind it.
  DosError extended;
  // Compared only when error is Critical, so other rows leave it out. Zero is a real code too, the
  // one for ERROR_WRITE_PROTECT.
  std::uint8_t critical_code = 0;
};

// Critical codes continue in the extended errors from 0x13 on: code 0x02 becomes 0x15, and 0x0C
// becomes 0x1F.
constexpr DosError critical(std::uint8_t code) {
  return static_cast<DosError>(0x13 + code);
}

// A number added to the host's error table needs a row here as well, or the second loop in main
// reports it.
const Expected cases[] = {
    {ERROR_INVALID_FUNCTION, CallKind::Other, InvalidFunction, InvalidFunction},
    {ERROR_FILE_NOT_FOUND, CallKind::Other, FileNotFound, FileNotFound},
    {ERROR_PATH_NOT_FOUND, CallKind::Create, PathNotFound, PathNotFound},
    {ERROR_INVALID_DRIVE, CallKind::Other, PathNotFound, PathNotFound},
    {ERROR_INVALID_NAME, CallKind::Create, PathNotFound, PathNotFound},
    {ERROR_BAD_PATHNAME, CallKind::Other, PathNotFound, PathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, CallKind::Other, PathNotFound, PathNotFound},
    {ERROR_DIRECTORY, CallKind::Other, PathNotFound, PathNotFound},
    {ERROR_BAD_NETPATH, CallKind::Other, PathNotFound, PathNotFound},
    {ERROR_BAD_NET_NAME, CallKind::Other, PathNotFound, PathNotFound},
    {ERROR_TOO_MANY_OPEN_FILES, CallKind::Other, TooManyOpenFiles,
     TooManyOpenFiles},
    {ERROR_ACCESS_DENIED, CallKind::Create, AccessDenied, AccessDenied},
    {ERROR_INVALID_HANDLE, CallKind::Close, InvalidHandle, InvalidHandle},
    {ERROR_NOT_ENOUGH_MEMORY, CallKind::Other, NotEnoughMemory,
     NotEnoughMemory},
    {ERROR_OUTOFMEMORY, CallKind::Other, NotEnoughMemory, NotEnoughMemory},
    {ERROR_BAD_ENVIRONMENT, CallKind::Other, BadEnvironment, BadEnvironment},
    {ERROR_BAD_FORMAT, CallKind::Other, BadFormat, BadFormat},
    {ERROR_BAD_EXE_FORMAT, CallKind::Other, BadFormat, BadFormat},
    {ERROR_EXE_MACHINE_TYPE_MISMATCH, CallKind::Other, BadFormat, BadFormat},
    {ERROR_NO_MORE_FILES, CallKind::Other, NoMoreFiles, NoMoreFiles},
    {ERROR_WRITE_PROTECT, CallKind::Create, Critical, critical(0x00), 0x00},
    {ERROR_BAD_UNIT, CallKind::Other, Critical, critical(0x01), 0x01},
    {ERROR_DEV_NOT_EXIST, CallKind::Other, Critical, critical(0x01), 0x01},
    {ERROR_NOT_READY, CallKind::Other, Critical, critical(0x02), 0x02},
    {ERROR_BAD_COMMAND, CallKind::Other, Critical, critical(0x03), 0x03},
    {ERROR_CRC, CallKind::Other, Critical, critical(0x04), 0x04},
    {ERROR_BAD_LENGTH, CallKind::Other, Critical, critical(0x05), 0x05},
    {ERROR_SEEK, CallKind::Other, Critical, critical(0x06), 0x06},
    {ERROR_NOT_DOS_DISK, CallKind::Other, Critical, critical(0x07), 0x07},
    {ERROR_UNRECOGNIZED_MEDIA, CallKind::Other, Critical, critical(0x07), 0x07},
    {ERROR_SECTOR_NOT_FOUND, CallKind::Other, Critical, critical(0x08), 0x08},
    {ERROR_OUT_OF_PAPER, CallKind::Write, Critical, critical(0x09), 0x09},
    {ERROR_WRITE_FAULT, CallKind::Write, Critical, critical(0x0A), 0x0A},
    {ERROR_READ_FAULT, CallKind::Other, Critical, critical(0x0B), 0x0B},
    {ERROR_GEN_FAILURE, CallKind::Close, Critical, critical(0x0C), 0x0C},
    {ERROR_WRONG_DISK, CallKind::Other, Critical, critical(0x0F), 0x0F},
    {ERROR_SHARING_VIOLATION, CallKind::Other, AccessDenied, SharingViolation},
    {ERROR_LOCK_VIOLATION, CallKind::Write, AccessDenied, LockViolation},
    {ERROR_HANDLE_DISK_FULL, CallKind::Write, None, None}, // a short write
    {ERROR_DISK_FULL, CallKind::Write, None, None},
    {ERROR_HANDLE_DISK_FULL, CallKind::Create, AccessDenied, CannotMake},
    {ERROR_DISK_FULL, CallKind::Create, AccessDenied, CannotMake},
    {ERROR_CANNOT_MAKE, CallKind::Create, AccessDenied, CannotMake},
    {ERROR_NOT_SUPPORTED, CallKind::Other, InvalidFunction, InvalidFunction},
    {ERROR_INVALID_PARAMETER, CallKind::Other, InvalidFunction,
     InvalidFunction},
    {ERROR_NEGATIVE_SEEK, CallKind::Other, InvalidFunction, InvalidFunction},
    {ERROR_ALREADY_EXISTS, CallKind::Other, GeneralFailure, GeneralFailure},
};

} // namespace

// Checks in both directions, first that each row here gets the expected failure, then that no
// number of the host's table lacks a row, and counts the mismatches of both.
int main() {
  int mismatches = 0;
  for (const Expected &expected : cases) {
    DosFailure got =
        win32::dos_failure(expected.code, expected.call, DeviceClass::Disk);
    // The critical code and device are looked at only for a Critical error, as the other rows
    // state no expectation for them.
    if (got.status.error != expected.error ||
        got.extended != expected.extended ||
        (expected.error == Critical &&
         (got.status.critical.code != expected.critical_code ||
          got.status.critical.device != DeviceClass::Disk))) {
      // Prints what was received, not what was expected; the code and call number lead back to the
      // row. The critical value means something only if the error is Critical.
      std::printf("code %lu call %d: error %d extended %d critical %d\n",
                  expected.code, static_cast<int>(expected.call),
                  static_cast<int>(got.status.error),
                  static_cast<int>(got.extended), got.status.critical.code);
      ++mismatches;
    }
  }
  for (const ErrorRow &row : win32::error_table()) {
    // Only the number is compared, not the kind of call, so one row is enough to count a code as
    // checked even if the table treats it differently by call.
    if (std::none_of(std::begin(cases), std::end(cases),
                     [&](const Expected &expected) {
                       // The cast brings the unsigned DWORD to a signed value for the comparison
                       // with the table's number.
                       return static_cast<int>(expected.code) == row.number;
                     })) {
      std::printf("code %d is in the table but not checked here\n", row.number);
      ++mismatches;
    }
  }
  // All the rows above pass Disk, so a result that always named Disk would go unnoticed without
  // this call.
  DosFailure character = win32::dos_failure(ERROR_NOT_READY, CallKind::Other,
                                            DeviceClass::Character);
  if (character.status.critical.device != DeviceClass::Character) {
    std::printf("a critical error does not name the device class given\n");
    ++mismatches;
  }
  // The count itself is not returned: a Unix parent sees only the low eight bits of a status, and
  // 256 mismatches would look like none.
  return mismatches == 0 ? 0 : 1;
}
