/*
 * Checks the localization front end against a throwaway preferences folder and a pinned locale. It
 * covers which stored language choice is read and when, how the system choice maps locale
 * variables to a language code, how table texts and formats come out, how placeholders are filled
 * when patterns and arguments disagree, and how the language picker lists its choices. Each test
 * or loop pass builds its own LocalizationEnvironment, so variables and files set for one case are
 * restored before the next.
 */
#include "localization/L10n.h"
#include "localization/LanguageOptions.h"
#include "localization/LanguagePreference.h"
#include "localization/PlaceholderFormat.h"

#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvane {
namespace {

using test::LocalizationEnvironment;

// The stored value must match one of the three words exactly, after trimming spaces and a trailing
// carriage return. Different letter case, unknown codes, commented lines and bytes that are not
// text all fall back to system rather than failing, and when a key repeats the last line decides.
TEST(L10nCurrentLanguage, ReadsTheStoredChoiceAndTreatsAnythingElseAsSystem)
{
    struct Case {
        const char* name;
        std::optional<std::string> fileContents; // none: no file at all
        AppLanguage expected;
    };
    // The last two entries give explicit lengths so their embedded NUL bytes are kept, which
    // constructing from a plain char pointer would cut short; a NUL inside the value must stop the
    // line from matching vi.
    const Case cases[] = {
        {"no file", std::nullopt, AppLanguage::system},
        {"no key", "other=1\n", AppLanguage::system},
        {"vi", "app_language=vi\n", AppLanguage::vi},
        {"en", "app_language=en\n", AppLanguage::en},
        {"system", "app_language=system\n", AppLanguage::system},
        {"French code", "app_language=fr\n", AppLanguage::system},
        {"empty value", "app_language=\n", AppLanguage::system},
        {"other letter case", "app_language=VI\n", AppLanguage::system},
        {"spaces and CRLF", "  app_language = vi \r\n", AppLanguage::vi},
        {"last line wins", "app_language=en\napp_language=vi\n", AppLanguage::vi},
        {"commented out", "# app_language=vi\n", AppLanguage::system},
        {"binary garbage", std::string("\x00\xff\xfe=\x01\nvi\x00", 9), AppLanguage::system},
        {"value with a NUL", std::string("app_language=vi\x00x\n", 18), AppLanguage::system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop so a file written for one case cannot be seen by the next.
        LocalizationEnvironment env;
        // Only cases with contents write a file, so the no-file case relies on the fresh folder
        // being empty.
        if (c.fileContents) test::writeFile(env.preferencesFile(), *c.fileContents);
        EXPECT_EQ(L10n::currentLanguage(), c.expected);
    }
}

// A folder sitting at the file's path makes reading fail, and the expected result is the same
// system fallback rather than an exception.
TEST(L10nCurrentLanguage, UnreadableStoreMeansSystem)
{
    LocalizationEnvironment env;
    std::filesystem::create_directories(env.preferencesFile()); // a folder where the file belongs
    EXPECT_EQ(L10n::currentLanguage(), AppLanguage::system);
}

// Nothing is cached: storing a new choice changes the very next call's text, including a format
// call whose language argument is nullopt and so takes the stored choice.
TEST(L10nCurrentLanguage, IsReadAgainOnEveryCall)
{
    LocalizationEnvironment env;
    // English at first because the environment pins LANG to an English locale and no choice is
    // stored yet.
    EXPECT_EQ(L10n::text("nav.issues"), "Issues");
    storeLanguage(AppLanguage::vi);
    EXPECT_EQ(L10n::currentLanguage(), AppLanguage::vi);
    EXPECT_EQ(L10n::text("nav.issues"), "Vấn đề");
    EXPECT_EQ(L10n::format("issues.count.critical", std::nullopt, 2), "Nghiêm trọng 2");
    storeLanguage(AppLanguage::en);
    EXPECT_EQ(L10n::text("nav.issues"), "Issues");
}

// Priority is LC_ALL, then LC_MESSAGES, then LANG, and an empty value is skipped as if unset. Only
// the language part before any region, encoding or modifier is compared, ignoring letter case, and
// anything other than vi, including C and POSIX, gives en; for example C in LC_ALL wins over vi_VN
// in both later variables.
TEST(L10nResolvedLanguageCode, SystemFollowsTheMessagesLocale)
{
    struct Case {
        std::optional<std::string> lcAll, lcMessages, lang;
        const char* expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "vi_VN.UTF-8", "vi"},
        {std::nullopt, std::nullopt, "vi", "vi"},
        {std::nullopt, std::nullopt, "vi_US", "vi"},      // Vietnamese in any region
        {std::nullopt, std::nullopt, "VI_VN.utf8", "vi"}, // letter case of the code
        {std::nullopt, std::nullopt, "fr_FR", "en"},
        {std::nullopt, std::nullopt, "pt_BR.UTF-8", "en"},
        {std::nullopt, std::nullopt, "C", "en"},
        {std::nullopt, std::nullopt, "C.UTF-8", "en"},
        {std::nullopt, std::nullopt, "POSIX", "en"},
        {std::nullopt, std::nullopt, std::nullopt, "en"},
        {"", "", "", "en"},
        {"fr_FR.UTF-8", std::nullopt, "vi_VN.UTF-8", "en"}, // LC_ALL overrides LANG
        {"C", "vi_VN", "vi_VN", "en"},
        {"vi_VN.UTF-8", std::nullopt, "en_US.UTF-8", "vi"},
        {std::nullopt, "vi_VN.UTF-8", "en_US.UTF-8", "vi"}, // LC_MESSAGES before LANG
        {"", "", "vi_VN.UTF-8", "vi"},                      // empty counts as unset
        {std::nullopt, std::nullopt, "vi@latin", "vi"},
    };
    for (const Case& c : cases) {
        // The trace joins all three variables so a failure shows which combination was set.
        SCOPED_TRACE(c.lcAll.value_or("<unset>") + " / " + c.lcMessages.value_or("<unset>") + " / "
                     + c.lang.value_or("<unset>"));
        LocalizationEnvironment env;
        env.setLocale(c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(L10n::resolvedLanguageCode(AppLanguage::system), c.expected);
        // Explicit choices ignore the locale.
        EXPECT_EQ(L10n::resolvedLanguageCode(AppLanguage::en), "en");
        EXPECT_EQ(L10n::resolvedLanguageCode(AppLanguage::vi), "vi");
    }
}

// The system choice is resolved from the locale again at each call, while an explicit language
// argument ignores the locale.
TEST(L10nText, SystemLanguageTakesTheLocaleAtEachCall)
{
    LocalizationEnvironment env;
    EXPECT_EQ(L10n::text("risk.title"), "Risk Score");
    env.setLocale(std::nullopt, std::nullopt, "vi_VN.UTF-8");
    EXPECT_EQ(L10n::text("risk.title"), "Điểm rủi ro");
    EXPECT_EQ(L10n::text("risk.title", AppLanguage::en), "Risk Score");
}

// Arguments fill %d and %@ in order. An unknown key is used as its own pattern, and since it has
// no placeholders the argument 1 is dropped.
TEST(L10nFormat, FillsTableTexts)
{
    LocalizationEnvironment env;
    EXPECT_EQ(L10n::format("issues.count.critical", AppLanguage::en, 3), "Critical 3");
    EXPECT_EQ(L10n::format("issues.count.critical", AppLanguage::vi, 3), "Nghiêm trọng 3");
    EXPECT_EQ(L10n::format("error.core.process_failed", AppLanguage::en, "xcodebuild -list", "boom"),
              "Command failed: xcodebuild -list\nboom");
    EXPECT_EQ(L10n::format("error.core.process_failed", AppLanguage::vi, "xcodebuild -list", "boom"),
              "Lệnh thất bại: xcodebuild -list\nboom");
    EXPECT_EQ(L10n::format("risk.critical", AppLanguage::en, "-"), "Critical: -");
    // An unknown key is its own format.
    EXPECT_EQ(L10n::format("no.such.key", AppLanguage::vi, 1), "no.such.key");
}

// Lists passed as lvalue, const, moved or braced, and separate string, string_view and integer
// arguments of several widths all reach the same text, so callers need not build FormatArgument
// values themselves.
TEST(L10nFormat, EveryArgumentFormReachesTheSameResult)
{
    LocalizationEnvironment env;
    const std::string expected = "Command failed: a\nb";
    std::vector<FormatArgument> list{std::string("a"), std::string("b")};
    const std::vector<FormatArgument> constList = list;
    std::string a = "a";
    const std::string_view b = "b";

    EXPECT_EQ(L10n::format("error.core.process_failed", AppLanguage::en, list), expected);
    EXPECT_EQ(L10n::format("error.core.process_failed", AppLanguage::en, constList), expected);
    EXPECT_EQ(L10n::format("error.core.process_failed", AppLanguage::en, std::move(list)), expected);
    EXPECT_EQ(L10n::format("error.core.process_failed", AppLanguage::en, {FormatArgument{"a"}, FormatArgument{"b"}}),
              expected);
    EXPECT_EQ(L10n::format("error.core.process_failed", AppLanguage::en, a, b), expected);

    const std::size_t count = 4;
    // Larger than 32 bits, so any narrowing on the way would show up as a different number.
    const long long big = 5'000'000'000LL;
    const unsigned small = 7;
    EXPECT_EQ(L10n::format("issues.count.info", AppLanguage::en, count), "Info 4");
    EXPECT_EQ(L10n::format("issues.count.info", AppLanguage::en, big), "Info 5000000000");
    EXPECT_EQ(L10n::format("issues.count.info", AppLanguage::en, small), "Info 7");
    EXPECT_EQ(L10n::format("issues.count.info", AppLanguage::en, std::int64_t{-2}), "Info -2");
}

// Mismatches never fail. A placeholder given the other kind of value prints that value as it is,
// one with no argument left stays literal, surplus arguments are dropped, %% becomes one %,
// unknown or trailing % stays, and substituted text is not scanned again.
TEST(FillPlaceholders, HandlesMismatchesWithoutFailing)
{
    struct Case {
        const char* pattern;
        std::vector<FormatArgument> arguments;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"%@ and %d", {std::string("x"), std::int64_t{42}}, "x and 42"},
        {"%d given text", {std::string("seven")}, "seven given text"},
        {"%@ given a number", {std::int64_t{-12}}, "-12 given a number"},
        {"100%% sure", {}, "100% sure"},
        {"%%@ stays", {std::string("unused")}, "%@ stays"},
        {"missing %@ and %d", {std::string("one")}, "missing one and %d"},
        {"surplus %@", {std::string("a"), std::string("b")}, "surplus a"},
        {"unknown %s and %x", {std::string("a")}, "unknown %s and %x"},
        {"trailing %", {}, "trailing %"},
        {"", {std::string("a")}, ""},
        {"arguments are not re-read: %@", {std::string("%d%@")}, "arguments are not re-read: %d%@"},
        {"Thiếu key: %@", {std::string("CFBundleVersion")}, "Thiếu key: CFBundleVersion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(fillPlaceholders(c.pattern, c.arguments), c.expected);
    }
}

// Options come in the order system, en, vi, each named in the language passed in; system resolves
// through the locale just as text does.
TEST(LanguageOptions, AllChoicesInOrderNamedInTheSelectedLanguage)
{
    LocalizationEnvironment env;
    using Options = std::vector<std::pair<AppLanguage, std::string>>;
    EXPECT_EQ(languageOptions(AppLanguage::vi),
              (Options{{AppLanguage::system, "Theo hệ thống"},
                       {AppLanguage::en, "Tiếng Anh"},
                       {AppLanguage::vi, "Tiếng Việt"}}));
    EXPECT_EQ(languageOptions(AppLanguage::en),
              (Options{{AppLanguage::system, "System"}, {AppLanguage::en, "English"}, {AppLanguage::vi, "Vietnamese"}}));
    env.setLocale(std::nullopt, std::nullopt, "vi_VN.UTF-8");
    // Only the first name is checked here; under system, LANG set to Vietnamese selects Vietnamese
    // names.
    EXPECT_EQ(languageOptions(AppLanguage::system).front().second, "Theo hệ thống");
}

} // namespace
} // namespace korvane
