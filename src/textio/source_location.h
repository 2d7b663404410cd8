// The call site a failure is reported at. std::source_location where the
// standard library has it; clang before 15 with libstdc++ does not, and gets
// the same few members from the compiler's builtins.
#pragma once

#include <version>

#ifdef __cpp_lib_source_location
#include <source_location>
namespace nocarrier {
using source_location = std::source_location;
}
#else
#include <cstdint>
namespace nocarrier {
class source_location {
public:
  static constexpr source_location
  current(const char *file = __builtin_FILE(),
          const char *function = __builtin_FUNCTION(),
          std::uint_least32_t line = __builtin_LINE(),
          std::uint_least32_t column = __builtin_COLUMN()) noexcept {
    source_location where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    where.column_ = column;
    return where;
  }
  constexpr source_location() noexcept = default;
  [[nodiscard]] constexpr const char *file_name() const noexcept {
    return file_;
  }
  [[nodiscard]] constexpr const char *function_name() const noexcept {
    return function_;
  }
  [[nodiscard]] constexpr std::uint_least32_t line() const noexcept {
    return line_;
  }
  [[nodiscard]] constexpr std::uint_least32_t column() const noexcept {
    return column_;
  }

private:
  const char *file_ = "";
  const char *function_ = "";
  std::uint_least32_t line_ = 0;
  std::uint_least32_t column_ = 0;
};
} // namespace nocarrier
#endif
