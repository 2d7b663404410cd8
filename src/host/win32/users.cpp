// Users on the Win32 host: who a run is, and what Windows lets it do with a
// file. A run cannot become another user here.
#include "host/win32/dos.h"

#include "host/win32/native.h"
#include "host/win32/wide_text.h"

#include <aclapi.h>
#include <memory>

namespace nocarrier::host::win32 {

namespace {

// Whether Windows gives this run the access to the file or directory, as
// an open would; the handle is closed again at once.
bool may(const std::wstring &path, DWORD access) {
  HANDLE file =
      CreateFileW(path.c_str(), access,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(file);
  return true;
}

// The user of this run's token, for as long as the buffer lives.
PSID run_user(std::unique_ptr<std::uint8_t[]> &buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return nullptr;
  }
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer = std::make_unique<std::uint8_t[]>(size);
  bool got = size != 0 &&
             GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
  CloseHandle(token);
  return got ? reinterpret_cast<TOKEN_USER *>(buffer.get())->User.Sid : nullptr;
}

std::string account_name(PSID sid) {
  wchar_t name[256] = {};
  wchar_t domain[256] = {};
  DWORD name_size = 256;
  DWORD domain_size = 256;
  SID_NAME_USE use{};
  if (!LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size,
                         &use)) {
    return {};
  }
  return to_bytes(name);
}

// Where a link leads in the end; empty for one that leads nowhere.
std::string link_end(const std::wstring &path) {
  HANDLE file = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {};
  }
  std::wstring end = final_path(file);
  CloseHandle(file);
  return to_bytes(end);
}

} // namespace

FileFacts Win32Dos::directory_facts(std::string_view host_path) {
  std::size_t slash = host_path.find_last_of("\\/");
  return file_facts(slash == std::string_view::npos
                        ? std::string_view(".")
                        : host_path.substr(0, slash + (slash == 2 ? 1 : 0)));
}

FileFacts Win32Dos::file_facts(std::string_view host_path) {
  FileFacts facts;
  std::wstring path = to_wide(host_path);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return facts;
  }
  facts.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (facts.link) {
    facts.target = link_end(path);
  }
  bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (facts.link && !may(path, 0)) {
    return facts; // a link that leads nowhere
  }
  facts.kind = directory ? FileFacts::Kind::Directory : FileFacts::Kind::File;
  facts.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  facts.readable = may(path, directory ? FILE_LIST_DIRECTORY : GENERIC_READ);
  facts.writable = directory ? may(path, FILE_ADD_FILE)
                             : !facts.read_only && may(path, GENERIC_WRITE);
  // Windows starts a file by its name and extension, not by a permission.
  facts.runnable = directory ? may(path, FILE_TRAVERSE) : facts.readable;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
    facts.owner = account_name(owner);
    std::unique_ptr<std::uint8_t[]> buffer;
    PSID user = run_user(buffer);
    facts.owned = user != nullptr && EqualSid(owner, user);
    LocalFree(descriptor);
  }
  // The room of the disk is asked of a directory on it: where a link
  // leads.
  std::wstring on_disk = facts.link ? to_wide(facts.target) : path;
  if (!directory) {
    on_disk.resize(on_disk.find_last_of(L"\\/") + 1);
  }
  if (ULARGE_INTEGER available{};
      !on_disk.empty() &&
      GetDiskFreeSpaceExW(on_disk.c_str(), &available, nullptr, nullptr)) {
    facts.room = available.QuadPart;
  }
  return facts;
}

UserFacts Win32Dos::user() {
  wchar_t name[257] = {};
  DWORD size = 257;
  return {GetUserNameW(name, &size) ? to_bytes(name) : std::string(), false};
}

Status Win32Dos::become_user(std::string_view) {
  return failed(DosError::InvalidFunction);
}

} // namespace nocarrier::host::win32
