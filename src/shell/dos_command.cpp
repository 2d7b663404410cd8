// A DOS interpreter's own commands that a BBS's command lines use (if exist,
// del, erase, rem, exit), with DOS name rules; any other line starts a
// program from PATH with the words of the line as its arguments. A line
// never reaches a shell: a caller's name may hold an apostrophe, a $ or a
// semicolon, and each must arrive as the word it is.
#include "shell/dos_command.h"

#include "host/common/ascii.h"
#include "host/programs.h"
#include "textio/failure.h"
#include "textio/names.h"
#include "textio/removal.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace nocarrier::shell {

namespace {

struct LineEnd {
  int status = 0;
  bool exit = false; // the line asked the interpreter to stop
};

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  return text;
}

// Takes the next word off the front of text; text keeps what follows it.
std::string_view next_word(std::string_view &text) {
  text = skip_blanks(text);
  std::size_t end = 0;
  while (end < text.size() && !is_blank(text[end]))
    ++end;
  std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// Command words are case-insensitive; the keyword is given in lower case.
bool is_keyword(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size())
    return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (host::to_lower_ascii(word[i]) != keyword[i])
      return false;
  return true;
}

// Messages end in CR LF, as a DOS interpreter writes them; written at once,
// so that a program the next line starts cannot overtake them. Each goes to
// the system log as well: a mail program that cannot be found is a mail
// lost.
int complain(std::string_view message) {
  std::string line(message);
  line += "\r\n";
  dos().console_write(line);
  log_event(message);
  return 1;
}

// The interpreter's words for the failures of its file commands; where it
// has none of its own, the runtime's ("File not found").
std::string_view message_for(FailureNumber failure) {
  switch (failure) {
  case BadFileName:
    return "Invalid filename";
  case DeviceUnavailable:
    return "Invalid drive";
  case PathFileAccessError:
    return "Access denied";
  default:
    return failure_text(failure);
  }
}

// An ordinary or read-only file matches; a directory does not.
bool exists(std::string_view name) {
  NameConversion conversion = convert_name(name);
  host::SearchRecord search;
  return conversion.failure == NoFailure &&
         dos().find_first(conversion.path.text, search).ok();
}

LineEnd run_line(std::string_view line);

// if [not] exist NAME COMMAND
LineEnd run_if(std::string_view rest) {
  std::string_view word = next_word(rest);
  bool negated = is_keyword(word, "not");
  if (negated)
    word = next_word(rest);
  std::string_view name = next_word(rest);
  std::string_view command = skip_blanks(rest);
  if (!is_keyword(word, "exist") || name.empty() || command.empty())
    return {complain("Syntax error")};
  if (exists(name) == negated)
    return {};
  return run_line(command);
}

// del NAME, erase NAME: every match goes, without a question.
int delete_files(std::string_view rest) {
  std::string_view name = next_word(rest);
  if (name.empty())
    return complain("Required parameter missing");
  if (!skip_blanks(rest).empty())
    return complain("Too many parameters");
  NameConversion conversion = convert_name(name);
  FailureNumber failure = conversion.failure != NoFailure
                              ? conversion.failure
                              : remove_matching_files(conversion.path);
  return failure == NoFailure ? 0 : complain(message_for(failure));
}

// No quoting, globbing or variables: each word arrives as it stands.
int start_program(std::string_view name, std::string_view rest) {
  std::vector<std::string> arguments;
  for (std::string_view word = next_word(rest); !word.empty();
       word = next_word(rest))
    arguments.emplace_back(word);
  auto started = host::system_programs().run_for_interpreter(name, arguments);
  return started.ok() ? started.value : complain("Bad command or file name");
}

LineEnd run_line(std::string_view line) {
  std::string_view rest = line;
  std::string_view word = next_word(rest);
  if (word.empty() || is_keyword(word, "rem"))
    return {};
  if (is_keyword(word, "exit"))
    return {0, true};
  if (is_keyword(word, "if"))
    return run_if(rest);
  if (is_keyword(word, "del") || is_keyword(word, "erase"))
    return {delete_files(rest)};
  return {start_program(word, rest)};
}

// The next line of standard input without its LF; false at the end of the
// input. Through C stdio, not iostreams: these would give every run of the
// interpreter their locale set-up, which is most of its memory.
bool read_input_line(std::string &line) {
  line.clear();
  int c;
  while ((c = std::getc(stdin)) != EOF && c != '\n')
    line += static_cast<char>(c);
  return c == '\n' || !line.empty();
}

// Until "exit" or the end of the input; the status of the last line run.
int run_input_lines() {
  int status = 0;
  for (std::string line; read_input_line(line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    LineEnd end = run_line(line);
    if (end.exit)
      break;
    status = end.status;
  }
  return status;
}

} // namespace

int run_dos_command(std::span<const std::string> arguments) {
  if (arguments.empty())
    return run_input_lines();
  if (!is_keyword(arguments.front(), "/c")) {
    dos().console_write("Usage: dos-command [/C command line]\r\n");
    return 1;
  }
  std::string line;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (i > 1)
      line += ' ';
    line += arguments[i];
  }
  return run_line(line).status;
}

} // namespace nocarrier::shell
