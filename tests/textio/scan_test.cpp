// The scans for the bytes a line reader must decide on: where they stop,
// one stop after another, and the vector scan held against the portable
// one.
#include "textio/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace nocarrier {
namespace {

// The bytes with the scan room behind them, all of it stop bytes that a
// scan must not report.
std::vector<std::uint8_t> with_room(const std::string &text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  bytes.insert(bytes.end(), scan_room, 0x0D);
  return bytes;
}

// Where the scan stops in the text, as an offset; its length where it finds
// nothing.
template <class Stops> std::size_t stop_offset(const std::string &text) {
  std::vector<std::uint8_t> bytes = with_room(text);
  const std::uint8_t *first = bytes.data();
  const std::uint8_t *last = first + text.size();
  const std::uint8_t *portable = find_stop_portable(first, last, Stops{});
  EXPECT_EQ(PortableStopScan<Stops>(first, last).next(), portable);
#ifdef __SSE2__
  EXPECT_EQ(VectorStopScan<Stops>(first, last).next(), portable)
      << "vector and portable scans differ";
#endif
  return static_cast<std::size_t>(portable - first);
}

std::string padded(std::size_t count, const std::string &tail) {
  return std::string(count, 'A') + tail;
}

TEST(Scan, StopsAtTheFirstOfItsBytes) {
  struct Case {
    std::string text;
    std::size_t stop;
  };
  const Case cases[] = {
      {"", 0},
      {"JOHN DOE", 8},
      {"JOHN DOE\r\n", 8},
      {"DOE, JOHN\r\n", 9},
      {"A\nB\r", 3},
      {std::string("AB\0C", 4), 2},
      {"AB\x1A\r", 2},
      // Control bytes other than the stops, and bytes above 0x7F, which an
      // unsigned compare must not take for control bytes.
      {"\x01\x09\x0C\x19\x1B\x1F\x7F\x80\xFF\r", 9},
      // In the second half of a block, at the end of one, in the next.
      {padded(20, "\r"), 20},
      {padded(31, "\x1A"), 31},
      {padded(32, "\r"), 32},
      {padded(70, std::string("\0", 1)), 70},
      {padded(100, ""), 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(stop_offset<LineStops>(c.text), c.stop);
  }
}

// The stops of a scan as offsets, one after another, and then the end
// again and again: the stop bytes behind the end are not among them.
template <class Scan>
std::vector<std::size_t> stop_offsets(const std::vector<std::uint8_t> &bytes,
                                      std::size_t length) {
  const std::uint8_t *first = bytes.data();
  Scan scan(first, first + length);
  std::vector<std::size_t> offsets;
  // A scan that gives a stop twice still ends here.
  for (int end = 0; end < 3 && offsets.size() < length + 3;) {
    offsets.push_back(static_cast<std::size_t>(scan.next() - first));
    end += offsets.back() == length ? 1 : 0;
  }
  return offsets;
}

TEST(Scan, GivesEveryStopInTurn) {
  // Across a block of 32 and ending on a stop byte.
  std::string text = "A\r\nBC\r\n\r\n" + padded(40, "\r\n") + "D\r";
  std::vector<std::uint8_t> bytes = with_room(text);
  const std::vector<std::size_t> expected{1, 5, 7, 49, 52, 53, 53, 53};
  EXPECT_EQ(stop_offsets<PortableStopScan<LineStops>>(bytes, text.size()),
            expected);
#ifdef __SSE2__
  EXPECT_EQ(stop_offsets<VectorStopScan<LineStops>>(bytes, text.size()),
            expected);
#endif
}

#ifdef __SSE2__
// The stops a scan gives one after another, up to and with the end; no
// more than the bytes of a buffer of the test below, so that a scan that
// gives a stop twice ends all the same.
template <class Scan>
std::vector<const std::uint8_t *> all_stops(Scan scan,
                                            const std::uint8_t *last) {
  std::vector<const std::uint8_t *> stops;
  do
    stops.push_back(scan.next());
  while (stops.back() != last && stops.size() <= 96);
  return stops;
}

template <class Stops>
void expect_same_stops(const std::uint8_t *first, const std::uint8_t *last) {
  ASSERT_EQ(all_stops(VectorStopScan<Stops>(first, last), last),
            all_stops(PortableStopScan<Stops>(first, last), last));
}
#endif

// Every start and end in buffers of bytes drawn mostly from the stops and
// their neighbours: the vector scan finds what the portable one finds, one
// stop after another.
TEST(Scan, VectorScanAgreesWithThePortableOne) {
#ifndef __SSE2__
  GTEST_SKIP() << "no vector scan on this processor";
#else
  const std::uint8_t alphabet[] = {0x00, 0x01, 0x09, 0x0A, 0x0C, 0x0D,
                                   0x19, 0x1A, 0x1B, ' ',  '"',  ',',
                                   'A',  'z',  0x80, 0xFF};
  std::mt19937 random(12);
  for (int trial = 0; trial < 200; ++trial) {
    // Mostly plain bytes, so that runs cross the blocks of 32.
    std::vector<std::uint8_t> bytes(96 + scan_room);
    for (std::uint8_t &byte : bytes)
      byte = random() % 8 == 0 ? alphabet[random() % std::size(alphabet)]
                               : static_cast<std::uint8_t>('A');
    const std::uint8_t *data = bytes.data();
    for (std::size_t first = 0; first <= 96; ++first)
      for (std::size_t last = first; last <= 96; ++last) {
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", bytes "
                                        << first << " to " << last);
        expect_same_stops<LineStops>(data + first, data + last);
      }
  }
#endif
}

} // namespace
} // namespace nocarrier
