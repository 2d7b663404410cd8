// How a text record file reads, written once more as plainly as possible:
// the whole file in memory, no buffer, no pieces. The fuzzers hold the
// runtime's reading against it, so it must not share code with it.
#pragma once

#include "textio/failure.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace nocarrier::fuzz {

// What one read gives: the text, or the failure number that ends the run.
struct ModelRead {
  std::string text;
  FailureNumber failure = NoFailure;
};

class ReadingModel {
public:
  // The file's bytes as they lie on disk.
  explicit ReadingModel(std::string_view bytes);

  ModelRead line();
  // A line of a ledger: one too long for a text is read to its end and
  // given as failure 5.
  ModelRead record();
  [[nodiscard]] bool at_end() const { return position_ == data_.size(); }
  // Where the next byte lies in the file.
  [[nodiscard]] std::size_t position() const { return position_; }

private:
  static constexpr int end = -1;
  int next();
  void back() { --position_; }
  void take_line_feed();

  std::string data_; // up to the first Ctrl-Z: nothing behind it counts
  std::size_t position_ = 0;
};

// The names the logon check works with, also written apart from the
// runtime's, so that a fault in them shows.
std::string strip_blanks(std::string_view text);
std::string normalise_name(std::string_view text);
bool is_command_safe(std::string_view name);

} // namespace nocarrier::fuzz
