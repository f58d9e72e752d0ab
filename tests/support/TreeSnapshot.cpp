#include "support/TreeSnapshot.h"

#include "support/TestPaths.h"

#include <cstdio>

namespace korvane::test {

namespace fs = std::filesystem;

std::map<std::string, std::string> treeSnapshot(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::file_status status = entry.symlink_status();
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.permissions()) & 07777);
        std::string& described = tree[entry.path().lexically_relative(root).generic_string()];
        if (fs::is_symlink(status)) {
            described = "link -> " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_directory(status)) {
            described = std::string("folder ") + mode;
        } else if (fs::is_regular_file(status)) {
            described = std::string("file ") + mode + " " + readFile(entry.path());
        } else {
            described = "other";
        }
    }
    return tree;
}

} // namespace korvane::test
