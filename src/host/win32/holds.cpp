#include "host/win32/holds.h"

#include <cwchar>
#include <iterator>
#include <optional>

namespace nocarrier::host::win32 {

namespace {

// The locked byte: far beyond the data of any file, so that the lock, which
// Windows enforces on reads and writes of its range, stops none of them.
constexpr DWORD locked_byte_high = 0x7FFFFFFF;

std::optional<std::tuple<DWORD, DWORD, DWORD>> identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info))
    return std::nullopt;
  return std::tuple{info.dwVolumeSerialNumber, info.nFileIndexHigh,
                    info.nFileIndexLow};
}

// A handle of its own, not inherited, that lets everyone else read, write,
// rename and delete the file.
HANDLE open_for_holding(const std::wstring &path, DWORD rights, DWORD flags) {
  return CreateFileW(path.c_str(), rights,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
}

std::optional<std::tuple<DWORD, DWORD, DWORD>>
identity_of_path(const std::wstring &path, DWORD flags) {
  HANDLE file = open_for_holding(path, FILE_READ_ATTRIBUTES, flags);
  if (file == INVALID_HANDLE_VALUE)
    return std::nullopt;
  auto identity = identity_of(file);
  CloseHandle(file);
  return identity;
}

// Takes the lock on the locked byte, waiting for it at most hold_wait.
bool lock_within_wait(HANDLE file) {
  ULONGLONG deadline = GetTickCount64() + hold_wait;
  DWORD pause = 1;
  for (;;) {
    OVERLAPPED at{};
    at.OffsetHigh = locked_byte_high;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   1, 0, &at))
      return true;
    if (GetLastError() != ERROR_LOCK_VIOLATION &&
        GetLastError() != ERROR_IO_PENDING)
      return true; // a file system without locks: nobody can hold it either
    if (GetTickCount64() >= deadline)
      return false;
    Sleep(pause);
    pause = pause < 5 ? pause * 2 : 5;
  }
}

} // namespace

Holds::~Holds() {
  for (auto &[identity, mutex] : directories_) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  for (auto &[identity, file] : files_)
    CloseHandle(file);
}

bool Holds::hold_for_writing(const std::wstring &directory,
                             const std::wstring &path) {
  return hold_directory(directory) && hold_file(path, false);
}

bool Holds::hold_until_end(const std::wstring &directory,
                           const std::wstring &path) {
  return hold_directory(directory) && hold_file(path, true);
}

bool Holds::hold_directory(const std::wstring &directory) {
  auto identity = identity_of_path(directory, FILE_FLAG_BACKUP_SEMANTICS);
  if (!identity || directories_.contains(*identity))
    return true; // nothing to hold, or held already
  if (given_up_.contains(*identity))
    return false;
  auto [volume, high, low] = *identity;
  wchar_t name[64];
  std::swprintf(name, std::size(name), L"Local\\nocarrier-%08lx-%08lx%08lx",
                static_cast<unsigned long>(volume),
                static_cast<unsigned long>(high),
                static_cast<unsigned long>(low));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr)
    return true; // no mutex to be had: nobody else has one either
  // A mutex whose holder ended without letting go is held now all the same.
  DWORD waited = WaitForSingleObject(mutex, hold_wait);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    given_up_.insert(*identity);
    return false;
  }
  directories_.emplace(*identity, mutex);
  return true;
}

bool Holds::hold_file(const std::wstring &path, bool until_end) {
  for (;;) {
    HANDLE file = open_for_holding(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
      return true; // nothing to hold: the open that follows tells why
    auto identity = identity_of(file);
    if (!identity || GetFileType(file) != FILE_TYPE_DISK ||
        files_.contains(*identity)) {
      CloseHandle(file);
      if (identity && until_end && files_.contains(*identity))
        kept_.insert(*identity);
      return true;
    }
    if (given_up_.contains(*identity) || !lock_within_wait(file)) {
      CloseHandle(file);
      given_up_.insert(*identity);
      return false;
    }
    // A file written beside and renamed over this one while the run waited
    // is the one to hold now.
    if (identity_of_path(path, FILE_ATTRIBUTE_NORMAL) == identity) {
      files_.emplace(*identity, file);
      if (until_end)
        kept_.insert(*identity);
      return true;
    }
    CloseHandle(file);
  }
}

void Holds::release_after_reading(HANDLE file) {
  if (auto identity = identity_of(file); identity && !kept_.contains(*identity))
    release(*identity);
}

void Holds::release_before_deleting(const std::wstring &path) {
  if (auto identity = identity_of_path(path, FILE_ATTRIBUTE_NORMAL))
    release(*identity);
}

void Holds::release(const Identity &identity) {
  auto held = files_.find(identity);
  if (held != files_.end()) {
    CloseHandle(held->second);
    files_.erase(held);
  }
  kept_.erase(identity);
}

} // namespace nocarrier::host::win32
