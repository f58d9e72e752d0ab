#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>

#include <memory>

namespace korvane {

class LanguageSettings;

// Follows the interface language with the application's own locale and the
// texts Qt itself shows (standard buttons, the file panels, text-field menus):
// the selected language becomes QLocale's default, Qt's own translation
// catalogues are loaded where the system ships them ("qtbase_<code>.qm" in
// Qt's translations folder), and the string tables answer the rest ("qt."
// keys), so that no English is left in a Vietnamese window where a catalogue
// is missing.
class ApplicationLocale : public QObject {
    // No signals or slots of its own.
public:
    explicit ApplicationLocale(LanguageSettings& language, QObject* parent = nullptr);
    ~ApplicationLocale() override;

    // Whether Qt's own catalogue for the current language was found.
    bool hasQtCatalogue() const { return hasQtCatalogue_; }

    // The string-table key for one of Qt's texts.
    static std::string tableKey(const char* context, const char* sourceText);

private:
    void apply();

    LanguageSettings& language_;
    std::unique_ptr<QTranslator> qtCatalogue_;
    std::unique_ptr<QTranslator> tables_;
    bool hasQtCatalogue_ = false;
};

} // namespace korvane
