// Finding the bytes that a reader of text files must decide on; all bytes
// between them the reader only collects. A portable scan and, where the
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

// The bytes a reader of lines stops at: NUL (dropped), the end of data
// (Ctrl-Z) and CR.
using LineStops = StopBytes<0x00, 0x1A, '\r'>;

// Bytes behind the end of a scan that the vector scan may look at and
// ignore: they must be readable.
inline constexpr std::size_t scan_room = 31;

// The first stop byte in [first, last), or last.
template <class Stops>
const std::uint8_t *find_stop_portable(const std::uint8_t *first,
                                       const std::uint8_t *last, Stops) {
  return std::find_if(first, last, Stops::contains);
}

// The stop bytes of [first, last) one after another: each call of next()
// gives the first one after those it gave, or last when none is left.
template <class Stops> class PortableStopScan {
public:
  PortableStopScan(const std::uint8_t *first, const std::uint8_t *last)
      : next_(first), last_(last) {}

  const std::uint8_t *next() {
    const std::uint8_t *stop = find_stop_portable(next_, last_, Stops{});
    next_ = stop == last_ ? last_ : stop + 1;
    return stop;
  }

private:
  const std::uint8_t *next_;
  const std::uint8_t *last_;
};

#ifdef __SSE2__
namespace scan_detail {

// Which of sixteen bytes are stop bytes, one bit each, the first byte in
// the lowest bit: one compare for each stop byte.
template <std::uint8_t... Bytes>
[[gnu::always_inline]] inline std::uint32_t stop_mask(const std::uint8_t *bytes,
                                                      StopBytes<Bytes...>) {
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
  __m128i hits = _mm_setzero_si128();
  ((hits = _mm_or_si128(
        hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(Bytes))))),
   ...);
  return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}

} // namespace scan_detail

// The same as PortableStopScan, 32 bytes at a time: the stop bytes of a
// block are found at once and then given one by one, so that the lines of
// a buffer cost one block's scan for every 32 bytes, whatever their length.
// It looks at up to scan_room bytes behind last.
template <class Stops> class VectorStopScan {
public:
  [[gnu::always_inline]] VectorStopScan(const std::uint8_t *first,
                                        const std::uint8_t *last)
      : block_(first), last_(last),
        hits_(first < last ? block_hits(first) : 0) {}

  [[gnu::always_inline]] const std::uint8_t *next() {
    while (hits_ == 0) {
      if (last_ - block_ <= 32)
        return last_;
      block_ += 32;
      hits_ = block_hits(block_);
    }
    const std::uint8_t *stop = block_ + std::countr_zero(hits_);
    hits_ &= hits_ - 1;
    return stop < last_ ? stop : last_;
  }

private:
  // The stop bytes among the 32 bytes from block on, one bit each.
  [[gnu::always_inline]] static std::uint32_t
  block_hits(const std::uint8_t *block) {
    return scan_detail::stop_mask(block, Stops{}) |
           scan_detail::stop_mask(block + 16, Stops{}) << 16;
  }

  const std::uint8_t *block_;
  const std::uint8_t *last_;
  std::uint32_t hits_; // the block's stop bytes not yet given
};

#endif

// The scans the readers use.
#ifdef __SSE2__
template <class Stops> using StopScan = VectorStopScan<Stops>;
#else
template <class Stops> using StopScan = PortableStopScan<Stops>;
#endif

template <class Stops>
[[gnu::always_inline]] inline const std::uint8_t *
find_stop(const std::uint8_t *first, const std::uint8_t *last, Stops) {
  return StopScan<Stops>(first, last).next();
}

} // namespace nocarrier
