#pragma once

#include "core/models/ScanIssue.h"
#include "localization/AppLanguage.h"
#include "localization/L10n.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPair>
#include <QString>

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane {

// The interface language as the screens see it: texts and formats in the
// selected language, the finding, category and stage translations, and the
// language menu's entries. A thin layer over the localization library; the
// choice is persisted there, under "app_language".
class LanguageSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(korvane::AppLanguage selectedLanguage READ selectedLanguage WRITE setSelectedLanguage
                   NOTIFY selectedLanguageChanged)
    Q_PROPERTY(QLocale locale READ locale NOTIFY selectedLanguageChanged)
    Q_PROPERTY(bool isVietnamese READ isVietnamese NOTIFY selectedLanguageChanged)

public:
    // A finding's five texts as shown; computed for display, never stored.
    struct LocalizedIssueContent {
        QString category;
        QString title;
        QString summary;
        QString details;
        QString recommendation;

        friend bool operator==(const LocalizedIssueContent&, const LocalizedIssueContent&) = default;
    };

    // Starts with the persisted choice (system when there is none).
    explicit LanguageSettings(QObject* parent = nullptr);

    AppLanguage selectedLanguage() const { return selectedLanguage_; }

    // Every write, of the same value too, notifies observers first and then
    // stores the raw value. A store that cannot be written keeps the choice
    // for this run only.
    void setSelectedLanguage(AppLanguage language);

    QString text(std::string_view key) const;
    QString format(std::string_view key, const std::vector<FormatArgument>& arguments) const;

    // Text values may be QString, std::string or literals; integers fill "%d".
    template <class... Args>
        requires(sizeof...(Args) > 0 &&
                 !(std::same_as<std::remove_cvref_t<Args>, std::vector<FormatArgument>> || ...))
    QString format(std::string_view key, Args&&... arguments) const
    {
        return format(key, std::vector<FormatArgument>{formatArgument(std::forward<Args>(arguments))...});
    }

    // "en" or "vi", as the selected language resolves.
    QLocale locale() const;

    // The three choices in menu order, each with its name in the selected
    // language.
    QList<QPair<AppLanguage, QString>> languageOptions() const;

    LocalizedIssueContent localizedIssue(const ScanIssue& issue) const;
    QString localizedCategory(const QString& category) const;
    QString localizedProgressStage(const QString& stage) const;

    bool isVietnamese() const;

signals:
    void selectedLanguageChanged();

private:
    static FormatArgument formatArgument(const QString& value) { return value.toStdString(); }
    template <class T>
        requires(!std::same_as<std::remove_cvref_t<T>, QString>)
    static FormatArgument formatArgument(T&& value)
    {
        return L10n::toFormatArgument(std::forward<T>(value));
    }

    AppLanguage selectedLanguage_;
};

} // namespace korvane
