/*
 * A collapsible card for one scan issue. The header holds a severity dot and badge, the category,
 * title, summary and a chevron; the body is built on the first expand and holds details, the
 * recommendation, each evidence value with its source lines and, for files still on disk, a Show
 * in Folder button, then copy buttons. Every text comes from language_.localizedIssue and is set
 * again in refresh, which runs at construction, on each expand or collapse and on a language
 * change. Each copy goes through copyTextWithConfirmation, which records copiedField_;
 * refreshCopyState then marks the matching evidence button and shows a one-line confirmation.
 * fileOnDisk turns evidence text into an existing file's path.
 */
#include "app/views/components/IssueRowView.h"

#include "app/LanguageSettings.h"
#include "app/views/Theme.h"
#include "core/evidence/ParsedEvidence.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Maps a severity to its text key; info leaves the switch and takes the shared return at its end.
std::string_view severityKey(Severity severity)
{
    switch (severity) {
    case Severity::critical: return "severity.critical";
    case Severity::warning: return "severity.warning";
    case Severity::info: break;
    }
    return "severity.info";
}

// Wraps, anywhere in a word too long for a line: a card is never wider than
// the list.
ClickableLabel* copyableLabel(QWidget* parent, const QFont& font, const QColor& color)
{
    // Created as a WrappingLabel and returned as a ClickableLabel, whose clicked signal the card
    // connects to.
    auto* label = new WrappingLabel(parent);
    label->setFont(font);
    theme::setTextColor(label, color);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// Room the evidence button's frame, padding and icon take from its text.
constexpr int evidenceButtonChrome = 44;

QPixmap severityDot(const QColor& color)
{
    // Keyed by the colour's RGBA value, so rows of the same severity ask for the same pixmap.
    return theme::cachedPixmap(QStringLiteral("dot|%1").arg(color.rgba()), [&] {
        QPixmap pixmap(20, 20);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(color);
        painter.setPen(Qt::NoPen);
        // A 10-pixel dot centred in the 20-pixel pixmap: 5 to 15 on each axis.
        painter.drawEllipse(QRectF(5, 5, 10, 10));
        painter.end();
        return pixmap;
    });
}

QString firstNonEmptyLine(const QString& text)
{
    // Only emptiness is judged on the trimmed line; the line itself comes back as it stands, so
    // for "\n  \n  ok" it is "  ok".
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty()) return line;
    }
    return {};
}

} // namespace

IssueRowView::IssueRowView(const ScanIssue& issue, LanguageSettings& language, QWidget* parent,
                           reports::ReportPaths::BundleLocation bundle)
    : Card(parent, 12), issue_(issue), bundle_(std::move(bundle)), language_(language)
{
    setObjectName(QStringLiteral("issueRow"));
    const QColor severity = theme::severityColor(issue_.severity);
    QColor outline = severity;
    // The outline is the severity colour at 42% opacity.
    outline.setAlphaF(0.42f);
    setFill(theme::scheme() == theme::Scheme::light ? theme::cardFill() : theme::ink(0.06));
    setOutline(outline, 1.0);
    // Maximum vertically: the card is never taller than its size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* dot = new QLabel(this);
    dot->setPixmap(severityDot(severity));
    // Kept at the top so the dot stays beside the first line when the title wraps.
    header->addWidget(dot, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto* badgeLine = new QHBoxLayout;
    badgeLine->setSpacing(8);
    badge_ = new Capsule(this);
    badge_->setRadius(5);
    category_ = new QLabel(this);
    category_->setFont(theme::textStyle(9, QFont::Bold));
    category_->setTextFormat(Qt::PlainText);
    theme::setTextColor(category_, theme::ink(0.6));
    badgeLine->addWidget(badge_);
    badgeLine->addWidget(category_);
    // What was copied last, whether from the body or the context menu.
    confirmation_ = new ElidingLabel(this);
    confirmation_->setFont(theme::textStyle(9, QFont::DemiBold));
    theme::setTextColor(confirmation_, theme::green());
    // Ignored horizontally so that a long copied text never widens the card; it takes only the
    // room left beside the badge and category.
    confirmation_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    confirmation_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Stays hidden until refreshCopyState has something to confirm.
    confirmation_->hide();
    badgeLine->addWidget(confirmation_, 1);
    lines->addLayout(badgeLine);
    title_ = copyableLabel(this, theme::textStyle(11, QFont::DemiBold), theme::ink(0.95));
    summary_ = copyableLabel(this, theme::textStyle(9.5), theme::ink(0.65));
    lines->addWidget(title_);
    lines->addWidget(summary_);
    header->addLayout(lines, 1);

    disclosure_ = new QToolButton(this);
    disclosure_->setObjectName(QStringLiteral("disclosure"));
    disclosure_->setAutoRaise(true);
    disclosure_->setCursor(Qt::PointingHandCursor);
    header->addWidget(disclosure_, 0, Qt::AlignTop);
    column->addLayout(header);
    header_ = header;

    // The chevron, the title and the summary each toggle the card.
    connect(disclosure_, &QToolButton::clicked, this, [this] { setExpanded(!expanded_); });
    connect(title_, &ClickableLabel::clicked, this, [this] { setExpanded(!expanded_); });
    connect(summary_, &ClickableLabel::clicked, this, [this] { setExpanded(!expanded_); });
    // A language change sets every text again in the new language.
    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &IssueRowView::refresh);
    refresh();
}

void IssueRowView::setExpanded(bool expanded)
{
    expanded_ = expanded;
    // The body is made on the first expand only; collapsing hides it and it is kept for the next
    // expand.
    if (expanded_ && !body_) buildBody();
    if (body_) body_->setVisible(expanded_);
    // refresh runs after the body exists, so the body's texts are filled on the first expand too.
    refresh();
    emit expandedChanged(expanded_);
}

void IssueRowView::buildBody()
{
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    // The 30-pixel indent lines the body up with the header's text: the 20-pixel dot plus the
    // header's 10-pixel spacing.
    column->setContentsMargins(30, 0, 0, 0);
    column->setSpacing(6);
    // Block titles are made empty; refresh gives them their localized text.
    auto blockTitle = [this] {
        auto* label = new QLabel(body_);
        label->setTextFormat(Qt::PlainText);
        label->setFont(theme::textStyle(9.5, QFont::Bold));
        theme::setTextColor(label, theme::ink(0.7));
        return label;
    };
    detailsTitle_ = blockTitle();
    details_ = copyableLabel(body_, theme::textStyle(10), theme::ink(0.9));
    recommendationTitle_ = blockTitle();
    recommendation_ = copyableLabel(body_, theme::textStyle(10), theme::ink(0.9));
    for (QWidget* w : std::initializer_list<QWidget*>{detailsTitle_, details_, recommendationTitle_, recommendation_})
        column->addWidget(w);
    // A click copies the text shown now, in the current language.
    connect(details_, &ClickableLabel::clicked, this, [this] { copyTextWithConfirmation(details_->text()); });
    connect(recommendation_, &ClickableLabel::clicked, this,
            [this] { copyTextWithConfirmation(recommendation_->text()); });

    if (!issue_.evidence.empty()) {
        evidenceTitle_ = blockTitle();
        column->addSpacing(4);
        column->addWidget(evidenceTitle_);
        for (const ParsedEvidence& parsed : parsedEvidence(issue_)) {
            EvidenceEntry entry;
            entry.value = QString::fromStdString(reports::ReportPaths::readable(parsed.value, bundle_));
            // The four optional fields of the evidence, each paired with the text key that formats
            // its line; only fields that hold a value get a line.
            const std::pair<const std::optional<std::string>*, std::string_view> fields[] = {
                {&parsed.meta.file, "issue.file"},
                {&parsed.meta.framework, "issue.framework"},
                {&parsed.meta.note, "issue.path"},
                {&parsed.meta.raw, "issue.source"}};
            for (const auto& [field, key] : fields) {
                if (!*field) continue;
                auto* line = new ElidingLabel(body_);
                line->setFont(theme::textStyle(8.5));
                theme::setTextColor(line, theme::ink(0.55));
                // Key and value are stored on the label so that refresh can format the line again
                // after a language change.
                line->setProperty("key", QString::fromLatin1(key.data(), qsizetype(key.size())));
                line->setProperty("value", QString::fromStdString(reports::ReportPaths::readable(**field, bundle_)));
                column->addWidget(line);
                entry.sourceLabels.push_back(line);
            }
            // Empty when no candidate file exists; that decides below whether Show in Folder is
            // offered.
            entry.file = fileOnDisk(parsed, bundle_).value_or(QString());
            auto* button = new QToolButton(body_);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            button->setFont(theme::monospaced(9));
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            // Elided to the width it gets, never wider than the card: again
            // whenever that width changes.
            button->setMinimumWidth(1);
            // Its resizes reach eventFilter, which elides every evidence value again.
            button->installEventFilter(this);
            button->setCursor(Qt::PointingHandCursor);
            button->setStyleSheet(QStringLiteral("QToolButton { text-align: left; color: %1; background: %2;"
                                                 " border: 1px solid %3; border-radius: 6px; padding: 4px 8px; }")
                                      .arg(theme::css(theme::ink(0.88)), theme::css(theme::ink(0.05)),
                                           theme::css(theme::ink(0.14))));
            // The value is captured by copy, so each button copies its own evidence.
            const QString value = entry.value;
            connect(button, &QToolButton::clicked, this, [this, value] { copyTextWithConfirmation(value); });
            entry.button = button;
            // Without a file the button stands alone; with one it shares a row with Show in
            // Folder.
            if (entry.file.isEmpty()) {
                column->addWidget(button);
            } else {
                // Show in Folder beside the value, for what is still on disk.
                auto* line = new QHBoxLayout;
                line->setSpacing(6);
                line->addWidget(button, 1);
                auto* reveal = new QToolButton(body_);
                reveal->setObjectName(QStringLiteral("showEvidenceInFolder"));
                reveal->setCursor(Qt::PointingHandCursor);
                reveal->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                                                     " border-radius: 6px; padding: 4px 8px; }")
                                          .arg(theme::css(theme::ink(0.88)), theme::css(theme::ink(0.05)),
                                               theme::css(theme::ink(0.2))));
                const QString file = entry.file;
                connect(reveal, &QToolButton::clicked, this, [this, file] { emit showInFolderRequested(file); });
                line->addWidget(reveal);
                column->addLayout(line);
                entry.reveal = reveal;
            }
            evidence_.push_back(std::move(entry));
        }
    }
    auto* copyRow = new QHBoxLayout;
    copyRow->setSpacing(8);
    // Buttons go into copyButtons_ at the target's position; the evidence slot is skipped when the
    // issue has none, and refresh checks each slot before using it.
    const CopyTarget targets[] = {CopyTarget::title, CopyTarget::evidence, CopyTarget::finding};
    for (int i = 0; i < 3; ++i) {
        if (targets[i] == CopyTarget::evidence && issue_.evidence.empty()) continue;
        auto* button = new QToolButton(body_);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(theme::symbolIcon(QStringLiteral("doc.on.doc"), theme::ink(0.7), 12));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                                             " border-radius: 6px; padding: 3px 8px; }")
                                  .arg(theme::css(theme::ink(0.88)), theme::css(theme::ink(0.05)),
                                       theme::css(theme::ink(0.2))));
        const CopyTarget target = targets[i];
        connect(button, &QToolButton::clicked, this, [this, target] { copy(target); });
        copyRow->addWidget(button);
        copyButtons_[i] = button;
    }
    copyRow->addStretch();
    column->addSpacing(4);
    column->addLayout(copyRow);
    // The body joins the card's own column, below the header.
    static_cast<QVBoxLayout*>(layout())->addWidget(body_);
}

void IssueRowView::refresh()
{
    // The localized content is asked for again on each call, so a language change shows at once.
    const LanguageSettings::LocalizedIssueContent content = language_.localizedIssue(issue_);
    badge_->set(language_.text(severityKey(issue_.severity)), theme::severityColor(issue_.severity), {}, 1.0, 0.0);
    category_->setText(content.category);
    title_->setText(content.title);
    summary_->setText(content.summary);
    // The chevron and its accessible name follow the expanded state.
    disclosure_->setIcon(theme::symbolIcon(expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                                           theme::ink(0.8), 12));
    disclosure_->setAccessibleName(language_.text(expanded_ ? "a11y.collapse" : "a11y.expand"));
    disclosure_->setAccessibleDescription(content.title);
    // Body texts are set only once the body has been built.
    if (body_) {
        detailsTitle_->setText(language_.text("issue.details"));
        details_->setText(content.details);
        recommendationTitle_->setText(language_.text("issue.recommendation"));
        recommendation_->setText(content.recommendation);
        details_->setToolTip(language_.text("issue.copy_help"));
        recommendation_->setToolTip(language_.text("issue.copy_help"));
        if (evidenceTitle_) evidenceTitle_->setText(language_.text("issue.evidence"));
        for (EvidenceEntry& entry : evidence_) {
            // Rebuilt on each refresh, so evidenceSourceLines gives the lines in the current
            // language.
            entry.sourceLines.clear();
            for (ElidingLabel* line : entry.sourceLabels) {
                line->setFullText(language_.format(line->property("key").toString().toStdString(),
                                                   line->property("value").toString()));
                entry.sourceLines.append(line->fullText());
            }
            entry.button->setAccessibleName(language_.format("a11y.evidence", entry.value));
            if (entry.reveal) {
                entry.reveal->setText(language_.text("issue.show_in_folder"));
                entry.reveal->setAccessibleName(language_.format("a11y.show_in_folder", entry.file));
                entry.reveal->setToolTip(theme::plainToolTip(entry.file));
            }
            entry.button->setToolTip(
                theme::plainToolTip(entry.value + QStringLiteral("\n\n") + language_.text("issue.copy_help")));
        }
        // In the same order as the targets in buildBody, so slot i takes key i.
        const std::string_view copyKeys[] = {"issue.copy_title", "issue.copy_evidence", "issue.copy_finding"};
        for (int i = 0; i < 3; ++i) {
            if (copyButtons_[i]) copyButtons_[i]->setText(language_.text(copyKeys[i]));
        }
        // The evidence buttons get their text only here and in resizes, elided to their current
        // width.
        elideEvidence();
    }
    refreshCopyState();
}

QString IssueRowView::textFor(CopyTarget target) const
{
    const LanguageSettings::LocalizedIssueContent content = language_.localizedIssue(issue_);
    // Values in the same readable form as the evidence buttons show.
    QStringList values;
    for (const ParsedEvidence& parsed : parsedEvidence(issue_))
        values.append(QString::fromStdString(reports::ReportPaths::readable(parsed.value, bundle_)));
    switch (target) {
    case CopyTarget::title: return content.title;
    case CopyTarget::evidence: return values.join(QLatin1Char('\n'));
    case CopyTarget::finding: break;
    }
    // The finding reads: [severity] title, category, then summary, the details block and the
    // recommendation block, separated by blank lines.
    QString text = QStringLiteral("[%1] %2\n%3\n\n%4\n\n%5\n%6\n\n%7\n%8")
                       .arg(language_.text(severityKey(issue_.severity)), content.title, content.category,
                            content.summary, language_.text("issue.details"), content.details,
                            language_.text("issue.recommendation"), content.recommendation);
    // Evidence is appended only when there is some, one value per "- " line.
    if (!values.isEmpty()) {
        text += QStringLiteral("\n\n") + language_.text("issue.evidence");
        for (const QString& value : values) text += QStringLiteral("\n- ") + value;
    }
    return text;
}

// Texts in the order contextMenuEvent adds its actions: title, evidence when the issue has any,
// finding, then Show in Folder only for a valid evidence index whose file was found. With no
// evidence and no file that is two texts.
QStringList IssueRowView::contextMenuTexts(std::optional<std::size_t> evidence) const
{
    QStringList texts{language_.text("issue.copy_title")};
    if (!issue_.evidence.empty()) texts.append(language_.text("issue.copy_evidence"));
    texts.append(language_.text("issue.copy_finding"));
    if (evidence && *evidence < evidence_.size() && !evidence_[*evidence].file.isEmpty())
        texts.append(language_.text("issue.show_in_folder"));
    return texts;
}

std::optional<std::size_t> IssueRowView::evidenceAt(const QWidget* widget) const
{
    // Walks up from the widget under the pointer to the card, so a click on any widget inside an
    // evidence control still finds its index.
    for (; widget && widget != this; widget = widget->parentWidget()) {
        for (std::size_t i = 0; i < evidence_.size(); ++i) {
            const EvidenceEntry& entry = evidence_[i];
            if (widget == entry.button || widget == entry.reveal) return i;
            for (const ElidingLabel* line : entry.sourceLabels) {
                if (widget == line) return i;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> IssueRowView::fileOnDisk(const ParsedEvidence& evidence,
                                                const reports::ReportPaths::BundleLocation& bundle)
{
    // Relative texts are tried against the bundle only when its root is a folder on disk.
    const bool bundleOnDisk = !bundle.root.empty() && QFileInfo(QString::fromStdString(bundle.root)).isDir();
    // Whole paths, from the most particular text (the path line names the
    // very file, the file line often only its name).
    std::vector<std::string> candidates;
    std::vector<std::string> relative;
    // A path may hold spaces, and a text may go on after its path: the
    // whole, then each shorter part ending before a space.
    const auto addPath = [](std::vector<std::string>& to, const std::string& path) {
        to.push_back(path);
        for (std::size_t space = path.rfind(' '); space != std::string::npos && space > 0;
             space = path.rfind(' ', space - 1))
            to.push_back(path.substr(0, space));
    };
    // Tried in this order: the value, then the note, then the file field.
    for (const std::optional<std::string>& text :
         {std::optional<std::string>(evidence.value), evidence.meta.note, evidence.meta.file}) {
        if (!text) continue;
        const QString trimmed = QString::fromStdString(*text).trimmed();
        // A blank text or a lone dot names no file.
        if (trimmed.isEmpty() || trimmed == QLatin1String(".")) continue;
        const std::string path = trimmed.toStdString();
        // A path into the bundle or a scan's temporary folder, wherever in
        // the text it stands.
        if (const auto match = reports::ReportPaths::findPath(path, bundle)) {
            addPath(candidates, path.substr(match->begin, match->end - match->begin));
        }
        // Absolute texts are tried as they are; relative ones are joined to the bundle root,
        // except those climbing out of it with "..".
        if (path.front() == '/')
            addPath(candidates, path);
        else if (bundleOnDisk && !trimmed.startsWith(QLatin1String("..")))
            addPath(relative, bundle.root + "/" + path);
    }
    // A name relative to the bundle only when no text holds a whole path:
    // the file line of a path into a removed folder is that file's name,
    // not one in the bundle.
    if (candidates.empty()) candidates = std::move(relative);
    for (const std::string& candidate : candidates) {
        const QFileInfo info(QString::fromStdString(candidate));
        // The first candidate that exists wins, as an absolute path.
        if (info.exists()) return info.absoluteFilePath();
    }
    return std::nullopt;
}

void IssueRowView::mouseReleaseEvent(QMouseEvent* event)
{
    // Anywhere on the header, not only its chevron, opens or closes the card.
    if (event->button() == Qt::LeftButton && header_->geometry().contains(event->position().toPoint())) {
        setExpanded(!expanded_);
        event->accept();
        return;
    }
    Card::mouseReleaseEvent(event);
}

void IssueRowView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    // The evidence under the pointer, if any, decides whether Show in Folder is offered.
    const std::optional<std::size_t> evidence = evidenceAt(childAt(event->pos()));
    const QStringList texts = contextMenuTexts(evidence);
    const CopyTarget targets[] = {CopyTarget::title, CopyTarget::evidence, CopyTarget::finding};
    // Counts the texts used, so each action takes the text of its own target even when the
    // evidence entry is skipped.
    int text = 0;
    for (const CopyTarget target : targets) {
        if (target == CopyTarget::evidence && issue_.evidence.empty()) continue;
        menu.addAction(texts[text++], this, [this, target] { copy(target); });
    }
    // A text left over can only be Show in Folder, which contextMenuTexts adds only for a valid
    // evidence index.
    if (text < texts.size()) {
        menu.addSeparator();
        const QString file = evidence_[*evidence].file;
        menu.addAction(texts[text], this, [this, file] { emit showInFolderRequested(file); });
    }
    // Runs the menu until it closes.
    menu.exec(event->globalPos());
}

void IssueRowView::resizeEvent(QResizeEvent* event)
{
    Card::resizeEvent(event);
    elideEvidence();
}

bool IssueRowView::eventFilter(QObject* watched, QEvent* event)
{
    // Any watched resize, including the evidence buttons', elides the values again.
    if (event->type() == QEvent::Resize) elideEvidence();
    return Card::eventFilter(watched, event);
}

void IssueRowView::elideEvidence()
{
    for (EvidenceEntry& entry : evidence_) {
        // The button's width less the room its frame, padding and icon take: a 300-pixel button
        // leaves 256 for the text; never less than 1.
        const int width = std::max(1, entry.button->width() - evidenceButtonChrome);
        entry.button->setText(entry.button->fontMetrics().elidedText(entry.value, Qt::ElideMiddle, width));
    }
}

void IssueRowView::copyTextWithConfirmation(const QString& text)
{
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(text);
    // The whole text is kept, to be compared with evidence values and shown as a confirmation.
    copiedField_ = text;
    refreshCopyState();
    emit copied(text);
}

void IssueRowView::restoreCopiedField(const std::optional<QString>& text)
{
    // Sets the copied text without touching the clipboard or emitting copied; nullopt removes the
    // marks and the confirmation.
    copiedField_ = text;
    refreshCopyState();
}

void IssueRowView::refreshCopyState()
{
    for (EvidenceEntry& entry : evidence_) {
        // Only an evidence value equal to the whole copied text is marked.
        const bool copied = copiedField_ && *copiedField_ == entry.value;
        entry.button->setIcon(copied ? theme::symbolIcon(QStringLiteral("checkmark.circle.fill"), theme::green(), 13)
                                     : theme::symbolIcon(QStringLiteral("doc.on.doc"), theme::ink(0.7), 13));
        entry.button->setProperty("copied", copied);
    }
    // The confirmation quotes just the first line holding something other than whitespace; if
    // there is none the confirmation is hidden.
    const QString line = copiedField_ ? firstNonEmptyLine(*copiedField_) : QString();
    if (line.isEmpty()) {
        confirmation_->clear();
        confirmation_->hide();
    } else {
        const QString text = language_.format("issue.copied_confirmation", line);
        confirmation_->setFullText(text);
        // Kept on the label for confirmationText.
        confirmation_->setProperty("fullText", text);
        confirmation_->show();
    }
}

QString IssueRowView::titleText() const { return title_->text(); }
QString IssueRowView::summaryText() const { return summary_->text(); }

std::vector<QStringList> IssueRowView::evidenceSourceLines() const
{
    std::vector<QStringList> lines;
    for (const EvidenceEntry& entry : evidence_) lines.push_back(entry.sourceLines);
    return lines;
}

QStringList IssueRowView::evidenceValues() const
{
    QStringList values;
    for (const EvidenceEntry& entry : evidence_) values.append(entry.value);
    return values;
}

QString IssueRowView::confirmationText() const
{
    // Hidden means nothing confirmed.
    if (confirmation_->isHidden()) return {};
    return confirmation_->property("fullText").toString();
}

std::vector<bool> IssueRowView::evidenceChecked() const
{
    std::vector<bool> checked;
    // Reads the flag that refreshCopyState keeps on each button.
    for (const EvidenceEntry& entry : evidence_) checked.push_back(entry.button->property("copied").toBool());
    return checked;
}

// at throws for an index past the evidence.
void IssueRowView::clickEvidence(std::size_t index) { evidence_.at(index).button->click(); }

QStringList IssueRowView::evidenceFiles() const
{
    QStringList files;
    for (const EvidenceEntry& entry : evidence_) files.append(entry.file);
    return files;
}

// Null for evidence without a file on disk.
QToolButton* IssueRowView::showInFolderButton(std::size_t index) const { return evidence_.at(index).reveal; }
// Emitting the label's signal directly toggles the card just as a click would.
void IssueRowView::clickTitle() { emit title_->clicked(); }

} // namespace korvane
