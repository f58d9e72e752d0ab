#pragma once

#include "xcodeproject/SourceRoot.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::xcode {

// The bundle folder a build assembles, and the only place it writes to or
// removes from. A project's files may be links: one copied into the bundle
// as it stands (an en.lproj leading to a folder of the machine) would let a
// later copy remove and write through it. So every folder below the bundle
// is made and entered without following a link, every file is created
// afresh (never opened through a link), and a link is copied only when it
// stays inside the bundle: relative, with its ".." steps first and no more
// of them than it stands below the bundle.
class BundleFolder {
public:
    // `bundle` is a real folder the caller made.
    explicit BundleFolder(std::filesystem::path bundle) : bundle_(std::move(bundle)) {}

    const std::filesystem::path& path() const { return bundle_; }

    // Writes the bytes to the file at `relative` (plain names below the
    // bundle), replacing what is there. Returns a problem, or empty text.
    std::string write(const std::filesystem::path& relative, std::string_view bytes) const;

    // Copies `source` to `relative`: a regular file, or a folder with
    // everything in it. Links in `source` itself are resolved first and what
    // they lead to must lie inside `root`. Items left out (a source outside
    // the root or not a file or folder, links leading out of the bundle,
    // devices, FIFOs and sockets in a folder) are named in `notes`. Returns a
    // problem when the copy failed, or empty text.
    std::string copy(const SourceRoot& root, const std::filesystem::path& source, const std::filesystem::path& relative,
                     std::vector<std::string>& notes) const;

    // Whether a link at `relative` (below the bundle) with this target stays
    // inside the bundle.
    static bool linkStaysInside(const std::filesystem::path& relative, const std::filesystem::path& target);

private:
    std::string copyFolder(const std::filesystem::path& from, const std::filesystem::path& relative,
                           std::vector<std::string>& notes) const;

    std::filesystem::path bundle_;
};

} // namespace korvane::xcode
