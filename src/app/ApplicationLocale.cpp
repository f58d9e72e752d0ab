#include "app/ApplicationLocale.h"

#include "app/LanguageSettings.h"
#include "localization/L10n.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace korvane {

namespace {

// Qt's texts from the string tables, in the language chosen in the window.
class TableTranslator final : public QTranslator {
public:
    explicit TableTranslator(AppLanguage language) : language_(language) {}

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (!context || !sourceText) return {};
        const std::string key = ApplicationLocale::tableKey(context, sourceText);
        std::string text = L10n::text(key, language_);
        // A key the tables do not hold comes back as it is.
        if (text == key) return {};
        return QString::fromStdString(text);
    }

private:
    AppLanguage language_;
};

} // namespace

ApplicationLocale::ApplicationLocale(LanguageSettings& language, QObject* parent)
    : QObject(parent), language_(language)
{
    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &ApplicationLocale::apply);
    apply();
}

ApplicationLocale::~ApplicationLocale()
{
    if (qtCatalogue_) QCoreApplication::removeTranslator(qtCatalogue_.get());
    if (tables_) QCoreApplication::removeTranslator(tables_.get());
}

std::string ApplicationLocale::tableKey(const char* context, const char* sourceText)
{
    return std::string("qt.") + context + "." + sourceText;
}

void ApplicationLocale::apply()
{
    const QLocale locale = language_.locale();
    QLocale::setDefault(locale);

    if (tables_) QCoreApplication::removeTranslator(tables_.get());
    if (qtCatalogue_) QCoreApplication::removeTranslator(qtCatalogue_.get());
    tables_ = std::make_unique<TableTranslator>(language_.selectedLanguage());
    qtCatalogue_ = std::make_unique<QTranslator>();
    hasQtCatalogue_ = qtCatalogue_->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Installed last, asked first: the tables decide wherever they hold a
    // row; Qt's catalogue answers the texts they do not list.
    if (hasQtCatalogue_) QCoreApplication::installTranslator(qtCatalogue_.get());
    QCoreApplication::installTranslator(tables_.get());
}

} // namespace korvane
