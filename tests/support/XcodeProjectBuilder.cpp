#include "support/XcodeProjectBuilder.h"

#include "support/TestPaths.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace korvane::test {
namespace fs = std::filesystem;

namespace {

// A value of the text property-list form, rendered the way Xcode lays it out.
struct Value {
    enum class Kind { scalar, list, dict } kind = Kind::scalar;
    std::string text;  // scalar, already quoted (and with its comment)
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> entries;
    bool singleLine = false;
};

bool isUnquoted(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
               c == '/' || c == ':' || c == '.';
    });
}

std::string quote(const std::string& s)
{
    if (isUnquoted(s)) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\t') {
            out += "\\t";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

Value scalar(const std::string& raw) { return Value{Value::Kind::scalar, quote(raw), {}, {}, false}; }
Value ref(const std::string& id, const std::string& comment)
{
    return Value{Value::Kind::scalar, comment.empty() ? id : id + " /* " + comment + " */", {}, {}, false};
}
Value list(std::vector<Value> items) { return Value{Value::Kind::list, "", std::move(items), {}, false}; }
Value dict(std::vector<std::pair<std::string, Value>> entries, bool singleLine = false)
{
    return Value{Value::Kind::dict, "", {}, std::move(entries), singleLine};
}

std::string render(const Value& v, int indent)
{
    const std::string tabs(indent, '\t');
    switch (v.kind) {
    case Value::Kind::scalar:
        return v.text;
    case Value::Kind::list: {
        std::string out = "(\n";
        for (const Value& item : v.items) out += tabs + "\t" + render(item, indent + 1) + ",\n";
        return out + tabs + ")";
    }
    case Value::Kind::dict: {
        if (v.singleLine) {
            std::string out = "{";
            for (const auto& [key, value] : v.entries) out += quote(key) + " = " + render(value, 0) + "; ";
            return out + "}";
        }
        std::string out = "{\n";
        for (const auto& [key, value] : v.entries) out += tabs + "\t" + quote(key) + " = " + render(value, indent + 1) + ";\n";
        return out + tabs + "}";
    }
    }
    return {};
}

Value settingValue(const XcodeSettingValue& v)
{
    if (const auto* s = std::get_if<std::string>(&v)) return scalar(*s);
    std::vector<Value> items;
    for (const std::string& s : std::get<std::vector<std::string>>(v)) items.push_back(scalar(s));
    return list(std::move(items));
}

std::string fileType(const std::string& path)
{
    const std::string ext = fs::path(path).extension().string();
    static const std::map<std::string, std::string> types{
        {".swift", "sourcecode.swift"}, {".m", "sourcecode.c.objc"}, {".h", "sourcecode.c.h"},
        {".plist", "text.plist.xml"}, {".xcprivacy", "text.xml"}, {".xcconfig", "text.xcconfig"},
        {".strings", "text.plist.strings"}, {".json", "text.json"}, {".png", "image.png"},
        {".xcassets", "folder.assetcatalog"}, {".storyboard", "file.storyboard"}, {".txt", "text"},
    };
    const auto it = types.find(ext);
    return it == types.end() ? "file" : it->second;
}

struct ProductInfo {
    std::string type;
    std::string extension;
    std::string fileType;
};

ProductInfo product(XcodeProductType t)
{
    switch (t) {
    case XcodeProductType::application: return {"com.apple.product-type.application", ".app", "wrapper.application"};
    case XcodeProductType::unitTests: return {"com.apple.product-type.bundle.unit-test", ".xctest", "wrapper.cfbundle"};
    case XcodeProductType::uiTests: return {"com.apple.product-type.bundle.ui-testing", ".xctest", "wrapper.cfbundle"};
    case XcodeProductType::framework: return {"com.apple.product-type.framework", ".framework", "wrapper.framework"};
    case XcodeProductType::appExtension: return {"com.apple.product-type.app-extension", ".appex", "wrapper.app-extension"};
    case XcodeProductType::commandLineTool: return {"com.apple.product-type.tool", "", "compiled.mach-o.executable"};
    }
    return {};
}

std::string xmlEscape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

struct SchemeRef {
    std::string id;
    std::string buildableName;
    std::string blueprintName;
    std::string container;
};

std::string buildableReference(const SchemeRef& r, const std::string& indent)
{
    return indent + "<BuildableReference\n" + indent + "   BuildableIdentifier = \"primary\"\n" + indent +
           "   BlueprintIdentifier = \"" + xmlEscape(r.id) + "\"\n" + indent + "   BuildableName = \"" +
           xmlEscape(r.buildableName) + "\"\n" + indent + "   BlueprintName = \"" + xmlEscape(r.blueprintName) + "\"\n" +
           indent + "   ReferencedContainer = \"container:" + xmlEscape(r.container) + "\">\n" + indent +
           "</BuildableReference>\n";
}

std::string schemeXml(const XcodeSchemeSpec& spec, const std::vector<SchemeRef>& runs, const std::vector<SchemeRef>& tests)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scheme\n   LastUpgradeVersion = \"1600\"\n   version = \"1.7\">\n"
                      "   <BuildAction\n      parallelizeBuildables = \"YES\"\n      buildImplicitDependencies = \"YES\"\n"
                      "      buildArchitectures = \"Automatic\">\n      <BuildActionEntries>\n";
    auto entry = [&](const SchemeRef& r, bool running) {
        const std::string yes = running ? "YES" : "NO";
        out += "         <BuildActionEntry\n            buildForTesting = \"YES\"\n            buildForRunning = \"" + yes +
               "\"\n            buildForProfiling = \"" + yes + "\"\n            buildForArchiving = \"" + yes +
               "\"\n            buildForAnalyzing = \"YES\">\n";
        out += buildableReference(r, "            ");
        out += "         </BuildActionEntry>\n";
    };
    for (const SchemeRef& r : runs) entry(r, true);
    for (const SchemeRef& r : tests) entry(r, false);
    out += "      </BuildActionEntries>\n   </BuildAction>\n";
    out += "   <TestAction\n      buildConfiguration = \"Debug\"\n      selectedDebuggerIdentifier = \"Xcode.DebuggerFoundation.Debugger.LLDB\"\n"
           "      shouldUseLaunchSchemeArgsEnv = \"YES\">\n      <Testables>\n";
    for (const SchemeRef& r : tests) {
        out += "         <TestableReference\n            skipped = \"NO\">\n" + buildableReference(r, "            ") +
               "         </TestableReference>\n";
    }
    out += "      </Testables>\n   </TestAction>\n";
    out += "   <LaunchAction\n      buildConfiguration = \"" + xmlEscape(spec.launchConfiguration) +
           "\"\n      launchStyle = \"0\"\n      useCustomWorkingDirectory = \"NO\">\n";
    if (!runs.empty()) {
        out += "      <BuildableProductRunnable\n         runnableDebuggingMode = \"0\">\n" + buildableReference(runs.front(), "         ") +
               "      </BuildableProductRunnable>\n";
    }
    out += "   </LaunchAction>\n";
    out += "   <ArchiveAction\n      buildConfiguration = \"" + xmlEscape(spec.archiveConfiguration) +
           "\"\n      revealArchiveInOrganizer = \"YES\">\n   </ArchiveAction>\n</Scheme>\n";
    return out;
}

fs::path schemePath(const fs::path& container, const XcodeSchemeSpec& spec)
{
    if (spec.user.empty()) return container / "xcshareddata" / "xcschemes" / (spec.name + ".xcscheme");
    return container / "xcuserdata" / (spec.user + ".xcuserdatad") / "xcschemes" / (spec.name + ".xcscheme");
}

std::uint64_t fnv(const std::string& s, std::uint64_t seed)
{
    std::uint64_t h = seed;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

} // namespace

XcodeProjectBuilder::XcodeProjectBuilder(std::string name) : name_(std::move(name))
{
    // What Xcode's templates put in every project.
    projectSetting("ALWAYS_SEARCH_USER_PATHS", "NO");
    projectSetting("CLANG_CXX_LANGUAGE_STANDARD", "gnu++20");
    projectSetting("ENABLE_USER_SCRIPT_SANDBOXING", "YES");
    projectSetting("GCC_C_LANGUAGE_STANDARD", "gnu17");
    projectSetting("DEBUG_INFORMATION_FORMAT", "dwarf", "Debug");
    projectSetting("GCC_PREPROCESSOR_DEFINITIONS", std::vector<std::string>{"DEBUG=1", "$(inherited)"}, "Debug");
    projectSetting("SWIFT_ACTIVE_COMPILATION_CONDITIONS", "DEBUG $(inherited)", "Debug");
    projectSetting("DEBUG_INFORMATION_FORMAT", "dwarf-with-dsym", "Release");
    projectSetting("SWIFT_COMPILATION_MODE", "wholemodule", "Release");
    projectSetting("VALIDATE_PRODUCT", "YES", "Release");
}

std::string XcodeProjectBuilder::id(const std::string& what) const
{
    const std::string key = name_ + "\x1f" + what;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llX%08X", static_cast<unsigned long long>(fnv(key, 14695981039346656037ULL)),
                  static_cast<unsigned>(fnv(key, 1469598103934665603ULL) & 0xFFFFFFFFu));
    return buf;
}

std::string XcodeProjectBuilder::targetId(const std::string& targetName) const { return id("target:" + targetName); }

XcodeProjectBuilder& XcodeProjectBuilder::objectVersion(int version)
{
    objectVersion_ = version;
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::developmentRegion(std::string region)
{
    region_ = std::move(region);
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::configurations(std::vector<std::string> names, std::string defaultName)
{
    configurations_ = std::move(names);
    defaultConfiguration_ = std::move(defaultName);
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::ios()
{
    ios_ = true;
    projectSetting("SDKROOT", "iphoneos");
    projectSetting("IPHONEOS_DEPLOYMENT_TARGET", "17.0");
    projectSetting("CODE_SIGN_IDENTITY[sdk=iphoneos*]", "iPhone Developer");
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::macos()
{
    projectSetting("SDKROOT", "macosx");
    projectSetting("MACOSX_DEPLOYMENT_TARGET", "14.0");
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::projectSetting(const std::string& key, XcodeSettingValue value,
                                                         const std::string& configuration)
{
    project_.byConfiguration[configuration][key] = std::move(value);
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::removeProjectSetting(const std::string& key)
{
    for (auto& [config, settings] : project_.byConfiguration) settings.erase(key);
    return *this;
}

XcodeProjectBuilder::TargetSpec& XcodeProjectBuilder::targetNamed(const std::string& targetName)
{
    for (TargetSpec& t : targets_) {
        if (t.name == targetName) return t;
    }
    throw std::invalid_argument("XcodeProjectBuilder: no target named " + targetName);
}

XcodeProjectBuilder& XcodeProjectBuilder::target(std::string targetName, XcodeProductType type)
{
    targets_.push_back({targetName, type, {}, {}, {}});
    targetSetting(targetName, "PRODUCT_NAME", "$(TARGET_NAME)");
    targetSetting(targetName, "SWIFT_VERSION", "5.0");
    targetSetting(targetName, "CODE_SIGN_STYLE", "Automatic");
    if (type == XcodeProductType::application || type == XcodeProductType::appExtension ||
        type == XcodeProductType::framework) {
        targetSetting(targetName, "CURRENT_PROJECT_VERSION", "1");
        targetSetting(targetName, "MARKETING_VERSION", "1.0");
        targetSetting(targetName, "PRODUCT_BUNDLE_IDENTIFIER", "com.example." + targetName);
        targetSetting(targetName, "LD_RUNPATH_SEARCH_PATHS",
                      std::vector<std::string>{"$(inherited)", "@executable_path/Frameworks"});
    }
    if (type == XcodeProductType::unitTests || type == XcodeProductType::uiTests) {
        targetSetting(targetName, "PRODUCT_BUNDLE_IDENTIFIER", "com.example." + targetName);
        targetSetting(targetName, "GENERATE_INFOPLIST_FILE", "YES");
    }
    if (ios_) targetSetting(targetName, "TARGETED_DEVICE_FAMILY", "1,2");
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::targetSetting(const std::string& targetName, const std::string& key,
                                                        XcodeSettingValue value, const std::string& configuration)
{
    targetNamed(targetName).scope.byConfiguration[configuration][key] = std::move(value);
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::removeTargetSetting(const std::string& targetName, const std::string& key)
{
    for (auto& [config, settings] : targetNamed(targetName).scope.byConfiguration) settings.erase(key);
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::projectXcconfig(const std::string& path, std::string text,
                                                          const std::string& configuration)
{
    project_.xcconfigByConfiguration[configuration] = path;
    references_.push_back({path, "", "", "", {}});
    return file(path, std::move(text));
}

XcodeProjectBuilder& XcodeProjectBuilder::targetXcconfig(const std::string& targetName, const std::string& path,
                                                         std::string text, const std::string& configuration)
{
    targetNamed(targetName).scope.xcconfigByConfiguration[configuration] = path;
    references_.push_back({path, "", "", "", {}});
    return file(path, std::move(text));
}

XcodeProjectBuilder& XcodeProjectBuilder::file(const std::string& path, std::string bytes)
{
    files_.emplace_back(path, std::move(bytes));
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::resource(const std::string& targetName, const std::string& path, std::string bytes)
{
    resourceReference(targetName, path);
    return file(path, std::move(bytes));
}

XcodeProjectBuilder& XcodeProjectBuilder::resourceReference(const std::string& targetName, const std::string& path)
{
    targetNamed(targetName);
    references_.push_back({path, targetName, "Resources", "", {}});
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::localizedResource(const std::string& targetName, const std::string& folder,
                                                            const std::string& name,
                                                            const std::map<std::string, std::string>& bytesByLanguage)
{
    targetNamed(targetName);
    FileEntry entry{folder, targetName, "Resources", name, {}};
    for (const auto& [language, bytes] : bytesByLanguage) {
        entry.languages.push_back(language);
        file((fs::path(folder) / (language + ".lproj") / name).string(), bytes);
    }
    references_.push_back(std::move(entry));
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::sourceFile(const std::string& targetName, const std::string& path, std::string bytes)
{
    targetNamed(targetName);
    references_.push_back({path, targetName, "Sources", "", {}});
    return file(path, std::move(bytes));
}

XcodeProjectBuilder& XcodeProjectBuilder::synchronizedFolder(const std::string& targetName, const std::string& folder,
                                                             std::vector<std::string> exceptions)
{
    TargetSpec& t = targetNamed(targetName);
    t.synchronized.push_back(folder);
    if (!exceptions.empty()) t.exceptions[folder] = std::move(exceptions);
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::unknownObject(const std::string& isa)
{
    unknownObjects_.push_back(isa);
    return *this;
}

XcodeProjectBuilder& XcodeProjectBuilder::scheme(XcodeSchemeSpec spec)
{
    schemes_.push_back(std::move(spec));
    return *this;
}

std::string XcodeProjectBuilder::pbxproj() const
{
    struct Object {
        std::string id;
        std::string comment;
        Value body;
    };
    std::map<std::string, std::vector<Object>> sections;
    auto add = [&](const std::string& isa, const std::string& objectId, const std::string& comment,
                   std::vector<std::pair<std::string, Value>> fields, bool singleLine = false) {
        fields.insert(fields.begin(), {"isa", scalar(isa)});
        sections[isa].push_back({objectId, comment, dict(std::move(fields), singleLine)});
    };

    // Groups: one per folder of every referenced file, below the main group.
    struct Group {
        std::string path;
        std::vector<std::pair<std::string, std::string>> children;  // id, comment
    };
    std::map<std::string, Group> groups;  // by folder path; "" is the main group
    groups[""] = {};
    auto groupFor = [&](const std::string& folder) -> Group& {
        std::string sofar;
        for (const auto& part : fs::path(folder)) {
            const std::string parent = sofar;
            sofar = sofar.empty() ? part.string() : sofar + "/" + part.string();
            if (!groups.contains(sofar)) {
                groups[sofar] = Group{part.string(), {}};
                groups[parent].children.emplace_back(id("group:" + sofar), part.string());
            }
        }
        return groups[sofar];
    };
    std::set<std::string> referenced;
    for (const FileEntry& f : references_) {
        if (!f.variantName.empty()) {
            const std::string variantPath = f.path + "/" + f.variantName;
            if (referenced.insert(variantPath).second) {
                groupFor(f.path).children.emplace_back(id("variant:" + variantPath), f.variantName);
                std::vector<Value> children;
                for (const std::string& language : f.languages) {
                    const std::string refId = id("file:" + f.path + "/" + language + ".lproj/" + f.variantName);
                    children.push_back(ref(refId, language));
                    add("PBXFileReference", refId, language,
                        {{"lastKnownFileType", scalar(fileType(f.variantName))},
                         {"name", scalar(language)},
                         {"path", scalar(language + ".lproj/" + f.variantName)},
                         {"sourceTree", scalar("<group>")}},
                        true);
                }
                add("PBXVariantGroup", id("variant:" + variantPath), f.variantName,
                    {{"children", list(children)}, {"name", scalar(f.variantName)}, {"sourceTree", scalar("<group>")}});
            }
            continue;
        }
        if (!referenced.insert(f.path).second) continue;
        const fs::path p(f.path);
        const std::string fileName = p.filename().string();
        groupFor(p.parent_path().string()).children.emplace_back(id("file:" + f.path), fileName);
        add("PBXFileReference", id("file:" + f.path), fileName,
            {{"lastKnownFileType", scalar(fileType(f.path))}, {"path", scalar(fileName)}, {"sourceTree", scalar("<group>")}},
            true);
    }

    // Configuration lists.
    auto configurationList = [&](const std::string& scope, const std::string& owner, const Scoped& s) {
        std::vector<Value> configs;
        for (const std::string& config : configurations_) {
            const std::string configId = id("config:" + scope + ":" + config);
            configs.push_back(ref(configId, config));
            Settings merged;
            if (const auto all = s.byConfiguration.find(""); all != s.byConfiguration.end()) merged = all->second;
            if (const auto one = s.byConfiguration.find(config); one != s.byConfiguration.end()) {
                for (const auto& [k, v] : one->second) merged[k] = v;
            }
            std::vector<std::pair<std::string, Value>> settings;
            for (const auto& [k, v] : merged) settings.emplace_back(k, settingValue(v));
            std::vector<std::pair<std::string, Value>> fields;
            std::string xcconfig;
            if (const auto x = s.xcconfigByConfiguration.find(config); x != s.xcconfigByConfiguration.end()) xcconfig = x->second;
            else if (const auto all = s.xcconfigByConfiguration.find(""); all != s.xcconfigByConfiguration.end()) xcconfig = all->second;
            if (!xcconfig.empty()) {
                fields.emplace_back("baseConfigurationReference",
                                    ref(id("file:" + xcconfig), fs::path(xcconfig).filename().string()));
            }
            fields.emplace_back("buildSettings", dict(std::move(settings)));
            fields.emplace_back("name", scalar(config));
            add("XCBuildConfiguration", configId, config, std::move(fields));
        }
        const std::string listId = id("configlist:" + scope);
        const std::string comment = "Build configuration list for " + owner;
        add("XCConfigurationList", listId, comment,
            {{"buildConfigurations", list(configs)},
             {"defaultConfigurationIsVisible", scalar("0")},
             {"defaultConfigurationName", scalar(defaultConfiguration_)}});
        return ref(listId, comment);
    };

    // Targets.
    std::vector<Value> targetRefs, productRefs;
    std::vector<std::pair<std::string, Value>> targetAttributes;
    for (const TargetSpec& t : targets_) {
        const ProductInfo info = product(t.type);
        const std::string productFile = t.name + info.extension;
        const std::string productId = id("product:" + t.name);
        add("PBXFileReference", productId, productFile,
            {{"explicitFileType", scalar(info.fileType)},
             {"includeInIndex", scalar("0")},
             {"path", scalar(productFile)},
             {"sourceTree", scalar("BUILT_PRODUCTS_DIR")}},
            true);
        productRefs.push_back(ref(productId, productFile));
        std::vector<Value> phases;
        for (const std::string phase : {"Sources", "Frameworks", "Resources"}) {
            const std::string phaseId = id("phase:" + t.name + ":" + phase);
            std::vector<Value> files;
            for (const FileEntry& f : references_) {
                if (f.target != t.name || f.phase != phase) continue;
                const std::string shown = f.variantName.empty() ? fs::path(f.path).filename().string() : f.variantName;
                const std::string refKey = f.variantName.empty() ? "file:" + f.path : "variant:" + f.path + "/" + f.variantName;
                const std::string buildFileId = id("buildfile:" + t.name + ":" + refKey);
                files.push_back(ref(buildFileId, shown + " in " + phase));
                add("PBXBuildFile", buildFileId, shown + " in " + phase, {{"fileRef", ref(id(refKey), shown)}}, true);
            }
            add("PBX" + phase + "BuildPhase", phaseId, phase,
                {{"buildActionMask", scalar("2147483647")},
                 {"files", list(files)},
                 {"runOnlyForDeploymentPostprocessing", scalar("0")}});
            phases.push_back(ref(phaseId, phase));
        }
        std::vector<Value> synchronized;
        for (const std::string& folder : t.synchronized) {
            const std::string groupId = id("sync:" + folder);
            synchronized.push_back(ref(groupId, folder));
            if (sections["PBXFileSystemSynchronizedRootGroup"].end() ==
                std::find_if(sections["PBXFileSystemSynchronizedRootGroup"].begin(),
                             sections["PBXFileSystemSynchronizedRootGroup"].end(),
                             [&](const Object& o) { return o.id == groupId; })) {
                std::vector<std::pair<std::string, Value>> fields;
                std::vector<Value> exceptionRefs;
                for (const TargetSpec& other : targets_) {
                    const auto ex = other.exceptions.find(folder);
                    if (ex == other.exceptions.end()) continue;
                    const std::string exId = id("exceptions:" + other.name + ":" + folder);
                    const std::string comment = "Exceptions for \"" + folder + "\" folder in \"" + other.name + "\" target";
                    std::vector<Value> paths;
                    for (const std::string& p : ex->second) paths.push_back(scalar(p));
                    add("PBXFileSystemSynchronizedBuildFileExceptionSet", exId, comment,
                        {{"membershipExceptions", list(paths)}, {"target", ref(targetId(other.name), other.name)}});
                    exceptionRefs.push_back(ref(exId, comment));
                }
                if (!exceptionRefs.empty()) fields.emplace_back("exceptions", list(exceptionRefs));
                fields.emplace_back("path", scalar(folder));
                fields.emplace_back("sourceTree", scalar("<group>"));
                add("PBXFileSystemSynchronizedRootGroup", groupId, folder, std::move(fields));
                groups[""].children.emplace_back(groupId, folder);
            }
        }
        std::vector<std::pair<std::string, Value>> fields{
            {"buildConfigurationList", configurationList(t.name, "PBXNativeTarget \"" + t.name + "\"", t.scope)},
            {"buildPhases", list(phases)},
            {"buildRules", list({})},
            {"dependencies", list({})},
        };
        if (!synchronized.empty()) fields.emplace_back("fileSystemSynchronizedGroups", list(synchronized));
        fields.emplace_back("name", scalar(t.name));
        fields.emplace_back("packageProductDependencies", list({}));
        fields.emplace_back("productName", scalar(t.name));
        fields.emplace_back("productReference", ref(productId, productFile));
        fields.emplace_back("productType", scalar(info.type));
        add("PBXNativeTarget", targetId(t.name), t.name, std::move(fields));
        targetRefs.push_back(ref(targetId(t.name), t.name));
        targetAttributes.emplace_back(targetId(t.name), dict({{"CreatedOnToolsVersion", scalar("16.0")}}));
    }

    // The group tree, then the Products group last in the main group.
    const std::string productsId = id("group:Products");
    groups[""].children.emplace_back(productsId, "Products");
    add("PBXGroup", productsId, "Products", {{"children", list(productRefs)}, {"name", scalar("Products")}, {"sourceTree", scalar("<group>")}});
    for (const auto& [folder, group] : groups) {
        std::vector<Value> children;
        for (const auto& [childId, comment] : group.children) children.push_back(ref(childId, comment));
        std::vector<std::pair<std::string, Value>> fields{{"children", list(children)}};
        if (!folder.empty()) fields.emplace_back("path", scalar(group.path));
        fields.emplace_back("sourceTree", scalar("<group>"));
        add("PBXGroup", folder.empty() ? id("group:/") : id("group:" + folder), folder.empty() ? "" : group.path,
            std::move(fields));
    }

    for (const std::string& isa : unknownObjects_) {
        add(isa, id("unknown:" + isa), isa, {{"futureField", scalar("some value")}, {"futureList", list({scalar("a"), scalar("b")})}});
    }

    const std::string rootId = id("project");
    add("PBXProject", rootId, "Project object",
        {{"attributes", dict({{"BuildIndependentTargetsInParallel", scalar("1")},
                              {"LastSwiftUpdateCheck", scalar("1600")},
                              {"LastUpgradeCheck", scalar("1600")},
                              {"TargetAttributes", dict(targetAttributes)}})},
         {"buildConfigurationList", configurationList("project", "PBXProject \"" + name_ + "\"", project_)},
         {"developmentRegion", scalar(region_)},
         {"hasScannedForEncodings", scalar("0")},
         {"knownRegions", list({scalar(region_), scalar("Base")})},
         {"mainGroup", ref(id("group:/"), "")},
         {"minimizedProjectReferenceProxies", scalar("1")},
         {"preferredProjectObjectVersion", scalar(std::to_string(objectVersion_))},
         {"productRefGroup", ref(productsId, "Products")},
         {"projectDirPath", scalar("")},
         {"projectRoot", scalar("")},
         {"targets", list(targetRefs)}});

    std::string out = "// !$*UTF8*$!\n{\n\tarchiveVersion = 1;\n\tclasses = {\n\t};\n\tobjectVersion = " +
                      std::to_string(objectVersion_) + ";\n\tobjects = {\n";
    for (auto& [isa, objects] : sections) {
        std::sort(objects.begin(), objects.end(), [](const Object& a, const Object& b) { return a.id < b.id; });
        out += "\n/* Begin " + isa + " section */\n";
        for (const Object& o : objects) {
            out += "\t\t" + (o.comment.empty() ? o.id : o.id + " /* " + o.comment + " */") + " = " + render(o.body, 2) + ";\n";
        }
        out += "/* End " + isa + " section */\n";
    }
    out += "\t};\n\trootObject = " + rootId + " /* Project object */;\n}\n";
    return out;
}

fs::path XcodeProjectBuilder::write(const fs::path& folder) const
{
    const fs::path xcodeproj = folder / (name_ + ".xcodeproj");
    writeFile(xcodeproj / "project.pbxproj", pbxproj());
    for (const auto& [path, bytes] : files_) writeFile(folder / path, bytes);
    for (const XcodeSchemeSpec& spec : schemes_) {
        auto refsFor = [&](const std::vector<std::string>& names) {
            std::vector<SchemeRef> refs;
            for (const std::string& t : names) {
                std::string extension;
                for (const TargetSpec& spec : targets_) {
                    if (spec.name == t) extension = product(spec.type).extension;
                }
                refs.push_back({targetId(t), t + extension, t, name_ + ".xcodeproj"});
            }
            return refs;
        };
        writeFile(schemePath(xcodeproj, spec), schemeXml(spec, refsFor(spec.targets), refsFor(spec.testTargets)));
    }
    return xcodeproj;
}

XcodeWorkspaceBuilder::XcodeWorkspaceBuilder(std::string name) : name_(std::move(name)) {}

XcodeWorkspaceBuilder& XcodeWorkspaceBuilder::project(XcodeProjectBuilder project, std::string folder, Location location)
{
    members_.push_back({std::move(project), std::move(folder), location});
    return *this;
}

XcodeWorkspaceBuilder& XcodeWorkspaceBuilder::dangling(std::string location)
{
    dangling_.push_back(std::move(location));
    return *this;
}

XcodeWorkspaceBuilder& XcodeWorkspaceBuilder::scheme(XcodeSchemeSpec spec)
{
    schemes_.push_back(std::move(spec));
    return *this;
}

std::string XcodeWorkspaceBuilder::contents(const fs::path& folder) const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace\n   version = \"1.0\">\n";
    for (const Member& m : members_) {
        const fs::path projectPath = fs::path(m.folder) / (m.project.name() + ".xcodeproj");
        if (m.location == Location::absolute) {
            out += "   <FileRef\n      location = \"absolute:" + xmlEscape((folder / projectPath).string()) + "\">\n   </FileRef>\n";
        } else if (m.location == Location::container) {
            out += "   <FileRef\n      location = \"container:" + xmlEscape(projectPath.string()) + "\">\n   </FileRef>\n";
        } else if (fs::path(m.folder).begin() != fs::path(m.folder).end() &&
                   std::distance(fs::path(m.folder).begin(), fs::path(m.folder).end()) > 1) {
            const std::string first = fs::path(m.folder).begin()->string();
            out += "   <Group\n      location = \"group:" + xmlEscape(first) + "\"\n      name = \"" + xmlEscape(first) +
                   "\">\n      <FileRef\n         location = \"group:" +
                   xmlEscape(projectPath.lexically_relative(first).string()) + "\">\n      </FileRef>\n   </Group>\n";
        } else {
            out += "   <FileRef\n      location = \"group:" + xmlEscape(projectPath.string()) + "\">\n   </FileRef>\n";
        }
    }
    for (const std::string& location : dangling_) {
        out += "   <FileRef\n      location = \"" + xmlEscape(location) + "\">\n   </FileRef>\n";
    }
    return out + "</Workspace>\n";
}

fs::path XcodeWorkspaceBuilder::write(const fs::path& folder) const
{
    const fs::path workspace = folder / (name_ + ".xcworkspace");
    writeFile(workspace / "contents.xcworkspacedata", contents(folder));
    for (const Member& m : members_) m.project.write(folder / m.folder);
    for (const XcodeSchemeSpec& spec : schemes_) {
        auto refsFor = [&](const std::vector<std::string>& names) {
            std::vector<SchemeRef> refs;
            for (const std::string& qualified : names) {
                const std::size_t slash = qualified.find('/');
                const std::string projectName = qualified.substr(0, slash);
                const std::string target = qualified.substr(slash + 1);
                for (const Member& m : members_) {
                    if (m.project.name() != projectName) continue;
                    refs.push_back({m.project.targetId(target), target + ".app", target,
                                    (fs::path(m.folder) / (projectName + ".xcodeproj")).string()});
                }
            }
            return refs;
        };
        writeFile(schemePath(workspace, spec), schemeXml(spec, refsFor(spec.targets), refsFor(spec.testTargets)));
    }
    return workspace;
}

} // namespace korvane::test
