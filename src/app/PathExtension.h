#pragma once

#include <QString>

namespace korvane {

// The lower-cased extension of a path's last component ("Foo.XcodeProj/" ->
// "xcodeproj"); empty when the name has no dot after its first character.
inline QString lowercasePathExtension(const QString& path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == u'/') --end;
    const QString trimmed = path.left(end);
    const QString name = trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return {};
    return name.mid(dot + 1).toLower();
}

} // namespace korvane
