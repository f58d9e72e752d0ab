#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Which of a fixed set of ASCII texts occur in a large text, ignoring ASCII
// letter case, in one pass: each text is represented by one pair of its
// bytes (folded, the rarest pair by letter frequency), every position of the
// text is looked up in an 8 KiB bitmap of those pairs, and only the texts
// whose pair is there are compared in full. The answer is exactly that of a
// case-insensitive search for each text on its own.
class FoldedTextSearch {
public:
    // Texts of at least two bytes; any letter case (they are folded here).
    explicit FoldedTextSearch(std::span<const std::string_view> texts);

    // found[i]: texts[i] occurs in `text`.
    std::vector<bool> find(std::string_view text) const;
    // Where each text first occurs in `text`; npos where it does not.
    std::vector<std::size_t> firstPositions(std::string_view text) const;

private:
    struct Entry {
        std::string folded;
        std::size_t anchor; // offset of the represented pair
    };
    std::vector<Entry> entries_;
    std::vector<std::uint64_t> pairs_;              // 65536 bits
    std::vector<std::vector<std::size_t>> byFirst_; // first byte of a pair -> entries whose pair starts so
};

} // namespace korvane
