#include "BundleAssembler.h"

#include "BundleFolder.h"
#include "core/plist/PropertyList.h"
#include "xcodeproject/XcodeFileError.h"

#include <algorithm>
#include <set>

namespace korvane::xcode {
namespace fs = std::filesystem;

namespace {

// Resource kinds a real build compiles; without the compilers they are
// left out, with a note.
const std::set<std::string> kCompiled{".xcassets", ".storyboard", ".xib", ".xcdatamodeld", ".xcdatamodel",
                                      ".xcmappingmodel", ".intentdefinition", ".xcstrings", ".metal", ".rcproject",
                                      ".mlmodel", ".mlpackage", ".icon"};
// Files of a synchronized folder that are compiled, or read by the build
// rather than copied.
const std::set<std::string> kNotCopied{".swift", ".m", ".mm", ".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp",
                                       ".s", ".entitlements", ".xcconfig", ".modulemap", ".pch", ".docc"};
// Folders copied whole rather than walked.
const std::set<std::string> kPackages{".bundle", ".framework", ".app", ".appex", ".xcframework", ".scnassets"};

constexpr std::size_t kMaxSynchronizedEntries = 100'000;
// As the scan reads property lists.
constexpr std::size_t kMaxInfoPlistBytes = 32u << 20;

std::string inTarget(const Project& project, const Target& target)
{
    return " (in target '" + target.name + "' from project '" + project.name + "')";
}

// A path inside the bundle made of plain names only.
bool isSafeRelative(const std::string& path)
{
    if (path.empty()) return false;
    const fs::path p(path);
    if (p.is_absolute()) return false;
    for (const fs::path& part : p) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

PlistValue expandedValue(const PlistValue& value, const SettingsStack& stack, int depth = 0)
{
    if (depth > 512) return value;
    if (const std::string* s = value.asString()) {
        return s->find('$') == std::string::npos ? value : PlistValue(stack.expand(*s));
    }
    if (const PlistArray* items = value.asArray()) {
        PlistArray out;
        for (const PlistValue& item : *items) out.push_back(expandedValue(item, stack, depth + 1));
        return out;
    }
    if (const PlistDictionary* dict = value.asDictionary()) {
        PlistDictionary out;
        for (const auto& [key, item] : *dict) out.emplace(key, expandedValue(item, stack, depth + 1));
        return out;
    }
    return value;
}

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t,", i);
        if (start == std::string::npos) break;
        std::size_t end = text.find_first_of(" \t,", start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        i = end;
    }
    return out;
}

// The Info.plist a build generates from the INFOPLIST_KEY_* settings.
PlistDictionary generatedInfoPlist(const ResolvedSettings& s)
{
    PlistDictionary info{
        {"CFBundleDevelopmentRegion", "$(DEVELOPMENT_LANGUAGE)"},
        {"CFBundleExecutable", "$(EXECUTABLE_NAME)"},
        {"CFBundleIdentifier", "$(PRODUCT_BUNDLE_IDENTIFIER)"},
        {"CFBundleInfoDictionaryVersion", "6.0"},
        {"CFBundleName", "$(PRODUCT_NAME)"},
        {"CFBundlePackageType", "$(PRODUCT_BUNDLE_PACKAGE_TYPE)"},
    };
    if (!s.stack.value("MARKETING_VERSION").empty()) info["CFBundleShortVersionString"] = "$(MARKETING_VERSION)";
    if (!s.stack.value("CURRENT_PROJECT_VERSION").empty()) info["CFBundleVersion"] = "$(CURRENT_PROJECT_VERSION)";
    const std::string prefix = "INFOPLIST_KEY_";
    for (const auto& [name, value] : s.values) {
        if (!name.starts_with(prefix) || value.empty()) continue;
        std::string key = name.substr(prefix.size());
        if (key == "UILaunchScreen_Generation") {
            if (value == "YES") info.emplace("UILaunchScreen", PlistDictionary{});
            continue;
        }
        if (key == "UIApplicationSceneManifest_Generation") {
            if (value == "YES") info.emplace("UIApplicationSceneManifest", PlistDictionary{{"UIApplicationSupportsMultipleScenes", true}});
            continue;
        }
        if (key.ends_with("_Generation")) continue;
        if (key.ends_with("_iPad")) key = key.substr(0, key.size() - 5) + "~ipad";
        else if (key.ends_with("_iPhone")) key = key.substr(0, key.size() - 7) + "~iphone";
        if (value == "YES" || value == "NO") {
            info[key] = value == "YES";
        } else if (key.starts_with("UISupportedInterfaceOrientations") || key == "UIRequiredDeviceCapabilities") {
            PlistArray items;
            for (const std::string& w : words(value)) items.push_back(w);
            info[key] = items;
        } else {
            info[key] = value;
        }
    }
    return info;
}

struct Resource {
    fs::path source;
    std::string bundlePath;
};

// The resources of the synchronized folders: every file that a build
// copies, flattened to its name (kept inside its .lproj folder). A folder
// outside the source root is not walked (a note says so).
void synchronizedResources(const SynchronizedFolder& folder, const fs::path& infoPlistSource, const SourceRoot& root,
                           std::vector<std::string>& notes, std::vector<Resource>& out)
{
    bool missing = false;
    if (const std::string problem = root.folderProblem(folder.folder, &missing); !problem.empty()) {
        if (!missing) notes.push_back("left out the synchronized folder " + folder.folder.string() + ": it " + problem);
        return;
    }
    std::error_code ec;
    auto excluded = [&](const fs::path& relative) {
        for (fs::path p = relative; !p.empty(); p = p.parent_path()) {
            if (std::find(folder.excludedPaths.begin(), folder.excludedPaths.end(), p.generic_string()) !=
                folder.excludedPaths.end()) {
                return true;
            }
            if (p == p.parent_path()) break;
        }
        return false;
    };
    std::size_t seen = 0;
    fs::recursive_directory_iterator it(folder.folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end && ++seen < kMaxSynchronizedEntries; it.increment(ec)) {
        const fs::path& path = it->path();
        const fs::path relative = path.lexically_relative(folder.folder);
        const std::string name = path.filename().string();
        const std::string extension = path.extension().string();
        if (name.starts_with(".") || excluded(relative)) {
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            if (kCompiled.contains(extension) || kPackages.contains(extension)) {
                it.disable_recursion_pending();
                out.push_back({path, name});
            }
            continue;
        }
        if (kNotCopied.contains(extension)) continue;
        if (!infoPlistSource.empty() && path.lexically_normal() == infoPlistSource.lexically_normal()) continue;
        const fs::path parent = path.parent_path().filename();
        out.push_back({path, parent.extension() == ".lproj" ? (parent / name).string() : name});
    }
}

} // namespace

std::string bundleName(const ResolvedSettings& settings, std::string& problem)
{
    const auto it = settings.values.find("WRAPPER_NAME");
    const std::string name = it == settings.values.end() ? "" : it->second;
    if (name.empty() || name == ".app" || name.find('/') != std::string::npos || name == "." || name == "..") {
        problem = "the product's bundle name '" + name + "' is not a usable folder name (check PRODUCT_NAME)";
        return {};
    }
    return name;
}

bool assembleApplication(const Project& project, const Target& target, const ResolvedSettings& settings,
                         const fs::path& productsFolder, std::ostream& log, std::vector<std::string>& failedSteps)
{
    const SettingsStack& stack = settings.stack;
    const std::string where = inTarget(project, target);
    std::string problem;
    const std::string name = bundleName(settings, problem);
    if (name.empty()) {
        log << "error: " << problem << where << "\n";
        failedSteps.push_back("CreateBuildDirectory " + productsFolder.string() + where);
        return false;
    }
    const fs::path bundle = productsFolder / name;
    const bool mac = settings.platform.isMacOS;
    const fs::path contents = mac ? bundle / "Contents" : bundle;
    const fs::path resources = mac ? contents / "Resources" : contents;

    // The Info.plist source.
    const std::string infoFile = stack.value("INFOPLIST_FILE");
    const bool generate = stack.value("GENERATE_INFOPLIST_FILE") == "YES";
    fs::path infoSource;
    if (!infoFile.empty()) infoSource = fs::path(infoFile).is_absolute() ? fs::path(infoFile) : project.folder / infoFile;
    const std::string infoStep = "ProcessInfoPlistFile " + (contents / "Info.plist").string() + " " +
                                 (infoSource.empty() ? std::string("(generated)") : infoSource.string()) + where;
    if (infoSource.empty() && !generate) {
        log << "error: The target '" << target.name << "' has no Info.plist: set INFOPLIST_FILE or "
            << "GENERATE_INFOPLIST_FILE = YES" << where << "\n";
        failedSteps.push_back(infoStep);
        return false;
    }
    PlistDictionary info = generate ? generatedInfoPlist(settings) : PlistDictionary{};
    const SourceRoot& root = project.sourceRoot;
    if (!infoSource.empty()) {
        bool missing = false;
        if (const std::string refused = root.fileProblem(infoSource, &missing); !refused.empty()) {
            if (!missing) {
                log << "warning: INFOPLIST_FILE " << infoSource.string() << " " << refused << "; it counts as absent"
                    << where << "\n";
            }
            log << "error: Build input file cannot be found: '" << infoSource.string()
                << "'. Did you forget to declare this file as an output of a script phase or custom build rule which produces it?"
                << where << "\n";
            failedSteps.push_back(infoStep);
            return false;
        }
        try {
            const PlistValue source = PropertyList::parse(readSourceFile(root, infoSource, kMaxInfoPlistBytes));
            const PlistDictionary* dict = source.asDictionary();
            if (!dict) throw PlistError("the top level is not a dictionary");
            for (const auto& [key, value] : *dict) info.insert_or_assign(key, value);
        } catch (const XcodeFileError& e) {
            log << "error: Build input file cannot be read: " << e.what() << where << "\n";
            failedSteps.push_back(infoStep);
            return false;
        } catch (const std::exception& e) {
            log << "error: unable to read input file as a property list: " << infoSource.string() << ": " << e.what()
                << where << "\n";
            failedSteps.push_back(infoStep);
            return false;
        }
    }
    PlistDictionary processed = *expandedValue(PlistValue(std::move(info)), stack).asDictionary();
    const PlatformInfo& platform = settings.platform;
    processed["CFBundleSupportedPlatforms"] = PlistArray{platform.bundlePlatform};
    processed["DTPlatformName"] = platform.name;
    const std::string deploymentTarget = stack.value(platform.deploymentTargetSetting);
    if (mac) {
        if (!deploymentTarget.empty()) processed["LSMinimumSystemVersion"] = deploymentTarget;
    } else {
        if (!deploymentTarget.empty()) processed["MinimumOSVersion"] = deploymentTarget;
        PlistArray families;
        for (const std::string& w : words(stack.value("TARGETED_DEVICE_FAMILY"))) {
            if (!w.empty() && w.size() < 4 && w.find_first_not_of("0123456789") == std::string::npos) {
                families.emplace_back(static_cast<std::int64_t>(std::stoi(w)));
            }
        }
        if (!families.empty()) processed["UIDeviceFamily"] = families;
    }

    log << "CreateBuildDirectory " << productsFolder.string() << where << "\n";
    std::error_code ec;
    fs::remove_all(bundle, ec);
    fs::create_directories(contents, ec);
    if (ec) {
        log << "error: cannot create " << contents.string() << ": " << ec.message() << where << "\n";
        failedSteps.push_back("MkDir " + bundle.string() + where);
        return false;
    }
    log << infoStep << "\n";
    const BundleFolder folder(bundle);
    const fs::path contentsInBundle = mac ? fs::path("Contents") : fs::path();
    const fs::path resourcesInBundle = mac ? contentsInBundle / "Resources" : fs::path();
    try {
        const std::string type = stack.value("PRODUCT_BUNDLE_PACKAGE_TYPE");
        std::string failed = folder.write(contentsInBundle / "Info.plist", PropertyList::toBinary(processed));
        if (failed.empty()) failed = folder.write(contentsInBundle / "PkgInfo", (type.size() == 4 ? type : std::string("APPL")) + "????");
        if (!failed.empty()) throw std::runtime_error(failed);
    } catch (const std::exception& e) {
        log << "error: " << e.what() << where << "\n";
        failedSteps.push_back(infoStep);
        return false;
    }

    // Resources.
    std::vector<Resource> items;
    for (const ResourceFile& r : target.resources) items.push_back({r.source, r.bundlePath});
    std::vector<std::string> notes;
    for (const SynchronizedFolder& synchronized : target.synchronizedFolders) {
        synchronizedResources(synchronized, infoSource, root, notes, items);
    }
    auto flushNotes = [&] {
        for (const std::string& note : notes) log << "warning: " << note << where << "\n";
        notes.clear();
    };
    flushNotes();
    bool ok = true;
    for (const Resource& item : items) {
        const std::string step = "CpResource " + (resources / item.bundlePath).string() + " " + item.source.string() + where;
        if (!isSafeRelative(item.bundlePath)) {
            log << "warning: skipping resource " << item.source.string() << ": its name does not fit in the bundle" << where << "\n";
            continue;
        }
        const std::string extension = item.source.extension().string();
        if (kCompiled.contains(extension)) {
            log << "note: " << item.source.filename().string()
                << " is compiled by a real build; without Apple's compilers it is left out of the bundle" << where << "\n";
            continue;
        }
        if (!fs::exists(fs::symlink_status(item.source, ec))) {
            log << "error: Build input file cannot be found: '" << item.source.string() << "'" << where << "\n";
            failedSteps.push_back(step);
            ok = false;
            continue;
        }
        log << step << "\n";
        problem = folder.copy(root, item.source, resourcesInBundle / item.bundlePath, notes);
        flushNotes();
        if (!problem.empty()) {
            log << "error: " << problem << where << "\n";
            failedSteps.push_back(step);
            ok = false;
        }
    }
    if (ok) {
        log << "warning: No executable was built for '" << stack.value("EXECUTABLE_NAME")
            << "': Korvane's xcodebuild stand-in has no compiler for Apple platforms, so the bundle holds only its "
               "metadata and resources and binary checks will find no executable"
            << where << "\n";
        log << "Touch " << bundle.string() << where << "\n";
    }
    return ok;
}

} // namespace korvane::xcode
