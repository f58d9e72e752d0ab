// Writes the built-in sample: an .ipa shaped like a real iOS build that has
// the problems Korvane looks for, so that `make demo` shows a report a
// developer can act on.
//
// usage: korvane-sample-generator OUTPUT.ipa

#include "core/plist/PropertyList.h"
#include "support/BundleBuilder.h"
#include "support/IpaBuilder.h"
#include "support/MachOBuilder.h"
#include "support/ProfileBuilder.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

using namespace korvane;
using namespace korvane::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* appName = "KorvaneSample";

PlistDictionary infoPlist()
{
    PlistDictionary exceptionDomain{
        {"NSExceptionAllowsInsecureHTTPLoads", true},
        {"NSIncludesSubdomains", true},
    };
    return PlistDictionary{
        {"CFBundleIdentifier", "com.example.korvanesample"},
        {"CFBundleName", appName},
        {"CFBundleDisplayName", "Korvane Sample"},
        {"CFBundleExecutable", appName},
        {"CFBundleVersion", "42"},
        {"CFBundleShortVersionString", "1.4.2"},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleSupportedPlatforms", PlistArray{"iPhoneOS"}},
        {"UIDeviceFamily", PlistArray{1, 2}},
        {"MinimumOSVersion", "15.0"},
        {"UILaunchStoryboardName", "LaunchScreen"},
        {"NSAppTransportSecurity",
         PlistDictionary{
             {"NSAllowsArbitraryLoads", true},
             {"NSExceptionDomains",
              PlistDictionary{{"legacy-api.example.net", exceptionDomain},
                              {"cdn.example.org", exceptionDomain}}},
         }},
        // No ITSAppUsesNonExemptEncryption although the binary uses crypto.
        // Built with an SDK App Store Connect no longer accepts, and an empty
        // camera prompt (shown by --extended-checks).
        {"DTPlatformName", "iphoneos"},
        {"DTPlatformVersion", "17.5"},
        {"DTSDKName", "iphoneos17.5"},
        {"DTXcode", "1540"},
        {"NSCameraUsageDescription", ""},
        // For --review-checks: a background mode no code uses, and an SDK's
        // placeholder purpose string.
        {"UIBackgroundModes", PlistArray{std::string("audio")}},
        {"NSMicrophoneUsageDescription", "Required by Apple"},
    };
}

std::string mainExecutable()
{
    return MachOBuilder{}
        .arm64()
        .executable()
        .ios()
        .loadDylib("/System/Library/Frameworks/Foundation.framework/Foundation")
        .loadDylib("/System/Library/Frameworks/UIKit.framework/UIKit")
        .loadDylib("/System/Library/Frameworks/Security.framework/Security")
        .weakDylib("/System/Library/PrivateFrameworks/SpringBoardServices.framework/SpringBoardServices")
        .loadDylib("@rpath/Analytics.framework/Analytics")
        .loadDylib("/usr/lib/libSystem.B.dylib")
        .definedSymbol("_main")
        .undefinedSymbol("_CCCrypt")
        .undefinedSymbol("_SecKeyCreateRandomKey")
        // Required-reason APIs (file timestamps, boot time) and classes that
        // need purpose strings (camera, location).
        .undefinedSymbol("_stat")
        .undefinedSymbol("_mach_absolute_time")
        .undefinedSymbol("_OBJC_CLASS_$_AVCaptureSession")
        .undefinedSymbol("_OBJC_CLASS_$_CLLocationManager")
        .cstring("CommonCrypto")
        .cstring("CCCrypt")
        .cstring("SecKeyCreateRandomKey")
        .cstring("https://legacy-api.example.net/v1/session")
        // For --review-checks: a hot-patch engine and a symbol named at review.
        .undefinedSymbol("_kCTFontPaletteAttribute")
        .cstring("JPEngine")
        .randomCstrings(64 * 1024, 7)
        .build();
}

std::string analyticsFramework()
{
    return MachOBuilder{}
        .arm64()
        .dylib("@rpath/Analytics.framework/Analytics")
        .ios()
        .loadDylib("/System/Library/Frameworks/Foundation.framework/Foundation")
        .definedSymbol("_AnalyticsStart")
        .undefinedSymbol("_OBJC_CLASS_$_LSApplicationWorkspace")
        .undefinedSymbol("_ptrace")
        .cstring("jailbreak_check_enabled")
        .cstring("/Applications/Cydia.app")
        .cstring("aws_access_key_id=AKIAIOSFODNN7EXAMPLE")
        // For --review-checks: a private Settings URL.
        .cstring("prefs:root=Privacy&path=LOCATION")
        .randomCstrings(32 * 1024, 11)
        .build();
}

SigningOptions shareExtensionSigning();

// A share extension whose own manifest is missing although it reads boot
// time, and which carries a chat token; signed for development.
std::string shareExtension()
{
    return MachOBuilder{}
        .arm64()
        .executable()
        .ios()
        .loadDylib("/System/Library/Frameworks/Foundation.framework/Foundation")
        .definedSymbol("_main")
        .cstring("systemUptime")
        .cstring("slack=xoxb-1234567890123-1234567890123-AbCdEfGhIjKlMnOpQrStUvWx")
        .sign(shareExtensionSigning())
        .build();
}

// A simulator build of a helper tool, left in a framework.
std::string crashHelper()
{
    return MachOBuilder{}.arm64().executable().iosSimulator().definedSymbol("_main").build();
}

PlistDictionary analyticsInfo()
{
    return PlistDictionary{
        {"CFBundleIdentifier", "com.example.analytics"},
        {"CFBundleExecutable", "Analytics"},
        {"CFBundlePackageType", "FMWK"},
        {"CFBundleVersion", "7"},
    };
}

PlistValue privacyManifest()
{
    // Declares the accessed APIs but not the collected data types.
    return PlistDictionary{
        {"NSPrivacyTracking", false},
        {"NSPrivacyAccessedAPITypes",
         PlistArray{
             PlistDictionary{
                 {"NSPrivacyAccessedAPIType", "NSPrivacyAccessedAPICategoryUserDefaults"},
                 // C56D.1 is for SDKs only (shown by --extended-checks).
                 {"NSPrivacyAccessedAPITypeReasons", PlistArray{"CA92.1", "C56D.1"}},
             },
             // A user-defaults reason given for file timestamps.
             PlistDictionary{
                 {"NSPrivacyAccessedAPIType", "NSPrivacyAccessedAPICategoryFileTimestamp"},
                 {"NSPrivacyAccessedAPITypeReasons", PlistArray{"CA92.1"}},
             },
         }},
    };
}

// Shown by --extended-checks only: a development profile embedded in the
// app, an SDK resource bundle whose manifest breaks the schema, and a share
// extension signed for development.
std::string developmentProfile()
{
    return ProfileBuilder{}.devices(2).entitlement("get-task-allow", true).entitlement("aps-environment", "development").build();
}

std::string invalidSdkManifest()
{
    return PropertyList::toXml(PlistValue(PlistDictionary{
        {"NSPrivacyTracking", false},
        {"NSPrivacyTrackingDomains", PlistArray{"track.analytics.example.com"}},
        {"NSPrivacyCollectedDataTypes",
         PlistArray{PlistDictionary{{"NSPrivacyCollectedDataType", "NSPrivacyCollectedDataTypeCrashData"},
                                    {"NSPrivacyCollectedDataTypeLinked", false},
                                    {"NSPrivacyCollectedDataTypeTracking", false},
                                    {"NSPrivacyCollectedDataTypePurposes", PlistArray{"App functionality"}}}}},
    }));
}

SigningOptions shareExtensionSigning()
{
    SigningOptions options = SigningOptions::development();
    options.identifier = "com.example.korvanesample.share";
    options.withEntitlements(PropertyList::toXml(PlistValue(PlistDictionary{
        {"application-identifier", std::string(ProfileBuilder::kTeam) + ".com.example.korvanesample.share"},
        {"com.apple.developer.team-identifier", ProfileBuilder::kTeam},
        {"get-task-allow", true},
        {"aps-environment", "development"},
    })));
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ipa\n", argc > 0 ? argv[0] : "korvane-sample-generator");
        return 64;
    }
    try {
        const fs::path output = argv[1];
        const BundleBuilder bundle = BundleBuilder{std::string(appName) + ".app"}
                                         .ios()
                                         .infoPlist(infoPlist())
                                         .executable(appName, mainExecutable())
                                         .privacyManifest(privacyManifest())
                                         .framework("Analytics", analyticsFramework(), analyticsInfo())
                                         // On Apple's list of SDKs that must ship a privacy manifest.
                                         .framework("Alamofire",
                                                    MachOBuilder{}.arm64().dylib("@rpath/Alamofire.framework/Alamofire").ios().build(),
                                                    PlistDictionary{{"CFBundleIdentifier", "org.alamofire.Alamofire"},
                                                                    {"CFBundleExecutable", "Alamofire"},
                                                                    {"CFBundlePackageType", "FMWK"}})
                                         .file("PlugIns/ShareExtension.appex/Info.plist",
                                               PropertyList::toXml(PlistValue(PlistDictionary{
                                                   {"CFBundleIdentifier", "com.example.korvanesample.share"},
                                                   {"CFBundleExecutable", "ShareExtension"},
                                                   {"CFBundlePackageType", "XPC!"}})))
                                         .file("PlugIns/ShareExtension.appex/ShareExtension", shareExtension(), 0755)
                                         .file("embedded.mobileprovision", developmentProfile())
                                         .file("Frameworks/Analytics.framework/AnalyticsResources.bundle/PrivacyInfo.xcprivacy",
                                               invalidSdkManifest())
                                         // Bundle faults only --extended-checks reports: a helper
                                         // executable inside a framework, and a resource bundle
                                         // copied from a simulator build that names an executable.
                                         .file("Frameworks/Analytics.framework/crash_helper", crashHelper(), 0755)
                                         .file("Frameworks/Analytics.framework/AnalyticsResources.bundle/Info.plist",
                                               PropertyList::toXml(PlistValue(PlistDictionary{
                                                   {"CFBundleIdentifier", "com.example.analytics.resources"},
                                                   {"CFBundleExecutable", "AnalyticsResources"},
                                                   {"CFBundleSupportedPlatforms", PlistArray{"iPhoneSimulator"}}})));
        // Write to a temporary name first so that an interrupted run never
        // leaves a half-written sample behind.
        const fs::path partial = output.string() + ".partial";
        // "._Symbols", left by scripted packaging on newer macOS, is refused
        // by App Store Connect (shown by --extended-checks).
        IpaBuilder{}.bundle(bundle).entry({"._Symbols/", "", 040755}).write(partial);
        fs::rename(partial, output);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "korvane-sample-generator: %s\n", error.what());
        return 1;
    }
}
