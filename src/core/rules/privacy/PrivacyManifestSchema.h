#pragma once

#include <string>
#include <vector>

namespace korvane::UploadValidationData {

// What a valid PrivacyInfo.xcprivacy may hold: its root keys, the four keys
// of a collected-data entry with their allowed values, and the two keys of an
// accessed-API entry (the categories are reasonCategories()).
const std::vector<std::string>& privacyManifestRootKeys();
const std::vector<std::string>& collectedDataEntryKeys();
const std::vector<std::string>& collectedDataTypes();
const std::vector<std::string>& collectedDataPurposes();
const std::vector<std::string>& accessedApiEntryKeys();

} // namespace korvane::UploadValidationData
