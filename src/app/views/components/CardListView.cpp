#include "app/views/components/CardListView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <set>

namespace korvane {

CardListView::CardListView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A stop of its own, where the keys scroll; Tab goes on into the cards.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->installEventFilter(this);
    verticalScrollBar()->setSingleStep(1);
}

void CardListView::reset(std::size_t count, Factory factory)
{
    for (auto& [index, card] : cards_) {
        card->hide();
        card->deleteLater();
    }
    cards_.clear();
    visible_.clear();
    end_.reset();
    factory_ = std::move(factory);
    count_ = count;
    top_ = 0;
    offset_ = 0;
    layOut();
}

QWidget* CardListView::card(std::size_t index)
{
    if (const auto found = cards_.find(index); found != cards_.end()) return found->second;
    QWidget* made = factory_(index, viewport());
    made->ensurePolished();
    made->installEventFilter(this);
    cards_.emplace(index, made);
    return made;
}

int CardListView::heightOf(QWidget* card) const
{
    const int width = viewport()->width();
    const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
    return std::max(height >= 0 ? height : card->sizeHint().height(), card->minimumSizeHint().height());
}

void CardListView::layOut()
{
    if (layingOut_) return;
    layingOut_ = true;
    layOutPending_ = false;
    const int width = viewport()->width();
    const int viewHeight = viewport()->height();

    // The farthest the list scrolls: the last cards fill the viewport from
    // its bottom. Only those cards are measured for it.
    if (!end_ || end_->viewport != viewport()->size()) {
        End end{0, 0, viewport()->size()};
        if (count_ > 0) {
            int filled = 0;
            std::size_t index = count_;
            while (index > 0) {
                --index;
                filled += heightOf(card(index)) + (filled > 0 ? spacing : 0);
                if (filled >= viewHeight) break;
            }
            end.top = index;
            end.offset = std::max(0, filled - viewHeight);
        }
        end_ = end;
    }
    const std::size_t lastTop = end_->top;
    const int lastOffset = end_->offset;
    if (top_ > lastTop || (top_ == lastTop && offset_ > lastOffset)) {
        top_ = lastTop;
        offset_ = lastOffset;
    }
    top_ = std::min(top_, count_ > 0 ? count_ - 1 : 0);
    offset_ = std::max(0, offset_);

    std::set<QWidget*> wereInView;
    for (const auto& [index, made] : visible_) wereInView.insert(made);
    std::vector<std::pair<std::size_t, QWidget*>> shown;
    int y = -offset_;
    for (std::size_t index = top_; index < count_ && y < viewHeight; ++index) {
        QWidget* made = card(index);
        const int height = heightOf(made);
        made->setGeometry(0, y, width, height);
        made->show();
        shown.emplace_back(index, made);
        y += height + spacing;
    }
    std::set<QWidget*> inView;
    for (const auto& [index, made] : shown) inView.insert(made);
    for (auto& [index, made] : cards_) {
        if (!inView.contains(made) && made->isVisible()) made->hide();
    }
    visible_ = std::move(shown);
    dropFarCards(wereInView);
    orderFocusChain();

    syncing_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(lastTop));
    bar->setPageStep(std::max(1, int(visible_.size()) - 1));
    bar->setValue(int(top_));
    syncing_ = false;
    layingOut_ = false;
}

namespace {

bool takesTab(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled() && widget->isVisible();
}

std::vector<QWidget*> tabStopsOf(QWidget* card, bool visibleOnly)
{
    std::vector<QWidget*> stops;
    auto stop = [visibleOnly](QWidget* widget) {
        return visibleOnly ? takesTab(widget) : (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    };
    if (stop(card)) stops.push_back(card);
    for (QWidget* child : card->findChildren<QWidget*>()) {
        if (stop(child)) stops.push_back(child);
    }
    return stops;
}

} // namespace

// A widget joins the end of its window's focus chain when it is made, so a
// card made as the list scrolls would be reached by Tab only after every
// other control of the window. The controls of the cards in view are moved
// to just after the list, in list order.
void CardListView::orderFocusChain()
{
    QWidget* previous = this;
    for (const auto& [index, made] : visible_) {
        for (QWidget* stop : tabStopsOf(made, false)) {
            if (previous->nextInFocusChain() != stop) QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
}

void CardListView::scheduleLayOut()
{
    if (layOutPending_) return;
    layOutPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (layOutPending_) layOut();
    });
}

void CardListView::dropFarCards(const std::set<QWidget*>& wereInView)
{
    if (cards_.size() <= visible_.size() + keptCards) return;
    QWidget* focus = QApplication::focusWidget();
    std::vector<std::pair<std::size_t, std::size_t>> byDistance; // distance, index
    for (const auto& [index, made] : cards_) {
        // A card that was in view until now may be handing on the event
        // that scrolled it away: it goes on a later pass.
        if (made->isVisible() || wereInView.contains(made) || (focus && made->isAncestorOf(focus))) continue;
        byDistance.emplace_back(index > top_ ? index - top_ : top_ - index, index);
    }
    std::sort(byDistance.begin(), byDistance.end(), std::greater<>());
    std::size_t excess = cards_.size() - visible_.size() - keptCards;
    for (const auto& [distance, index] : byDistance) {
        if (excess == 0) break;
        QWidget* made = cards_.at(index);
        cards_.erase(index);
        delete made;
        --excess;
    }
}

std::vector<std::pair<std::size_t, QWidget*>> CardListView::visibleCards() const { return visible_; }

QWidget* CardListView::scrollToCard(std::size_t index)
{
    if (index >= count_) return nullptr;
    setPosition({index, 0});
    return card(index);
}

void CardListView::setPosition(Position position)
{
    top_ = std::min(position.top, count_ > 0 ? count_ - 1 : 0);
    offset_ = std::max(0, position.offset);
    layOut();
}

void CardListView::scrollByPixels(int pixels)
{
    if (count_ == 0 || pixels == 0) return;
    if (pixels > 0) {
        int rest = offset_ + pixels;
        std::size_t top = top_;
        while (top + 1 < count_) {
            const int height = heightOf(card(top)) + spacing;
            if (rest < height) break;
            rest -= height;
            ++top;
        }
        top_ = top;
        offset_ = rest; // the clamp in layOut stops it at the end
    } else {
        int rest = offset_ + pixels;
        std::size_t top = top_;
        while (rest < 0 && top > 0) {
            --top;
            rest += heightOf(card(top)) + spacing;
        }
        top_ = top;
        offset_ = std::max(0, rest);
    }
    layOut();
}

void CardListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layOut();
}

void CardListView::scrollContentsBy(int, int)
{
    if (syncing_) return;
    // The scroll bar moved: it counts cards; at its end the last card's
    // bottom meets the viewport's.
    const QScrollBar* bar = verticalScrollBar();
    top_ = std::size_t(std::max(0, bar->value()));
    offset_ = bar->value() == bar->maximum() && bar->maximum() > 0 ? 1 << 29 : 0;
    layOut();
}

void CardListView::wheelEvent(QWheelEvent* event)
{
    int pixels = -event->pixelDelta().y();
    if (pixels == 0) pixels = -event->angleDelta().y() * QApplication::wheelScrollLines() * fontMetrics().height() / 120;
    scrollByPixels(pixels);
    event->accept();
}

void CardListView::keyPressEvent(QKeyEvent* event)
{
    const int page = std::max(1, viewport()->height() * 9 / 10);
    const int line = fontMetrics().height() * 2;
    switch (event->key()) {
    case Qt::Key_PageDown: scrollByPixels(page); break;
    case Qt::Key_PageUp: scrollByPixels(-page); break;
    case Qt::Key_Down: scrollByPixels(line); break;
    case Qt::Key_Up: scrollByPixels(-line); break;
    case Qt::Key_Home: setPosition({0, 0}); break;
    case Qt::Key_End: setPosition({count_ > 0 ? count_ - 1 : 0, 1 << 29}); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
    }
    event->accept();
}

bool CardListView::eventFilter(QObject* watched, QEvent* event)
{
    // A card whose contents changed (opened, closed, new texts) asks for a
    // new height.
    if (event->type() == QEvent::LayoutRequest && !layingOut_) {
        // Where the list stops is measured again only when one of the last
        // cards asks: cards made as the list scrolls ask too.
        if (end_) {
            for (const auto& [index, made] : cards_) {
                if (made == watched && index >= end_->top) end_.reset();
            }
        }
        scheduleLayOut();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool CardListView::focusNextPrevChild(bool next)
{
    // Tab moves through the controls of the cards in list order, making the
    // next card as it goes; past either end it leaves the list. Cards made
    // late sit at the end of the window's focus chain, so the chain itself
    // cannot be followed here.
    QWidget* focus = QApplication::focusWidget();
    if (focus == this && next && !visible_.empty()) {
        for (const auto& [index, made] : visible_) {
            for (QWidget* child : made->findChildren<QWidget*>()) {
                if (takesTab(child)) {
                    child->setFocus(Qt::TabFocusReason);
                    return true;
                }
            }
        }
    }
    if (!focus || !viewport()->isAncestorOf(focus)) return QAbstractScrollArea::focusNextPrevChild(next);
    std::size_t cardIndex = count_;
    for (const auto& [index, made] : cards_) {
        if (made == focus || made->isAncestorOf(focus)) cardIndex = index;
    }
    if (cardIndex == count_) return QAbstractScrollArea::focusNextPrevChild(next);

    auto stopsOf = [this](std::size_t index) {
        QWidget* made = card(index);
        if (!made->isVisible()) {
            // Out of view: scrolled to, so that its controls can be shown.
            scrollToCard(index);
        }
        return tabStopsOf(made, true);
    };
    auto focusIn = [this, next](std::size_t index, QWidget* target) {
        // Keep the focused card whole in view where it fits.
        const auto inView = std::find_if(visible_.begin(), visible_.end(),
                                         [index](const auto& entry) { return entry.first == index; });
        const QWidget* made = cards_.at(index);
        if (inView == visible_.end() || made->y() < 0 || made->geometry().bottom() > viewport()->height())
            scrollToCard(index);
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    };

    std::vector<QWidget*> stops = stopsOf(cardIndex);
    const auto at = std::find(stops.begin(), stops.end(), focus);
    if (at != stops.end()) {
        if (next && at + 1 != stops.end()) return focusIn(cardIndex, *(at + 1));
        if (!next && at != stops.begin()) return focusIn(cardIndex, *(at - 1));
    }
    for (std::size_t index = cardIndex; next ? index + 1 < count_ : index > 0;) {
        index = next ? index + 1 : index - 1;
        const std::vector<QWidget*> others = stopsOf(index);
        if (!others.empty()) return focusIn(index, next ? others.front() : others.back());
    }
    if (!next) {
        setFocus(Qt::BacktabFocusReason);
        return true;
    }
    // Past the end: the first stop after the list.
    QWidget* candidate = this;
    for (int guard = 0; guard < 10000; ++guard) {
        candidate = candidate->nextInFocusChain();
        if (candidate == this) break;
        if (isAncestorOf(candidate) || candidate->window() != window()) continue;
        if (takesTab(candidate)) {
            candidate->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}


} // namespace korvane
