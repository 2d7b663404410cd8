// Makes the callers of the WWIV test with WWIV's own library, as its set-up
// program makes the sysop: a user record for each, and its name in the name
// index. WWIV itself makes users only in a curses editor or through the
// on-line application, neither of which a test can drive in a reasonable way.
//
// Usage: make_users BBSDIR HANDLE REAL-NAME PASSWORD [HANDLE REAL-NAME
// PASSWORD]... The users get the numbers 1, 2, ... in that order; the first is
// the sysop.
#include "sdk/config.h"
#include "sdk/names.h"
#include "sdk/status.h"
#include "sdk/user.h"
#include "sdk/usermanager.h"

#include <cstdio>
#include <string>
#include <vector>

using wwiv::sdk::Config;
using wwiv::sdk::Names;
using wwiv::sdk::Status;
using wwiv::sdk::StatusMgr;
using wwiv::sdk::User;
using wwiv::sdk::UserManager;

int main(int argc, char *argv[]) {
  if (argc < 5 || (argc - 2) % 3 != 0) {
    std::fputs("usage: make_users BBSDIR HANDLE REAL-NAME PASSWORD...\n",
               stderr);
    return 2;
  }
  Config config(argv[1]);
  if (!config.IsInitialized()) {
    std::fprintf(stderr, "make_users: no WWIV configuration in %s\n", argv[1]);
    return 1;
  }
  // The colours of a new user in the stock wwiv.ini.
  const std::vector<uint8_t> colors{7, 11, 14, 13, 31, 10, 12, 9, 5, 3};
  const std::vector<uint8_t> bw_colors{7, 15, 15, 15, 112, 15, 15, 7, 7, 7};
  UserManager users(config);
  Names names(config);
  names.Load();
  int count = 0;
  for (int i = 2; i + 2 < argc; i += 3) {
    const int number = ++count;
    User u{};
    User::CreateNewUserRecord(&u, 50, 50, 0, 0.0f, colors, bw_colors);
    u.set_name(argv[i]);
    u.real_name(argv[i + 1]);
    u.password(argv[i + 2]);
    if (number == 1) {
      u.sl(255);
      u.dsl(255);
    }
    // Everything the logon asks for when it is empty.
    u.voice_phone("555-555-0100");
    u.data_phone("555-555-0100");
    u.street("1 Main Street");
    u.city("Springfield");
    u.state("IL");
    u.country("USA");
    u.zip_code("62701");
    u.birthday_mdy(1, 2, 1970);
    u.gender('M');
    u.computer_type(1);
    u.email_address("caller@example.org");
    u.screen_width(80);
    u.screen_lines(25);
    u.set_flag(User::flag_ansi);
    u.set_flag(User::status_color);
    if (!users.writeuser(&u, number) || !names.Add(u.name(), number)) {
      std::fprintf(stderr, "make_users: cannot write user %d\n", number);
      return 1;
    }
  }
  if (!names.Save())
    return 1;
  StatusMgr status(config.datadir());
  return status.Run([&](Status &s) { s.num_users(count); }) ? 0 : 1;
}
