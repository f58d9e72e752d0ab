// Writes signed, unsigned and universal Mach-O files and static archives of
// object files made by the fixture builders into the folder given as the
// argument, as seeds for the Mach-O fuzzers, and each thin file's signature
// alone beside it.
#include "macho/MachOFile.h"
#include "support/ArchiveBuilder.h"
#include "support/MachOBuilder.h"
#include "support/UniversalBuilder.h"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace korvane;
using namespace korvane::test;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: macho_seed_writer FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::string entitlements =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>com.apple.security.app-sandbox</key><true/></dict></plist>";

    const std::vector<std::pair<std::string, std::string>> seeds{
        {"unsigned", MachOBuilder{}.arm64().executable().loadDylib("/usr/lib/libSystem.B.dylib").build()},
        {"distribution", MachOBuilder{}.arm64().sign(SigningOptions::distribution().withEntitlements(entitlements)).build()},
        {"development", MachOBuilder{}.x86_64().macos().sign(SigningOptions::development()).build()},
        {"adhoc", MachOBuilder{}.arm64().dylib().sign(SigningOptions::adhoc()).build()},
        {"linker", MachOBuilder{}.arm64().sign(SigningOptions::linkerSigned()).build()},
        {"universal", UniversalBuilder{}
                          .slice(MachOBuilder{}.x86_64().sign(SigningOptions::adhoc()))
                          .slice(MachOBuilder{}.arm64().sign(SigningOptions::linkerSigned()))
                          .build()},
    };
    const std::string archive = ArchiveBuilder{}
                                    .member("First.o", MachOBuilder{}.object().definedSymbol("_a").undefinedSymbol("_b")
                                                           .commonSymbol("_c", 8))
                                    .shortNamedMember("short.o", MachOBuilder{}.object().definedSymbol("_d").build())
                                    .build();
    std::ofstream(folder / "archive.a", std::ios::binary) << archive;
    std::ofstream(folder / "universal-archive.a", std::ios::binary)
        << UniversalBuilder{}.slice(archive, 0x0100000C, 0).slice(MachOBuilder{}.x86_64().object()).build();
    for (const auto& [name, bytes] : seeds) {
        std::ofstream(folder / (name + ".macho"), std::ios::binary) << bytes;
        if (name == "universal") continue;
        const macho::MachOFile file = macho::MachOFile::parse(bytes);
        std::ofstream(folder / (name + ".signature"), std::ios::binary) << file.codeSignatureBytes();
    }
    return 0;
}
