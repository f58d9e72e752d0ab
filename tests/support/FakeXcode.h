#pragma once

#include "core/process/DeveloperTools.h"
#include "support/TestPaths.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::test {

// One run of a fake tool, as the tool itself saw it.
struct RecordedRun {
    std::string tool; // "xcodebuild", "xcode-select" or "find"
    std::vector<std::string> arguments;
    std::filesystem::path workingFolder; // physical (symbolic links resolved)
    std::optional<std::string> developerDir; // DEVELOPER_DIR, when set

    friend bool operator==(const RecordedRun&, const RecordedRun&) = default;
};

// Scripted stand-ins for xcodebuild and xcode-select (and, when asked, find),
// written as shell scripts into a temporary folder and run for real by the
// product's runner. Each records its arguments, working folder and
// DEVELOPER_DIR, then runs the shell code the test gave for that kind of call
// (the whole argument list is in "$@"; $FAKE names the fake's folder):
//
//   FakeXcode fake;
//   fake.listing(R"(echo '{"project":{"schemes":["MyApp"]}}')");
//   ProjectBuilder builder(std::make_shared<ProcessRunner>(), fake.tools());
//
// In the build's code, $derived holds the -derivedDataPath value and $attempt
// counts the build runs so far (1 for the first). The defaults describe a
// healthy iOS project with the one scheme MyApp whose build makes
// $derived/Build/Products/Release-iphoneos/MyApp.app.
class FakeXcode {
public:
    FakeXcode();

    FakeXcode& xcodeSelect(std::string shellCode);
    FakeXcode& listing(std::string shellCode);  // xcodebuild ... -list [-json]
    FakeXcode& settings(std::string shellCode); // xcodebuild ... -showBuildSettings
    FakeXcode& build(std::string shellCode);    // xcodebuild ... build
    FakeXcode& find(std::string shellCode);     // replaces /usr/bin/find

    // Writes the scripts as they now stand and returns the table naming them.
    DeveloperTools tools() const;

    std::vector<RecordedRun> runs() const;
    std::vector<RecordedRun> runsOf(std::string_view tool) const;
    void forgetRuns() const;

    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    TemporaryDirectory folder_{"korvane-fake-xcode-"};
    std::string xcodeSelect_;
    std::string listing_;
    std::string settings_;
    std::string build_;
    std::optional<std::string> find_;
};

// Single-quoted for sh.
std::string shellQuoted(std::string_view text);

// The bundle the default fake build makes.
inline constexpr const char* fakeBuiltAppPath = "Build/Products/Release-iphoneos/MyApp.app";

} // namespace korvane::test
