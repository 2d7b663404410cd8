// A run of TALWICK in a fresh working directory, on a DOS layer and a
// program start the test can script, with the failure report a run ended with.
#pragma once

#include "support/run_program.h"
#include "support/scripted_dos.h"
#include "support/scripted_programs.h"
#include "support/test_site.h"
#include "textio/failure.h"
#include "textio/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>

namespace nocarrier::testing {

class TextFileRun : public ::testing::Test {
protected:
  void SetUp() override {
    old_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    start_run("TALWICK ", dos);
  }

  void TearDown() override {
    // The end of the run closes whatever a test left open.
    EXPECT_THROW(end_program(), RunEnded);
    std::filesystem::current_path(old_directory_);
  }

  // The failure text of the one report the steps end the run with; what the
  // console holds instead when that is anything else.
  std::string failure_of(const std::function<void()> &steps) {
    dos.console.clear();
    try {
      steps();
    } catch (const RunEnded &end) {
      EXPECT_EQ(end.status, 255);
      static const std::regex report(
          "\r\n(.*) in module TALWICK  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
      std::smatch text;
      return std::regex_match(dos.console, text, report) ? text[1].str()
                                                         : dos.console;
    }
    return "no failure; console: " + dos.console;
  }

  // The bytes of a file in the working directory, by its host name.
  std::string file(const std::string &name) const {
    return read_file(dir / name);
  }

  TempDir dir;
  ScriptedDos dos;
  ScriptedPrograms programs{dos};

private:
  std::filesystem::path old_directory_;
};

} // namespace nocarrier::testing
