/*
 * Converts names between single stored bytes and UTF-8. One table serves both ways: terminal_text
 * indexes it by byte, and stored_text decodes each character and searches the table for its
 * position. Bytes below 0x80 skip the table; on the way out, control bytes among them become two
 * visible characters, which stored_text does not turn back.
 */
#include "sysop/terminal_text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace nocarrier::sysop {

namespace {

// The characters of the bytes 0x80 to 0xFF.
constexpr std::array<char32_t, 128> upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA,
    0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6,
    0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC,
    0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC,
    0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

// Three bytes are enough, since no character in the table is above 0xFFFF. 0x00E9 becomes C3 A9,
// and 0x2592 becomes E2 96 92.
void append_utf8(std::string &text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | c >> 6);
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | c >> 12);
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The character that begins at text[at], and its length in bytes; length 0
// where the bytes are no UTF-8 of up to three bytes.
struct Decoded {
  char32_t c = 0;
  std::size_t length = 0;
};
Decoded decode_utf8(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) {
    // Past the end reads as 0, which is no continuation byte, so a sequence cut short by the end
    // of the text gets length 0.
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  auto follows = [&](std::size_t i) { return (byte(i) & 0xC0) == 0x80; };
  unsigned char first = byte(0);
  if (first < 0x80)
    return {first, 1};
  if ((first & 0xE0) == 0xC0 && follows(1))
    return {static_cast<char32_t>((first & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
  if ((first & 0xF0) == 0xE0 && follows(1) && follows(2))
    return {static_cast<char32_t>((first & 0x0F) << 12 | (byte(1) & 0x3F) << 6 |
                                  (byte(2) & 0x3F)),
            3};
  return {};
}

} // namespace

std::string terminal_text(std::string_view stored) {
  std::string text;
  for (char c : stored) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      text += '^';
      // Flipping this one bit gives the visible partner: 0x09 becomes 0x49, "I", and 0x7F becomes
      // 0x3F, "?".
      text += static_cast<char>(byte ^ 0x40);
    } else if (byte < 0x80) {
      text += c;
    } else {
      append_utf8(text, upper_half[byte - 0x80]);
    }
  }
  return text;
}

std::string stored_text(std::string_view typed) {
  std::string stored;
  for (std::size_t at = 0; at < typed.size();) {
    Decoded d = decode_utf8(typed, at);
    // All or nothing: one undecodable byte returns the whole text as typed, never half converted,
    // so a name given in stored bytes such as a lone 0x82 is kept. Going on with length 0 would
    // also leave the loop in place forever.
    if (d.length == 0)
      return std::string(typed);
    if (d.c < 0x80) {
      stored += static_cast<char>(d.c);
    } else {
      const auto *found = std::find(upper_half.begin(), upper_half.end(), d.c);
      if (found == upper_half.end())
        return std::string(typed);
      // The position in the table is the byte less 0x80: 0x00E9 is found at 2 and stored as 0x82.
      stored += static_cast<char>(0x80 + (found - upper_half.begin()));
    }
    at += d.length;
  }
  return stored;
}

} // namespace nocarrier::sysop
