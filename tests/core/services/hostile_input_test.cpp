// Hostile .ipa archives and .app folders, scanned end to end with the real
// tools: every scan ends promptly with a report or a clear error, reads
// nothing outside the bundle, and leaves no folder and no child behind.

#include "core/models/KorvaneError.h"
#include "core/models/ReportJson.h"
#include "core/services/KorvaneService.h"
#include "core/process/ProcessRunner.h"
#include "ServiceFixtures.h"
#include "support/MachOBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using test::BundleBuilder;
using test::IpaBuilder;
using test::MachOBuilder;
using test::ScopedTemporaryFolder;
using test::TemporaryDirectory;
using test::ZipEntry;

// A credential that exists only on the host, outside every bundle.
constexpr const char* hostSecret = "api_key = HOSTSECRETabcdefghij0123456789";

std::string executableBytes()
{
    return MachOBuilder{}.arm64().executable().loadDylib("/System/Library/Frameworks/UIKit.framework/UIKit").build();
}

BundleBuilder plainApp(const std::string& name = "Demo.app")
{
    return BundleBuilder{name}.ios().infoPlist(test::iosInfoPlist("Demo")).executable("Demo", executableBytes());
}

// A bundle's Info.plist whose CFBundleExecutable is the given name.
BundleBuilder appNamingExecutable(const std::string& executableName)
{
    PlistDictionary info = test::iosInfoPlist("Demo");
    info["CFBundleExecutable"] = executableName;
    return BundleBuilder{"Demo.app"}.ios().infoPlist(info);
}

// Sets every central header's uncompressed size to just under 4 GiB.
std::string withDeclaredSizes(std::string zip)
{
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        zip.replace(at + 24, 4, std::string("\xFE\xFF\xFF\xFF", 4));
    }
    return zip;
}

std::uint32_t readLe16(const std::string& bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

std::string le32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// Sets the uncompressed size that the central header of `name` declares.
std::string withDeclaredSize(std::string zip, const std::string& name, std::uint32_t size)
{
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4)) {
        if (zip.compare(at + 46, readLe16(zip, at + 28), name) == 0) zip.replace(at + 24, 4, le32(size));
    }
    return zip;
}

// Appends a second central directory and end record, copies of the first
// but declaring every entry one byte long: a reader of the last end record
// sees small entries, one of the first the true sizes.
std::string withSecondDirectory(const std::string& zip)
{
    const std::size_t directory = zip.find("PK\x01\x02");
    const std::size_t end = zip.rfind("PK\x05\x06");
    std::string copy = zip.substr(directory, end - directory);
    for (std::size_t at = copy.find("PK\x01\x02"); at != std::string::npos; at = copy.find("PK\x01\x02", at + 4)) {
        copy.replace(at + 24, 4, le32(1));
    }
    std::string record = zip.substr(end, 22);
    record.replace(16, 4, le32(static_cast<std::uint32_t>(zip.size())));
    return zip + copy + record;
}

// Adds a second central header for the entry `name`, under `alias` and
// pointing at the same local header and data.
std::string withSharedEntry(const std::string& zip, const std::string& name, const std::string& alias)
{
    const std::size_t end = zip.rfind("PK\x05\x06");
    std::string header;
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos && at < end; at = zip.find("PK\x01\x02", at + 4)) {
        if (zip.compare(at + 46, readLe16(zip, at + 28), name) != 0) continue;
        header = zip.substr(at, 46) + alias;
        header.replace(28, 2, le32(static_cast<std::uint32_t>(alias.size())).substr(0, 2));
        header.replace(30, 4, std::string(4, '\0')); // no extra field, no comment
    }
    std::string record = zip.substr(end, 22);
    const std::uint32_t count = readLe16(record, 10) + 1;
    record.replace(8, 2, le32(count).substr(0, 2));
    record.replace(10, 2, le32(count).substr(0, 2));
    const std::uint32_t size = static_cast<unsigned char>(record[12]) | static_cast<unsigned char>(record[13]) << 8 |
                               static_cast<unsigned char>(record[14]) << 16 | static_cast<std::uint32_t>(static_cast<unsigned char>(record[15])) << 24;
    record.replace(12, 4, le32(size + static_cast<std::uint32_t>(header.size())));
    return zip.substr(0, end) + header + record;
}

// An app with one deflated entry of 3 MiB of one letter: a small archive
// that unpacks to much more than its other entries.
IpaBuilder appWithBigEntry()
{
    IpaBuilder ipa;
    ipa.bundle(plainApp());
    ipa.entry(ZipEntry{"Payload/Demo.app/big", std::string(3u << 20, 'z'), 0100644, true});
    return ipa;
}

struct Fixture {
    TemporaryDirectory host{"korvane-hostile-"};
    fs::path secretFile;
    fs::path hostApp;
    Fixture()
    {
        secretFile = host / "secrets.txt";
        test::writeFile(secretFile, std::string("padding\n") + hostSecret + "\n");
        hostApp = plainApp("Host.app").file("HOSTMARKER.txt", "x").write(host.path());
    }
};

enum class Outcome { report, error };

struct Case {
    std::string name;
    // Writes the input below `folder` and returns its path.
    std::function<fs::path(const Fixture&, const fs::path& folder)> make;
    Outcome outcome;
    std::string expected; // a finding code in the report, or a piece of the error text
};

std::string scanJson(const fs::path& input, std::string& error)
{
    KorvaneService service(std::make_shared<ProcessRunner>(), RuleEngine::makeDefault(), RiskScorer{});
    try {
        return encodeReport(service.scan(input, std::nullopt));
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
}

TEST(HostileInput, EveryScanEndsWithAReportOrAClearErrorAndReadsNothingOutside)
{
    const std::vector<Case> cases = {
        {"app: executable linked to /dev/urandom",
         [](const Fixture&, const fs::path& dir) { return appNamingExecutable("Demo").symlink("Demo", "/dev/urandom").write(dir); },
         Outcome::report, "encryption_executable_missing"},
        {"app: executable linked to /dev/zero",
         [](const Fixture&, const fs::path& dir) { return appNamingExecutable("Demo").symlink("Demo", "/dev/zero").write(dir); },
         Outcome::report, "encryption_executable_missing"},
        {"app: CFBundleExecutable climbing to /dev/zero",
         [](const Fixture&, const fs::path& dir) { return appNamingExecutable("../../../../../../../../dev/zero").write(dir); },
         Outcome::report, "encryption_executable_missing"},
        {"app: executable linked to a host file with a credential",
         [](const Fixture& f, const fs::path& dir) { return appNamingExecutable("Demo").symlink("Demo", f.secretFile.string()).write(dir); },
         Outcome::report, "encryption_executable_missing"},
        {"app: framework binary linked to a host file with a credential",
         [](const Fixture& f, const fs::path& dir) {
             return plainApp().symlink("Frameworks/Kit.framework/Kit", f.secretFile.string()).write(dir);
         },
         Outcome::report, "privacy_manifest_missing"},
        {"app: Frameworks linked to /",
         [](const Fixture&, const fs::path& dir) { return plainApp().symlink("Frameworks", "/").write(dir); },
         Outcome::report, "privacy_manifest_missing"},
        {"app: Info.plist linked to /dev/zero",
         [](const Fixture&, const fs::path& dir) {
             return BundleBuilder{"Demo.app"}.ios().executable("Demo", executableBytes()).symlink("Info.plist", "/dev/zero").write(dir);
         },
         Outcome::error, "Info.plist not found"},
        {"app: privacy manifest linked to /dev/zero",
         [](const Fixture&, const fs::path& dir) { return plainApp().symlink("PrivacyInfo.xcprivacy", "/dev/zero").write(dir); },
         Outcome::report, "privacy_manifest_missing"},
        {"app: FIFOs as Info.plist's neighbours, manifest, executable and framework binary",
         [](const Fixture&, const fs::path& dir) {
             const fs::path app = appNamingExecutable("Demo").write(dir);
             fs::create_directories(app / "Frameworks/Kit.framework");
             for (const char* fifo : {"Demo", "PrivacyInfo.xcprivacy", "Frameworks/Kit.framework/Kit"}) {
                 ::mkfifo((app / fifo).c_str(), 0644);
             }
             return app;
         },
         Outcome::report, "privacy_manifest_missing"},
        {"app: FIFO as Info.plist",
         [](const Fixture&, const fs::path& dir) {
             const fs::path app = BundleBuilder{"Demo.app"}.ios().executable("Demo", executableBytes()).write(dir);
             ::mkfifo((app / "Info.plist").c_str(), 0644);
             return app;
         },
         Outcome::error, "Info.plist not found"},
        {"app: Info.plist over the size limit",
         [](const Fixture&, const fs::path& dir) {
             return BundleBuilder{"Demo.app"}.ios().infoPlistBytes(std::string(33u << 20, ' ')).write(dir);
         },
         Outcome::error, "32 MiB"},
        {"app: Info.plist with a dictionary of 150,000 keys",
         [](const Fixture&, const fs::path& dir) {
             std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
             for (int i = 0; i < 150000; ++i) xml += "<key>k" + std::to_string(i) + "</key><true/>";
             xml += "</dict></plist>";
             return BundleBuilder{"Demo.app"}.ios().infoPlistBytes(xml).write(dir);
         },
         Outcome::error, "more than 100000 keys"},
        {"ipa: executable linked to a host file with a credential",
         [](const Fixture& f, const fs::path& dir) {
             return IpaBuilder{}.bundle(appNamingExecutable("Demo").symlink("Demo", f.secretFile.string())).write(dir / "a.ipa");
         },
         Outcome::report, "encryption_executable_missing"},
        {"ipa: framework binary linked to a host file",
         [](const Fixture& f, const fs::path& dir) {
             return IpaBuilder{}
                 .bundle(plainApp().symlink("Frameworks/Kit.framework/Kit", f.secretFile.string()))
                 .write(dir / "a.ipa");
         },
         Outcome::report, "privacy_manifest_missing"},
        {"ipa: Payload app linked to a host app",
         [](const Fixture& f, const fs::path& dir) {
             return IpaBuilder{}.entry(ZipEntry{"Payload/", "", 040755}).entry(ZipEntry{"Payload/A.app", f.hostApp.string(), 0120777}).write(dir / "a.ipa");
         },
         Outcome::error, "Payload/A.app is not a folder inside the archive"},
        {"ipa: Frameworks linked to /",
         [](const Fixture&, const fs::path& dir) { return IpaBuilder{}.bundle(plainApp().symlink("Frameworks", "/")).write(dir / "a.ipa"); },
         Outcome::report, "privacy_manifest_missing"},
        {"ipa: declares more than the unpacking cap",
         [](const Fixture&, const fs::path& dir) {
             IpaBuilder ipa;
             ipa.bundle(plainApp());
             for (int i = 0; i < 5; ++i) ipa.entry(ZipEntry{"Payload/Demo.app/big" + std::to_string(i), "x"});
             test::writeFile(dir / "a.ipa", withDeclaredSizes(ipa.build()));
             return dir / "a.ipa";
         },
         Outcome::error, "more than the limit of 16 GiB"},
        {"ipa: a second central directory declaring one-byte entries",
         [](const Fixture&, const fs::path& dir) {
             test::writeFile(dir / "a.ipa", withSecondDirectory(appWithBigEntry().build()));
             return dir / "a.ipa";
         },
         Outcome::error, "declared size"},
        {"ipa: an entry declaring fewer bytes than it holds",
         [](const Fixture&, const fs::path& dir) {
             test::writeFile(dir / "a.ipa", withDeclaredSize(appWithBigEntry().build(), "Payload/Demo.app/big", 1000));
             return dir / "a.ipa";
         },
         Outcome::error, "more data than its declared size"},
        {"ipa: two entries sharing one entry's data",
         [](const Fixture&, const fs::path& dir) {
             test::writeFile(dir / "a.ipa", withSharedEntry(appWithBigEntry().build(), "Payload/Demo.app/big", "Payload/Demo.app/big2"));
             return dir / "a.ipa";
         },
         Outcome::error, "overlap in the archive"},
        {"ipa: an entry 100 folders deep",
         [](const Fixture&, const fs::path& dir) {
             std::string name = "Payload/Demo.app/";
             for (int i = 0; i < 100; ++i) name += "d/";
             return IpaBuilder{}.bundle(plainApp()).entry(ZipEntry{name + "f", "x"}).write(dir / "a.ipa");
         },
         Outcome::error, "deeper than the limit of 67"},
        {"ipa: an entry name longer than the path limit",
         [](const Fixture&, const fs::path& dir) {
             return IpaBuilder{}.bundle(plainApp()).entry(ZipEntry{"Payload/Demo.app/" + std::string(5000, 'n'), "x"}).write(dir / "a.ipa");
         },
         Outcome::error, "longer than the limit"},
        {"ipa: folders and files the archive keeps from their owner",
         [](const Fixture&, const fs::path& dir) {
             return IpaBuilder{}
                 .bundle(plainApp().file("Locked/inside.txt", "x"))
                 .entry(ZipEntry{"Payload/Demo.app/Locked/", "", 040555})
                 .entry(ZipEntry{"Payload/Demo.app/Closed/", "", 040000})
                 .entry(ZipEntry{"Payload/Demo.app/Closed/secret.txt", "x", 0100000})
                 .write(dir / "a.ipa");
         },
         Outcome::report, "privacy_manifest_missing"},
        {"ipa: two entries differing only in letter case",
         [](const Fixture&, const fs::path& dir) {
             return IpaBuilder{}.bundle(plainApp()).entry(ZipEntry{"Payload/Demo.app/INFO.PLIST", "again"}).write(dir / "a.ipa");
         },
         Outcome::report, "privacy_manifest_missing"},
        {"ipa: without Payload",
         [](const Fixture&, const fs::path& dir) { return IpaBuilder{}.entry(ZipEntry{"README", "hi"}).write(dir / "a.ipa"); },
         Outcome::error, "it holds no Payload folder"},
        {"ipa: Payload/X.app is a file",
         [](const Fixture&, const fs::path& dir) { return IpaBuilder{}.entry(ZipEntry{"Payload/X.app", "not a folder"}).write(dir / "a.ipa"); },
         Outcome::error, "Payload/X.app is not a folder"},
        {"ipa: duplicate entries",
         [](const Fixture&, const fs::path& dir) {
             return IpaBuilder{}.bundle(plainApp()).entry(ZipEntry{"Payload/Demo.app/Info.plist", "again"}).write(dir / "a.ipa");
         },
         Outcome::error, "holds the entry \"Payload/Demo.app/Info.plist\" twice"},
        {"ipa: a folder named .ipa beside a .zip of that name",
         [](const Fixture&, const fs::path& dir) {
             IpaBuilder{}.bundle(plainApp()).write(dir / "d.ipa.zip");
             fs::create_directories(dir / "d.ipa");
             return dir / "d.ipa";
         },
         Outcome::error, "it is not a regular file"},
        {"ipa: not a ZIP archive",
         [](const Fixture&, const fs::path& dir) {
             test::writeFile(dir / "a.ipa", "definitely not a zip");
             return dir / "a.ipa";
         },
         Outcome::error, "it is not a ZIP archive"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Fixture fixture;
        TemporaryDirectory inputs{"korvane-hostile-input-"};
        const fs::path input = c.make(fixture, inputs.path());
        const ScopedTemporaryFolder tmp;

        std::string error;
        const std::string json = scanJson(input, error);
        if (c.outcome == Outcome::report) {
            EXPECT_EQ(error, "");
            EXPECT_NE(json.find(c.expected), std::string::npos) << json;
        } else {
            EXPECT_EQ(json, "");
            EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        }
        EXPECT_EQ(json.find("HOSTSECRET"), std::string::npos) << "a host file was read";
        EXPECT_EQ(json.find("HOSTMARKER"), std::string::npos) << "a host bundle was scanned";
        EXPECT_EQ(json.find("/dev/"), std::string::npos);
        EXPECT_TRUE(tmp.leftovers().empty()) << ::testing::PrintToString(tmp.leftovers());
        EXPECT_TRUE(ProcessRunner::runningChildren().empty());
    }
}

// Links that stay inside the bundle keep working: a macOS framework's
// Versions/Current layout is inspected through its links.
TEST(HostileInput, LinksInsideTheBundleStillCount)
{
    const TemporaryDirectory dir;
    const std::string kit = MachOBuilder{}.arm64().dylib("@rpath/Kit.framework/Kit").cstring("jailbreak").build();
    PlistDictionary info = test::iosInfoPlist("Demo");
    const fs::path app = BundleBuilder{"Demo.app"}.macos().infoPlist(info).executable("Demo", executableBytes())
                             .framework("Kit", kit).write(dir.path());
    std::string error;
    const std::string json = scanJson(app, error);
    EXPECT_EQ(error, "");
    EXPECT_NE(json.find("binary_suspicious_strings"), std::string::npos) << json;
    EXPECT_NE(json.find("Kit.framework"), std::string::npos);
}

} // namespace
} // namespace korvane
