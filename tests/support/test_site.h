// The runtime's operations as the tests call them: at a report site of the
// tests' own, so that a test names a site only where it checks one. Inside
// namespace nocarrier::testing these are found first; a call that names
// its site reaches the runtime's own by its ReportSite argument.
#pragma once

#include "textio/command.h"
#include "textio/failure.h"
#include "textio/files.h"
#include "textio/removal.h"
#include "textio/texts.h"

namespace nocarrier::testing {

inline constexpr ReportSite test_site{0x7E57, 0x0001};

inline void open_text_file(OpenMode mode, int number, std::string_view name) {
  nocarrier::open_text_file(mode, number, name, test_site);
}
inline std::string read_line(int number) {
  return nocarrier::read_line(number, test_site);
}
inline std::optional<std::string_view> read_record(int number,
                                                   std::string &line) {
  return nocarrier::read_record(number, line, test_site);
}
template <class Visit> void read_records(int number, Visit &&visit) {
  nocarrier::read_records(number, visit, test_site, test_site);
}
inline std::uint64_t read_offset(int number) {
  return nocarrier::read_offset(number, test_site);
}
inline std::int16_t at_end_of_file(int number) {
  return nocarrier::at_end_of_file(number, test_site);
}
inline void write_text(int number, std::string_view text, Separator separator) {
  nocarrier::write_text(number, text, separator, test_site);
}
inline void write_integer(int number, std::int16_t value, Separator separator) {
  nocarrier::write_integer(number, value, separator, test_site);
}
inline void close_text_file(std::initializer_list<int> numbers) {
  nocarrier::close_text_file(numbers, test_site);
}
inline void close_all_files() {
  nocarrier::close_all_files(test_site);
}
inline FullPath make_full_path(std::string_view name) {
  return nocarrier::make_full_path(name, test_site);
}
inline void check_not_open(std::string_view full_path,
                           std::initializer_list<OpenMode> shareable) {
  nocarrier::check_not_open(full_path, shareable, test_site);
}
inline void remove_files(std::string_view name) {
  nocarrier::remove_files(name, test_site);
}
inline void rename_file(std::string_view from, std::string_view to) {
  nocarrier::rename_file(from, to, test_site);
}
inline void run_command(std::string_view command) {
  nocarrier::run_command(command, test_site);
}
inline void check_command_interpreter() {
  nocarrier::check_command_interpreter(test_site);
}
inline std::string join_texts(std::string_view first, std::string_view second) {
  return nocarrier::join_texts(first, second, test_site);
}
[[noreturn]] inline void raise_failure(FailureNumber number) {
  nocarrier::raise_failure(number, test_site);
}
[[noreturn]] inline void end_program() {
  nocarrier::end_program(test_site);
}

} // namespace nocarrier::testing
