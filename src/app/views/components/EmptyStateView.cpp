#include "app/views/components/EmptyStateView.h"

#include "app/views/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace korvane {

EmptyStateView::EmptyStateView(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), subtitle_(new QLabel(this))
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch();
    title_->setFont(theme::textStyle(16, QFont::Bold));
    subtitle_->setFont(theme::textStyle(10.5));
    theme::follow(this, [this] {
        title_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::ink(0.92))));
        subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::ink(0.92 * 0.75))));
    });
    subtitle_->setWordWrap(true);
    subtitle_->setMaximumWidth(520);
    for (QLabel* label : {title_, subtitle_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
    }
    column->addWidget(title_, 0, Qt::AlignHCenter);
    // No alignment for a wrapping label: an aligned item gets its width hint's
    // height, not the height its text needs at the width it is given. The
    // stretches centre it instead.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(subtitle_, 100);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch();
}

void EmptyStateView::setTexts(const QString& title, const QString& subtitle)
{
    title_->setText(title);
    subtitle_->setText(subtitle);
}

} // namespace korvane
