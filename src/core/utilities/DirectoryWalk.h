#pragma once

#include <filesystem>
#include <system_error>

namespace korvane {

enum class WalkStep {
    goOn,         // go on, entering this entry if it is a folder
    skipContents, // go on, but do not enter this entry
    stop,
};

// Visits every entry below root in the iterator's order. Hidden entries (a
// name starting with '.') are not visited and hidden folders not entered;
// directory links are not followed, so a link loop cannot trap the walk;
// folders that cannot be opened are skipped. Any other error ends the walk
// quietly: what was visited until then stands.
template <class Visit>
void walkVisibleEntries(const std::filesystem::path& root, Visit visit)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (!name.empty() && name.front() == '.') {
            it.disable_recursion_pending();
            continue;
        }
        switch (visit(path)) {
        case WalkStep::goOn:
            break;
        case WalkStep::skipContents:
            it.disable_recursion_pending();
            break;
        case WalkStep::stop:
            return;
        }
    }
}

} // namespace korvane
