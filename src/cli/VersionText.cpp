#include "cli/VersionText.h"

#include <openssl/crypto.h>

#ifndef KORVANE_GIT_COMMIT
#define KORVANE_GIT_COMMIT ""
#endif
#ifndef KORVANE_LICENCE
#define KORVANE_LICENCE "Apache-2.0"
#endif
#ifndef KORVANE_LIBZIP_VERSION
#define KORVANE_LIBZIP_VERSION ""
#endif
#ifndef KORVANE_LIBPLIST_VERSION
#define KORVANE_LIBPLIST_VERSION ""
#endif

namespace korvane::cli {

std::string versionText(std::string_view program, std::string_view extraLines)
{
    std::string text;
    text.append(program).append(" ").append(KORVANE_VERSION).append("\n");
    if (const std::string_view commit = KORVANE_GIT_COMMIT; !commit.empty()) {
        text.append("commit ").append(commit).append("\n");
    }
    text.append("licence ").append(KORVANE_LICENCE).append("\n");
    // libzip and libplist have no run-time version call on every supported
    // release, so theirs are the versions built against; OpenSSL reports the
    // library actually loaded.
    if (const std::string_view zip = KORVANE_LIBZIP_VERSION; !zip.empty()) {
        text.append("libzip ").append(zip).append("\n");
    } else {
        text.append("libzip not used (archives are unpacked with the unzip tool)\n");
    }
    text.append("libplist ").append(KORVANE_LIBPLIST_VERSION).append("\n");
    text.append(OpenSSL_version(OPENSSL_VERSION)).append("\n");
    text.append(extraLines);
    return text;
}

} // namespace korvane::cli
