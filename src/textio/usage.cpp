/*
 * Answers a request for usage or version from the first argument alone: picks the text, writes it
 * whole to standard output and turns the outcome into an exit status.
 */
#include "textio/usage.h"

#include "textio/version.h"

#include <cstdio>
#include <string>

namespace nocarrier {

bool asks_for_usage(std::string_view argument) {
  return argument == "--help" || argument == "-h" || argument == "/?";
}

std::optional<int> answer_usage_request(std::span<char *const> arguments,
                                        std::string_view program,
                                        std::string_view usage) {
  if (arguments.empty())
    return std::nullopt;
  std::string_view asked = arguments.front();
  std::string answer;
  if (asks_for_usage(asked))
    answer = usage;
  else if (asked == "--version" && program == "nocarrier")
    answer = "nocarrier " + std::string(version) + "\n";
  else if (asked == "--version")
    answer =
        std::string(program) + " (nocarrier) " + std::string(version) + "\n";
  else
    return std::nullopt;
  // Through C stdio, whose text mode gives a Windows console its CR LF.
  bool written =
      std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size() &&
      std::fflush(stdout) == 0;
  // The flush counts as well, since buffered bytes may fail only on their way out.
  if (written)
    return 0;
  // The view need not end in a zero byte, so its length goes along as the precision.
  std::fprintf(stderr, "%.*s: cannot write to standard output\n",
               static_cast<int>(program.size()), program.data());
  return 1;
}

} // namespace nocarrier
