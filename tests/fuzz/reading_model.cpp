/*
 * Splits bytes held in memory into lines or ledger records, and trims, upper-cases and vets names.
 * Both readers step through one shared position with next(), so their calls can be mixed and each
 * goes on where the last one stopped.
 */
#include "reading_model.h"

namespace nocarrier::fuzz {

namespace {

constexpr int cr = 0x0D;
constexpr int lf = 0x0A;
constexpr std::size_t too_long = 32767;

// Adds a byte that is to be kept; false when the text has grown too long.
bool keep(std::string &text, int byte) {
  text += static_cast<char>(byte);
  return text.size() < too_long;
}

} // namespace

ReadingModel::ReadingModel(std::string_view bytes)
    : data_(bytes.substr(0, bytes.find('\x1A'))) {}

int ReadingModel::next() {
  if (at_end())
    return end;
  // Unsigned, so that a byte FF gives 255 and not -1, which is end.
  return static_cast<unsigned char>(data_[position_++]);
}

void ReadingModel::take_line_feed() {
  int after = next();
  // At the end next() has not moved, so there is nothing to step back over.
  if (after != end && after != lf)
    back();
}

ModelRead ReadingModel::line() {
  int byte = next();
  if (byte == end)
    return {{}, InputPastEndOfFile};
  std::string text;
  int before = end; // the byte read just before, in this line
  for (; byte != end; before = byte, byte = next()) {
    // A CR just after an LF is text: A LF CR B CR LF is one line, A LF CR B.
    if (byte == cr && before != lf) {
      take_line_feed();
      return {text};
    }
    // NULs are dropped uncounted; the 32767th kept byte fails at once, with the rest of the line
    // unread.
    if (byte != 0 && !keep(text, byte))
      return {{}, IllegalFunctionCall};
  }
  return {text};
}

ModelRead ReadingModel::record() {
  int byte = next();
  if (byte == end)
    return {{}, InputPastEndOfFile};
  std::string text;
  int before = end;
  for (; byte != end; before = byte, byte = next()) {
    if (byte == cr && before != lf) {
      take_line_feed();
      break;
    }
    if (byte != 0)
      text += static_cast<char>(byte);
  }
  // Judged only once the line end is taken, so the next read starts on the next record.
  if (text.size() >= too_long)
    return {{}, IllegalFunctionCall};
  return {text};
}

std::string strip_blanks(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  if (last == std::string_view::npos)
    return {};
  text = text.substr(0, last + 1);
  return std::string(text.substr(text.find_first_not_of(' ')));
}

std::string normalise_name(std::string_view text) {
  std::string upper;
  for (char c : text)
    upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return strip_blanks(upper);
}

bool is_command_safe(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    bool mark = c == ' ' || c == '.' || c == '\'' || c == '-' || c == '_';
    if (!letter && !digit && !mark && c < 0x80)
      return false;
    // ANN-X passes; -X and ANN -X do not.
    bool word_begins = i == 0 || name[i - 1] == ' ';
    if (c == '-' && word_begins)
      return false;
  }
  return true;
}

} // namespace nocarrier::fuzz
