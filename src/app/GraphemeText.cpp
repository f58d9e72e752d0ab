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

// Below U+0300 (ASCII, Latin-1, the Latin extensions, IPA and the spacing
// modifiers) no character extends another, joins one or is prepended to the
// next: each is a cluster of its own, save CR LF, which is one.
constexpr char16_t firstJoining = 0x0300;

// Where the last `count` clusters begin when the text's tail is made of such
// characters only, one before the cut included, which leaves nothing to join
// across it: a walk of plain comparisons instead of a boundary analysis.
// None when the tail holds anything else; `start` 0 when the text holds no
// more than `count` clusters.
std::optional<qsizetype> plainTailStart(const QString& text, qsizetype count)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype at = text.size();
    for (qsizetype found = 0; found < count; ++found) {
        if (at == 0) return 0;
        --at;
        if (units[at] >= firstJoining) return std::nullopt;
        if (units[at] == u'\n' && at > 0 && units[at - 1] == u'\r') --at;
    }
    // The character before the cut must not join the first one kept.
    if (at > 0 && units[at - 1] >= firstJoining) return std::nullopt;
    return at;
}

} // namespace

namespace {

// Where the last `count` clusters of the text begin. With `whole` false the
// text is the tail of a longer one: the answer is none whenever it could
// depend on what comes before the tail.
std::optional<qsizetype> lastClustersStart(const QString& text, qsizetype count, bool whole)
{
    if (text.size() <= count && whole) return std::nullopt;
    // Build output is nearly always such text.
    if (const std::optional<qsizetype> plain = plainTailStart(text, count)) {
        // At 0 the text holds no more than `count` clusters: nothing to cut
        // in a whole text, and nothing the tail decides.
        if (*plain > 0) return plain;
        return std::nullopt;
    }
    if (!whole && text.size() <= count) return std::nullopt;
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
        // A tail's own start is no window start: what lies before it counts.
        if (!whole && from < 2) return std::nullopt;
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

} // namespace

std::optional<qsizetype> startOfLastGraphemes(const QString& text, qsizetype count)
{
    return lastClustersStart(text, count, true);
}

std::optional<qsizetype> startOfLastGraphemesInTail(const QString& tail, qsizetype count)
{
    return lastClustersStart(tail, count, false);
}

QString lastGraphemes(const QString& text, qsizetype count)
{
    const std::optional<qsizetype> start = startOfLastGraphemes(text, count);
    return start ? text.mid(*start) : text;
}

} // namespace korvane
