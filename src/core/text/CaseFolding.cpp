#include "core/text/CaseFolding.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace korvane {

std::string caseFolded(std::string_view text)
{
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string result;
    unicode.foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(result);
    return result;
}

} // namespace korvane
