#include "core/text/FoldedTextSearch.h"

#include <algorithm>
#include <stdexcept>

namespace korvane {

namespace {

unsigned char fold(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// How common a byte is in the strings of compiled code, roughly: lower is
// rarer. Only the choice of pair depends on it, never the answer.
int commonness(unsigned char c)
{
    static constexpr std::string_view byFrequency = "etaoinsrlcdmuphgfbywvkxjqz";
    if (c >= 'a' && c <= 'z') return 10 + static_cast<int>(byFrequency.find(static_cast<char>(c)));
    if (c >= '0' && c <= '9') return 20;
    if (c == ' ' || c == '_' || c == '.' || c == '/' || c == ':') return 30;
    return 0; // other punctuation and bytes: rare
}

std::size_t pairIndex(unsigned char a, unsigned char b)
{
    return static_cast<std::size_t>(a) << 8 | b;
}

} // namespace

FoldedTextSearch::FoldedTextSearch(std::span<const std::string_view> texts)
    : pairs_(65536 / 64, 0), byFirst_(256)
{
    for (std::string_view text : texts) {
        if (text.size() < 2) throw std::invalid_argument("a searched text needs two bytes at least");
        Entry entry;
        entry.folded.reserve(text.size());
        for (char c : text) entry.folded += static_cast<char>(fold(static_cast<unsigned char>(c)));
        // The pair whose commoner byte is rarest (the sum breaks ties).
        int best = 1 << 30;
        for (std::size_t i = 0; i + 1 < entry.folded.size(); ++i) {
            const int a = commonness(static_cast<unsigned char>(entry.folded[i]));
            const int b = commonness(static_cast<unsigned char>(entry.folded[i + 1]));
            const int score = std::max(a, b) * 64 + a + b;
            if (score < best) {
                best = score;
                entry.anchor = i;
            }
        }
        const auto a = static_cast<unsigned char>(entry.folded[entry.anchor]);
        const auto b = static_cast<unsigned char>(entry.folded[entry.anchor + 1]);
        const std::size_t pair = pairIndex(a, b);
        pairs_[pair / 64] |= std::uint64_t{1} << (pair % 64);
        byFirst_[a].push_back(entries_.size());
        entries_.push_back(std::move(entry));
    }
}

std::vector<bool> FoldedTextSearch::find(std::string_view text) const
{
    std::vector<bool> found;
    for (const std::size_t at : firstPositions(text)) found.push_back(at != std::string_view::npos);
    return found;
}

std::vector<std::size_t> FoldedTextSearch::firstPositions(std::string_view text) const
{
    // Positions are visited in order, and an occurrence is seen at its start
    // plus its anchor's offset: the first one seen of a text is its first.
    std::vector<std::size_t> found(entries_.size(), std::string_view::npos);
    std::size_t left = entries_.size();
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i + 1 < size && left > 0; ++i) {
        const unsigned char a = fold(data[i]);
        const std::size_t pair = pairIndex(a, fold(data[i + 1]));
        if ((pairs_[pair / 64] >> (pair % 64) & 1) == 0) continue;
        for (const std::size_t index : byFirst_[a]) {
            if (found[index] != std::string_view::npos) continue;
            const Entry& entry = entries_[index];
            if (i < entry.anchor || i - entry.anchor + entry.folded.size() > size) continue;
            const std::size_t start = i - entry.anchor;
            std::size_t k = 0;
            while (k < entry.folded.size() && fold(data[start + k]) == static_cast<unsigned char>(entry.folded[k])) ++k;
            if (k == entry.folded.size()) {
                found[index] = start;
                --left;
            }
        }
    }
    return found;
}

} // namespace korvane
