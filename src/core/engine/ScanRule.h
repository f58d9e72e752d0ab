#pragma once

#include "core/engine/ScanContext.h"
#include "core/models/ScanIssue.h"

#include <string>
#include <vector>

namespace korvane {

// One check. Rules are stateless and must be safe to evaluate on several
// threads at once; evaluate may block on outside tools and may throw.
class ScanRule {
public:
    virtual ~ScanRule() = default;
    virtual std::string id() const = 0;
    virtual std::string name() const = 0;
    virtual std::vector<ScanIssue> evaluate(const ScanContext& context) const = 0;
    // What the rule reads of each binary's strings (StringFactParts).
    virtual unsigned stringFactParts() const { return 0; }
};

} // namespace korvane
