#include "host/win32/holds.h"

#include "host/common/wait_settings.h"

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <utility>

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

// Abandoned: refused, and the handle is left to a wait that could not be
// cancelled, to be let go when the process ends.
enum class Lock : std::uint8_t { Taken, Refused, Abandoned, Unsupported };

struct LockWait {
  HANDLE file;
  std::atomic<bool> over{false}; // the bound has passed
  BOOL locked = FALSE;
};

DWORD WINAPI wait_for_lock(void *job) {
  auto *wait = static_cast<LockWait *>(job);
  for (;;) {
    OVERLAPPED at{};
    at.OffsetHigh = locked_byte_high;
    wait->locked =
        LockFileEx(wait->file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
    // Wine answers some waits that it cannot make with ERROR_IO_PENDING,
    // and neither ends nor cancels them: there the lock is tried again a
    // little later.
    if (wait->locked || GetLastError() != ERROR_IO_PENDING || wait->over)
      return 0;
    Sleep(5);
  }
}

// Waits for the lock in Windows's queue, with the other waiters: a lock
// call that waits, made by a thread of its own so that the wait can be
// bounded, and cancelled after the bound.
Lock lock_in_turn(HANDLE file, DWORD bound) {
  auto *wait = new LockWait{file};
  HANDLE thread = CreateThread(nullptr, 0, wait_for_lock, wait, 0, nullptr);
  if (thread == nullptr) {
    delete wait;
    return Lock::Refused;
  }
  if (WaitForSingleObject(thread, bound) != WAIT_OBJECT_0) {
    wait->over = true;
    CancelSynchronousIo(thread);
    if (WaitForSingleObject(thread, 200) != WAIT_OBJECT_0) {
      CloseHandle(thread);
      return Lock::Abandoned; // the wait keeps its handle and its job
    }
  }
  CloseHandle(thread);
  bool locked = wait->locked != FALSE;
  delete wait;
  return locked ? Lock::Taken : Lock::Refused;
}

// Takes the lock on the locked byte at once where it is free, else in turn
// within the bound.
Lock lock_within(HANDLE file, DWORD bound) {
  OVERLAPPED at{};
  at.OffsetHigh = locked_byte_high;
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                 1, 0, &at))
    return Lock::Taken;
  if (GetLastError() != ERROR_LOCK_VIOLATION &&
      GetLastError() != ERROR_IO_PENDING)
    return Lock::Unsupported; // a file system without locks
  return bound == 0 ? Lock::Refused : lock_in_turn(file, bound);
}

} // namespace

Holds::~Holds() {
  for (auto &[identity, mutex] : directories_) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  for (auto &[identity, held] : files_)
    CloseHandle(held.file);
}

bool Holds::hold_for_writing(const std::wstring &directory,
                             const std::wstring &path) {
  return hold_directory(directory) && hold_file(path, false);
}

bool Holds::hold_until_end(const std::wstring &directory,
                           const std::wstring &path) {
  return hold_directory(directory) && hold_file(path, true);
}

DWORD Holds::wait() {
  if (!wait_)
    wait_ = static_cast<DWORD>(
        hold_wait_from(std::getenv("NOCARRIER_HOLD_WAIT")).count() * 1000);
  return *wait_;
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
  DWORD waited = WaitForSingleObject(mutex, wait());
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    given_up_.insert(*identity);
    return false;
  }
  directories_.emplace(*identity, mutex);
  return true;
}

bool Holds::hold_file(const std::wstring &path, bool until_end) {
  release_gone_files();
  for (;;) {
    HANDLE file = open_for_holding(
        path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED);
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
    Lock lock = given_up_.contains(*identity) ? Lock::Refused
                                              : lock_within(file, wait());
    if (lock == Lock::Refused || lock == Lock::Abandoned) {
      if (lock == Lock::Refused)
        CloseHandle(file);
      given_up_.insert(*identity);
      return false;
    }
    if (lock == Lock::Unsupported) {
      // Nobody can hold it, this run nor another: the run goes on, and the
      // sysop is told, once for each volume.
      CloseHandle(file);
      if (unlocked_volumes_.insert(std::get<0>(*identity)).second)
        new_unlocked_.push_back(path);
      return true;
    }
    // A file written beside and renamed over this one while the run waited
    // is the one to hold now.
    if (identity_of_path(path, FILE_ATTRIBUTE_NORMAL) == identity) {
      files_.emplace(*identity, Held{file, path});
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

std::vector<std::wstring> Holds::take_unlocked() {
  return std::exchange(new_unlocked_, {});
}

void Holds::release_gone_files() {
  std::vector<Identity> gone;
  for (const auto &[identity, held] : files_) {
    FILE_STANDARD_INFO standard{};
    bool deleted = !GetFileInformationByHandleEx(held.file, FileStandardInfo,
                                                 &standard, sizeof standard) ||
                   standard.DeletePending || standard.NumberOfLinks == 0;
    if (deleted || identity_of_path(held.path, FILE_ATTRIBUTE_NORMAL) !=
                       std::optional(identity))
      gone.push_back(identity);
  }
  for (const Identity &identity : gone)
    release(identity);
}

void Holds::release(const Identity &identity) {
  auto held = files_.find(identity);
  if (held != files_.end()) {
    CloseHandle(held->second.file);
    files_.erase(held);
  }
  kept_.erase(identity);
}

} // namespace nocarrier::host::win32
