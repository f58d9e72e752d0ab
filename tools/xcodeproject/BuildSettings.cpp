#include "xcodeproject/BuildSettings.h"

#include "xcodeproject/Xcconfig.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace korvane::xcode {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxValueSize = 64 * 1024;
// References resolved, and bytes of resolved values kept, for one stack
// before further references read as empty.
constexpr std::size_t kMaxWork = 2'000'000;
constexpr std::size_t kMaxTotalBytes = 64 * 1024 * 1024;

const PlatformInfo kPlatforms[] = {
    {"iphoneos", "iphoneos iphonesimulator", "iPhoneOS", "iOS", "IPHONEOS_DEPLOYMENT_TARGET", "18.2", "1", "arm64", false, false},
    {"iphonesimulator", "iphoneos iphonesimulator", "iPhoneSimulator", "iOS Simulator", "IPHONEOS_DEPLOYMENT_TARGET", "18.2", "1", "arm64 x86_64", false, true},
    {"macosx", "macosx", "MacOSX", "macOS", "MACOSX_DEPLOYMENT_TARGET", "15.2", "", "arm64 x86_64", true, false},
    {"watchos", "watchos watchsimulator", "WatchOS", "watchOS", "WATCHOS_DEPLOYMENT_TARGET", "11.2", "4", "arm64_32 arm64", false, false},
    {"watchsimulator", "watchos watchsimulator", "WatchSimulator", "watchOS Simulator", "WATCHOS_DEPLOYMENT_TARGET", "11.2", "4", "arm64 x86_64", false, true},
    {"appletvos", "appletvos appletvsimulator", "AppleTVOS", "tvOS", "TVOS_DEPLOYMENT_TARGET", "18.2", "3", "arm64", false, false},
    {"appletvsimulator", "appletvos appletvsimulator", "AppleTVSimulator", "tvOS Simulator", "TVOS_DEPLOYMENT_TARGET", "18.2", "3", "arm64 x86_64", false, true},
    {"xros", "xros xrsimulator", "XROS", "visionOS", "XROS_DEPLOYMENT_TARGET", "2.2", "7", "arm64", false, false},
    {"xrsimulator", "xros xrsimulator", "XRSimulator", "visionOS Simulator", "XROS_DEPLOYMENT_TARGET", "2.2", "7", "arm64", false, true},
};

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isValidName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), isNameChar);
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// '*' and '?' wildcards, in time proportional to the product of the lengths.
bool globMatch(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// "NAME[k=v][k=v]" into the name and its conditions. A malformed key gets no
// name and a condition that never matches, so it is ignored.
std::pair<std::string, std::vector<std::pair<std::string, std::string>>> splitKey(const std::string& key)
{
    const std::size_t open = key.find('[');
    if (open == std::string::npos) return {key, {}};
    std::vector<std::pair<std::string, std::string>> conditions;
    std::size_t pos = open;
    while (pos < key.size()) {
        const std::size_t close = key.find(']', pos);
        const std::size_t eq = key.find('=', pos);
        if (key[pos] != '[' || close == std::string::npos || eq == std::string::npos || eq > close) {
            return {"", {{"", ""}}};
        }
        conditions.emplace_back(key.substr(pos + 1, eq - pos - 1), key.substr(eq + 1, close - eq - 1));
        pos = close + 1;
    }
    return {key.substr(0, open), std::move(conditions)};
}

std::string applyModifier(std::string value, std::string_view modifier)
{
    if (modifier == "lower") return lowered(value);
    if (modifier == "upper") {
        for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return value;
    }
    if (modifier == "rfc1034identifier") return rfc1034Identifier(value);
    if (modifier == "c99extidentifier" || modifier == "identifier") return c99ExtIdentifier(value);
    if (modifier == "base") return fs::path(value).stem().string();
    if (modifier == "file") return fs::path(value).filename().string();
    if (modifier == "dir") {
        const fs::path parent = fs::path(value).parent_path();
        return parent.empty() ? "./" : parent.string() + "/";
    }
    if (modifier == "suffix") return fs::path(value).extension().string();
    if (modifier == "standardizepath") return value.empty() ? value : fs::path(value).lexically_normal().string();
    if (modifier == "quote") {
        std::string out;
        for (char c : value) {
            if (c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '\\') out += '\\';
            out += c;
        }
        return out;
    }
    if (modifier.starts_with("default=")) return value.empty() ? std::string(modifier.substr(8)) : value;
    return value;  // unknown modifiers leave the value alone
}

// The index of the bracket closing the one at `open`, or npos.
std::size_t matchingClose(std::string_view text, std::size_t open)
{
    const char o = text[open];
    const char c = o == '(' ? ')' : '}';
    int level = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == o) ++level;
        else if (text[i] == c && --level == 0) return i;
    }
    return std::string_view::npos;
}

std::string wrapperExtension(const std::string& productType)
{
    if (productType == "com.apple.product-type.framework" || productType == "com.apple.product-type.framework.static") return "framework";
    if (productType.find("app-extension") != std::string::npos || productType.find("extensionkit") != std::string::npos ||
        productType.find("watchkit2-extension") != std::string::npos) return "appex";
    if (productType.starts_with("com.apple.product-type.bundle.unit-test") ||
        productType.starts_with("com.apple.product-type.bundle.ui-testing")) return "xctest";
    if (productType.starts_with("com.apple.product-type.application")) return "app";
    if (productType.starts_with("com.apple.product-type.bundle")) return "bundle";
    return "";
}

std::string packageType(const std::string& wrapper)
{
    if (wrapper == "app") return "APPL";
    if (wrapper == "framework") return "FMWK";
    if (wrapper == "appex") return "XPC!";
    if (wrapper == "bundle" || wrapper == "xctest") return "BNDL";
    return "";
}

SettingList defaults(const SettingsRequest& r, const std::string& configuration, const PlatformInfo& platform,
                     const PlatformInfo& family)
{
    const Project& p = *r.project;
    const Target& t = *r.target;
    const fs::path derived = r.derivedDataPath.empty() ? p.folder / "build" : r.derivedDataPath;
    const std::string wrapper = wrapperExtension(t.productType);
    const std::string effective = platform.isMacOS ? "" : "-" + platform.name;
    SettingList d{
        {"ACTION", "build"},
        {"ARCHS", platform.architectures},
        {"ARCHS_STANDARD", platform.architectures},
        {"BUILD_DIR", (derived / "Build" / "Products").string()},
        {"BUILD_ROOT", (derived / "Build" / "Products").string()},
        {"BUILT_PRODUCTS_DIR", "$(CONFIGURATION_BUILD_DIR)"},
        {"CODE_SIGNING_ALLOWED", "YES"},
        {"CODE_SIGNING_REQUIRED", "YES"},
        {"CONFIGURATION", configuration},
        {"CONFIGURATION_BUILD_DIR", "$(BUILD_DIR)/$(CONFIGURATION)$(EFFECTIVE_PLATFORM_NAME)"},
        {"CURRENT_ARCH", "undefined_arch"},
        {"DEVELOPER_DIR", r.developerDir.string()},
        {"DEVELOPMENT_LANGUAGE", p.developmentRegion.empty() ? "en" : p.developmentRegion},
        {"EFFECTIVE_PLATFORM_NAME", effective},
        {"EXECUTABLE_NAME", "$(EXECUTABLE_PREFIX)$(PRODUCT_NAME)$(EXECUTABLE_SUFFIX)"},
        {"EXECUTABLE_PREFIX", t.productType == "com.apple.product-type.library.static" ? "lib" : ""},
        {"EXECUTABLE_SUFFIX", t.productType == "com.apple.product-type.library.static" ? ".a"
                              : t.productType == "com.apple.product-type.library.dynamic" ? ".dylib" : ""},
        {"GENERATE_INFOPLIST_FILE", "NO"},
        {"OBJROOT", (derived / "Build" / "Intermediates.noindex").string()},
        {"PLATFORM_DISPLAY_NAME", platform.displayName},
        {"PLATFORM_NAME", platform.name},
        {"PRODUCT_MODULE_NAME", "$(PRODUCT_NAME:c99extidentifier)"},
        {"PRODUCT_NAME", "$(TARGET_NAME)"},
        {"PRODUCT_TYPE", t.productType},
        {"PROJECT", p.name},
        {"PROJECT_DIR", p.folder.string()},
        {"PROJECT_FILE_PATH", p.path.string()},
        {"PROJECT_NAME", p.name},
        {"SDKROOT", "macosx"},
        {"SDK_NAME", platform.name},
        {"SOURCE_ROOT", p.folder.string()},
        {"SRCROOT", p.folder.string()},
        {"SUPPORTED_PLATFORMS", family.supportedPlatforms},
        {"SYMROOT", (derived / "Build" / "Products").string()},
        {"TARGETNAME", t.name},
        {"TARGET_BUILD_DIR", "$(CONFIGURATION_BUILD_DIR)"},
        {"TARGET_NAME", t.name},
        {platform.deploymentTargetSetting, platform.defaultDeploymentTarget},
    };
    if (!platform.defaultDeviceFamily.empty()) d.emplace_back("TARGETED_DEVICE_FAMILY", platform.defaultDeviceFamily);
    if (!wrapper.empty()) {
        const std::string contents = platform.isMacOS && wrapper != "framework" ? "$(WRAPPER_NAME)/Contents" : "$(WRAPPER_NAME)";
        d.insert(d.end(), {
            {"CONTENTS_FOLDER_PATH", contents},
            {"EXECUTABLE_FOLDER_PATH", platform.isMacOS && wrapper != "framework" ? contents + "/MacOS" : contents},
            {"EXECUTABLE_PATH", "$(EXECUTABLE_FOLDER_PATH)/$(EXECUTABLE_NAME)"},
            {"FULL_PRODUCT_NAME", "$(WRAPPER_NAME)"},
            {"INFOPLIST_PATH", platform.isMacOS && wrapper != "framework" ? "$(CONTENTS_FOLDER_PATH)/Info.plist"
                                                                         : "$(CONTENTS_FOLDER_PATH)/Info.plist"},
            {"PRODUCT_BUNDLE_PACKAGE_TYPE", packageType(wrapper)},
            {"UNLOCALIZED_RESOURCES_FOLDER_PATH", platform.isMacOS ? contents + "/Resources" : contents},
            {"WRAPPER_EXTENSION", wrapper},
            {"WRAPPER_NAME", "$(PRODUCT_NAME).$(WRAPPER_EXTENSION)"},
        });
    } else {
        d.emplace_back("FULL_PRODUCT_NAME", "$(EXECUTABLE_NAME)");
        d.emplace_back("EXECUTABLE_PATH", "$(EXECUTABLE_NAME)");
    }
    for (const char* variable : {"HOME", "USER"}) {
        if (const char* v = std::getenv(variable)) d.emplace_back(variable, v);
    }
    return d;
}

} // namespace

std::optional<PlatformInfo> platformForSdk(std::string_view sdk)
{
    std::string s = lowered(sdk);
    // A path to an SDK: ".../iPhoneOS18.2.sdk".
    if (const auto slash = s.find_last_of('/'); slash != std::string::npos) s = s.substr(slash + 1);
    if (s.ends_with(".sdk")) s.resize(s.size() - 4);
    while (!s.empty() && (std::isdigit(static_cast<unsigned char>(s.back())) || s.back() == '.')) s.pop_back();
    for (const PlatformInfo& p : kPlatforms) {
        if (s == p.name) return p;
    }
    return std::nullopt;
}

void SettingsStack::add(const SettingList& level)
{
    for (const auto& [key, value] : level) {
        auto [name, conditions] = splitKey(key);
        byName_[name].push_back(assignments_.size());
        assignments_.push_back({std::move(name), std::move(conditions), value});
    }
    memo_.clear();
}

void SettingsStack::set(const std::string& name, const std::string& value) { add({{name, value}}); }

bool SettingsStack::matches(const Assignment& a) const
{
    for (const auto& [key, pattern] : a.conditions) {
        if (pattern.size() > 256) return false;
        if (key == "sdk") {
            if (conditions_.sdk.empty()) return false;
            const bool versioned = pattern.starts_with(conditions_.sdk) &&
                                   pattern.find_first_not_of("0123456789.", conditions_.sdk.size()) == std::string::npos;
            if (!versioned && !globMatch(pattern, conditions_.sdk)) return false;
        } else if (key == "config") {
            if (!globMatch(pattern, conditions_.configuration)) return false;
        } else if (key == "arch") {
            if (!globMatch(pattern, conditions_.arch)) return false;
        } else if (key == "variant") {
            if (!globMatch(pattern, "normal")) return false;
        } else {
            return false;
        }
    }
    return true;
}

std::string SettingsStack::lookup(const std::string& name, std::size_t before, int depth) const
{
    const auto key = std::make_pair(name, before);
    if (const auto it = memo_.find(key); it != memo_.end()) return it->second;
    if (depth > kMaxDepth || ++work_ > kMaxWork || bytes_ > kMaxTotalBytes || inProgress_.contains(key)) return {};
    inProgress_.insert(key);
    std::string result;
    if (const auto positions = byName_.find(name); positions != byName_.end()) {
        const std::vector<std::size_t>& at = positions->second;
        for (auto it = std::lower_bound(at.begin(), at.end(), before); it != at.begin();) {
            const std::size_t i = *--it;
            if (matches(assignments_[i])) {
                result = expandIn(assignments_[i].value, name, i, depth + 1);
                break;
            }
        }
    }
    inProgress_.erase(key);
    bytes_ += result.size();
    memo_.emplace(key, result);
    return result;
}

std::string SettingsStack::expandIn(std::string_view text, const std::string& owner, std::size_t ownerIndex,
                                    int depth) const
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && out.size() < kMaxValueSize) {
        const char c = text[i];
        if (c == '$' && i + 1 < text.size() && (text[i + 1] == '(' || text[i + 1] == '{')) {
            const std::size_t close = matchingClose(text, i + 1);
            if (close == std::string_view::npos) {
                out.append(text.substr(i));
                break;
            }
            std::string_view inner = text.substr(i + 2, close - i - 2);
            std::string innerText = inner.find('$') == std::string_view::npos || depth > kMaxDepth
                                        ? std::string(inner)
                                        : expandIn(inner, owner, ownerIndex, depth + 1);
            const std::size_t colon = innerText.find(':');
            const std::string name = innerText.substr(0, colon);
            std::string value;
            if (name == "inherited") value = lookup(owner, ownerIndex, depth + 1);
            else if (isValidName(name)) value = lookup(name, assignments_.size(), depth + 1);
            charge(value.size() + 1, owner);
            if (colon != std::string::npos) {
                std::string_view modifiers = std::string_view(innerText).substr(colon + 1);
                while (!modifiers.empty()) {
                    const std::size_t next = modifiers.starts_with("default=") ? std::string_view::npos : modifiers.find(':');
                    charge(value.size() + 1, owner);
                    value = applyModifier(std::move(value), modifiers.substr(0, next));
                    if (next == std::string_view::npos) break;
                    modifiers.remove_prefix(next + 1);
                }
            }
            out += value;
            i = close + 1;
        } else {
            out += c;
            ++i;
        }
    }
    if (out.size() > kMaxValueSize) out.resize(kMaxValueSize);
    return out;
}

void SettingsStack::charge(std::size_t bytes, const std::string& owner) const
{
    spent_ += bytes;
    if (spent_ > kMaxResolutionWorkBytes) {
        throw SettingsError("resolving the build settings takes more than " + std::to_string(kMaxResolutionWorkBytes >> 20) +
                            " MiB of reference and modifier work" + (owner.empty() ? std::string() : " (at " + owner.substr(0, 100) + ")") +
                            "; a setting with very many references or modifiers is refused");
    }
}

std::string SettingsStack::value(const std::string& name) const { return lookup(name, assignments_.size(), 0); }

std::string SettingsStack::expand(std::string_view text) const { return expandIn(text, "", 0, 0); }

std::vector<std::string> SettingsStack::names() const
{
    std::set<std::string> names;
    for (const Assignment& a : assignments_) {
        if (isValidName(a.name)) names.insert(a.name);
    }
    return {names.begin(), names.end()};
}

bool SettingsStack::isAssigned(const std::string& name) const
{
    return std::any_of(assignments_.begin(), assignments_.end(),
                       [&](const Assignment& a) { return a.name == name && matches(a); });
}

std::optional<std::string> chooseConfiguration(const Project& project, const std::string& requested)
{
    if (!requested.empty()) {
        if (project.configurations.find(requested)) return requested;
        return std::nullopt;
    }
    if (!project.configurations.defaultName.empty()) return project.configurations.defaultName;
    if (project.configurations.find("Release") || project.configurations.configurations.empty()) return "Release";
    return project.configurations.configurations.front().name;
}

ResolvedSettings resolveSettings(const SettingsRequest& r)
{
    const Project& p = *r.project;
    const Target& t = *r.target;
    const std::string configuration = r.configuration.empty() ? chooseConfiguration(p, "").value_or("Release")
                                                              : r.configuration;
    const BuildConfiguration* projectConfig = p.configurations.find(configuration);
    const BuildConfiguration* targetConfig = t.configurations.find(configuration);
    std::vector<std::string> warnings;
    const SettingList projectXcconfig = projectConfig && projectConfig->baseConfigurationFile
                                            ? readXcconfig(*projectConfig->baseConfigurationFile, p.sourceRoot, warnings)
                                            : SettingList{};
    const SettingList targetXcconfig = targetConfig && targetConfig->baseConfigurationFile
                                           ? readXcconfig(*targetConfig->baseConfigurationFile, p.sourceRoot, warnings)
                                           : SettingList{};

    auto stackFor = [&](const PlatformInfo& platform, const PlatformInfo& family, const std::string& sdk) {
        SettingsStack s(BuildConditions{configuration, sdk, sdk.empty() ? "" : platform.architectures.substr(0, platform.architectures.find(' '))});
        s.add(defaults(r, configuration, platform, family));
        s.add(projectXcconfig);
        if (projectConfig) s.add(projectConfig->settings);
        s.add(targetXcconfig);
        if (targetConfig) s.add(targetConfig->settings);
        s.add(r.overrides);
        return s;
    };

    // First the SDK the project names, read without any sdk condition.
    const PlatformInfo macos = *platformForSdk("macosx");
    const SettingsStack probe = stackFor(macos, macos, "");
    std::optional<PlatformInfo> family = platformForSdk(probe.value("SDKROOT"));
    if (!family) {
        const std::string supported = probe.value("SUPPORTED_PLATFORMS");
        family = platformForSdk(supported.substr(0, supported.find(' ')));
    }
    std::optional<PlatformInfo> platform = r.platform ? platformForSdk(*r.platform) : family;
    if (!platform) platform = macos;
    if (!family) family = platform;

    ResolvedSettings resolved{configuration, *platform, stackFor(*platform, *family, platform->name), {}, std::move(warnings)};
    for (const std::string& name : resolved.stack.names()) resolved.values[name] = resolved.stack.value(name);
    return resolved;
}

std::string rfc1034Identifier(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '-';
    }
    return out;
}

std::string c99ExtIdentifier(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
    }
    if (!out.empty() && std::isdigit(static_cast<unsigned char>(out[0]))) out.insert(out.begin(), '_');
    return out;
}

} // namespace korvane::xcode
