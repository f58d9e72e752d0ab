/*
 * Tests LanguageSettings, the object through which views read the chosen language and its texts.
 * It starts from the persisted preference, notifies its observers before it stores a new choice,
 * and keeps a choice for the run when the store cannot be written. Texts, formats, the locale, the
 * option labels and the translations of findings, categories and stages all follow the current
 * selection. Each test opens with its own `LocalizationEnvironment`, and the stored preference and
 * the locale are set through it.
 */
#include "app/LanguageSettings.h"
#include "localization/L10n.h"
#include "localization/LanguagePreference.h"

#include "localization/ScopedEnvironment.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace korvane {
namespace {

using test::LocalizationEnvironment;

TEST(LanguageSettings, StartsWithThePersistedChoice)
{
    LocalizationEnvironment env;
    // With nothing stored, a new instance starts on the system choice.
    EXPECT_EQ(LanguageSettings().selectedLanguage(), AppLanguage::system);
    storeLanguage(AppLanguage::vi);
    LanguageSettings settings;
    EXPECT_EQ(settings.selectedLanguage(), AppLanguage::vi);
    // `text` looks up a key in the selected language, here read back from the store.
    EXPECT_EQ(settings.text("risk.title"), QString::fromUtf8("Điểm rủi ro"));
}

TEST(LanguageSettings, EveryWriteNotifiesFirstAndThenPersists)
{
    LocalizationEnvironment env;
    LanguageSettings settings;
    // English is written before the connection and the spy, so the store holds en when vi is set
    // and the spy counts only later writes.
    settings.setSelectedLanguage(AppLanguage::en);

    std::optional<AppLanguage> storedWhenNotified;
    QObject::connect(&settings, &LanguageSettings::selectedLanguageChanged,
                     [&] { storedWhenNotified = storedLanguage(); });
    QSignalSpy changes(&settings, &LanguageSettings::selectedLanguageChanged);

    settings.setSelectedLanguage(AppLanguage::vi);
    // The handler reads the store while the signal runs; finding en there shows the notification
    // comes before the new value is persisted.
    EXPECT_EQ(storedWhenNotified, AppLanguage::en); // observers saw the change before the store
    EXPECT_EQ(storedLanguage(), AppLanguage::vi);
    // Callers without a language follow at once.
    EXPECT_EQ(L10n::text("file.report_name"), "BaoCao_Korvane.json");
    EXPECT_TRUE(settings.isVietnamese());
    EXPECT_EQ(settings.locale().language(), QLocale::Vietnamese);

    settings.setSelectedLanguage(AppLanguage::vi); // the same value still notifies
    // Two notifications: setting the value it already holds is not skipped.
    EXPECT_EQ(changes.count(), 2);
}

TEST(LanguageSettings, AnUnwritableStoreKeepsTheChoiceForThisRun)
{
    LocalizationEnvironment env;
    // A directory at the preferences file's path makes writing the file fail.
    std::filesystem::create_directories(env.preferencesFile()); // a folder where the file belongs
    LanguageSettings settings;
    settings.setSelectedLanguage(AppLanguage::vi);
    // The write failed, yet the selection and the texts still follow vi.
    EXPECT_EQ(settings.selectedLanguage(), AppLanguage::vi);
    EXPECT_EQ(settings.text("nav.issues"), QString::fromUtf8("Vấn đề"));
}

TEST(LanguageSettings, TextsFormatsAndOptionsFollowTheSelection)
{
    LocalizationEnvironment env;
    LanguageSettings settings;
    settings.setSelectedLanguage(AppLanguage::en);
    EXPECT_EQ(settings.format("issues.count.critical", 3), "Critical 3");
    // `format` takes a QString and a std::string and fills the key's placeholders in order.
    EXPECT_EQ(settings.format("error.core.process_failed", QString("/usr/bin/nm"), std::string("bad")),
              "Command failed: /usr/bin/nm\nbad");
    EXPECT_EQ(settings.locale().language(), QLocale::English);

    settings.setSelectedLanguage(AppLanguage::vi);
    const auto options = settings.languageOptions();
    // Three options, system first, with labels in the selected language.
    ASSERT_EQ(options.size(), 3);
    EXPECT_EQ(options[0], qMakePair(AppLanguage::system, QString::fromUtf8("Theo hệ thống")));
    EXPECT_EQ(options[1], qMakePair(AppLanguage::en, QString::fromUtf8("Tiếng Anh")));
    EXPECT_EQ(options[2], qMakePair(AppLanguage::vi, QString::fromUtf8("Tiếng Việt")));
    EXPECT_EQ(settings.format("issue.copied_confirmation", QString::fromUtf8("Mã")),
              QString::fromUtf8("Đã sao chép: Mã"));

    // The system choice follows the operating system's language.
    env.setLocale(std::nullopt, std::nullopt, "vi_VN.UTF-8");
    settings.setSelectedLanguage(AppLanguage::system);
    EXPECT_TRUE(settings.isVietnamese());
    env.setLocale(std::nullopt, std::nullopt, "fr_FR.UTF-8");
    // No new selection is made: the system choice is read from the environment again on each
    // query.
    EXPECT_FALSE(settings.isVietnamese());
}

TEST(LanguageSettings, TranslatesFindingsCategoriesAndStages)
{
    LocalizationEnvironment env;
    LanguageSettings settings;
    ScanIssue issue;
    issue.issueCode = "ats_arbitrary_loads";
    issue.title = "ATS allows arbitrary loads";
    issue.category = "Security";
    issue.details = "stored details";

    settings.setSelectedLanguage(AppLanguage::en);
    // In English the stored title and category come back unchanged.
    EXPECT_EQ(settings.localizedIssue(issue).title, "ATS allows arbitrary loads");
    EXPECT_EQ(settings.localizedIssue(issue).category, "Security");
    EXPECT_EQ(settings.localizedProgressStage("Preparing scan..."), "Preparing scan...");

    settings.setSelectedLanguage(AppLanguage::vi);
    const LanguageSettings::LocalizedIssueContent content = settings.localizedIssue(issue);
    EXPECT_EQ(content.title, QString::fromUtf8("ATS cho phép tải tùy ý"));
    EXPECT_EQ(content.category, QString::fromUtf8("Bảo mật"));
    // The lowercase "security" comes back as given, untranslated.
    EXPECT_EQ(settings.localizedCategory("security"), "security");
    EXPECT_EQ(settings.localizedProgressStage("Idle"), QString::fromUtf8("Sẵn sàng"));
    // A stage with no translation passes through as given.
    EXPECT_EQ(settings.localizedProgressStage("compiling main.swift"), "compiling main.swift");
}

} // namespace
} // namespace korvane
