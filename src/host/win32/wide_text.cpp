/*
 * Converts between code page 437 bytes and UTF-16. In both directions one Win32 call measures the
 * result and a second fills a string of exactly that size.
 */
#include "host/win32/wide_text.h"

#include <windows.h>

namespace nocarrier::host::win32 {

namespace {

constexpr UINT code_page = 437;

} // namespace

std::wstring to_wide(std::string_view bytes) {
  // Win32 fails on a length of zero, so an empty text returns before the calls.
  if (bytes.empty()) {
    return {};
  }
  int size = static_cast<int>(bytes.size());
  std::wstring text(
      MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, text.data(),
                      static_cast<int>(text.size()));
  return text;
}

std::string to_bytes(std::wstring_view text, bool *exact) {
  if (exact != nullptr) {
    *exact = true;
  }
  if (text.empty()) {
    return {};
  }
  int size = static_cast<int>(text.size());
  // No best fit: a character 437 lacks must not pass for another.
  constexpr DWORD flags = WC_NO_BEST_FIT_CHARS;
  std::string bytes(WideCharToMultiByte(code_page, flags, text.data(), size,
                                        nullptr, 0, nullptr, nullptr),
                    '\0');
  // Set only where "?" replaces a character: a question mark already in the text leaves exact
  // true.
  BOOL defaulted = FALSE;
  WideCharToMultiByte(code_page, flags, text.data(), size, bytes.data(),
                      static_cast<int>(bytes.size()), "?", &defaulted);
  if (exact != nullptr && defaulted) {
    *exact = false;
  }
  return bytes;
}

} // namespace nocarrier::host::win32
