#include "host/win32/dos.h"

#include "host/common/ascii.h"
#include "host/common/dos_name_rules.h"
#include "host/win32/error_table.h"
#include "host/win32/wide_text.h"

#include <algorithm>

namespace nocarrier::host::win32 {

namespace {

constexpr Handle first_file_handle = 5;

// Compatibility mode: other programs may read and write the file while it
// is open here, but not delete it, and a program that opened it without
// sharing keeps it to itself.
constexpr DWORD compatibility_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// No O_CLOEXEC counterpart wanted: a DOS handle is inherited by the
// commands a program starts.
SECURITY_ATTRIBUTES inheritable() {
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = TRUE;
  return attributes;
}

DeviceClass device_of(HANDLE file) {
  return GetFileType(file) == FILE_TYPE_CHAR ? DeviceClass::Character
                                             : DeviceClass::Disk;
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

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

// A symbolic link or a junction: written only or created, a file is never
// reached through one.
bool is_link(const std::wstring &path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

constexpr DWORD unsearchable = FILE_ATTRIBUTE_DIRECTORY |
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_DEVICE;

BOOL WINAPI ignore_break(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

bool is_modifier(WORD key) {
  switch (key) {
  case VK_SHIFT:
  case VK_CONTROL:
  case VK_MENU:
  case VK_CAPITAL:
  case VK_NUMLOCK:
  case VK_SCROLL:
  case VK_LWIN:
  case VK_RWIN:
    return true;
  default:
    return false;
  }
}

std::wstring drive_root(DriveNumber drive, const wchar_t *rest) {
  std::wstring path{static_cast<wchar_t>(L'A' + drive.value - 1), L':'};
  return path + rest;
}

} // namespace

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

Status Win32Dos::hold_for_writing(std::string_view dos_path) {
  std::size_t last = dos_path.find_last_of('\\');
  std::string_view directory =
      dos_path.substr(0, last == std::string_view::npos ? 0 : last + 1);
  if (holds_.hold_for_writing(to_wide(directory), to_wide(dos_path))) {
    return {};
  }
  // What DOS gives for a file that another program holds locked.
  Status refused;
  refused.error = DosError::AccessDenied;
  return failed(DosFailure{refused, DosError::SharingViolation});
}

Outcome<Handle> Win32Dos::open(std::string_view path, Access access) {
  if (access != Access::Read) {
    if (Status held = hold_for_writing(path); !held.ok()) {
      return failure<Handle>(held);
    }
  }
  std::wstring name = to_wide(path);
  // A link is no file to write only: the create that follows puts a new
  // file in its place.
  if (access == Access::Write && is_link(name)) {
    return failure<Handle>(failed(DosError::FileNotFound));
  }
  Status allowed =
      check_attributes(name, access != Access::Read, CallKind::Other);
  if (!allowed.ok()) {
    return failure<Handle>(allowed);
  }
  DWORD rights = access == Access::Read    ? GENERIC_READ
                 : access == Access::Write ? GENERIC_WRITE
                                           : GENERIC_READ | GENERIC_WRITE;
  SECURITY_ATTRIBUTES inherit = inheritable();
  DWORD flags = FILE_ATTRIBUTE_NORMAL |
                (access == Access::Write ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE file = CreateFileW(name.c_str(), rights, compatibility_sharing,
                            &inherit, OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return failure<Handle>(
        failed(GetLastError(), CallKind::Other, DeviceClass::Disk));
  }
  Outcome<Handle> handle = disk_file_handle_of(file);
  reading_[handle.value] = handle.ok() && access == Access::Read;
  return handle;
}

Outcome<Handle> Win32Dos::create(std::string_view path) {
  if (Status held = hold_for_writing(path); !held.ok()) {
    return failure<Handle>(held);
  }
  std::wstring name = to_wide(path);
  Status allowed = check_attributes(name, true, CallKind::Create);
  if (!allowed.ok()) {
    return failure<Handle>(allowed);
  }
  // The new file takes the place of a link; what it points to is left
  // alone.
  if (is_link(name) && !DeleteFileW(name.c_str())) {
    return failure<Handle>(
        failed(GetLastError(), CallKind::Create, DeviceClass::Disk));
  }
  SECURITY_ATTRIBUTES inherit = inheritable();
  HANDLE file = CreateFileW(
      name.c_str(), GENERIC_READ | GENERIC_WRITE, compatibility_sharing,
      &inherit, CREATE_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return failure<Handle>(
        failed(GetLastError(), CallKind::Create, DeviceClass::Disk));
  }
  return disk_file_handle_of(file);
}

Status Win32Dos::close(Handle handle) {
  HANDLE file = native(handle);
  if (file == INVALID_HANDLE_VALUE) {
    return failed(DosError::InvalidHandle);
  }
  DeviceClass device = device_of(file);
  if (reading_[handle] && holds_.holds_files()) {
    holds_.release(file);
  }
  reading_[handle] = false;
  handles_[handle] = nullptr; // gone even when the close is refused
  if (!CloseHandle(file)) {
    return failed(GetLastError(), CallKind::Close, device);
  }
  return {};
}

Outcome<std::size_t> Win32Dos::read(Handle handle,
                                    std::span<std::uint8_t> buffer) {
  HANDLE file = native(handle);
  DWORD count = 0;
  DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0xFFFF));
  if (!ReadFile(file, buffer.data(), size, &count, nullptr)) {
    DWORD code = GetLastError();
    // The writer of a pipe has gone: that is its end of file.
    if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) {
      return failure<std::size_t>(
          failed(code, CallKind::Other, device_of(file)));
    }
    count = 0;
  }
  Outcome<std::size_t> result;
  result.value = count;
  return result;
}

Outcome<std::size_t> Win32Dos::write(Handle handle,
                                     std::span<const std::uint8_t> bytes) {
  HANDLE file = native(handle);
  Outcome<std::size_t> result;
  if (bytes.empty()) {
    // A write of nothing sets the end of a file; a device has no end to set.
    if (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file)) {
      return failure<std::size_t>(
          failed(GetLastError(), CallKind::Write, DeviceClass::Disk));
    }
    return result;
  }
  while (result.value < bytes.size()) {
    DWORD count = 0;
    DWORD size = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size() - result.value, 0xFFFF));
    if (!WriteFile(file, bytes.data() + result.value, size, &count, nullptr)) {
      DWORD code = GetLastError();
      Status status = failed(code, CallKind::Write, device_of(file));
      if (status.ok()) {
        break; // the disk is full: what was stored is the count
      }
      return failure<std::size_t>(status);
    }
    if (count == 0) {
      break;
    }
    result.value += count;
  }
  return result;
}

Outcome<std::uint64_t> Win32Dos::seek(Handle handle, std::int64_t offset,
                                      SeekOrigin origin) {
  HANDLE file = native(handle);
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(file, distance, &position,
                        origin == SeekOrigin::Start ? FILE_BEGIN : FILE_END)) {
    DWORD code = GetLastError();
    return failure<std::uint64_t>(
        failed(code, CallKind::Other, device_of(file)));
  }
  Outcome<std::uint64_t> result;
  result.value = static_cast<std::uint64_t>(position.QuadPart);
  return result;
}

Outcome<std::int64_t> Win32Dos::file_time(Handle handle) {
  FILETIME written{};
  if (!GetFileTime(native(handle), nullptr, nullptr, &written)) {
    return failure<std::int64_t>(
        failed(GetLastError(), CallKind::Other, DeviceClass::Disk));
  }
  Outcome<std::int64_t> result;
  result.value = static_cast<std::int64_t>(written.dwHighDateTime) << 32 |
                 written.dwLowDateTime;
  return result;
}

Outcome<DeviceInfo> Win32Dos::device_info(Handle handle) {
  HANDLE file = native(handle);
  DWORD type = GetFileType(file);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    return failure<DeviceInfo>(
        failed(GetLastError(), CallKind::Other, DeviceClass::Disk));
  }
  Outcome<DeviceInfo> result;
  if (is_console(file)) {
    result.value = {true, true, true};
  } else if (type == FILE_TYPE_CHAR) {
    result.value.character_device = true;
  }
  return result;
}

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
    holds_.release(name);
  }
  if (!DeleteFileW(name.c_str())) {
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
  if (!written ||
      !MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    number = written ? GetLastError() : number;
    DeleteFileW(temporary.c_str());
    return failed(number, CallKind::Write, DeviceClass::Disk);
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
  if (!MoveFileW(source.c_str(), target.c_str())) {
    return failed(GetLastError(), CallKind::Other, DeviceClass::Disk);
  }
  return {};
}

std::vector<std::string> Win32Dos::environment() {
  std::vector<std::string> entries;
  wchar_t *block = GetEnvironmentStringsW();
  if (block == nullptr) {
    return entries;
  }
  // Names in Windows' environment are case-insensitive ("ComSpec" is
  // COMSPEC); DOS keeps them in upper case, as its SET makes them. The
  // hidden "=C:" entries start with "=", and their name is empty.
  for (const wchar_t *entry = block; *entry != L'\0';
       entry += wcslen(entry) + 1) {
    std::string text = to_bytes(entry);
    std::size_t name_end = text.find('=', 1);
    entries.push_back(to_upper_ascii(text.substr(0, name_end)) +
                      text.substr(std::min(name_end, text.size())));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

// A handler routine is not inherited: a started command gets Ctrl-C as
// the run found it, and only this process ignores it.
void Win32Dos::ignore_ctrl_c() {
  SetConsoleCtrlHandler(ignore_break, TRUE);
}

// Windows hands a process's way with Ctrl-C on to the programs it starts by
// itself, and none of them can change it here: the setting is only kept.
bool Win32Dos::ctrl_c_checking() {
  return ctrl_c_checking_;
}

void Win32Dos::set_ctrl_c_checking(bool on) {
  ctrl_c_checking_ = on;
}

void Win32Dos::console_write(std::string_view text) {
  // Straight to the handle: nothing may wait in a buffer when a command
  // starts or the process ends.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!text.empty()) {
    DWORD count = 0;
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 0xFFFF));
    if (!WriteFile(out, text.data(), size, &count, nullptr) || count == 0) {
      return;
    }
    text.remove_prefix(count);
  }
}

void Win32Dos::flush_keyboard() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(in)) {
    FlushConsoleInputBuffer(in);
  }
}

void Win32Dos::read_key() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!GetConsoleMode(in, &saved)) {
    return;
  }
  // One key as it comes, unseen; Ctrl-C is a key like any other here, and
  // Shift or Ctrl pressed alone is no key at all.
  SetConsoleMode(in, 0);
  INPUT_RECORD event{};
  DWORD count = 0;
  while (ReadConsoleInputW(in, &event, 1, &count) && count == 1) {
    if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
        !is_modifier(event.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  SetConsoleMode(in, saved);
}

} // namespace nocarrier::host::win32

namespace nocarrier::host {

Dos &system_dos() {
  static win32::Win32Dos dos;
  return dos;
}

} // namespace nocarrier::host
