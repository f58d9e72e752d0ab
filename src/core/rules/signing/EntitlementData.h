#pragma once

#include <string>
#include <vector>

namespace korvane::UploadValidationData {

// The UIBackgroundModes values App Store Connect recognises. Newer systems
// add modes, so an unknown value is reported as a warning, not a refusal.
const std::vector<std::string>& backgroundModes();

// What shows that a binary registers for remote notifications: selector
// names (among the binary's strings) and class references (undefined
// symbols).
const std::vector<std::string>& pushRegistrationSelectors();
const std::vector<std::string>& pushRegistrationClasses();

} // namespace korvane::UploadValidationData
