#include "app/GraphemeText.h"

#include <QTextBoundaryFinder>

namespace korvane {

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

QString firstGraphemes(const QString& text, qsizetype count)
{
    // Every cluster holds at least one UTF-16 unit.
    if (text.size() <= count) return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) return text;
        end = next;
    }
    return text.left(end);
}

namespace {

// U+1F1E6 to U+1F1FF, as a surrogate pair starting at `at`.
bool isRegionalIndicator(const QString& text, qsizetype at)
{
    return at + 1 < text.size() && text.at(at).unicode() == 0xD83C && text.at(at + 1).unicode() >= 0xDDE6 &&
           text.at(at + 1).unicode() <= 0xDDFF;
}

} // namespace

std::optional<qsizetype> startOfLastGraphemes(const QString& text, qsizetype count)
{
    if (text.size() <= count) return std::nullopt;
    // A boundary finder analyses all of the text it is given, so it is given
    // only a tail: wide enough for `count` clusters plus a margin, and wider
    // (doubled) when the clusters do not fit. A boundary that far from the
    // window's start does not depend on what lies before the window.
    constexpr qsizetype margin = 1024;
    qsizetype window = 2 * count + margin;
    for (;;) {
        qsizetype from = window >= text.size() ? 0 : text.size() - window;
        if (from > 0 && text.at(from).isLowSurrogate()) --from;
        // Flags pair up regional indicators from the start of their run, so a
        // window never starts inside a run.
        while (from >= 2 && isRegionalIndicator(text, from - 2)) from -= 2;
        const qsizetype length = text.size() - from;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + from, length);
        finder.toEnd();
        qsizetype start = length;
        qsizetype found = 0;
        while (found < count) {
            const qsizetype previous = finder.toPreviousBoundary();
            if (previous <= 0) break;
            start = previous;
            ++found;
        }
        if (from == 0) {
            // The whole text: exact, and none when it holds `count` clusters or fewer.
            if (found < count) return std::nullopt;
            return start;
        }
        if (found == count && start >= margin) return from + start;
        window *= 2;
    }
}

QString lastGraphemes(const QString& text, qsizetype count)
{
    const std::optional<qsizetype> start = startOfLastGraphemes(text, count);
    return start ? text.mid(*start) : text;
}

} // namespace korvane
