#include "core/engine/ScanContext.h"

#include "core/utilities/DeveloperTools.h"

namespace korvane {

const DeveloperTools& ScanContext::developerTools() const
{
    return tools ? *tools : DeveloperTools::standard();
}

} // namespace korvane
