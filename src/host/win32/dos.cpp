// The DOS services' own bookkeeping on a Win32 host: the DOS handle numbers,
// the one way a failure becomes what DOS reports, and the holds against
// other runs. The services themselves are in files.cpp, directories.cpp and
// console.cpp.
#include "host/win32/dos.h"

#include "host/win32/error_table.h"
#include "host/win32/wide_text.h"

#include <algorithm>

namespace nocarrier::host::win32 {

Win32Dos::Win32Dos() {
  // DOS hands a drive that is not ready to its critical-error handler, and
  // the programs answer that themselves: no box may ask the user.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  handles_[0] = GetStdHandle(STD_INPUT_HANDLE);
  handles_[1] = GetStdHandle(STD_OUTPUT_HANDLE);
  handles_[2] = GetStdHandle(STD_ERROR_HANDLE);
}

Status Win32Dos::failed(DWORD code, CallKind call, DeviceClass device) {
  return failed(dos_failure(code, call, device));
}

Status Win32Dos::check_attributes(const std::wstring &path, bool writing,
                                  CallKind call) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return call == CallKind::Create
               ? Status{}
               : failed(GetLastError(), call, DeviceClass::Disk);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      (writing && (attributes & FILE_ATTRIBUTE_READONLY) != 0)) {
    return failed(DosError::AccessDenied);
  }
  return {};
}

Outcome<Handle> Win32Dos::handle_of(HANDLE file) {
  auto free =
      std::find(handles_.begin() + first_file_handle, handles_.end(), nullptr);
  if (free == handles_.end()) {
    CloseHandle(file);
    return failure<Handle>(failed(DosError::TooManyOpenFiles));
  }
  *free = file;
  Outcome<Handle> result;
  result.value = static_cast<Handle>(free - handles_.begin());
  return result;
}

Outcome<Handle> Win32Dos::disk_file_handle_of(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return failure<Handle>(failed(DosError::AccessDenied));
  }
  return handle_of(file);
}

HANDLE Win32Dos::native(Handle handle) const {
  return handle < handles_.size() && handles_[handle] != nullptr
             ? handles_[handle]
             : INVALID_HANDLE_VALUE;
}

Status Win32Dos::hold_for_writing(std::string_view dos_path,
                                  HoldLength length) {
  std::size_t last = dos_path.find_last_of('\\');
  std::wstring directory = to_wide(
      dos_path.substr(0, last == std::string_view::npos ? 0 : last + 1));
  std::wstring path = to_wide(dos_path);
  bool held = length == HoldLength::UntilEnd
                  ? holds_.hold_until_end(directory, path)
                  : holds_.hold_for_writing(directory, path);
  if (held) {
    return {};
  }
  // What DOS gives for a file that another program holds locked.
  Status refused;
  refused.error = DosError::AccessDenied;
  return failed(DosFailure{refused, DosError::SharingViolation});
}

Status Win32Dos::hold(std::string_view path) {
  return hold_for_writing(path, HoldLength::UntilEnd);
}

std::vector<std::string> Win32Dos::unheld_files() {
  std::vector<std::string> names;
  for (const std::wstring &path : holds_.take_unlocked()) {
    names.push_back(to_bytes(path));
  }
  return names;
}

void Win32Dos::before_program_start() {
  // Nothing held back: reads go straight to Windows.
}

Win32Dos &system_win32_dos() {
  static Win32Dos dos;
  return dos;
}

} // namespace nocarrier::host::win32

namespace nocarrier::host {

Dos &system_dos() {
  return win32::system_win32_dos();
}

} // namespace nocarrier::host
