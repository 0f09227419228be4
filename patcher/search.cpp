// Exact byte-string search over the ROM image. No index is built: the image is
// scanned once per search, filtering candidates on the pattern's first and last
// byte and comparing the whole pattern only where both match.
#include "savemend.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define SAVEMEND_SSE2 1
#endif

namespace savemend {

std::int64_t search_bytes(const std::uint8_t* data, std::size_t length,
                          const std::uint8_t* pattern, std::size_t pattern_length) {
    if (pattern_length == 0 || pattern_length > length) return -1;
    const std::uint8_t first = pattern[0];
    const std::size_t last_start = length - pattern_length;  // highest start offset
    std::size_t pos = 0;

#ifdef SAVEMEND_SSE2
    // Sixteen start offsets at a time: a start is a candidate only when its first
    // byte and the byte pattern_length - 1 further on both match. Random data
    // then yields a candidate about once per 64 KiB.
    const std::size_t tail = pattern_length - 1;
    const __m128i first_bytes = _mm_set1_epi8(static_cast<char>(first));
    const __m128i last_bytes = _mm_set1_epi8(static_cast<char>(pattern[tail]));
    while (pos <= last_start && last_start - pos >= 15) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + tail));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, first_bytes), _mm_cmpeq_epi8(b, last_bytes))));
        while (mask != 0) {
#if defined(_MSC_VER) && !defined(__clang__)
            unsigned long bit = 0;
            _BitScanForward(&bit, mask);
#else
            const auto bit = static_cast<unsigned>(__builtin_ctz(mask));
#endif
            const std::size_t candidate = pos + bit;
            if (std::memcmp(data + candidate + 1, pattern + 1, tail) == 0) {
                return static_cast<std::int64_t>(candidate);
            }
            mask &= mask - 1;
        }
        pos += 16;
    }
#endif

    // The remaining start offsets (all of them without SSE2): first-byte scan.
    while (pos <= last_start) {
        const void* hit = std::memchr(data + pos, first, last_start - pos + 1);
        if (hit == nullptr) return -1;
        const auto candidate = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (std::memcmp(data + candidate + 1, pattern + 1, pattern_length - 1) == 0) {
            return static_cast<std::int64_t>(candidate);
        }
        pos = candidate + 1;
    }
    return -1;
}

}  // namespace savemend
