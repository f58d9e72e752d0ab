#pragma once

// core/text: small text helpers shared by every layer: strict UTF-8,
// UUIDs for temporary names, and ISO 8601 dates.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Strict UTF-8 throughout: overlong forms, surrogates, values above U+10FFFF
// and sequences cut short at the end are all invalid.

// Offset of the first byte that does not start a well-formed sequence.
std::optional<std::size_t> firstInvalidUtf8(std::string_view text);

bool isValidUtf8(std::string_view text);

// The length (1 to 4) of the well-formed character that starts at `at`;
// 0 when the byte there starts none (a continuation byte, a lone lead byte,
// a sequence cut short or overlong, a surrogate).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// The bytes as they are when they are valid UTF-8; otherwise every byte that
// does not belong to a well-formed sequence becomes U+FFFD.
std::string lenientUtf8(std::string bytes);

// How many bytes at the end of text (0 to 3) begin a character that is
// well-formed so far but not yet complete: what a reader of a stream keeps
// back until the next piece arrives.
std::size_t incompleteUtf8Tail(std::string_view text);

// Appends the UTF-8 form of a code point the caller has already checked
// (at most U+10FFFF, not a surrogate).
void appendUtf8(std::string& out, std::uint32_t codePoint);

} // namespace korvane
