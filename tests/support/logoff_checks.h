// The checks of talwend's end-to-end scenarios that read the same on every
// host: the marker goes where the logon that wrote it completed, or stays
// for the next logon; a failure ends the run with a report and 255. For a
// Bbs as in logon_checks.h.
#pragma once

#include "support/logon_scenarios.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace nocarrier::testing {

// The marker as a logon that completed leaves it, with its state.
template <class Bbs>
void completed_logon(const Bbs &bbs, const std::string &marker,
                     const std::string &name = "dropcr.chk") {
  bbs.write(name, marker);
  bbs.write(Bbs::new_file_name("dropcr.sta"), "done\r\n1 2 3 4 5\r\n");
}

// Runs talwend expecting the report of a failure; its location.
template <class Bbs>
std::string logoff_failed_with(const Bbs &bbs, const std::string &text) {
  RunResult result = bbs.talwend();
  std::smatch report;
  EXPECT_TRUE(std::regex_match(
      result.out, report,
      std::regex("\r\n" + text +
                 " in module TALWEND  at address ([0-9A-F]{4}:[0-9A-F]{4})"
                 "\r\n")))
      << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 255);
  return report.empty() ? "" : report[1].str();
}

// The marker of the given name, whatever it holds, goes with its state.
template <class Bbs>
void check_marker_goes_whatever_it_holds(const std::string &name) {
  for (const char *marker :
       {"JOHN DOE\r\n", "JOHN DOE\r\nO'BRIEN\r\nMARY   SMITH\r\n", ""}) {
    SCOPED_TRACE(name + ": " + marker);
    Bbs bbs;
    completed_logon(bbs, marker, name);
    expect_quiet_success(bbs.talwend());
    EXPECT_TRUE(bbs.files().empty());
  }
}

// A logon that did not complete (it failed, or was killed, or the marker
// was written by hand) may have left callers who dropped carrier in the
// marker: the logoff keeps it for the next logon to report them. A caller
// that a failed logon tracked is the one who logs off, and goes.
template <class Bbs> void check_marker_no_completed_logon_wrote_is_kept() {
  struct Case {
    const char *what;
    const char *state; // nullptr: none
    bool state_kept;
  };
  Bbs bbs;
  for (const Case &c : {
           Case{"no state", nullptr, false},
           Case{"a failed logon tracked its caller",
                "failed\r\n1 2 3 4 5\r\nB\r\n", false},
           Case{"a state that reads as none", "finished\r\n", true},
       }) {
    SCOPED_TRACE(c.what);
    const std::string marker = "A\r\nO'BRIEN\r\n";
    bbs.write("dropcr.chk", marker);
    if (c.state != nullptr)
      bbs.write("dropcr.sta", c.state);
    expect_quiet_success(bbs.talwend());
    EXPECT_EQ(bbs.read("dropcr.chk"), marker);
    EXPECT_EQ(bbs.has("dropcr.sta"), c.state_kept);
    std::filesystem::remove(bbs.path("dropcr.sta"));
  }
  std::filesystem::remove(bbs.path("dropcr.chk"));
  EXPECT_EQ(logoff_failed_with(bbs, "File not found"), "863E:000C");
}

template <class Bbs> void check_second_logoff_finds_no_marker() {
  Bbs bbs;
  completed_logon(bbs, "JOHN DOE\r\n");
  expect_quiet_success(bbs.talwend());
  EXPECT_EQ(logoff_failed_with(bbs, "File not found"), "863E:000C");
  EXPECT_EQ(logoff_failed_with(bbs, "File not found"), "863E:000C");
  EXPECT_TRUE(bbs.files().empty());
}

template <class Bbs> void check_read_only_marker_stays_byte_for_byte() {
  Bbs bbs;
  const std::string marker = "JOHN DOE\r\n\x1a";
  completed_logon(bbs, marker);
  bbs.make_read_only("dropcr.chk");
  EXPECT_EQ(logoff_failed_with(bbs, "Path/File access error"), "863E:000C");
  EXPECT_EQ(bbs.read("dropcr.chk"), marker);
  EXPECT_TRUE(bbs.has("dropcr.sta"));
}

// With the state of a completed logon or without one.
template <class Bbs> void check_directory_named_like_the_marker() {
  for (bool state : {true, false}) {
    SCOPED_TRACE(state ? "a completed logon's state" : "no state");
    Bbs bbs;
    if (state)
      completed_logon(bbs, "");
    std::filesystem::remove(bbs.path("dropcr.chk"));
    std::filesystem::create_directory(bbs.path("dropcr.chk"));
    logoff_failed_with(bbs, "File not found");
    EXPECT_TRUE(std::filesystem::is_directory(bbs.path("dropcr.chk")));
  }
}

// A logon killed while it put its new marker in place left dropcr.new,
// which names the caller who logs off now: it goes too, so that the next
// logon does not take it for a marker.
template <class Bbs> void check_new_marker_a_killed_logon_left_goes() {
  Bbs bbs;
  completed_logon(bbs, "A\r\n");
  bbs.write("dropcr.new", "C\r\n");
  expect_quiet_success(bbs.talwend());
  EXPECT_TRUE(bbs.files().empty());

  completed_logon(bbs, "C\r\n", "dropcr.new");
  logoff_failed_with(bbs, "File not found");
  EXPECT_FALSE(bbs.has("dropcr.new"));
}

} // namespace nocarrier::testing
