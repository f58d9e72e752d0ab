#include "core/services/BuildToolInvocations.h"

#include "ServiceFixtures.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

DeveloperTools fakeTools()
{
    DeveloperTools tools;
    tools.xcodebuild = "/opt/tools/xcodebuild";
    return tools;
}

TEST(BuildToolInvocationsTest, EveryInvocationRunsInTheProjectFolderWithAnAbsolutePath)
{
    const BuildToolInvocations::ProjectSpecifier project{"-workspace", "/w/My App.xcworkspace/"};
    const BuildToolInvocations::Environment environment{{"DEVELOPER_DIR", "/X"}};
    const fs::path path = "/w/My App.xcworkspace/";

    struct Case {
        const char* name;
        ProcessInvocation invocation;
        Strings tail;
        BuildToolInvocations::Environment environment;
    };
    const Case cases[] = {
        {"JSON listing", BuildToolInvocations::schemeListingJSON(fakeTools(), project, environment), {"-list", "-json"}, environment},
        {"plain listing", BuildToolInvocations::schemeListingPlain(fakeTools(), project), {"-list"}, {}},
        {"build settings", BuildToolInvocations::buildSettings(fakeTools(), project, "-S", environment),
         {"-scheme", "-S", "-showBuildSettings"}, environment},
        {"Release build settings", BuildToolInvocations::releaseBuildSettings(fakeTools(), project, "S"),
         {"-scheme", "S", "-configuration", "Release", "-showBuildSettings"}, {}},
        {"retried build without destination",
         BuildToolInvocations::build(fakeTools(), project, "S", "Debug", std::nullopt, "/t/D", environment, true),
         {"-scheme", "S", "-configuration", "Debug", "-derivedDataPath", "/t/D", "CODE_SIGNING_ALLOWED=NO",
          "CODE_SIGNING_REQUIRED=NO", "build", "SWIFT_ENABLE_EXPLICIT_MODULES=NO", "COMPILER_INDEX_STORE_ENABLE=NO"},
         environment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strings arguments{"-workspace", path.string()};
        arguments.insert(arguments.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(c.invocation, (ProcessInvocation{"/opt/tools/xcodebuild", arguments, fs::path("/w"), c.environment}));
    }

    // A relative path would name something else inside the project's folder.
    test::TemporaryDirectory folder;
    test::ScopedCurrentPath cwd(folder.path());
    const auto relative =
        BuildToolInvocations::schemeListingPlain(fakeTools(), {"-project", "sub/-App.xcodeproj"});
    EXPECT_EQ(relative.arguments, (Strings{"-project", (fs::current_path() / "sub/-App.xcodeproj").string(), "-list"}));
    EXPECT_EQ(relative.currentDirectory, fs::current_path() / "sub");
}

} // namespace
} // namespace korvane
