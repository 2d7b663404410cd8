// Users on the POSIX host: who a run is, what the system lets it do with a
// file, and becoming another user.
#include "host/posix/dos.h"

#include "host/posix/native.h"

#include <climits>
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

// Where a link leads in the end, through links in a row; a link whose
// target is relative leads from its own directory.
std::string link_end(std::string path) {
  for (int links = 0; links < 40; ++links) {
    struct stat own {};
    if (lstat(path.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) {
      return path;
    }
    std::string next(PATH_MAX, '\0');
    ssize_t length = readlink(path.c_str(), next.data(), next.size());
    if (length < 0) {
      return path;
    }
    next.resize(static_cast<std::size_t>(length));
    if (next.starts_with('/')) {
      path = next;
    } else {
      path.erase(path.find_last_of('/') + 1);
      path += next;
    }
  }
  return path;
}

} // namespace

FileFacts PosixDos::directory_facts(std::string_view host_path) {
  std::string path(host_path);
  std::size_t slash = path.find_last_of('/');
  return file_facts(slash == std::string::npos ? "."
                    : slash == 0               ? "/"
                                               : path.substr(0, slash));
}

FileFacts PosixDos::file_facts(std::string_view host_path) {
  FileFacts facts;
  std::string path(host_path);
  struct stat own {
  }, info{};
  if (lstat(path.c_str(), &own) != 0) {
    return facts;
  }
  facts.link = S_ISLNK(own.st_mode);
  if (facts.link) {
    facts.target = link_end(path);
  }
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
