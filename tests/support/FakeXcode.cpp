#include "support/FakeXcode.h"

#include <sstream>
#include <sys/stat.h>

namespace korvane::test {

namespace fs = std::filesystem;

namespace {

std::string header(const fs::path& folder, const std::string& tool)
{
    return "#!/bin/sh\n"
           "FAKE=" + shellQuoted(folder.string()) + "\n"
           "{\n"
           "  printf 'tool %s\\n' " + tool + "\n"
           "  printf 'cwd %s\\n' \"$(pwd -P)\"\n"
           "  if [ \"${DEVELOPER_DIR+set}\" = set ]; then printf 'env %s\\n' \"$DEVELOPER_DIR\"; fi\n"
           "  for a in \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
           "  printf 'end\\n'\n"
           "} >> \"$FAKE/runs.log\"\n";
}

// Shell code as the body of a function, so that an empty body is valid.
std::string function(const std::string& name, const std::string& body)
{
    return name + "() {\n:\n" + body + "\n}\n";
}

void writeScript(const fs::path& path, const std::string& text)
{
    writeFile(path, text);
    ::chmod(path.c_str(), 0755);
}

} // namespace

std::string shellQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

FakeXcode::FakeXcode()
    : xcodeSelect_("echo /Applications/Xcode.app/Contents/Developer"),
      listing_(R"(echo '{"project":{"name":"MyApp","schemes":["MyApp"],"targets":["MyApp"]}}')"),
      settings_("echo 'Build settings for action build and target MyApp:'\n"
                "echo '    SDKROOT = iphoneos'\n"
                "echo '    SUPPORTED_PLATFORMS = iphoneos iphonesimulator'"),
      build_(std::string("mkdir -p \"$derived/") + fakeBuiltAppPath + "\"\necho '** BUILD SUCCEEDED **'")
{
}

FakeXcode& FakeXcode::xcodeSelect(std::string shellCode)
{
    xcodeSelect_ = std::move(shellCode);
    return *this;
}
FakeXcode& FakeXcode::listing(std::string shellCode)
{
    listing_ = std::move(shellCode);
    return *this;
}
FakeXcode& FakeXcode::settings(std::string shellCode)
{
    settings_ = std::move(shellCode);
    return *this;
}
FakeXcode& FakeXcode::build(std::string shellCode)
{
    build_ = std::move(shellCode);
    return *this;
}
FakeXcode& FakeXcode::find(std::string shellCode)
{
    find_ = std::move(shellCode);
    return *this;
}

DeveloperTools FakeXcode::tools() const
{
    const fs::path bin = folder() / "bin";
    fs::create_directories(bin);

    writeScript(bin / "xcode-select", header(folder(), "xcode-select") + function("answer", xcodeSelect_) + "answer\n");

    writeScript(bin / "xcodebuild",
                header(folder(), "xcodebuild") + function("listing", listing_) + function("settings", settings_)
                    + function("build", build_)
                    + "mode=''; derived=''; previous=''\n"
                      "for a in \"$@\"; do\n"
                      "  case \"$a\" in -list) mode=listing ;; -showBuildSettings) mode=settings ;; build) mode=build ;; esac\n"
                      "  [ \"$previous\" = -derivedDataPath ] && derived=\"$a\"\n"
                      "  previous=\"$a\"\n"
                      "done\n"
                      "case \"$mode\" in\n"
                      "  listing) listing \"$@\" ;;\n"
                      "  settings) settings \"$@\" ;;\n"
                      "  build) echo run >> \"$FAKE/build-attempts\"\n"
                      "         attempt=$(wc -l < \"$FAKE/build-attempts\" | tr -d ' ')\n"
                      "         build \"$@\" ;;\n"
                      "  *) echo \"fake xcodebuild: unexpected call: $*\" >&2; exit 64 ;;\n"
                      "esac\n");

    DeveloperTools tools{
        .xcodebuild = bin / "xcodebuild",
        .xcodeSelect = bin / "xcode-select",
        .codesign = bin / "codesign",
        .otool = DeveloperTools::standard().otool,
        .nm = DeveloperTools::standard().nm,
        .strings = DeveloperTools::standard().strings,
        .unzip = DeveloperTools::standard().unzip,
        .find = DeveloperTools::standard().find,
    };
    if (find_) {
        writeScript(bin / "find", header(folder(), "find") + function("answer", *find_) + "answer \"$@\"\n");
        tools.find = bin / "find";
    }
    return tools;
}

std::vector<RecordedRun> FakeXcode::runs() const
{
    std::vector<RecordedRun> runs;
    if (!fs::exists(folder() / "runs.log")) return runs;
    std::istringstream log(readFile(folder() / "runs.log"));
    std::string line;
    RecordedRun current;
    while (std::getline(log, line)) {
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "tool") current = RecordedRun{value, {}, {}, std::nullopt};
        else if (key == "cwd") current.workingFolder = value;
        else if (key == "env") current.developerDir = value;
        else if (key == "arg") current.arguments.push_back(value);
        else if (key == "end") runs.push_back(current);
    }
    return runs;
}

std::vector<RecordedRun> FakeXcode::runsOf(std::string_view tool) const
{
    std::vector<RecordedRun> selected;
    for (RecordedRun& run : runs()) {
        if (run.tool == tool) selected.push_back(std::move(run));
    }
    return selected;
}

void FakeXcode::forgetRuns() const
{
    std::error_code ignored;
    fs::remove(folder() / "runs.log", ignored);
    fs::remove(folder() / "build-attempts", ignored);
}

} // namespace korvane::test
