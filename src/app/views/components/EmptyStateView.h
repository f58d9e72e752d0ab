#pragma once

#include <QLabel>
#include <QWidget>

namespace korvane {

// A centred title over a subtitle, for screens with nothing to list.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    explicit EmptyStateView(QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& subtitle);
    QString title() const { return title_->text(); }
    QString subtitle() const { return subtitle_->text(); }

private:
    QLabel* title_;
    QLabel* subtitle_;
};

} // namespace korvane
