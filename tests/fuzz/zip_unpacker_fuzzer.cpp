// The archive directory reader and the in-process unpacker on arbitrary
// bytes: every input is read, refused or unpacked without a crash, and
// nothing is written outside the unpacking folder or through a link.
#include "core/bundle/ZipDirectory.h"
#include "core/bundle/ZipUnpacker.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

// What an input may unpack to here; the directory's declared sizes bound it.
constexpr std::uint64_t maximumUnpacked = 64u << 20;

const fs::path& workFolder()
{
    static const fs::path folder = [] {
        // libFuzzer ends without running exit handlers, so the folders of
        // earlier runs whose process is gone are removed here.
        const std::string prefix = "korvane-zip-fuzz-";
        std::error_code ec;
        for (fs::directory_iterator it(fs::temp_directory_path(), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(prefix, 0) != 0) continue;
            const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
                std::error_code ignored;
                fs::remove_all(it->path(), ignored);
            }
        }
        const fs::path path = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// Folders may come out unreadable; open them up before removing.
void openUp(const fs::path& folder)
{
    std::error_code ec;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) openUp(it->path());
    }
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path archive = workFolder() / "input.zip";
    const fs::path out = workFolder() / "out";
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ZipDirectory directory;
    try {
        directory = ZipDirectory::read(archive);
    } catch (const ZipDirectoryError&) {
        return 0;
    }
    if (directory.totalUncompressedSize > maximumUnpacked) return 0;

    fs::create_directories(out);
    try {
        ZipUnpacker::unpack(
            archive, out,
            [&](const fs::path& path) {
                const std::string text = path.string();
                if (text.compare(0, out.string().size() + 1, out.string() + "/") != 0) fail("reported outside: " + text);
                std::error_code ec;
                if (!fs::is_regular_file(fs::symlink_status(path, ec))) fail("reported a non-file: " + text);
            },
            2);
    } catch (const ZipUnpackError&) {
    } catch (const fs::filesystem_error&) {
    }
    // No entry writes more than the checked directory declares, and every
    // unpacked file and folder is open to its owner.
    std::uintmax_t written = 0;
    std::error_code walkError;
    for (fs::recursive_directory_iterator it(out, walkError), end; !walkError && it != end; it.increment(walkError)) {
        const fs::file_status status = it->symlink_status();
        const fs::perms owner = status.permissions() & fs::perms::owner_all;
        if (fs::is_regular_file(status)) {
            written += it->file_size();
            if ((owner & (fs::perms::owner_read | fs::perms::owner_write)) !=
                (fs::perms::owner_read | fs::perms::owner_write)) {
                fail("a file not open to its owner: " + it->path().string());
            }
        } else if (fs::is_directory(status) && owner != fs::perms::owner_all) {
            fail("a folder not open to its owner: " + it->path().string());
        }
    }
    if (written > directory.totalUncompressedSize) fail("more written than the directory declares");
    for (const fs::directory_entry& entry : fs::directory_iterator(workFolder())) {
        const fs::path name = entry.path().filename();
        if (name != "input.zip" && name != "out") fail("written outside: " + entry.path().string());
    }
    openUp(out);
    fs::remove_all(out);
    return 0;
}
