#pragma once

#include <QAbstractScrollArea>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace korvane {

// A vertical list of any number of cards of differing heights in which only
// the cards in view exist: a card is made when it scrolls into view and
// dropped some time after it left. Nothing costs in proportion to the
// length of the list, so a list of ten thousand opens as fast as one of ten.
//
// The scroll bar counts cards, not pixels (heights of cards never made are
// unknown); the wheel and the keyboard still scroll by pixels within them.
class CardListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(std::size_t index, QWidget* parent)>;

    static constexpr int spacing = 8;
    // Cards kept beyond those in view before the farthest are dropped.
    static constexpr std::size_t keptCards = 24;

    explicit CardListView(QWidget* parent = nullptr);

    // Drops every card and shows `count` cards from `factory`, from the top.
    void reset(std::size_t count, Factory factory);
    std::size_t count() const { return count_; }

    // The cards in view, top to bottom, with their indices.
    std::vector<std::pair<std::size_t, QWidget*>> visibleCards() const;
    // Cards that exist now, in view or not.
    std::size_t madeCount() const { return cards_.size(); }
    // Scrolls so that card `index` is at the top (or as high as the end of
    // the list lets it), and returns it.
    QWidget* scrollToCard(std::size_t index);
    // Scrolls by pixels, downwards for a positive amount.
    void scrollByPixels(int pixels);
    std::size_t topIndex() const { return top_; }

    // Where the list stands, to come back to it.
    struct Position {
        std::size_t top = 0;
        int offset = 0;
    };
    Position position() const { return {top_, offset_}; }
    void setPosition(Position position);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* card(std::size_t index);
    int heightOf(QWidget* card) const;
    void layOut();
    void scheduleLayOut();
    void dropFarCards(const std::set<QWidget*>& wereInView);
    void orderFocusChain();

    Factory factory_;
    std::size_t count_ = 0;
    std::size_t top_ = 0; // first card in view
    int offset_ = 0;      // pixels of it above the viewport
    std::map<std::size_t, QWidget*> cards_;
    std::vector<std::pair<std::size_t, QWidget*>> visible_;
    bool syncing_ = false;
    bool layingOut_ = false;
    bool layOutPending_ = false;
    // Where the list stops, measured on the last cards: kept until the list,
    // the viewport's size or a card's height changes, so that scrolling does
    // not make the last cards again each time after they were dropped.
    struct End {
        std::size_t top = 0;
        int offset = 0;
        QSize viewport;
    };
    std::optional<End> end_;
};

} // namespace korvane
