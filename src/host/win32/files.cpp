// The handle services: files on disk, and the devices a program is given.
#include "host/win32/dos.h"

#include "host/win32/native.h"
#include "host/win32/wide_text.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace nocarrier::host::win32 {

namespace {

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

// A symbolic link or a junction: written only or created, a file is never
// reached through one.
bool is_link(const std::wstring &path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// What a write to a disk file would change: where it starts, the size of
// the file before it and the bytes it writes over, to be put back should
// the write not store them all.
struct Overwritten {
  LARGE_INTEGER start{};
  LARGE_INTEGER size{};
  std::vector<std::uint8_t> bytes;
};

bool move_to(HANDLE file, LARGE_INTEGER position) {
  return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0;
}

// No value, with the last error set, when the position or the size cannot
// be had. A handle open for writing only cannot read the bytes: the
// runtime writes such a file only after cutting it at the position, so
// that there are none.
std::optional<Overwritten> overwritten_by(HANDLE file, std::size_t count) {
  Overwritten old;
  LARGE_INTEGER here{};
  if (!SetFilePointerEx(file, here, &old.start, FILE_CURRENT) ||
      !GetFileSizeEx(file, &old.size)) {
    return std::nullopt;
  }
  if (old.start.QuadPart >= old.size.QuadPart) {
    return old;
  }
  old.bytes.resize(std::min(
      static_cast<std::size_t>(old.size.QuadPart - old.start.QuadPart), count));
  DWORD got = 0;
  bool read = ReadFile(file, old.bytes.data(),
                       static_cast<DWORD>(old.bytes.size()), &got, nullptr);
  old.bytes.resize(read ? got : 0);
  if (!move_to(file, old.start)) {
    return std::nullopt;
  }
  return old;
}

// Puts back what a write changed: the bytes it wrote over, the size and
// the position. The space they take is the file's already.
void put_back(HANDLE file, const Overwritten &old) {
  DWORD put = 0;
  if (move_to(file, old.start) && !old.bytes.empty()) {
    WriteFile(file, old.bytes.data(), static_cast<DWORD>(old.bytes.size()),
              &put, nullptr);
  }
  if (move_to(file, old.size)) {
    SetEndOfFile(file);
  }
  move_to(file, old.start);
}

} // namespace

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

Outcome<Handle> Win32Dos::create(std::string_view path, LinkRule links) {
  if (Status held = hold_for_writing(path); !held.ok()) {
    return failure<Handle>(held);
  }
  std::wstring name = to_wide(path);
  Status allowed = check_attributes(name, true, CallKind::Create);
  if (!allowed.ok()) {
    return failure<Handle>(allowed);
  }
  // The new file takes the place of a link; what it points to is left
  // alone. A link that is followed leads to the file, which another run may
  // have made since this one found none: that one is kept, not emptied.
  bool through_link = is_link(name) && links == LinkRule::Follow;
  if (!through_link && is_link(name) && !DeleteFileW(name.c_str())) {
    return failure<Handle>(
        failed(GetLastError(), CallKind::Create, DeviceClass::Disk));
  }
  SECURITY_ATTRIBUTES inherit = inheritable();
  HANDLE file = CreateFileW(
      name.c_str(), GENERIC_READ | GENERIC_WRITE, compatibility_sharing,
      &inherit, through_link ? OPEN_ALWAYS : CREATE_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | (through_link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr);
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
    holds_.release_after_reading(file);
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
  bool disk_file = GetFileType(file) == FILE_TYPE_DISK;
  if (bytes.empty()) {
    // A write of nothing sets the end of a file; a device has no end to set.
    if (disk_file && !SetEndOfFile(file)) {
      return failure<std::size_t>(
          failed(GetLastError(), CallKind::Write, DeviceClass::Disk));
    }
    return result;
  }
  std::optional<Overwritten> old;
  if (disk_file) {
    old = overwritten_by(file, bytes.size());
    if (!old) {
      return failure<std::size_t>(
          failed(GetLastError(), CallKind::Write, DeviceClass::Disk));
    }
  }
  DWORD code = ERROR_SUCCESS;
  while (result.value < bytes.size()) {
    DWORD count = 0;
    DWORD size = static_cast<DWORD>(
        std::min<std::size_t>(bytes.size() - result.value, 0xFFFF));
    if (!WriteFile(file, bytes.data() + result.value, size, &count, nullptr)) {
      code = GetLastError();
      break;
    }
    if (count == 0) {
      break;
    }
    result.value += count;
  }
  if (result.value == bytes.size()) {
    return result;
  }
  // A record is written whole or not at all: a disk file keeps nothing of
  // a write that it could not take whole.
  if (old) {
    put_back(file, *old);
    result.value = 0;
  }
  Status status;
  if (code != ERROR_SUCCESS) {
    status = failed(code, CallKind::Write, device_of(file));
  }
  // Ok where the disk is full: what was stored is the count.
  return status.ok() ? result : failure<std::size_t>(status);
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

Status Win32Dos::commit(Handle handle) {
  HANDLE file = native(handle);
  // The file's entry goes with it: the file system logs its metadata.
  if (!FlushFileBuffers(file)) {
    // As for a close, which writes out too.
    return failed(GetLastError(), CallKind::Close, device_of(file));
  }
  return {};
}

Outcome<FileIdentity> Win32Dos::file_identity(Handle handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  if (!GetFileInformationByHandle(native(handle), &info) ||
      !GetFileInformationByHandleEx(native(handle), FileBasicInfo, &times,
                                    sizeof times)) {
    return failure<FileIdentity>(
        failed(GetLastError(), CallKind::Other, DeviceClass::Disk));
  }
  auto whole = [](DWORD high, DWORD low) {
    return static_cast<std::uint64_t>(high) << 32 | low;
  };
  Outcome<FileIdentity> result;
  result.value = {info.dwVolumeSerialNumber,
                  whole(info.nFileIndexHigh, info.nFileIndexLow),
                  whole(info.nFileSizeHigh, info.nFileSizeLow),
                  times.LastWriteTime.QuadPart, times.ChangeTime.QuadPart};
  return result;
}

} // namespace nocarrier::host::win32
