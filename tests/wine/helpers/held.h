// What the holding helpers do once they hold their file: say "held" and a
// line end, then wait until their standard input ends.
#pragma once

#include <windows.h>

inline void say_held_until_input_ends() {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
  char rest[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), rest, sizeof rest, &got,
                  nullptr) &&
         got != 0) {
  }
}
