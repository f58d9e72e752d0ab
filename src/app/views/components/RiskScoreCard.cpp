#include "app/views/components/RiskScoreCard.h"

#include "app/LanguageSettings.h"
#include "app/views/Theme.h"
#include "localization/RiskGuidance.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace korvane {

namespace {

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedWidth(1);
    theme::follow(line, [line] { line->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::ink(0.3)))); });
    return line;
}

// A label in a colour of the theme, again whenever the scheme changes.
QLabel* styledLabel(QWidget* parent, const QFont& font, std::function<QColor()> color, bool wrap = false)
{
    auto* label = new QLabel(parent);
    label->setFont(font);
    theme::follow(label, [label, color] { label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(color()))); });
    label->setWordWrap(wrap);
    return label;
}

} // namespace

RiskScoreCard::RiskScoreCard(LanguageSettings& language, QWidget* parent)
    : Card(parent, 14), language_(language)
{
    setObjectName(QStringLiteral("riskScoreCard"));
    // As tall as its wrapped texts need at the width it gets (a Maximum
    // policy held it to its height at its preferred width and cut them).
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 18);
    outer->setSpacing(14);
    auto* row = new QHBoxLayout;
    row->setSpacing(22);
    outer->addLayout(row);

    auto* scoreColumn = new QVBoxLayout;
    scoreColumn->setSpacing(6);
    scoreTitle_ = styledLabel(this, theme::textStyle(11, QFont::DemiBold), [] { return theme::ink(0.92); });
    score_label_ = styledLabel(this, theme::textStyle(40, QFont::Bold), [] { return theme::green(); });
    notScanned_ = styledLabel(this, theme::textStyle(14, QFont::DemiBold), [] { return theme::ink(0.7); });
    badge_ = new Capsule(this);
    scoreColumn->addWidget(scoreTitle_);
    // The number large, its scale beside it smaller: "64 / 100".
    auto* scoreLine = new QHBoxLayout;
    scoreLine->setSpacing(6);
    scale_ = styledLabel(this, theme::textStyle(16, QFont::DemiBold), [] { return theme::ink(0.75); });
    scoreLine->addWidget(score_label_, 0, Qt::AlignBottom);
    scoreLine->addWidget(scale_, 0, Qt::AlignBottom);
    scoreLine->addStretch();
    scoreColumn->addLayout(scoreLine);
    scaleHint_ = styledLabel(this, theme::textStyle(9), [] { return theme::ink(0.72); });
    scoreColumn->addWidget(scaleHint_);
    scoreColumn->addWidget(notScanned_);
    scoreColumn->addWidget(badge_, 0, Qt::AlignLeft);
    scoreColumn->addStretch();
    row->addLayout(scoreColumn);
    row->addWidget(separator(this));

    auto* summaryColumn = new QVBoxLayout;
    summaryColumn->setSpacing(6);
    summaryTitle_ = styledLabel(this, theme::textStyle(11, QFont::DemiBold), [] { return theme::ink(0.92); });
    summaryColumn->addWidget(summaryTitle_);
    const Severity severities[3] = {Severity::critical, Severity::warning, Severity::info};
    for (int i = 0; i < 3; ++i) {
        const Severity severity = severities[i];
        summary_lines_[i] = styledLabel(this, theme::textStyle(10.5, QFont::DemiBold),
                                        [severity] { return theme::severityText(severity); });
        summaryColumn->addWidget(summary_lines_[i]);
    }
    summaryColumn->addStretch();
    row->addLayout(summaryColumn);
    row->addWidget(separator(this));

    auto* readiness = new QVBoxLayout;
    readiness->setSpacing(6);
    readinessTitle_ = styledLabel(this, theme::textStyle(11, QFont::DemiBold), [] { return theme::ink(0.95); }, true);
    readinessMessage_ = styledLabel(this, theme::textStyle(9.5), [] { return theme::ink(0.7); }, true);
    readiness->addWidget(readinessTitle_);
    readiness->addWidget(readinessMessage_);
    for (QLabel*& action : actions_) {
        action = styledLabel(this, theme::textStyle(9), [] { return theme::ink(0.78); }, true);
        readiness->addWidget(action);
    }
    readiness->addStretch();
    viewIssues_ = new QPushButton(this);
    viewIssues_->setObjectName(QStringLiteral("viewIssuesButton"));
    viewIssues_->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border-radius: 6px; padding: 5px 14px; font-weight: 600; }")
                                   .arg(theme::css(theme::accent())));
    readiness->addWidget(viewIssues_, 0, Qt::AlignLeft);
    auto* readinessBox = new QWidget(this);
    readinessBox->setLayout(readiness);
    readinessBox->setMaximumWidth(460);
    readiness->setContentsMargins(0, 0, 0, 0);
    row->addWidget(readinessBox, 1);

    // The critical findings by name, each opening its card.
    criticalBox_ = new QWidget(this);
    auto* criticalColumn = new QVBoxLayout(criticalBox_);
    criticalColumn->setContentsMargins(0, 0, 0, 0);
    criticalColumn->setSpacing(4);
    criticalTitle_ = styledLabel(criticalBox_, theme::textStyle(10, QFont::DemiBold), [] { return theme::ink(0.92); });
    criticalColumn->addWidget(criticalTitle_);
    for (int i = 0; i < 3; ++i) {
        auto* button = new QPushButton(criticalBox_);
        button->setObjectName(QStringLiteral("criticalFinding"));
        button->setCursor(Qt::PointingHandCursor);
        theme::follow(button, [button] {
            button->setIcon(
                theme::symbolIcon(QStringLiteral("chevron.right"), theme::severityText(Severity::critical), 10));
            button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; color: %1; background: transparent;"
                                                 " border: none; padding: 2px 0px; }"
                                                 "QPushButton:hover { text-decoration: underline; }")
                                      .arg(theme::css(theme::severityText(Severity::critical))));
        });
        criticalColumn->addWidget(button, 0, Qt::AlignLeft);
        connect(button, &QPushButton::clicked, this, [this, button] {
            emit openFindingRequested(button->property("index").toULongLong());
        });
        criticals_.push_back(button);
    }
    outer->addWidget(criticalBox_);

    connect(viewIssues_, &QPushButton::clicked, this, &RiskScoreCard::openIssuesRequested);
    connect(&language_, &LanguageSettings::selectedLanguageChanged, this, &RiskScoreCard::refresh);
    // The score and its badge take the scheme's colour of the verdict.
    theme::follow(this, [this] { refresh(); });
}

void RiskScoreCard::setReport(const std::optional<ScanReport>& report)
{
    score_ = report ? std::optional<std::int64_t>(report->riskScore) : std::nullopt;
    firstCriticals_.clear();
    if (report) {
        for (std::size_t i = 0; i < report->issues.size() && firstCriticals_.size() < criticals_.size(); ++i) {
            if (report->issues[i].severity == Severity::critical) firstCriticals_.emplace_back(i, report->issues[i]);
        }
    }
    summary_ = report ? report->summary : ReportSummary{};
    refresh();
}

void RiskScoreCard::refresh()
{
    const RiskGuidance guidance = riskGuidance(score_);
    scoreTitle_->setText(language_.text("risk.title"));
    if (guidance.verdict) {
        scoreColor_ = theme::scoreColor(guidance.verdict->color);
        score_label_->setText(QString::number(*score_));
        score_label_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(scoreColor_)));
        badge_->set(language_.text(guidance.verdict->labelKey), scoreColor_,
                    QString::fromUtf8(guidance.verdict->symbolName.data(), qsizetype(guidance.verdict->symbolName.size())));
    } else {
        scoreColor_ = QColor();
    }
    notScanned_->setText(language_.text("risk.not_scanned"));
    scaleHint_->setText(language_.text("risk.scale_hint"));
    scaleHint_->setVisible(guidance.verdict.has_value());
    scale_->setText(language_.text("risk.out_of"));
    scale_->setVisible(guidance.verdict.has_value());
    score_label_->setVisible(guidance.verdict.has_value());
    badge_->setVisible(guidance.verdict.has_value());
    notScanned_->setVisible(!guidance.verdict.has_value());

    summaryTitle_->setText(language_.text("risk.summary"));
    const char* keys[3] = {"risk.critical", "risk.warning", "risk.info"};
    const std::int64_t counts[3] = {summary_.criticalCount, summary_.warningCount, summary_.infoCount};
    for (int i = 0; i < 3; ++i) {
        const QString value = score_ ? QString::number(counts[i]) : QStringLiteral("-");
        summary_lines_[i]->setText(language_.format(keys[i], value));
    }

    readinessTitle_->setText(language_.text(guidance.readinessTitleKey));
    readinessMessage_->setText(language_.text(guidance.readinessMessageKey));
    for (int i = 0; i < 2; ++i)
        actions_[i]->setText(QStringLiteral("• ") + language_.text(guidance.actionItemKeys[std::size_t(i)]));
    viewIssues_->setText(language_.text("risk.action.view_issues"));
    viewIssues_->setVisible(score_.has_value());

    criticalTitle_->setText(language_.text("risk.top_critical"));
    std::size_t shown = 0;
    for (const auto& [index, issue] : firstCriticals_) {
        QPushButton* button = criticals_[shown++];
        const QString title = language_.localizedIssue(issue).title;
        button->setText(QFontMetrics(button->font()).elidedText(title, Qt::ElideRight, 640));
        button->setToolTip(theme::plainToolTip(title));
        button->setAccessibleName(title);
        button->setProperty("index", qulonglong(index));
        button->show();
    }
    for (std::size_t i = shown; i < criticals_.size(); ++i) criticals_[i]->hide();
    criticalBox_->setVisible(shown > 0);
}

QString RiskScoreCard::scaleHint() const { return scaleHint_->text(); }

std::vector<QPushButton*> RiskScoreCard::criticalButtons() const
{
    std::vector<QPushButton*> shown;
    for (QPushButton* button : criticals_) {
        if (!button->isHidden()) shown.push_back(button);
    }
    return shown;
}

QString RiskScoreCard::scoreText() const
{
    return score_label_->isVisibleTo(this) ? score_label_->text() + QLatin1Char(' ') + scale_->text() : notScanned_->text();
}
bool RiskScoreCard::badgeVisible() const { return badge_->isVisibleTo(this); }
QString RiskScoreCard::badgeText() const { return badge_->text(); }
QString RiskScoreCard::badgeSymbol() const { return badge_->symbol(); }

QStringList RiskScoreCard::summaryLines() const
{
    return {summary_lines_[0]->text(), summary_lines_[1]->text(), summary_lines_[2]->text()};
}

QString RiskScoreCard::readinessTitle() const { return readinessTitle_->text(); }
QString RiskScoreCard::readinessMessage() const { return readinessMessage_->text(); }
QStringList RiskScoreCard::actionLines() const { return {actions_[0]->text(), actions_[1]->text()}; }

} // namespace korvane
