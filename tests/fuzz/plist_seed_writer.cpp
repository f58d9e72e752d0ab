// Writes binary property lists into the folder given as the argument, as
// seeds for the fuzzers: the binary form is easier to write by code than to
// keep as a committed blob.
#include "core/plist/PropertyList.h"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace korvane;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: plist_seed_writer FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    const PlistValue info = PlistDictionary{
        {"CFBundleIdentifier", "com.korvane.demo"},
        {"CFBundleVersion", "42"},
        {"CFBundleExecutable", "Demo"},
        {"UIDeviceFamily", PlistArray{1, 2}},
        {"ITSAppUsesNonExemptEncryption", false},
        {"NSAppTransportSecurity", PlistDictionary{{"NSAllowsArbitraryLoads", true}}},
        {"LSMinimumSystemVersion", 12.5},
        {"BuildDate", PlistDate{7.3e8}},
        {"Icon", PlistData{0x89, 'P', 'N', 'G', 0, 0xFF}},
        {"Name", "Tiếng Việt 😀"},
        {"Repeated", PlistArray{"same", "same", "same", PlistArray{"same"}}},
    };
    const PlistValue manifest = PlistDictionary{
        {"NSPrivacyTracking", false},
        {"NSPrivacyCollectedDataTypes", PlistArray{}},
        {"NSPrivacyAccessedAPITypes",
         PlistArray{PlistDictionary{{"NSPrivacyAccessedAPIType", "NSPrivacyAccessedAPICategoryUserDefaults"},
                                    {"NSPrivacyAccessedAPITypeReasons", PlistArray{"CA92.1"}}}}},
    };

    int written = 0;
    for (const auto& [name, value] : {std::pair{"info.bplist", info}, std::pair{"manifest.bplist", manifest}}) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        const std::string bytes = PropertyList::toBinary(value);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::cerr << "cannot write " << (folder / name) << "\n";
            return 1;
        }
        ++written;
    }
    std::cout << "wrote " << written << " binary seeds to " << folder.string() << "\n";
    return 0;
}
