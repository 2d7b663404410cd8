#include "textio/messages.h"

#include <array>

namespace nocarrier {

namespace {

using enum MessageGroup;

constexpr std::array messages{
    Message{RunFailure, 2, "Syntax error"},
    Message{RunFailure, 5, "Illegal function call"},
    Message{RunFailure, 6, "Overflow"},
    Message{RunFailure, 7, "Out of memory"},
    Message{RunFailure, 9, "Subscript out of range"},
    Message{RunFailure, 10, "Duplicate definition"},
    Message{RunFailure, 11, "Division by zero"},
    Message{RunFailure, 13, "Type mismatch"},
    Message{RunFailure, 14, "Out of string space"},
    Message{RunFailure, 16, "String formula too complex"},
    Message{RunFailure, 24, "Device timeout"},
    Message{RunFailure, 25, "Device fault"},
    Message{RunFailure, 27, "Out of paper"},
    Message{RunFailure, 40, "Variable required"},
    Message{RunFailure, 51, "Internal error"},
    Message{RunFailure, 52, "Bad file name or number"},
    Message{RunFailure, 53, "File not found"},
    Message{RunFailure, 54, "Bad file mode"},
    Message{RunFailure, 55, "File already open"},
    Message{RunFailure, 57, "Device I/O error"},
    Message{RunFailure, 58, "File already exists"},
    Message{RunFailure, 59, "Bad record length"},
    Message{RunFailure, 61, "Disk full"},
    Message{RunFailure, 62, "Input past end of file"},
    Message{RunFailure, 63, "Bad record number"},
    Message{RunFailure, 64, "Bad file name"},
    Message{RunFailure, 67, "Too many files"},
    Message{RunFailure, 68, "Device unavailable"},
    Message{RunFailure, 69, "Communication-buffer overflow"},
    Message{RunFailure, 70, "Permission denied"},
    Message{RunFailure, 71, "Disk not ready"},
    Message{RunFailure, 72, "Disk-media error"},
    Message{RunFailure, 73, "Feature unavailable"},
    Message{RunFailure, 74, "Rename across disks"},
    Message{RunFailure, 75, "Path/File access error"},
    Message{RunFailure, 76, "Path not found"},
    Message{RunFailure, 80, "Feature removed"},
    Message{RunFailure, 255, "Unprintable error"},

    Message{ReportPiece, piece::in, " in "},
    Message{ReportPiece, piece::module, "module "},
    Message{ReportPiece, piece::at_address, " at address "},
    Message{ReportPiece, piece::hit_any_key, "Hit any key to return to system"},
    Message{ReportPiece, piece::of, " of "},
    Message{ReportPiece, piece::line, "line "},
    Message{ReportPiece, piece::no_line_number_in, "No line number in "},
    Message{ReportPiece, piece::break_, "*Break*"},
    Message{ReportPiece, piece::redo_from_start, "Redo from start"},
    Message{ReportPiece, piece::bytes_free, "Bytes free"},
    Message{ReportPiece, piece::random_number_seed,
            "Random-number seed (-32768 to 32767)"},

    Message{OtherFatal, fatal::string_space_corrupt, "String space corrupt"},
    Message{OtherFatal, fatal::out_of_stack_space, "Out of stack space"},

    Message{SetUpFailure, set_up::run_time_initialization,
            "Error during run-time initialization"},
    Message{SetUpFailure, set_up::out_of_memory, "Out of memory"},
    Message{SetUpFailure, set_up::memory_arena, "DOS memory-arena error"},
    Message{SetUpFailure, set_up::far_heap_corrupt, "Far heap corrupt"},

    Message{StartUpCode, 0, "R6000\r\n- stack overflow\r\n"},
    Message{StartUpCode, 2, "R6002\r\n- floating point not loaded\r\n"},
    Message{StartUpCode, 3, "R6003\r\n- integer divide by 0\r\n"},
    Message{StartUpCode, 4, "R6004\r\n- DOS 2.10 or later required"},
    Message{StartUpCode, 8, "R6008\r\n- not enough space for arguments\r\n"},
    Message{StartUpCode, 9, "R6009\r\n- not enough space for environment\r\n"},
    Message{StartUpCode, 12, "R6012\r\n- illegal near pointer use\r\n"},
    Message{StartUpCode, 13, "R6013\r\n- illegal far pointer use\r\n"},
    Message{StartUpCode, 14, "R6014\r\n- control-BREAK encountered\r\n"},
    Message{StartUpCode, 15, "R6015\r\n- unexpected interrupt\r\n"},
};

} // namespace

const Message *find_message(MessageGroup group, std::uint8_t number) {
  for (const auto &message : messages)
    if (message.group == group && message.number == number)
      return &message;
  return nullptr;
}

} // namespace nocarrier
