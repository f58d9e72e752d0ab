#pragma once

#include "support/ScopedEnvironment.h"
#include "support/TestPaths.h"

#include <optional>
#include <string>

namespace korvane::test {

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
