#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace korvane {

enum class WalkStep {
    goOn,         // go on, entering this entry if it is a folder
    skipContents, // go on, but do not enter this entry
    stop,
};

// Visits every entry below root, each folder's contents right after the
// folder, siblings in the file system's order. Hidden entries (a name
// starting with '.') are not visited and hidden folders not entered;
// directory links are not followed, so a link loop cannot trap the walk.
// An entry that fails (a folder that cannot be opened or read, an entry
// removed while the walk runs) is skipped and the walk goes on with the next
// one: one bad entry never hides the rest of the tree.
template <class Visit>
void walkVisibleEntries(const std::filesystem::path& root, Visit visit)
{
    namespace fs = std::filesystem;
    const fs::directory_options options = fs::directory_options::skip_permission_denied;
    const fs::directory_iterator end;
    std::vector<fs::directory_iterator> open;

    std::error_code ec;
    fs::directory_iterator first(root, options, ec);
    if (ec) return;
    open.push_back(std::move(first));

    while (!open.empty()) {
        fs::directory_iterator& current = open.back();
        if (current == end) {
            open.pop_back();
            continue;
        }
        const fs::directory_entry entry = *current;
        // A folder that cannot be read further ends its own listing only.
        current.increment(ec);
        if (ec) {
            open.pop_back();
            ec.clear();
        }

        const fs::path& path = entry.path();
        const std::string name = path.filename().string();
        if (!name.empty() && name.front() == '.') continue;

        switch (visit(path)) {
        case WalkStep::goOn:
            break;
        case WalkStep::skipContents:
            continue;
        case WalkStep::stop:
            return;
        }

        // The entry itself, not what a link points at.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec || !fs::is_directory(status)) {
            ec.clear();
            continue;
        }
        fs::directory_iterator contents(path, options, ec);
        if (ec) {
            ec.clear();
            continue;
        }
        if (contents != end) open.push_back(std::move(contents));
    }
}

} // namespace korvane
