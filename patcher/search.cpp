// Exact byte-string search over the ROM image. No index is built: the image is
// streamed once per search, filtering start offsets on two bytes of each
// pattern, 16 or 32 at a time, and comparing whole patterns only where both
// match. Several patterns can share one pass, which keeps a 32 MiB ROM close
// to the cost of copying it.
#include "savemend.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define SAVEMEND_SSE2 1
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define SAVEMEND_AVX2 1
#endif
#endif

namespace savemend {
namespace {

bool matches_at(const std::uint8_t* data, std::size_t length, std::size_t at, const Pattern& pattern) {
    return at + pattern.length <= length && std::memcmp(data + at, pattern.bytes, pattern.length) == 0;
}

#ifdef SAVEMEND_SSE2

unsigned lowest_bit(unsigned mask) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long bit = 0;
    _BitScanForward(&bit, mask);
    return static_cast<unsigned>(bit);
#else
    return static_cast<unsigned>(__builtin_ctz(mask));
#endif
}

// Start offsets whose byte equals first[k] and whose byte `gap` further on
// equals second[k], for some filter k.
struct Filters {
    std::size_t gap = 0;
    std::size_t count = 0;
    std::uint8_t first[max_patterns] = {};
    std::uint8_t second[max_patterns] = {};
};

// A kernel scans whole vectors from pos on while they and their gap bytes lie
// inside the data. It returns the first candidate, or the first offset it did
// not scan with *found false.
template <std::size_t N>
std::size_t next_candidate_sse2(const std::uint8_t* data, std::size_t length, std::size_t pos, const Filters& f,
                                bool* found) {
    __m128i first[N];
    __m128i second[N];
    for (std::size_t k = 0; k < N; ++k) {
        first[k] = _mm_set1_epi8(static_cast<char>(f.first[k]));
        second[k] = _mm_set1_epi8(static_cast<char>(f.second[k]));
    }
    for (; length - pos >= f.gap + 16; pos += 16) {
        const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        const __m128i further = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + f.gap));
        __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(at, first[0]), _mm_cmpeq_epi8(further, second[0]));
        for (std::size_t k = 1; k < N; ++k) {
            hits = _mm_or_si128(hits, _mm_and_si128(_mm_cmpeq_epi8(at, first[k]), _mm_cmpeq_epi8(further, second[k])));
        }
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
        if (mask != 0) {
            *found = true;
            return pos + lowest_bit(mask);
        }
    }
    *found = false;
    return pos;
}

#ifdef SAVEMEND_AVX2
template <std::size_t N>
__attribute__((target("avx2"), always_inline)) inline __m256i hits_avx2(const std::uint8_t* at_pos,
                                                                        std::size_t gap, const __m256i* first,
                                                                        const __m256i* second) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at_pos));
    const __m256i further = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at_pos + gap));
    __m256i hits = _mm256_and_si256(_mm256_cmpeq_epi8(at, first[0]), _mm256_cmpeq_epi8(further, second[0]));
    for (std::size_t k = 1; k < N; ++k) {
        hits = _mm256_or_si256(hits,
                               _mm256_and_si256(_mm256_cmpeq_epi8(at, first[k]), _mm256_cmpeq_epi8(further, second[k])));
    }
    return hits;
}

template <std::size_t N>
__attribute__((target("avx2"))) std::size_t next_candidate_avx2(const std::uint8_t* data, std::size_t length,
                                                                 std::size_t pos, const Filters& f, bool* found) {
    __m256i first[N];
    __m256i second[N];
    for (std::size_t k = 0; k < N; ++k) {
        first[k] = _mm256_set1_epi8(static_cast<char>(f.first[k]));
        second[k] = _mm256_set1_epi8(static_cast<char>(f.second[k]));
    }
    // Two vectors per step: candidates are rare, so test them together.
    for (; length - pos >= f.gap + 64; pos += 64) {
        const __m256i low = hits_avx2<N>(data + pos, f.gap, first, second);
        const __m256i high = hits_avx2<N>(data + pos + 32, f.gap, first, second);
        const __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any)) continue;
        const auto low_mask = static_cast<unsigned>(_mm256_movemask_epi8(low));
        *found = true;
        if (low_mask != 0) return pos + lowest_bit(low_mask);
        return pos + 32 + lowest_bit(static_cast<unsigned>(_mm256_movemask_epi8(high)));
    }
    for (; length - pos >= f.gap + 32; pos += 32) {
        const auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hits_avx2<N>(data + pos, f.gap, first, second)));
        if (mask != 0) {
            *found = true;
            return pos + lowest_bit(mask);
        }
    }
    // Fewer than 32 offsets left for whole vectors: let the narrower kernel finish.
    return next_candidate_sse2<N>(data, length, pos, f, found);
}
#endif

using Kernel = std::size_t (*)(const std::uint8_t*, std::size_t, std::size_t, const Filters&, bool*);

template <std::size_t... N>
Kernel pick_kernel(std::size_t count, std::index_sequence<N...>) {
    Kernel chosen = nullptr;
#ifdef SAVEMEND_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        (void)((count == N + 1 ? (chosen = &next_candidate_avx2<N + 1>, true) : false) || ...);
        return chosen;
    }
#endif
    (void)((count == N + 1 ? (chosen = &next_candidate_sse2<N + 1>, true) : false) || ...);
    return chosen;
}

// The shared scan. open[k] marks patterns still looked for; in ordered mode a
// match also closes every pattern after it in the list, since only the first
// pattern in list order that occurs matters then.
void scan(const std::uint8_t* data, std::size_t length, const Pattern* patterns, std::size_t count,
          std::int64_t* offsets, bool ordered) {
    bool open[max_patterns] = {};
    std::size_t open_count = 0;
    std::size_t shortest = 0;
    for (std::size_t k = 0; k < count; ++k) {
        offsets[k] = -1;
        open[k] = patterns[k].length > 0 && patterns[k].length <= length;
        if (!open[k]) continue;
        ++open_count;
        if (shortest == 0 || patterns[k].length < shortest) shortest = patterns[k].length;
    }
    if (open_count == 0) return;

    auto resolve = [&](std::size_t k, std::size_t at) {
        offsets[k] = static_cast<std::int64_t>(at);
        for (std::size_t j = k; j < count; ++j) {
            if (open[j] && (j == k || ordered)) {
                open[j] = false;
                --open_count;
            }
        }
    };
    auto check = [&](std::size_t at) {
        for (std::size_t k = 0; k < count; ++k) {
            if (open[k] && matches_at(data, length, at, patterns[k])) resolve(k, at);
        }
    };
    // Distinct (first byte, byte at gap) pairs of the open patterns.
    Filters filters;
    auto build_filters = [&] {
        filters.count = 0;
        for (std::size_t k = 0; k < count; ++k) {
            if (!open[k]) continue;
            const std::uint8_t a = patterns[k].bytes[0];
            const std::uint8_t b = patterns[k].bytes[filters.gap];
            bool seen = false;
            for (std::size_t f = 0; f < filters.count; ++f) seen = seen || (filters.first[f] == a && filters.second[f] == b);
            if (seen) continue;
            filters.first[filters.count] = a;
            filters.second[filters.count] = b;
            ++filters.count;
        }
    };
    // The gap with the fewest distinct pairs, the farthest on a tie.
    std::size_t fewest = max_patterns + 1;
    std::size_t best_gap = 0;
    for (std::size_t d = shortest - 1; d >= 1; --d) {
        filters.gap = d;
        build_filters();
        if (filters.count < fewest) {
            fewest = filters.count;
            best_gap = d;
        }
    }
    filters.gap = best_gap;
    build_filters();

    std::size_t pos = 0;
    while (open_count > 0) {
        bool found = false;
        pos = pick_kernel(filters.count, std::make_index_sequence<max_patterns>{})(data, length, pos, filters, &found);
        if (!found) break;
        const std::size_t before = open_count;
        check(pos++);
        if (open_count != before && open_count > 0) build_filters();
    }
    // The last few start offsets, one by one.
    for (; open_count > 0 && pos < length; ++pos) check(pos);
}

#else

// Without SSE2: one first-byte scan (memchr) per pattern, in list order.
std::int64_t scan_one(const std::uint8_t* data, std::size_t length, const Pattern& pattern) {
    if (pattern.length == 0 || pattern.length > length) return -1;
    const std::size_t last_start = length - pattern.length;
    for (std::size_t pos = 0; pos <= last_start;) {
        const void* hit = std::memchr(data + pos, pattern.bytes[0], last_start - pos + 1);
        if (hit == nullptr) return -1;
        const auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (std::memcmp(data + at, pattern.bytes, pattern.length) == 0) return static_cast<std::int64_t>(at);
        pos = at + 1;
    }
    return -1;
}

void scan(const std::uint8_t* data, std::size_t length, const Pattern* patterns, std::size_t count,
          std::int64_t* offsets, bool ordered) {
    bool done = false;
    for (std::size_t k = 0; k < count; ++k) {
        offsets[k] = done ? -1 : scan_one(data, length, patterns[k]);
        if (ordered && offsets[k] >= 0) done = true;
    }
}

#endif

}  // namespace

std::int64_t search_bytes(const std::uint8_t* data, std::size_t length,
                          const std::uint8_t* pattern, std::size_t pattern_length) {
    const Pattern one{pattern, pattern_length};
    std::int64_t offset = -1;
    scan(data, length, &one, 1, &offset, false);
    return offset;
}

void search_each(const std::uint8_t* data, std::size_t length, const Pattern* patterns, std::size_t count,
                 std::int64_t* offsets) {
    if (count > max_patterns) {
        search_each(data, length, patterns, max_patterns, offsets);
        search_each(data, length, patterns + max_patterns, count - max_patterns, offsets + max_patterns);
        return;
    }
    scan(data, length, patterns, count, offsets, false);
}

FirstMatch search_first_of(const std::uint8_t* data, std::size_t length, const Pattern* patterns,
                           std::size_t count) {
    std::int64_t offsets[max_patterns];
    for (std::size_t from = 0; from < count; from += max_patterns) {
        const std::size_t part = count - from < max_patterns ? count - from : max_patterns;
        scan(data, length, patterns + from, part, offsets, true);
        for (std::size_t k = 0; k < part; ++k) {
            if (offsets[k] >= 0) return {static_cast<int>(from + k), offsets[k]};
        }
    }
    return {};
}

}  // namespace savemend
