#pragma once

#include <cstddef>
#include <string_view>

namespace korvane::detail {

// libplist 2.2 frees its trees recursively (and its binary reader also parses
// recursively), so a deeply nested input overflows the stack inside the
// library, on success and on failure alike; and its binary reader copies a
// shared object once for every reference, so a few hundred bytes can expand
// to gigabytes. These checks walk the bytes the way libplist will, before it
// runs, and throw PlistError for what it must not see: nesting deeper than
// kMaxPlistDepth, an object that contains itself, a binary list that expands
// past maxExpandedValues() or maxExpandedBytes(), a UTF-16 dictionary key
// holding U+0000 (libplist aborts on an assertion reading it back), and the
// structural faults on which libplist would fail anyway (named here, since
// libplist says nothing about them).
// libplist 2.2 looks up every key of an XML dictionary among the keys read
// before it, so reading takes time quadratic in a dictionary's size: 250,000
// keys take seconds, millions take minutes. Real property lists hold a few
// hundred keys per dictionary; more than this is refused.
inline constexpr std::size_t kMaxXmlDictionaryEntries = 100000;

// The largest property-list file Korvane reads.
inline constexpr std::size_t kMaxPlistFileBytes = 32u * 1024 * 1024;

struct PreflightReport {
    int depth = 0;            // deepest chain of dictionaries and arrays
    std::size_t values = 0;   // values after expansion (binary only)
};

PreflightReport preflightXmlPlist(std::string_view xml);
PreflightReport preflightBinaryPlist(std::string_view bytes);

// Expansion limits of a binary list of this many bytes: one value per input
// byte, and four bytes of strings and data per input byte, but never less
// than 2^20 values and 64 MiB, which no hand-made list comes near.
std::size_t maxExpandedValues(std::size_t inputSize);
std::size_t maxExpandedBytes(std::size_t inputSize);

} // namespace korvane::detail
