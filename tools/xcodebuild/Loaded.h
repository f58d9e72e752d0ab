#pragma once

#include "Options.h"
#include "xcodeproject/PbxProject.h"
#include "xcodeproject/Schemes.h"
#include "xcodeproject/SourceRoot.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::xcode {

// The project or workspace named on the command line is missing (or none is
// named and the working folder holds none, or several).
class InputMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A scheme the input offers: a scheme file, or one made for a native target
// of a project that has no scheme files (as the real tool makes them).
struct SchemeEntry {
    std::string name;
    std::optional<SchemeFile> file;
    std::filesystem::path containerFolder;  // "container:" references start here
    const Project* project = nullptr;        // for a made scheme
    const Target* target = nullptr;          // for a made scheme
};

struct BuildUnit {
    const Project* project = nullptr;
    const Target* target = nullptr;
};

struct SchemePlan {
    std::vector<BuildUnit> units;
    std::string launchConfiguration;
};

class LoadedInput {
public:
    // Reads the project or workspace and every project of a workspace, each
    // once however often it is referenced, all within the input's source
    // root. Throws InputMissing, or XcodeFileError for a damaged project or
    // workspace file. A workspace's project that cannot be read (or lies
    // outside the source root) is reported to `warnings` and left out.
    static LoadedInput load(const Options& options, const std::filesystem::path& workingFolder, std::ostream& warnings);

    bool isWorkspace = false;
    std::string name;
    std::filesystem::path path;
    std::deque<Project> projects;
    std::vector<SchemeEntry> schemes;  // sorted by name
    SourceRoot sourceRoot;

    const SchemeEntry* scheme(const std::string& schemeName) const;
    // What a scheme builds. Targets it names that cannot be found are
    // reported to `warnings`. Throws XcodeFileError for a damaged scheme file.
    SchemePlan plan(const SchemeEntry& scheme, std::ostream& warnings) const;
    // "project" or "workspace", for messages.
    const char* kind() const { return isWorkspace ? "workspace" : "project"; }

private:
    void addSchemes(const std::filesystem::path& container, const Project* project, std::ostream& warnings);

    std::set<std::string> schemeNames_;
};

} // namespace korvane::xcode
