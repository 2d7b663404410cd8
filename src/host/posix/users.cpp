// Users on the POSIX host: who a run is, what the system lets it do with a
// file, and becoming another user.
#include "host/posix/dos.h"

#include "host/posix/native.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nocarrier::host::posix {

namespace {

// The name of the user, or the number where the system has none.
std::string user_name(uid_t user) {
  if (const passwd *entry = getpwuid(user)) {
    return entry->pw_name;
  }
  return std::to_string(user);
}

// As the system judges this run (its effective user and groups) when the
// file is opened or started.
bool may(const std::string &path, int mode) {
  return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

} // namespace

FileFacts PosixDos::file_facts(std::string_view host_path) {
  FileFacts facts;
  std::string path(host_path);
  struct stat own {
  }, info{};
  if (lstat(path.c_str(), &own) != 0) {
    return facts;
  }
  facts.link = S_ISLNK(own.st_mode);
  if (stat(path.c_str(), &info) != 0) {
    // A link that leads nowhere: what the link itself is.
    info = own;
  } else {
    facts.kind = S_ISREG(info.st_mode)   ? FileFacts::Kind::File
                 : S_ISDIR(info.st_mode) ? FileFacts::Kind::Directory
                                         : FileFacts::Kind::Other;
  }
  facts.readable = may(path, R_OK);
  facts.runnable = may(path, X_OK);
  // Files are made in a directory that may be written and entered.
  facts.writable = may(path, W_OK) &&
                   (facts.kind != FileFacts::Kind::Directory || facts.runnable);
  facts.read_only = read_only(info);
  facts.owner = user_name(info.st_uid);
  facts.owned = info.st_uid == geteuid();
  return facts;
}

UserFacts PosixDos::user() {
  return {user_name(geteuid()), geteuid() == 0};
}

Status PosixDos::become_user(std::string_view name) {
  std::string wanted(name);
  const passwd *entry = getpwnam(wanted.c_str());
  if (entry == nullptr) {
    return failed(DosError::FileNotFound);
  }
  uid_t user = entry->pw_uid;
  gid_t group = entry->pw_gid;
  if (user == getuid() && user == geteuid()) {
    return {}; // the run is that user already
  }
  // The groups first, while the run may still set them.
  if (initgroups(wanted.c_str(), group) != 0 || setgid(group) != 0 ||
      setuid(user) != 0) {
    return failed(DosError::AccessDenied);
  }
  return {};
}

} // namespace nocarrier::host::posix
