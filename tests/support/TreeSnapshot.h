#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace korvane::test {

// Everything below `root`, never following links, keyed by relative path:
// "file 0644 <bytes>", "folder 0755", "link -> <target>" or "other". Two
// unpacked trees are the same when their snapshots are equal.
std::map<std::string, std::string> treeSnapshot(const std::filesystem::path& root);

} // namespace korvane::test
