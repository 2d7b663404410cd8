// How nocarrier uses the runtime of talwick: the same DOS services, but a
// failure ends only the step that struck it, and the sysop reads about it in
// words instead of a report for the caller's screen.
#pragma once

#include "textio/failure.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nocarrier::sysop {

// Starts the run on the host's DOS services, wrapped for nocarrier.
void start_sysop_run();

// Runs the steps; the failure number that ended them, or 0.
FailureNumber attempt(const std::function<void()> &steps);

// Whether the file is there, whatever else may keep it from being read.
bool file_exists(std::string_view name);

// The bytes of a file, read through the DOS services; false when it cannot
// be opened or read.
bool read_whole_file(std::string_view name, std::string &bytes);

// Why a file that exists cannot be opened for writing (access denied: it is
// read-only or a directory), or DosError::None when it can.
host::DosError write_refusal(std::string_view name);

// Lines for the sysop on standard output, and messages on standard error,
// each ended by a line end.
void say(std::string_view line);
void complain(std::string_view line);

// 1: what was asked for found a problem.
enum ExitStatus : int { exit_ok = 0, exit_problem = 1, exit_usage = 2 };

} // namespace nocarrier::sysop
