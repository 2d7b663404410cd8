// Whom the next logon reports, told from the node's files as they are: the
// state file's word on the last logon, the marker, a new marker that a
// killed logon left, and whether DOOR.SYS is the one the last logon read.
// talwick's own runs on the same files are in tests/e2e/check_truth_test.
#include "sysop/next_logon.h"

#include <gtest/gtest.h>

namespace nocarrier::sysop {
namespace {

using Lines = std::optional<std::vector<std::string>>;
using End = LogonState::End;

constexpr host::FileIdentity door_sys{1, 2, 3, 4, 5};
constexpr host::FileIdentity new_door_sys{1, 9, 3, 4, 6};

struct Case {
  const char *what;
  NodeNow node;
  std::vector<std::string> offenders;
  bool takes_new_marker = false;
  bool overwrites_new_marker = false;
  bool same_call = false;
};

TEST(NextLogon, FollowsTheStateFile) {
  const Case cases[] = {
      {"no files", {}, {}},
      {"a marker of a completed logon, a new call",
       {{End::Done, door_sys, {}}, Lines{{"ANN"}}, {}, new_door_sys, "BOB"},
       {"ANN"}},
      {"a marker of a completed logon, the same call again",
       {{End::Done, door_sys, {}}, Lines{{"ANN", "ZED"}}, {}, door_sys, "ANN"},
       {"ZED"},
       false,
       false,
       true},
      {"the same call again reports a second entry of its caller",
       {{End::Done, door_sys, {}}, Lines{{"ANN", "ANN"}}, {}, door_sys, "ANN"},
       {"ANN"},
       false,
       false,
       true},
      {"a marker that no completed logon wrote",
       {{}, Lines{{"  ANN  ", "", "ZED"}}, {}, door_sys, "ANN"},
       {"ANN", "ZED"}},
      {"a failed logon tracks its caller",
       {{End::Failed, door_sys, "BOB"},
        Lines{{"ANN"}},
        {},
        new_door_sys,
        "CAT"},
       {"ANN", "BOB"}},
      {"a failed logon run again for its call",
       {{End::Failed, door_sys, "BOB"}, Lines{{"ANN"}}, {}, door_sys, "BOB"},
       {"ANN"},
       false,
       false,
       true},
      {"a new marker after a completed logon",
       {{End::Done, door_sys, {}}, Lines{{"ANN"}}, Lines{{"BOB"}}, {}, "CAT"},
       {"BOB"},
       true},
      {"a new marker without a marker",
       {{}, {}, Lines{{"BOB"}}, {}, "CAT"},
       {"BOB"},
       true},
      {"a new marker beside a marker no completed logon wrote",
       {{}, Lines{{"ANN"}}, Lines{{"BOB"}}, {}, "CAT"},
       {"ANN"},
       false,
       true},
      {"no identity of DOOR.SYS: never the same call",
       {{End::Done, std::nullopt, {}}, Lines{{"ANN"}}, {}, std::nullopt, "ANN"},
       {"ANN"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    NextLogon next = tell_next_logon(c.node);
    EXPECT_EQ(next.offenders, c.offenders);
    EXPECT_EQ(next.takes_new_marker, c.takes_new_marker);
    EXPECT_EQ(next.overwrites_new_marker, c.overwrites_new_marker);
    EXPECT_EQ(next.same_call, c.same_call);
  }
}

} // namespace
} // namespace nocarrier::sysop
