// Drives, directories and the names in them.
#include "host/win32/dos.h"

#include "host/common/ascii.h"
#include "host/common/dos_name_rules.h"
#include "host/win32/native.h"
#include "host/win32/wide_text.h"

#include <algorithm>

namespace nocarrier::host::win32 {

namespace {

// The name a DOS directory search shows for an entry: its own name when
// that is a DOS name, else its short name, if it has one.
std::string dos_name_of(const WIN32_FIND_DATAW &entry) {
  for (const wchar_t *name : {entry.cFileName, entry.cAlternateFileName}) {
    bool exact = false;
    std::string bytes = to_bytes(name, &exact);
    if (exact && valid_dos_name(bytes)) {
      return to_upper_ascii(bytes);
    }
  }
  return {};
}

constexpr DWORD unsearchable = FILE_ATTRIBUTE_DIRECTORY |
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_DEVICE;

std::wstring drive_root(DriveNumber drive, const wchar_t *rest) {
  std::wstring path{static_cast<wchar_t>(L'A' + drive.value - 1), L':'};
  return path + rest;
}

} // namespace

DriveIndex Win32Dos::current_drive() {
  wchar_t here[MAX_PATH + 1] = {};
  DWORD size = GetCurrentDirectoryW(MAX_PATH + 1, here);
  if (size >= 2 && size <= MAX_PATH && here[1] == L':') {
    char letter =
        here[0] < 0x80 ? to_upper_ascii(static_cast<char>(here[0])) : '\0';
    if (letter >= 'A' && letter <= 'Z') {
      return {static_cast<std::uint8_t>(letter - 'A')};
    }
  }
  return {2}; // a network path has no drive: C:
}

void Win32Dos::select_drive(DriveIndex drive) {
  DriveNumber number = number_of(drive);
  if (!drive_exists(number)) {
    return;
  }
  // Windows keeps the current directory of the other drives in the hidden
  // variables "=C:" and so on, which only command interpreters set: set it
  // for the drive left, so that it keeps its place as on DOS.
  wchar_t here[MAX_PATH + 1] = {};
  DWORD size = GetCurrentDirectoryW(MAX_PATH + 1, here);
  if (size >= 2 && size <= MAX_PATH && here[1] == L':') {
    std::wstring variable{L'=', here[0], L':'};
    SetEnvironmentVariableW(variable.c_str(), here);
  }
  SetCurrentDirectoryW(drive_root(number, L"").c_str());
}

bool Win32Dos::drive_exists(DriveNumber drive) {
  if (drive.value < 1 || drive.value > 26) {
    return false;
  }
  // The type alone: asking a drive without a disk for its free space would
  // be a critical error, which the open that follows reports instead.
  UINT type = GetDriveTypeW(drive_root(drive, L"\\").c_str());
  return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR;
}

std::string Win32Dos::host_working_directory() {
  DWORD size = GetCurrentDirectoryW(0, nullptr); // with its NUL
  std::wstring here(size, L'\0');
  DWORD length = size == 0 ? 0 : GetCurrentDirectoryW(size, here.data());
  return length == 0 || length >= size ? std::string()
                                       : to_bytes({here.data(), length});
}

Outcome<std::string> Win32Dos::host_path(std::string_view dos_path) {
  std::wstring path = to_wide(dos_path);
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  DWORD length =
      size == 0 ? 0
                : GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) {
    return failure<std::string>(
        failed(GetLastError(), CallKind::Other, DeviceClass::Disk));
  }
  Outcome<std::string> result;
  result.value = to_bytes({full.data(), length});
  return result;
}

Status Win32Dos::change_working_directory(std::string_view host_path) {
  if (!SetCurrentDirectoryW(to_wide(host_path).c_str())) {
    DWORD code = GetLastError();
    return failed(code == ERROR_ACCESS_DENIED ? DosError::AccessDenied
                                              : DosError::PathNotFound);
  }
  return {};
}

// Windows keeps its drives itself.
std::vector<std::string> Win32Dos::drive_faults() {
  return {};
}

Outcome<DriveSetting> Win32Dos::drive_setting_for(std::string_view) {
  return failure<DriveSetting>(failed(DosError::InvalidFunction));
}

Outcome<std::string> Win32Dos::current_directory(DriveNumber drive) {
  if (drive.value == 0) {
    drive = number_of(current_drive());
  }
  wchar_t full[MAX_PATH + 1] = {};
  DWORD size = 0;
  if (drive_exists(drive)) {
    size = GetFullPathNameW(drive_root(drive, L".").c_str(), MAX_PATH + 1, full,
                            nullptr);
  }
  if (size < 3 || size > MAX_PATH) {
    return failure<std::string>(failed(DosError::InvalidDrive));
  }
  // DOS names only: a long name is shown by its short name where the file
  // system keeps one.
  wchar_t brief[MAX_PATH + 1] = {};
  DWORD brief_size = GetShortPathNameW(full, brief, MAX_PATH + 1);
  std::wstring_view path = brief_size >= 3 && brief_size <= MAX_PATH
                               ? std::wstring_view(brief, brief_size)
                               : std::wstring_view(full, size);
  path.remove_prefix(3); // "C:\"
  if (!path.empty() && path.back() == L'\\') {
    path.remove_suffix(1);
  }
  Outcome<std::string> result;
  result.value = to_upper_ascii(to_bytes(path));
  return result;
}

void Win32Dos::reset_disk() {
  for (auto file = handles_.begin() + first_file_handle; file != handles_.end();
       ++file) {
    if (*file != nullptr && GetFileType(*file) == FILE_TYPE_DISK) {
      FlushFileBuffers(*file);
    }
  }
}

Outcome<std::string> Win32Dos::find_first(std::string_view pattern,
                                          SearchRecord &search) {
  search.pending.clear();
  std::size_t last = pattern.find_last_of("\\/:");
  std::string_view directory =
      pattern.substr(0, last == std::string_view::npos ? 0 : last + 1);
  std::string_view wanted = pattern.substr(directory.size());
  if (wanted.empty()) {
    return failure<std::string>(failed(DosError::PathNotFound));
  }
  // Every entry, matched here by the DOS rules: Windows' own matching of
  // * and ? is not that of DOS.
  WIN32_FIND_DATAW entry{};
  std::wstring all = to_wide(directory) + L"*";
  HANDLE found = FindFirstFileW(all.c_str(), &entry);
  if (found == INVALID_HANDLE_VALUE) {
    return failure<std::string>(
        failed(GetLastError(), CallKind::Other, DeviceClass::Disk));
  }
  do {
    if ((entry.dwFileAttributes & unsearchable) != 0) {
      continue;
    }
    std::string name = dos_name_of(entry);
    if (!name.empty() && matches_dos_pattern(wanted, name)) {
      search.pending.push_back(std::move(name));
    }
  } while (FindNextFileW(found, &entry));
  FindClose(found);
  return first_match(search);
}

Status Win32Dos::delete_file(std::string_view path) {
  std::wstring name = to_wide(path);
  Status allowed = check_attributes(name, true, CallKind::Other);
  if (!allowed.ok()) {
    return allowed;
  }
  if (holds_.holds_files()) {
    holds_.release_before_deleting(name);
  }
  if (!DeleteFileW(name.c_str())) {
    return failed(GetLastError(), CallKind::Other, DeviceClass::Disk);
  }
  return {};
}

// replace_file writes the new bytes beside the file a link leads to, of
// its name with ".new" added.
Outcome<std::string> Win32Dos::left_over_replacement(std::string_view path) {
  HANDLE file =
      CreateFileW(to_wide(path).c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return failure<std::string>(
        failed(GetLastError(), CallKind::Other, DeviceClass::Disk));
  }
  std::wstring left = final_path(file) + L".new";
  CloseHandle(file);
  DWORD attributes = GetFileAttributesW(left.c_str());
  if (left.size() == 4 || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return failure<std::string>(failed(DosError::FileNotFound));
  }
  Outcome<std::string> result;
  result.value = to_bytes(left);
  return result;
}

Status Win32Dos::remove_left_over_replacement(std::string_view path) {
  Outcome<std::string> left = left_over_replacement(path);
  if (!left.ok()) {
    return left;
  }
  if (!DeleteFileW(to_wide(left.value).c_str())) {
    return failed(GetLastError(), CallKind::Other, DeviceClass::Disk);
  }
  return {};
}

Status Win32Dos::replace_file(std::string_view path,
                              std::span<const std::uint8_t> bytes) {
  std::wstring name = to_wide(path);
  Status allowed = check_attributes(name, true, CallKind::Other);
  if (!allowed.ok()) {
    return allowed;
  }
  // A link leads to the file whose bytes are replaced; the new file goes
  // beside that one.
  HANDLE old = CreateFileW(name.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old == INVALID_HANDLE_VALUE) {
    return failed(GetLastError(), CallKind::Other, DeviceClass::Disk);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  std::wstring target(MAX_PATH * 4, L'\0');
  bool known = GetFileInformationByHandle(old, &info) != 0;
  DWORD length = GetFinalPathNameByHandleW(
      old, target.data(), static_cast<DWORD>(target.size()), 0);
  DWORD number = GetLastError();
  CloseHandle(old);
  if (!known || length == 0 || length >= target.size()) {
    return failed(number, CallKind::Other, DeviceClass::Disk);
  }
  if (info.nNumberOfLinks > 1) {
    return failed(DosError::InvalidFunction);
  }
  target.resize(length);
  std::wstring temporary = target + L".new";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, info.dwFileAttributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return failed(GetLastError(), CallKind::Create, DeviceClass::Disk);
  }
  bool written = true;
  for (std::size_t done = 0; written && done < bytes.size();) {
    DWORD count = 0;
    DWORD size =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    written = WriteFile(file, bytes.data() + done, size, &count, nullptr) &&
              count != 0;
    done += count;
  }
  written = written && FlushFileBuffers(file);
  number = GetLastError();
  written = CloseHandle(file) && written;
  // Wine renames over no file that a handle holds open, not even the hold's
  // own: the hold goes first. The directory stays held, and a file of no
  // further hard links is reached only through it.
  if (written && holds_.holds_files()) {
    holds_.release_before_deleting(name);
  }
  if (!written ||
      !MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    number = written ? GetLastError() : number;
    DeleteFileW(temporary.c_str());
    // A write that stopped short: the disk is full.
    Status status = failed(number, CallKind::Write, DeviceClass::Disk);
    return status.ok() ? failed(DosError::DiskFull) : status;
  }
  return {};
}

Status Win32Dos::rename_file(std::string_view from, std::string_view to) {
  if (Status held = hold_for_writing(to); !held.ok()) {
    return held;
  }
  std::wstring source = to_wide(from);
  std::wstring target = to_wide(to);
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return failed(DosError::AccessDenied);
  }
  // The new name is on the disk before the call returns.
  if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return failed(GetLastError(), CallKind::Other, DeviceClass::Disk);
  }
  return {};
}

} // namespace nocarrier::host::win32
