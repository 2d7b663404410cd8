// read_line, read_record, at_end_of_file, read_offset and read_records on
// any file, in any order of calls, held against the reading model. The file
// lies in memory behind the scripted DOS layer, which hands it out in reads
// of a size the input chooses, so that every place of a buffer refill is
// tried. The vector scan for the readers' stop bytes is held against the
// portable one on the file's bytes.
//
// Input: one byte for the size of each DOS read (0 for whole buffers); one
// byte for the number of calls (bits 0-3: 1 to 16) and, when its bits 4-7
// are all set, for repeating the file's bytes past the longest line; that
// many bytes naming the calls (read_line, read_record, at_end_of_file,
// read_record, read_offset, read_records, by their value modulo 6: the
// ledger's read comes up twice as often); the file's bytes. The calls are
// made over and over until one fails.
#include "finding.h"
#include "reading_model.h"
#include "support/scripted_dos.h"
#include "support/test_site.h"
#include "textio/files.h"
#include "textio/scan.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace nocarrier;
using namespace nocarrier::testing;
using nocarrier::fuzz::finding;
using nocarrier::fuzz::shown;

namespace {

constexpr host::Handle file_handle = 7;

struct MemoryFile {
  std::string bytes;
  std::size_t position = 0;
  std::size_t read_size = 0; // 0: as much as asked for
};

MemoryFile file;

testing::ScriptedDos &scripted_dos() {
  static testing::ScriptedDos *layer = [] {
    auto *d = new testing::ScriptedDos;
    d->on_current_drive = [] { return host::DriveIndex{2}; };
    d->on_drive_exists = [](host::DriveNumber drive) {
      return drive.value == 3;
    };
    d->on_current_directory = [](host::DriveNumber) {
      return host::Outcome<std::string>{{}, "BBS"};
    };
    d->on_device_info = [](host::Handle) {
      return host::Outcome<host::DeviceInfo>{};
    };
    d->on_open = [](std::string_view path, host::Access access) {
      if (path != "C:\\BBS\\IN.TXT" || access != host::Access::Read)
        finding("opened " + shown(path));
      file.position = 0;
      return host::Outcome<host::Handle>{{}, file_handle};
    };
    d->on_read = [](host::Handle handle, std::span<std::uint8_t> buffer) {
      if (handle != file_handle)
        finding("read from another handle");
      std::size_t count =
          std::min(buffer.size(), file.bytes.size() - file.position);
      if (file.read_size != 0)
        count = std::min(count, file.read_size);
      std::memcpy(buffer.data(), file.bytes.data() + file.position, count);
      file.position += count;
      return host::Outcome<std::size_t>{{}, count};
    };
    d->on_close = [](host::Handle) { return host::Status{}; };
    return d;
  }();
  return *layer;
}

// A call the input can choose: what the runtime gives, and what the model
// says it should.
struct ReadingCall {
  const char *name;
  std::string (*perform)();
  fuzz::ModelRead (*expected)(fuzz::ReadingModel &model);
};

const ReadingCall read_record_call = {
    "read_record",
    [] {
      std::string room;
      return std::string(read_record(1, room).value_or("(no value)"));
    },
    [](fuzz::ReadingModel &model) {
      fuzz::ModelRead record = model.record();
      return record.failure == 5 ? fuzz::ModelRead{"(no value)"} : record;
    }};

const ReadingCall calls_to_choose[] = {
    {"read_line", [] { return read_line(1); },
     [](fuzz::ReadingModel &model) { return model.line(); }},
    read_record_call,
    {"at_end_of_file", [] { return std::to_string(at_end_of_file(1)); },
     [](fuzz::ReadingModel &model) {
       return fuzz::ModelRead{model.at_end() ? "-1" : "0"};
     }},
    read_record_call,
    {"read_offset", [] { return std::to_string(read_offset(1)); },
     [](fuzz::ReadingModel &model) {
       return fuzz::ModelRead{std::to_string(model.position())};
     }},
    {"read_records",
     [] {
       std::string records;
       read_records(1, [&](std::optional<std::string_view> record) {
         records += record.value_or("(no value)");
         records += '\n';
       });
       return records;
     },
     [](fuzz::ReadingModel &model) {
       fuzz::ModelRead records;
       while (!model.at_end()) {
         fuzz::ModelRead record = model.record();
         records.text += record.failure == 5 ? "(no value)" : record.text;
         records.text += '\n';
       }
       return records;
     }},
};

// The vector scan against the portable one over the bytes: from their start
// and from the byte after each stop, and as one scan from their start that
// gives the same stops one after another.
template <class Stops> void check_scan(std::string_view text) {
#ifdef __SSE2__
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.resize(text.size() + scan_room, '\r'); // stops it must not report
  const std::uint8_t *start = bytes.data();
  const std::uint8_t *last = start + text.size();
  VectorStopScan<Stops> scan(start, last);
  for (const std::uint8_t *first = start;;) {
    const std::uint8_t *stop = find_stop_portable(first, last, Stops{});
    if (VectorStopScan<Stops>(first, last).next() != stop)
      finding("the vector scan from byte " + std::to_string(first - start) +
              " differs");
    if (scan.next() != stop)
      finding("the one vector scan differs from byte " +
              std::to_string(first - start) + " on");
    if (stop == last)
      break;
    first = stop + 1;
  }
#else
  static_cast<void>(text);
#endif
}

// The failure text a run ended with, from its one report line.
std::string reported_failure(const std::string &console) {
  std::size_t in = console.find(" in module TALWICK  at address ");
  if (console.size() < 2 || in == std::string::npos)
    finding("no failure report: " + shown(console));
  return console.substr(2, in - 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size < 2)
    return 0;
  std::size_t call_count = 1 + data[1] % 16;
  if (size < 2 + call_count)
    return 0;
  std::vector<const ReadingCall *> calls;
  for (std::size_t i = 0; i < call_count; ++i)
    calls.push_back(&calls_to_choose[data[2 + i] % std::size(calls_to_choose)]);
  std::string_view body(reinterpret_cast<const char *>(data) + 2 + call_count,
                        size - 2 - call_count);

  check_scan<LineStops>(body);

  file.read_size = data[0];
  file.bytes = body;
  if ((data[1] & 0xF0) == 0xF0 && !body.empty())
    while (file.bytes.size() <= 32800)
      file.bytes += body;

  testing::ScriptedDos &d = scripted_dos();
  start_run("TALWICK ", d);
  d.console.clear();
  open_text_file(OpenMode::Input, 1, "in.txt");

  fuzz::ReadingModel model(file.bytes);
  // Every read takes a byte or fails, so this many calls reach the end.
  std::size_t limit = 2 * file.bytes.size() + 2 * call_count;
  for (std::size_t i = 0; i < limit; ++i) {
    const ReadingCall &call = *calls[i % call_count];
    fuzz::ModelRead want = call.expected(model);
    auto what = [&] {
      return std::string(call.name) + " call " + std::to_string(i);
    };
    try {
      std::string got = call.perform();
      if (want.failure != 0)
        finding(what() + " gave " + shown(got) + ", should fail with " +
                std::string(failure_text(want.failure)));
      if (got != want.text)
        finding(what() + " gave " + shown(got) + ", should give " +
                shown(want.text));
    } catch (const testing::RunEnded &) {
      std::string failure = reported_failure(d.console);
      if (failure != failure_text(want.failure))
        finding(what() + " failed with " + failure + ", should give " +
                (want.failure != 0 ? std::string(failure_text(want.failure))
                                   : shown(want.text)));
      return 0;
    }
  }
  try {
    end_program();
  } catch (const testing::RunEnded &) {
  }
  return 0;
}
