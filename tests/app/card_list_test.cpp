// The card list makes each card as it scrolls into view, once: paging
// through a long list does not make the cards it stops at again and again,
// and where the list stops follows the last cards' heights.
#include "app/views/components/CardListView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace korvane {
namespace {

struct CountingList {
    CardListView list;
    std::map<std::size_t, int> made; // per card, how often it was made

    // Cards of a 40-pixel label in a layout, as the finding cards are laid out.
    explicit CountingList(std::size_t count)
    {
        list.resize(400, 300);
        list.show();
        list.reset(count, [this](std::size_t index, QWidget* parent) {
            ++made[index];
            auto* card = new QWidget(parent);
            auto* column = new QVBoxLayout(card);
            column->setContentsMargins(0, 0, 0, 0);
            auto* label = new QLabel(QString::number(index), card);
            label->setObjectName(QStringLiteral("content"));
            label->setFixedHeight(40);
            column->addWidget(label);
            return card;
        });
    }

    int total() const
    {
        int sum = 0;
        for (const auto& [index, times] : made) sum += times;
        return sum;
    }
};

TEST(CardList, PagingThroughMakesEachCardOnce)
{
    constexpr std::size_t count = 2000;
    CountingList c(count);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.list));
    const QScrollBar* bar = c.list.verticalScrollBar();
    int pages = 0;
    while (bar->value() < bar->maximum() && pages < 1000) {
        c.list.scrollByPixels(c.list.viewport()->height() * 9 / 10);
        QCoreApplication::processEvents();
        ++pages;
    }
    ASSERT_GT(pages, 100);
    EXPECT_EQ(c.list.visibleCards().back().first, count - 1);
    // Every card made on the way, and none over and over: only the last
    // few, measured for where the list stops, are made once more at the end.
    EXPECT_EQ(c.made.size(), count);
    for (const auto& [index, times] : c.made) EXPECT_LE(times, 2) << index;
    EXPECT_LE(c.total(), int(count) + 16);
    EXPECT_LE(c.list.madeCount(), c.list.visibleCards().size() + CardListView::keptCards + 1);
}

TEST(CardList, TheEndFollowsTheLastCardsHeight)
{
    constexpr std::size_t count = 500;
    CountingList c(count);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.list));
    const int viewHeight = c.list.viewport()->height();
    auto lastBottom = [&] {
        c.list.setPosition({count - 1, 1 << 29});
        QCoreApplication::processEvents();
        const auto& [index, card] = c.list.visibleCards().back();
        EXPECT_EQ(index, count - 1);
        return card->geometry().bottom();
    };
    EXPECT_EQ(lastBottom(), viewHeight - 1);
    const std::size_t topBefore = c.list.position().top;

    // Far from the end, the last card grows (a card opened, new texts).
    c.list.setPosition({10, 0});
    QCoreApplication::processEvents();
    c.list.setPosition({count - 1, 1 << 29});
    QCoreApplication::processEvents();
    QWidget* last = c.list.visibleCards().back().second;
    last->findChild<QLabel*>(QStringLiteral("content"))->setFixedHeight(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(lastBottom(), viewHeight - 1);
    EXPECT_GT(c.list.position().top, topBefore);
}

} // namespace
} // namespace korvane
