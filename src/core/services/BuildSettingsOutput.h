#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Reading the build tool's -showBuildSettings output: one block per target,
// each opened by a "Build settings for action ... and target ...:" line and
// holding "NAME = value" lines indented by spaces or tabs. Every reader of
// this output (the destination, the product name, the distribution checks)
// reads the first target's block only: a setting missing there is missing,
// never taken from a later target.
namespace BuildSettingsOutput {

// The value of the first line of the first block that, without its leading
// and trailing spaces and tabs, starts with NAME followed by " =": the text
// after the first "=", trimmed of white space and line ends ("" for a
// setting present with an empty value). None when the first block has no
// such line. Output without any block header is one block.
std::optional<std::string> firstTargetValue(std::string_view name, std::string_view output);

} // namespace BuildSettingsOutput

} // namespace korvane
