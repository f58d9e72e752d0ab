#include "app/LanguageSettings.h"

#include "localization/LanguageOptions.h"
#include "localization/LanguagePreference.h"
#include "localization/LocalizedIssueContent.h"

namespace korvane {

namespace {

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

} // namespace

LanguageSettings::LanguageSettings(QObject* parent)
    : QObject(parent), selectedLanguage_(L10n::currentLanguage())
{
}

void LanguageSettings::setSelectedLanguage(AppLanguage language)
{
    selectedLanguage_ = language;
    emit selectedLanguageChanged();
    try {
        storeLanguage(language);
    } catch (const std::exception&) {
        // Unwritable preferences (no home folder, read-only file): the choice
        // lasts for this run.
    }
}

QString LanguageSettings::text(std::string_view key) const
{
    return fromStd(L10n::text(key, selectedLanguage_));
}

QString LanguageSettings::format(std::string_view key, const std::vector<FormatArgument>& arguments) const
{
    return fromStd(L10n::format(key, selectedLanguage_, arguments));
}

QLocale LanguageSettings::locale() const
{
    return QLocale(QString::fromStdString(L10n::resolvedLanguageCode(selectedLanguage_)));
}

QList<QPair<AppLanguage, QString>> LanguageSettings::languageOptions() const
{
    QList<QPair<AppLanguage, QString>> options;
    for (const auto& [language, name] : korvane::languageOptions(selectedLanguage_)) {
        options.append({language, fromStd(name)});
    }
    return options;
}

LanguageSettings::LocalizedIssueContent LanguageSettings::localizedIssue(const ScanIssue& issue) const
{
    const korvane::LocalizedIssueContent content = korvane::localizedIssue(issue, selectedLanguage_);
    return {fromStd(content.category), fromStd(content.title), fromStd(content.summary),
            fromStd(content.details), fromStd(content.recommendation)};
}

QString LanguageSettings::localizedCategory(const QString& category) const
{
    return fromStd(korvane::localizedCategory(category.toStdString(), selectedLanguage_));
}

QString LanguageSettings::localizedProgressStage(const QString& stage) const
{
    return fromStd(korvane::localizedProgressStage(stage.toStdString(), selectedLanguage_));
}

bool LanguageSettings::isVietnamese() const { return korvane::isVietnamese(selectedLanguage_); }

} // namespace korvane
