#pragma once

#include "support/ZipWriter.h"

#include <filesystem>
#include <set>
#include <string>

namespace korvane::test {

class BundleBuilder;

// Writes an .ipa: each bundle goes to Payload/<bundle name>/ with directory
// entries, file modes and symbolic links kept. entry() adds any member
// verbatim, for damaged or hostile archives. Members follow call order.
//
//   IpaBuilder{}.bundle(BundleBuilder{"Demo.app"}.executable("Demo", exe))
//               .entry({"../escape.txt", "x"}).write(tmp / "Demo.ipa");
class IpaBuilder {
public:
    IpaBuilder& bundle(const BundleBuilder& bundle);
    // A bundle already on disk, walked in sorted path order; links are stored
    // as links, never followed.
    IpaBuilder& bundle(const std::filesystem::path& appFolder);
    IpaBuilder& entry(ZipEntry raw);

    const ZipWriter& zip() const { return zip_; }
    std::string build() const { return zip_.build(); }
    // Writes the archive, creating parent folders, and returns its path.
    std::filesystem::path write(const std::filesystem::path& ipaPath) const;

private:
    // Adds the directory entries leading to `memberPath` that are not there yet.
    void parents(const std::string& memberPath);

    ZipWriter zip_;
    std::set<std::string> directories_;
};

} // namespace korvane::test
