// Users on the POSIX host: who a run is, what the system lets it do with a
// file, and becoming another user.
#include "host/posix/dos.h"

#include "host/posix/native.h"

#include <charconv>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace nocarrier::host::posix {

namespace {

// The fields of each line of a file of the system's accounts (/etc/passwd,
// /etc/group), read as the file stands: the programs are linked
// statically, where the C library's look-ups of users would load modules
// of another build. Accounts that only a directory service knows are not
// found.
template <class Visit> void visit_accounts(const char *file, Visit visit) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    for (std::size_t end; (end = rest.find(':')) != std::string_view::npos;
         rest.remove_prefix(end + 1)) {
      fields.push_back(rest.substr(0, end));
    }
    fields.push_back(rest);
    if (fields.size() >= 4 && visit(fields)) {
      return;
    }
  }
}

std::optional<unsigned long> number_in(std::string_view text) {
  unsigned long number = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

// The name of the user, or the number where the system has none.
std::string user_name(uid_t user) {
  std::string name = std::to_string(user);
  visit_accounts("/etc/passwd", [&](const auto &fields) {
    if (number_in(fields[2]) != user) {
      return false;
    }
    name = fields[0];
    return true;
  });
  return name;
}

struct Account {
  uid_t user = 0;
  gid_t group = 0;
  std::vector<gid_t> groups; // the group and those that name the user
};

std::optional<Account> account_of(std::string_view name) {
  std::optional<Account> account;
  visit_accounts("/etc/passwd", [&](const auto &fields) {
    std::optional<unsigned long> user = number_in(fields[2]);
    std::optional<unsigned long> group = number_in(fields[3]);
    if (fields[0] != name || !user || !group) {
      return false;
    }
    account = Account{static_cast<uid_t>(*user),
                      static_cast<gid_t>(*group),
                      {static_cast<gid_t>(*group)}};
    return true;
  });
  if (account) {
    visit_accounts("/etc/group", [&](const auto &fields) {
      std::optional<unsigned long> group = number_in(fields[2]);
      std::string_view members = fields[3];
      while (group) {
        std::size_t end = members.find(',');
        if (members.substr(0, end) == name) {
          account->groups.push_back(static_cast<gid_t>(*group));
          break;
        }
        if (end == std::string_view::npos) {
          break;
        }
        members.remove_prefix(end + 1);
      }
      return false;
    });
  }
  return account;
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
  if (struct statvfs disk{}; statvfs(path.c_str(), &disk) == 0) {
    facts.room = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
  }
  return facts;
}

UserFacts PosixDos::user() {
  return {user_name(geteuid()), geteuid() == 0};
}

Status PosixDos::become_user(std::string_view name) {
  std::optional<Account> account = account_of(name);
  if (!account) {
    return failed(DosError::FileNotFound);
  }
  if (account->user == getuid() && account->user == geteuid()) {
    return {}; // the run is that user already
  }
  // The groups first, while the run may still set them.
  if (setgroups(account->groups.size(), account->groups.data()) != 0 ||
      setgid(account->group) != 0 || setuid(account->user) != 0) {
    return failed(DosError::AccessDenied);
  }
  return {};
}

} // namespace nocarrier::host::posix
