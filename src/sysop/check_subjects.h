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
void check_mail(Findings &found);

// A file of the node that a logon writes: a problem, with its remedy, where
// it is there and this run's user may not write it, or it is no file.
// What fails is said by consequence. False for a problem.
bool check_writable(Findings &found, std::string_view name,
                    std::string_view consequence);

} // namespace nocarrier::sysop
