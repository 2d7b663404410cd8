/*
 * Keeps the report texts in one constant table and finds them by group and number together. A
 * number has meaning only inside its group: 1 is " in " among the report pieces but the run-time
 * initialization text among the set-up failures. The table lives as long as the program and its
 * texts are literals, so a found entry can be kept and is never freed.
 */
#include "textio/messages.h"

#include "textio/failure.h"

#include <array>

namespace nocarrier {

namespace {

using enum MessageGroup;

// The array takes its length from the entries, so one can be added without a count to keep in
// step. "Out of memory" stands here twice on purpose of the groups: a search in one never finds
// the other's.
constexpr std::array messages{
    Message{RunFailure, IllegalFunctionCall, "Illegal function call"},
    Message{RunFailure, OutOfMemory, "Out of memory"},
    Message{RunFailure, OutOfStringSpace, "Out of string space"},
    Message{RunFailure, DeviceTimeout, "Device timeout"},
    Message{RunFailure, DeviceFault, "Device fault"},
    Message{RunFailure, OutOfPaper, "Out of paper"},
    Message{RunFailure, BadFileNameOrNumber, "Bad file name or number"},
    Message{RunFailure, FileNotFound, "File not found"},
    Message{RunFailure, BadFileMode, "Bad file mode"},
    Message{RunFailure, FileAlreadyOpen, "File already open"},
    Message{RunFailure, DeviceIoError, "Device I/O error"},
    Message{RunFailure, DiskFull, "Disk full"},
    Message{RunFailure, InputPastEndOfFile, "Input past end of file"},
    Message{RunFailure, BadRecordNumber, "Bad record number"},
    Message{RunFailure, BadFileName, "Bad file name"},
    Message{RunFailure, TooManyFiles, "Too many files"},
    Message{RunFailure, DeviceUnavailable, "Device unavailable"},
    Message{RunFailure, PermissionDenied, "Permission denied"},
    Message{RunFailure, DiskNotReady, "Disk not ready"},
    Message{RunFailure, DiskMediaError, "Disk-media error"},
    Message{RunFailure, PathFileAccessError, "Path/File access error"},
    Message{RunFailure, PathNotFound, "Path not found"},

    Message{ReportPiece, piece::in, " in "},
    Message{ReportPiece, piece::module, "module "},
    Message{ReportPiece, piece::at_address, " at address "},
    Message{ReportPiece, piece::hit_any_key, "Hit any key to return to system"},

    Message{SetUpFailure, set_up::run_time_initialization,
            "Error during run-time initialization"},
    Message{SetUpFailure, set_up::out_of_memory, "Out of memory"},
};

} // namespace

const Message *find_message(MessageGroup group, std::uint8_t number) {
  // The first entry with both keys wins, so a second one with the same pair would never be given.
  for (const auto &message : messages)
    if (message.group == group && message.number == number)
      return &message;
  return nullptr;
}

} // namespace nocarrier
