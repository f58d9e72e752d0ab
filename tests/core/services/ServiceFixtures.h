#pragma once

// Helpers shared by the scanner-service and IPA-extractor tests.

#include "core/process/ProcessRunning.h"
#include "core/plist/PropertyList.h"
#include "support/BundleBuilder.h"
#include "support/IpaBuilder.h"
#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"
#include "support/UnstartableRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace korvane::test {

// Points TMPDIR at a fresh, empty folder for the life of the object, so a
// test can tell whether anything was left behind in it.
class ScopedTemporaryFolder {
public:
    ScopedTemporaryFolder()
    {
        std::filesystem::create_directories(folder_ / "tmp");
        env_.set("TMPDIR", (folder_ / "tmp").string());
    }
    ScopedTemporaryFolder(const ScopedTemporaryFolder&) = delete;
    ScopedTemporaryFolder& operator=(const ScopedTemporaryFolder&) = delete;

    // What TMPDIR names; its parent holds nothing else, so anything written
    // next to it escaped.
    std::filesystem::path path() const { return folder_ / "tmp"; }
    std::filesystem::path parent() const { return folder_.path(); }

    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path())) {
            if (entry.path() != path()) names.push_back(entry.path().lexically_relative(folder_.path()).string());
        }
        return names;
    }

private:
    TemporaryDirectory folder_{"korvane-tmpdir-"};
    ScopedEnvironment env_; // restored before the folder goes

};

// Changes the working folder for the life of the object.
class ScopedCurrentPath {
public:
    explicit ScopedCurrentPath(const std::filesystem::path& folder) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~ScopedCurrentPath()
    {
        std::error_code ignored;
        std::filesystem::current_path(old_, ignored);
    }

private:
    std::filesystem::path old_;
};

inline PlistDictionary iosInfoPlist(const std::string& executable)
{
    return PlistDictionary{
        {"CFBundleIdentifier", "org.korvane." + executable},
        {"CFBundleVersion", "1"},
        {"CFBundleShortVersionString", "1.0"},
        {"CFBundleExecutable", executable},
        {"CFBundleSupportedPlatforms", PlistArray{"iPhoneOS"}},
        {"UIDeviceFamily", PlistArray{1, 2}},
        {"MinimumOSVersion", "15.0"},
    };
}

} // namespace korvane::test
