#include "codesign/SignedCode.h"

#include "core/bundle/ContainedFiles.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace korvane::codesign {

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

SignedCode SignedCode::locate(const fs::path& given)
{
    fs::path path = given;
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();  // "App.app/"

    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        throw CodeError(given.string() + ": No such file or directory");
    }
    SignedCode code;
    if (!fs::is_directory(status)) {
        if (!fs::is_regular_file(status)) throw CodeError(given.string() + ": not a regular file");
        code.executable = path;
        return code;
    }

    code.isBundle = true;
    code.isAppBundle = lowered(path.extension().string()) == ".app";
    // A bundle's parts count only as regular files and folders inside it,
    // once every link is resolved, as the scanner's bundle reader counts
    // them: a link that leads out of the bundle is treated as absent.
    const bool macLayout = ContainedFiles::isFolderInside(path, path / "Contents");
    const fs::path contents = macLayout ? path / "Contents" : path;
    const fs::path infoPlistPath = contents / "Info.plist";
    const std::string unrecognized = given.string() + ": bundle format unrecognized, invalid, or unsuitable: ";
    if (!ContainedFiles::regularFile(path, infoPlistPath)) throw CodeError(unrecognized + "no " + infoPlistPath.string());

    PlistValue info;
    try {
        info = PropertyList::readFile(infoPlistPath);
    } catch (const std::exception& error) {
        throw CodeError(unrecognized + infoPlistPath.string() + " cannot be read: " + error.what());
    }
    const PlistDictionary* dictionary = info.asDictionary();
    if (!dictionary) throw CodeError(unrecognized + infoPlistPath.string() + " is not a dictionary");
    const auto entry = dictionary->find("CFBundleExecutable");
    const std::string* name = entry == dictionary->end() ? nullptr : entry->second.asString();
    if (!name || name->empty()) throw CodeError(unrecognized + "Info.plist names no CFBundleExecutable");
    if (name->find('/') != std::string::npos || *name == "." || *name == "..") {
        throw CodeError(unrecognized + "CFBundleExecutable '" + *name + "' is not a file name");
    }
    code.executable = macLayout ? contents / "MacOS" / *name : path / *name;
    if (!ContainedFiles::regularFile(path, code.executable)) {
        throw CodeError(unrecognized + "the main executable " + code.executable.string() + " is missing");
    }
    code.infoPlist = *dictionary;
    const fs::path codeResources = contents / "_CodeSignature" / "CodeResources";
    if (ContainedFiles::regularFile(path, codeResources)) code.codeResources = codeResources;
    return code;
}

std::string SignedCode::readExecutable() const
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(executable, ec);
    if (ec) throw CodeError(executable.string() + ": " + ec.message());
    if (size > kMaxFileSize) {
        throw CodeError(executable.string() + ": the file is larger than the " +
                        std::to_string(kMaxFileSize >> 20) + " MiB this tool reads");
    }
    std::ifstream in(executable, std::ios::binary);
    if (!in) throw CodeError(executable.string() + ": " + std::strerror(errno));
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        throw CodeError(executable.string() + ": the file could not be read to its end");
    }
    return bytes;
}

} // namespace korvane::codesign
