#pragma once

#include <QString>

#include <optional>

namespace korvane {

// Lengths and cuts in user-perceived characters (grapheme clusters), so that
// a cut never splits an accented letter, an emoji sequence or a surrogate pair.

qsizetype graphemeCount(const QString& text);

// The first `count` clusters (all of the text when it holds fewer).
QString firstGraphemes(const QString& text, qsizetype count);

// The last `count` clusters (all of the text when it holds fewer).
QString lastGraphemes(const QString& text, qsizetype count);

// Where the last `count` clusters begin, as an index into the text; none when
// the text holds no more than `count` clusters. Looks only at a tail of the
// text, so the cost follows `count`, not the length of the text.
std::optional<qsizetype> startOfLastGraphemes(const QString& text, qsizetype count);

// The same for any text that ends in `tail`, when the tail alone decides it
// (it holds more than `count` clusters, and the cut lies far enough inside
// it): an index into the tail. None when what comes before could matter.
std::optional<qsizetype> startOfLastGraphemesInTail(const QString& tail, qsizetype count);

} // namespace korvane
