#pragma once

#include "app/views/components/Card.h"
#include "core/evidence/ParsedEvidence.h"
#include "core/models/ScanIssue.h"
#include "reports/ReportPaths.h"

#include <optional>
#include <vector>

class QToolButton;
class QVBoxLayout;

namespace korvane {

class LanguageSettings;

// One finding as a collapsible card in its severity colour. Its texts are
// shown in the interface language; evidence is decoded with its sources. A
// click on the header opens or closes it; a click on any text of the body, the
// copy buttons and the context menu copy, and a note in the header says what.
class IssueRowView : public Card {
    Q_OBJECT
public:
    // Evidence paths are shown as a reader finds them ("App.ipa:Payload/…",
    // "App.app/…"), from where the report's bundle lay: the temporary
    // folders they were found in are gone once the scan has ended.
    IssueRowView(const ScanIssue& issue, LanguageSettings& language, QWidget* parent = nullptr,
                 reports::ReportPaths::BundleLocation bundle = {});

    const ScanIssue& issue() const { return issue_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);

    // Puts the text on the clipboard and remembers it as copied.
    void copyTextWithConfirmation(const QString& text);
    // What the copy buttons and the context menu copy: the title, the
    // evidence values one a line, and the whole finding as plain text.
    enum class CopyTarget { title, evidence, finding };
    QString textFor(CopyTarget target) const;
    void copy(CopyTarget target) { copyTextWithConfirmation(textFor(target)); }
    // The context menu's entries, for tests: on the card, or on an evidence
    // entry (its value or source lines), which adds Show in Folder when the
    // entry names something on disk.
    QStringList contextMenuTexts(std::optional<std::size_t> evidence = std::nullopt) const;
    const std::optional<QString>& copiedField() const { return copiedField_; }
    // Shows a text as copied without touching the clipboard: a card made
    // again for a finding whose text was copied before.
    void restoreCopiedField(const std::optional<QString>& text);

    // What is shown, for tests: the title, the source lines of each evidence
    // entry, the confirmation line (empty when hidden) and which evidence
    // values carry the green check.
    QString titleText() const;
    QString summaryText() const;
    std::vector<QStringList> evidenceSourceLines() const;
    QStringList evidenceValues() const;
    QString confirmationText() const;
    std::vector<bool> evidenceChecked() const;
    // Clicks the n-th evidence value.
    void clickEvidence(std::size_t index);
    // What each evidence entry names on disk, empty for none; the n-th
    // entry's Show in Folder button, null when it has none.
    QStringList evidenceFiles() const;
    QToolButton* showInFolderButton(std::size_t index) const;

    // The file or folder an evidence entry names that exists on disk now:
    // an absolute path in its value or source lines, or one relative to the
    // report's bundle while the bundle is still there. Paths into a scan's
    // temporary folders name nothing once the scan has ended.
    static std::optional<QString> fileOnDisk(const ParsedEvidence& evidence,
                                             const reports::ReportPaths::BundleLocation& bundle);
    void clickTitle();

signals:
    void expandedChanged(bool expanded);
    void copied(const QString& text);
    // Show in Folder on an evidence entry: the path it names.
    void showInFolderRequested(const QString& path);

private:
    struct EvidenceEntry {
        QString value;
        QStringList sourceLines;
        QToolButton* button = nullptr;
        std::vector<ElidingLabel*> sourceLabels;
        QString file; // on disk, or empty
        QToolButton* reveal = nullptr;
    };

    void buildBody();
    void refresh();
    void refreshCopyState();
    void elideEvidence();
    // The evidence entry the widget belongs to, if any.
    std::optional<std::size_t> evidenceAt(const QWidget* widget) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:

    const ScanIssue issue_;
    const reports::ReportPaths::BundleLocation bundle_;
    LanguageSettings& language_;
    bool expanded_ = false;
    std::optional<QString> copiedField_;

    QToolButton* disclosure_;
    QLayout* header_;
    QToolButton* copyButtons_[3] = {nullptr, nullptr, nullptr};
    Capsule* badge_;
    QLabel* category_;
    ClickableLabel* title_;
    ClickableLabel* summary_;
    QWidget* body_ = nullptr;
    QLabel* detailsTitle_ = nullptr;
    ClickableLabel* details_ = nullptr;
    QLabel* recommendationTitle_ = nullptr;
    ClickableLabel* recommendation_ = nullptr;
    QLabel* evidenceTitle_ = nullptr;
    ElidingLabel* confirmation_ = nullptr;
    std::vector<EvidenceEntry> evidence_;
};

} // namespace korvane
