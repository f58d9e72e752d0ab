#include "Listing.h"

#include "JsonText.h"

namespace korvane::xcode {

namespace {

std::vector<std::string> schemeNames(const LoadedInput& input)
{
    std::vector<std::string> names;
    for (const SchemeEntry& s : input.schemes) names.push_back(s.name);
    return names;
}

// One line per setting: a value's line breaks would start lines of their own.
std::string oneLine(std::string value)
{
    for (char& c : value) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return value;
}

} // namespace

std::string plainListing(const LoadedInput& input)
{
    std::string out = std::string("Information about ") + input.kind() + " \"" + input.name + "\":\n";
    if (!input.isWorkspace) {
        const Project& project = input.projects.front();
        out += "    Targets:\n";
        for (const Target& t : project.targets) out += "        " + oneLine(t.name) + "\n";
        out += "\n    Build Configurations:\n";
        for (const BuildConfiguration& c : project.configurations.configurations) out += "        " + oneLine(c.name) + "\n";
        const std::string fallback = project.configurations.defaultName.empty() ? "Release" : project.configurations.defaultName;
        out += "\n    If no build configuration is specified and -scheme is not passed then \"" + oneLine(fallback) +
               "\" is used.\n\n";
    }
    if (input.schemes.empty()) {
        out += std::string("    This ") + input.kind() + " contains no schemes.\n";
        return out;
    }
    out += "    Schemes:\n";
    for (const std::string& name : schemeNames(input)) out += "        " + oneLine(name) + "\n";
    return out + "\n";
}

std::string jsonListing(const LoadedInput& input)
{
    std::string out = "{\n";
    if (input.isWorkspace) {
        out += "  \"workspace\" : {\n";
        out += "    \"name\" : " + jsonString(input.name) + ",\n";
        out += "    \"schemes\" : " + jsonStringArray(schemeNames(input), 4) + "\n";
    } else {
        const Project& project = input.projects.front();
        std::vector<std::string> configurations, targets;
        for (const BuildConfiguration& c : project.configurations.configurations) configurations.push_back(c.name);
        for (const Target& t : project.targets) targets.push_back(t.name);
        out += "  \"project\" : {\n";
        out += "    \"configurations\" : " + jsonStringArray(configurations, 4) + ",\n";
        out += "    \"name\" : " + jsonString(input.name) + ",\n";
        out += "    \"schemes\" : " + jsonStringArray(schemeNames(input), 4) + ",\n";
        out += "    \"targets\" : " + jsonStringArray(targets, 4) + "\n";
    }
    return out + "  }\n}\n";
}

std::string settingsListing(const std::vector<TargetSettings>& targets, bool json)
{
    std::string out;
    if (json) {
        out = "[\n";
        for (std::size_t i = 0; i < targets.size(); ++i) {
            out += "  {\n    \"action\" : \"build\",\n    \"buildSettings\" : {\n";
            std::size_t n = 0;
            for (const auto& [name, value] : targets[i].values) {
                out += "      " + jsonString(name) + " : " + jsonString(value) +
                       (++n < targets[i].values.size() ? ",\n" : "\n");
            }
            out += "    },\n    \"target\" : " + jsonString(targets[i].target) + "\n  }" +
                   (i + 1 < targets.size() ? ",\n" : "\n");
        }
        return out + "]\n";
    }
    for (const TargetSettings& t : targets) {
        out += "Build settings for action build and target " + oneLine(t.target) + ":\n";
        for (const auto& [name, value] : t.values) out += "    " + name + " = " + oneLine(value) + "\n";
        out += "\n";
    }
    return out;
}

} // namespace korvane::xcode
