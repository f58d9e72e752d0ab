#pragma once

#include "support/TestPaths.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace korvane::test {

// Sets or unsets environment variables for one test and restores the previous
// values afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::optional<std::string>& value)
    {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Points the preferences store at a fresh folder (HOME too, so that no path
// can reach the real home) and pins the locale to English. Tests change what
// they need on top.
class LocalizationEnvironment {
public:
    LocalizationEnvironment()
    {
        env.set("HOME", home.path().string());
        env.set("XDG_CONFIG_HOME", config.path().string());
        env.set("LC_ALL", std::nullopt);
        env.set("LC_MESSAGES", std::nullopt);
        env.set("LANG", "en_US.UTF-8");
    }

    std::filesystem::path preferencesFile() const { return config / "korvane" / "preferences.conf"; }

    void setLocale(const std::optional<std::string>& lcAll, const std::optional<std::string>& lcMessages,
                   const std::optional<std::string>& lang)
    {
        env.set("LC_ALL", lcAll);
        env.set("LC_MESSAGES", lcMessages);
        env.set("LANG", lang);
    }

    TemporaryDirectory home{"korvane-home-"};
    TemporaryDirectory config{"korvane-config-"};
    ScopedEnvironment env;
};

} // namespace korvane::test
