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

std::optional<qsizetype> startOfLastGraphemes(const QString& text, qsizetype count)
{
    if (text.size() <= count) return std::nullopt;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous == -1) return std::nullopt;
        start = previous;
    }
    if (start == 0) return std::nullopt; // exactly `count` clusters
    return start;
}

QString lastGraphemes(const QString& text, qsizetype count)
{
    const std::optional<qsizetype> start = startOfLastGraphemes(text, count);
    return start ? text.mid(*start) : text;
}

} // namespace korvane
