/*
 * Builds the modal About dialog: an icon, four wrapped labels, a read-only list of the libraries
 * and a Close button in one column. The constructor creates and lays out the widgets once.
 * refreshTexts fills every visible text from LanguageSettings; it runs once at the end of the
 * constructor and again on each selectedLanguageChanged signal, so an open dialog follows a
 * language switch. shownText joins what the widgets show at that moment, so it reflects the last
 * refresh.
 */
#include "app/views/AboutDialog.h"

#include "app/LanguageSettings.h"
#include "app/views/Theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// The libraries the application and its checks are built on, with their
// licences; names and licences are not translated.
constexpr const char* libraries[] = {
    "Qt 6 (Core, Gui, Widgets, Network, D-Bus, Svg) — LGPL-3.0",
    "libplist — LGPL-2.1",
    "nlohmann/json — MIT",
    "ICU — Unicode License",
    "OpenSSL — Apache-2.0",
    "Bootstrap Icons — MIT",
    "DejaVu Sans — Bitstream Vera License",
};

} // namespace

// Every child widget is created with this dialog as its parent, so Qt deletes them with the
// dialog; the initialisers run before the body, which only styles and places them.
AboutDialog::AboutDialog(LanguageSettings& language, QWidget* parent)
    : QDialog(parent), language_(language), heading_(new QLabel(this)), version_(new QLabel(this)),
      licence_(new QLabel(this)), librariesTitle_(new QLabel(this)), libraries_(new QPlainTextEdit(this)),
      close_(new QPushButton(this))
{
    setObjectName(QStringLiteral("aboutDialog"));
    setModal(true);
    // The starting size; the user may shrink it down to the minimum set below.
    resize(460, 380);
    // Narrower, the wrapped texts would need more height than the list of
    // libraries can give up.
    setMinimumSize(minimumWidth, minimumHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(8);
    // The icon is a local label, not a member, because no refresh ever changes it.
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/korvane.svg")).pixmap(56, 56));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    heading_->setFont(theme::textStyle(15, QFont::Bold));
    // One pass gives all four text labels the same plain-text, wrapping and mouse-selectable
    // setup, so a translated string is shown literally and can be copied.
    for (QLabel* label : {heading_, version_, licence_, librariesTitle_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Centred by its own alignment, not the layout's: an aligned item
        // gets its width hint's height, and a wrapped second line was cut.
        if (label != librariesTitle_) label->setAlignment(Qt::AlignHCenter);
        column->addWidget(label);
    }
    librariesTitle_->setFont(theme::textStyle(10, QFont::Bold));
    libraries_->setReadOnly(true);
    libraries_->setTabChangesFocus(true);
    // The immediately invoked lambda turns the constant list into QStrings decoded as UTF-8, which
    // the dashes in each entry need, and the join puts one library on each line.
    libraries_->setPlainText(QStringList([] {
                                 QStringList lines;
                                 for (const char* line : libraries) lines.append(QString::fromUtf8(line));
                                 return lines;
                             }())
                                 .join(QLatin1Char('\n')));
    // Stretch factor 1 gives the list all spare height, which makes it the part that gives up
    // height when wrapping labels need more.
    column->addWidget(libraries_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // As the default button, Close is pressed by Enter.
    close_->setDefault(true);
    buttons->addWidget(close_);
    column->addLayout(buttons);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &AboutDialog::refreshTexts);
    // Called here so the texts exist before the dialog is first shown, not only after a language
    // change.
    refreshTexts();
}

void AboutDialog::refreshTexts()
{
    setWindowTitle(language_.text("about.title"));
    heading_->setText(language_.text("app.name"));
    // The version comes from QCoreApplication::applicationVersion, which main sets from
    // KORVANE_VERSION before any window exists.
    version_->setText(language_.format("about.version", QCoreApplication::applicationVersion()));
    licence_->setText(language_.format("about.licence", QStringLiteral(KORVANE_LICENCE)));
    librariesTitle_->setText(language_.text("about.libraries"));
    libraries_->setAccessibleName(language_.text("about.libraries"));
    // The button reuses the error.close text rather than a key of its own.
    close_->setText(language_.text("error.close"));
}

QString AboutDialog::shownText() const
{
    // The parts are joined with newlines in the order they appear on screen, title first and
    // library list last.
    return QStringList{windowTitle(), heading_->text(), version_->text(), licence_->text(), librariesTitle_->text(),
                       libraries_->toPlainText()}
        .join(QLatin1Char('\n'));
}

} // namespace korvane
