#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvane {

// The scan pipeline's own failures. Platform failures travel as
// std::system_error, std::filesystem::filesystem_error or PlistError.
// Header-only so that the localization library can describe these errors
// without linking the core.
class KorvaneError : public std::exception {
public:
    struct UnsupportedInput {
        std::filesystem::path url;
        friend bool operator==(const UnsupportedInput&, const UnsupportedInput&) = default;
    };
    struct MissingInfoPlist {
        std::filesystem::path url;
        friend bool operator==(const MissingInfoPlist&, const MissingInfoPlist&) = default;
    };
    struct InvalidInfoPlist {
        std::filesystem::path url;
        friend bool operator==(const InvalidInfoPlist&, const InvalidInfoPlist&) = default;
    };
    struct BuildFailed {
        std::string message;
        friend bool operator==(const BuildFailed&, const BuildFailed&) = default;
    };
    struct AppNotFound {
        std::string explanation;
        friend bool operator==(const AppNotFound&, const AppNotFound&) = default;
    };
    struct ProcessFailed {
        std::string command;
        std::string output;
        friend bool operator==(const ProcessFailed&, const ProcessFailed&) = default;
    };

    // An .ipa that is refused before or after unpacking: too large, without
    // Payload, with duplicate entries, and the like.
    struct InvalidArchive {
        std::filesystem::path url;
        std::string reason;
        friend bool operator==(const InvalidArchive&, const InvalidArchive&) = default;
    };

    // A project or workspace refused because the build tool cannot run
    // inside the application sandbox. The message is looked up in the
    // interface language where the error is shown, like every other one.
    struct SandboxRestricted {
        friend bool operator==(const SandboxRestricted&, const SandboxRestricted&) = default;
    };

    using Case = std::variant<UnsupportedInput, MissingInfoPlist, InvalidInfoPlist, BuildFailed,
                              AppNotFound, ProcessFailed, InvalidArchive, SandboxRestricted>;

    explicit KorvaneError(Case value) : value_(std::move(value)), what_(englishText(value_)) {}

    static KorvaneError unsupportedInput(std::filesystem::path url) { return KorvaneError{UnsupportedInput{std::move(url)}}; }
    static KorvaneError missingInfoPlist(std::filesystem::path url) { return KorvaneError{MissingInfoPlist{std::move(url)}}; }
    static KorvaneError invalidInfoPlist(std::filesystem::path url) { return KorvaneError{InvalidInfoPlist{std::move(url)}}; }
    static KorvaneError buildFailed(std::string message) { return KorvaneError{BuildFailed{std::move(message)}}; }
    static KorvaneError appNotFound(std::string explanation) { return KorvaneError{AppNotFound{std::move(explanation)}}; }
    static KorvaneError processFailed(std::string command, std::string output) { return KorvaneError{ProcessFailed{std::move(command), std::move(output)}}; }
    static KorvaneError invalidArchive(std::filesystem::path url, std::string reason) { return KorvaneError{InvalidArchive{std::move(url), std::move(reason)}}; }
    static KorvaneError sandboxRestricted() { return KorvaneError{SandboxRestricted{}}; }

    const Case& value() const noexcept { return value_; }

    template <class T>
    const T* as() const noexcept { return std::get_if<T>(&value_); }

    // A fixed English text for logs and debuggers; users see the localized
    // description from the localization library instead.
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const KorvaneError& a, const KorvaneError& b) { return a.value_ == b.value_; }

private:
    static std::string englishText(const Case& value)
    {
        return std::visit(
            [](const auto& c) -> std::string {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, UnsupportedInput>) return "Unsupported input type for " + c.url.string() + ".";
                else if constexpr (std::is_same_v<T, MissingInfoPlist>) return "Info.plist not found in app bundle: " + c.url.string() + ".";
                else if constexpr (std::is_same_v<T, InvalidInfoPlist>) return "Info.plist is malformed: " + c.url.string() + ".";
                else if constexpr (std::is_same_v<T, BuildFailed>) return "Build failed: " + c.message;
                else if constexpr (std::is_same_v<T, AppNotFound>) return "Unable to locate built .app bundle. " + c.explanation;
                else if constexpr (std::is_same_v<T, ProcessFailed>) return "Command failed: " + c.command + "\n" + c.output;
                else if constexpr (std::is_same_v<T, SandboxRestricted>)
                    return "Build failed: Project scan is not available in App Sandbox. Use .app/.ipa input, or run the "
                           "development build outside TestFlight.";
                else return "Cannot unpack " + c.url.string() + ": " + c.reason;
            },
            value);
    }

    Case value_;
    std::string what_;
};

} // namespace korvane
