// Finding the next byte that a reader of text files must decide on; all
// bytes before it the reader only collects. A portable scan and, where the
// processor has SSE2, one of 32 bytes at a time that gives the same result.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace nocarrier {

// The bytes a reader stops at, given in the type so that each reader's scan
// is compiled for its own few bytes.
template <std::uint8_t... Bytes> struct StopBytes {
  static constexpr bool contains(std::uint8_t byte) {
    return ((byte == Bytes) || ...);
  }
};

// The bytes each reader of text files stops at. NUL (dropped) and the end
// of data (Ctrl-Z) are among them for every reader.
using LineStops = StopBytes<0x00, 0x1A, '\r'>;
using PlainFieldStops = StopBytes<0x00, 0x1A, ',', '\r', '\n'>;
using QuotedFieldStops = StopBytes<0x00, 0x1A, '"'>;

// Bytes behind the end of a scan that the vector scan may look at and
// ignore: they must be readable.
inline constexpr std::size_t scan_room = 31;

// The first stop byte in [first, last), or last.
template <class Stops>
const std::uint8_t *find_stop_portable(const std::uint8_t *first,
                                       const std::uint8_t *last, Stops) {
  return std::find_if(first, last, Stops::contains);
}

#ifdef __SSE2__
namespace scan_detail {

// The highest stop byte below 0x20, or 0 when there is none.
template <std::uint8_t... Bytes>
constexpr std::uint8_t highest_control_stop(StopBytes<Bytes...>) {
  std::uint8_t highest = 0;
  ((highest = Bytes < 0x20 && Bytes > highest ? Bytes : highest), ...);
  return highest;
}

// The stop bytes below 0x20 as the bits of a word, byte n as bit n.
template <std::uint8_t... Bytes>
constexpr std::uint32_t control_stops(StopBytes<Bytes...>) {
  return ((Bytes < 0x20 ? std::uint32_t{1} << (Bytes & 31) : 0) | ...);
}

// Whether a byte that candidate_mask found is a stop byte: any other than a
// control byte is one.
template <class Stops>
constexpr bool is_candidate_stop(std::uint8_t byte, Stops stops) {
  return byte >= 0x20 || (control_stops(stops) >> byte & 1) != 0;
}

// Which of sixteen bytes may be stop bytes, one bit each, the first byte in
// the lowest bit: every byte up to the highest control stop, and the others
// exactly. One unsigned compare for all control stops costs far less than
// one compare each; the few other control bytes are told apart afterwards.
template <std::uint8_t... Bytes>
[[gnu::always_inline]] inline std::uint32_t
candidate_mask(const std::uint8_t *bytes, StopBytes<Bytes...> stops) {
  constexpr auto control = static_cast<char>(highest_control_stop(stops));
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
  __m128i hits =
      _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(control)), block);
  ((hits = Bytes < 0x20
               ? hits
               : _mm_or_si128(hits, _mm_cmpeq_epi8(
                                        block, _mm_set1_epi8(
                                                   static_cast<char>(Bytes))))),
   ...);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}

} // namespace scan_detail

// The same as find_stop_portable, 32 bytes at a time, so that the run of a
// ledger's record ends in the first block whatever the length of the name.
// It looks at up to scan_room bytes behind last.
template <class Stops>
[[gnu::always_inline]] inline const std::uint8_t *
find_stop_vector(const std::uint8_t *first, const std::uint8_t *last,
                 Stops stops) {
  while (first < last) {
    std::uint32_t hits = scan_detail::candidate_mask(first, stops) |
                         scan_detail::candidate_mask(first + 16, stops) << 16;
    for (; hits != 0; hits &= hits - 1) {
      const std::uint8_t *candidate = first + std::countr_zero(hits);
      if (candidate >= last)
        return last;
      if (scan_detail::is_candidate_stop(*candidate, stops))
        return candidate;
    }
    first += 32;
  }
  return last;
}
#endif

// The scan the readers use.
template <class Stops>
[[gnu::always_inline]] inline const std::uint8_t *
find_stop(const std::uint8_t *first, const std::uint8_t *last, Stops stops) {
#ifdef __SSE2__
  return find_stop_vector(first, last, stops);
#else
  return find_stop_portable(first, last, stops);
#endif
}

} // namespace nocarrier
