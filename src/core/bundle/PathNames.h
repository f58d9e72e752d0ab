#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

// File-name pieces as the scan pipeline reads them: a trailing separator
// ("MyApp.app/", as shells complete folder names) does not hide the last
// component, and the extension is whatever follows the last dot of it
// (".app" has the extension "app"; "App." and "Makefile" have none).
namespace PathNames {

std::filesystem::path withoutTrailingSeparators(const std::filesystem::path& path);
std::string lastComponent(const std::filesystem::path& path);
std::string extension(const std::filesystem::path& path);
std::string asciiLowercased(std::string text);
// Whether text contains needle when ASCII letters are compared without case;
// no lowered copy of text is made.
bool containsIgnoringAsciiCase(std::string_view text, std::string_view needle);

// The path made absolute against the working folder, without "." components,
// repeated separators or a trailing separator. ".." stays, and links are not
// resolved: the path still names what the user typed.
std::filesystem::path absoluteAsTyped(const std::filesystem::path& path);

// The user's temporary folder (TMPDIR, else /tmp). Throws
// std::filesystem::filesystem_error naming the folder when it is missing or
// not a folder.
std::filesystem::path temporaryFolder();

// Joins one name to a folder as text: unlike path::operator/, an absolute or
// empty name stays below the folder instead of replacing it.
std::filesystem::path appendingComponent(const std::filesystem::path& folder,
                                         const std::string& name);

} // namespace PathNames

} // namespace korvane
