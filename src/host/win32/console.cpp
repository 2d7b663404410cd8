// The environment, Ctrl-C and the console.
#include "host/win32/dos.h"

#include "host/common/ascii.h"
#include "host/win32/native.h"
#include "host/win32/wide_text.h"

#include <algorithm>

namespace nocarrier::host::win32 {

namespace {

BOOL WINAPI ignore_break(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

bool is_modifier(WORD key) {
  switch (key) {
  case VK_SHIFT:
  case VK_CONTROL:
  case VK_MENU:
  case VK_CAPITAL:
  case VK_NUMLOCK:
  case VK_SCROLL:
  case VK_LWIN:
  case VK_RWIN:
    return true;
  default:
    return false;
  }
}

} // namespace

std::vector<std::string> Win32Dos::environment() {
  std::vector<std::string> entries;
  wchar_t *block = GetEnvironmentStringsW();
  if (block == nullptr) {
    return entries;
  }
  // Names in Windows' environment are case-insensitive ("ComSpec" is
  // COMSPEC); DOS keeps them in upper case, as its SET makes them. The
  // hidden "=C:" entries start with "=", and their name is empty.
  for (const wchar_t *entry = block; *entry != L'\0';
       entry += wcslen(entry) + 1) {
    std::string text = to_bytes(entry);
    std::size_t name_end = text.find('=', 1);
    entries.push_back(to_upper_ascii(text.substr(0, name_end)) +
                      text.substr(std::min(name_end, text.size())));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

// A handler routine is not inherited: a started command gets Ctrl-C as
// the run found it, and only this process ignores it.
void Win32Dos::ignore_ctrl_c() {
  SetConsoleCtrlHandler(ignore_break, TRUE);
}

// Windows hands a process's way with Ctrl-C on to the programs it starts by
// itself, and none of them can change it here: the setting is only kept.
bool Win32Dos::ctrl_c_checking() {
  return ctrl_c_checking_;
}

void Win32Dos::set_ctrl_c_checking(bool on) {
  ctrl_c_checking_ = on;
}

void Win32Dos::console_write(std::string_view text) {
  // Straight to the handle: nothing may wait in a buffer when a command
  // starts or the process ends.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!text.empty()) {
    DWORD count = 0;
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 0xFFFF));
    if (!WriteFile(out, text.data(), size, &count, nullptr) || count == 0) {
      return;
    }
    text.remove_prefix(count);
  }
}

void Win32Dos::flush_keyboard() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(in)) {
    FlushConsoleInputBuffer(in);
  }
}

void Win32Dos::read_key() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!GetConsoleMode(in, &saved)) {
    return;
  }
  // One key as it comes, unseen; Ctrl-C is a key like any other here, and
  // Shift or Ctrl pressed alone is no key at all.
  SetConsoleMode(in, 0);
  INPUT_RECORD event{};
  DWORD count = 0;
  while (ReadConsoleInputW(in, &event, 1, &count) && count == 1) {
    if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
        !is_modifier(event.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  SetConsoleMode(in, saved);
}

} // namespace nocarrier::host::win32
