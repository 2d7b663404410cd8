// The subjects of nocarrier check, a file each, in the order it tells them.
// Each tells what the next logons will meet, found without writing in the
// node directory but for a file made and removed again, as talwick does.
#pragma once

#include "node/caller.h"
#include "sysop/findings.h"

#include <optional>
#include <string_view>

namespace nocarrier::sysop {

// The node directory: its drive, its DOS path, whether it may be written
// and whether this run can judge that for the BBS's user. False where talwick
// cannot name a file there: nothing else can be checked then.
bool check_directory(Findings &found, const CheckOptions &options);

// qevcfg.bbs, the door directory and DOOR.SYS: the caller of the next logon,
// where there is one now.
std::optional<Caller> check_caller(Findings &found,
                                   const CheckOptions &options);

// COMSPEC, tried with a command; the mail program, found as the interpreter
// will; the warning text it is to send.
void check_commands(Findings &found, const CheckOptions &options);

// The report, the marker, the state file and the new marker: whether the
// next logon can write them, and whom it reports.
void check_marker(Findings &found, const std::optional<Caller> &caller);

// The ledger: whether the next offender's record can be written, and its
// lines that count for nobody.
void check_ledger(Findings &found);

// The test message to the sysop through exactly the path a logon takes.
void check_mail(Findings &found, const CheckOptions &options);

// A file of the node that a logon writes: a problem, with its remedy, where
// it is there and this run's user may not write it, or it is no file.
// What fails is said by consequence. False for a problem.
bool check_writable(Findings &found, std::string_view name,
                    std::string_view consequence);

// Two files of the node whose names differ only in case, on a host whose
// names are case-sensitive: the DOS name resolves to the one used, and the
// programs never read or write the one of the name as it stands.
struct CaseTwins {
  std::string directory; // the host's name, and the files' names in it
  std::string used;
  std::string ignored;
};
std::optional<CaseTwins> case_twins(std::string_view name);

// A file of the node that a logon opens through whatever link stands in its
// place: a problem where the links lead round and never reach a file, which
// no logon can create. What fails is said by consequence. False for a
// problem.
bool check_link_ends(Findings &found, std::string_view name,
                     std::string_view consequence);

} // namespace nocarrier::sysop
