#include "core/models/ScanIssue.h"

#include <cstdint>
#include <string_view>

namespace {

class HashMixer {
public:
    void add(std::size_t value)
    {
        // 64-bit variant of the usual hash_combine step.
        state_ ^= value + 0x9E3779B97F4A7C15ull + (state_ << 12) + (state_ >> 4);
    }
    void add(std::string_view text) { add(std::hash<std::string_view>{}(text)); }
    void add(const std::vector<std::string>& list)
    {
        // The length keeps ["ab"] and ["a", "b"] apart.
        add(list.size());
        for (const auto& item : list) add(std::string_view(item));
    }
    std::size_t value() const { return state_; }

private:
    std::size_t state_ = 0;
};

} // namespace

std::size_t std::hash<korvane::ScanIssue>::operator()(const korvane::ScanIssue& issue) const noexcept
{
    HashMixer h;
    h.add(std::hash<korvane::Uuid>{}(issue.id));
    // Absent and empty issue codes are different values.
    h.add(static_cast<std::size_t>(issue.issueCode.has_value()));
    if (issue.issueCode) h.add(std::string_view(*issue.issueCode));
    h.add(issue.issueParameters);
    h.add(std::string_view(issue.title));
    h.add(korvane::rawValue(issue.severity));
    h.add(std::string_view(issue.category));
    h.add(std::string_view(issue.summary));
    h.add(std::string_view(issue.details));
    h.add(std::string_view(issue.recommendation));
    h.add(issue.evidence);
    return h.value();
}
