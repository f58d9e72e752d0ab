/*
 * Checks the line-based key=value file behind the language choice. It covers where the standard
 * store lives, how a write replaces a value in place while keeping other lines and leaving no
 * temporary file, and how writes fail on bad folders, bad keys or values, or an empty path.
 * folderEntries lists a folder's names in sorted order, so a leftover temporary file would show up
 * as an extra entry.
 */
#include "localization/LanguagePreference.h"
#include "localization/PreferencesStore.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace korvane {
namespace {

using test::LocalizationEnvironment;
namespace fs = std::filesystem;

std::vector<std::string> folderEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// XDG_CONFIG_HOME is used only when it is absolute; when it is relative or unset, the store falls
// back to .config under HOME.
TEST(PreferencesStore, StandardLocationFollowsXdgConfigHomeThenHome)
{
    LocalizationEnvironment env;
    EXPECT_EQ(PreferencesStore::standard().file(), env.preferencesFile());

    env.env.set("XDG_CONFIG_HOME", "relative/config"); // not absolute: ignored
    EXPECT_EQ(PreferencesStore::standard().file(), env.home / ".config/korvane/preferences.conf");

    env.env.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(PreferencesStore::standard().file(), env.home / ".config/korvane/preferences.conf");
}

TEST(PreferencesStore, WritingCreatesTheFolderAndReadsBack)
{
    LocalizationEnvironment env;
    const PreferencesStore store = PreferencesStore::standard();
    EXPECT_EQ(store.value("app_language"), std::nullopt);

    storeLanguage(AppLanguage::vi, store);
    EXPECT_EQ(test::readFile(env.preferencesFile()), "app_language=vi\n");
    EXPECT_EQ(storedLanguage(store), AppLanguage::vi);

    storeLanguage(AppLanguage::system, store);
    EXPECT_EQ(test::readFile(env.preferencesFile()), "app_language=system\n");
    EXPECT_EQ(storedLanguage(store), AppLanguage::system);
}

// Setting a key rewrites its first line and drops later duplicates. Comments, lines without =,
// empty lines and values that contain = survive, and the missing final line break is added.
TEST(PreferencesStore, WriteKeepsEveryOtherLineAndLeavesNoTemporaryFile)
{
    LocalizationEnvironment env;
    test::writeFile(env.preferencesFile(),
                    "# written by hand\n"
                    "window_width=1200\n"
                    "app_language=en\n"
                    "not a setting\n"
                    "\n"
                    "app_language=fr\n"
                    "last_folder=/tmp/a=b"); // no final line break
    const PreferencesStore store(env.preferencesFile());

    store.setValue("app_language", "vi");

    EXPECT_EQ(test::readFile(env.preferencesFile()),
              "# written by hand\n"
              "window_width=1200\n"
              "app_language=vi\n"
              "not a setting\n"
              "\n"
              "last_folder=/tmp/a=b\n");
    EXPECT_EQ(store.value("window_width"), "1200");
    EXPECT_EQ(store.value("last_folder"), "/tmp/a=b");
    // Only the real file remains, so the temporary used for the rewrite did not stay behind.
    EXPECT_EQ(folderEntries(env.preferencesFile().parent_path()), std::vector<std::string>{"preferences.conf"});

    // A key not yet in the file becomes readable without changing the others.
    store.setValue("new_key", "x");
    EXPECT_EQ(store.value("app_language"), "vi");
    EXPECT_EQ(store.value("new_key"), "x");
}

// After the rename fails, the temporary file must be gone and the existing folder's contents
// untouched.
TEST(PreferencesStore, FailedWriteThrowsAndLeavesNothingBehind)
{
    LocalizationEnvironment env;
    // The file's place is taken by a non-empty folder, so the final rename fails.
    const fs::path file = env.preferencesFile();
    test::writeFile(file / "keep", "x");
    const PreferencesStore store(file);

    EXPECT_THROW(store.setValue("app_language", "vi"), std::system_error);
    EXPECT_EQ(folderEntries(file.parent_path()), std::vector<std::string>{"preferences.conf"});
    EXPECT_EQ(test::readFile(file / "keep"), "x");
}

// A file where the folder should be makes folder creation throw filesystem_error; that file is
// left as it was and reading still falls back to system.
TEST(PreferencesStore, FolderThatCannotBeCreatedIsAnError)
{
    LocalizationEnvironment env;
    test::writeFile(env.config / "korvane", "a file, not a folder");
    EXPECT_THROW(storeLanguage(AppLanguage::vi), std::filesystem::filesystem_error);
    EXPECT_EQ(test::readFile(env.config / "korvane"), "a file, not a folder");
    EXPECT_EQ(storedLanguage(), AppLanguage::system);
}

// Keys may not be empty or contain =, a line break, a leading # or surrounding spaces; values may
// not hold line breaks, carriage returns or a leading space. Each is rejected before any file is
// created, while an empty value is accepted.
TEST(PreferencesStore, RefusesKeysAndValuesThatWouldBreakTheLineFormat)
{
    LocalizationEnvironment env;
    const PreferencesStore store(env.preferencesFile());
    for (const char* key : {"", "a=b", "a\nb", "#a", " a", "a "}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(store.setValue(key, "v"), std::invalid_argument);
    }
    for (const char* value : {"a\nb", "a\r", " a"}) {
        SCOPED_TRACE(value);
        EXPECT_THROW(store.setValue("k", value), std::invalid_argument);
    }
    EXPECT_FALSE(fs::exists(env.preferencesFile()));

    store.setValue("k", "");
    EXPECT_EQ(store.value("k"), "");
}

// With an empty path, reads find nothing, so the choice is system, and writes throw system_error.
TEST(PreferencesStore, NoHomeAtAllMeansNothingStoredAndWritesFail)
{
    LocalizationEnvironment env;
    const PreferencesStore store{fs::path{}};
    EXPECT_EQ(store.value("app_language"), std::nullopt);
    EXPECT_EQ(storedLanguage(store), AppLanguage::system);
    EXPECT_THROW(storeLanguage(AppLanguage::vi, store), std::system_error);
}

} // namespace
} // namespace korvane
