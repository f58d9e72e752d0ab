#include "core/engine/ScanContext.h"

#include "core/process/DeveloperTools.h"

namespace korvane {

const DeveloperTools& ScanContext::developerTools() const
{
    return tools ? *tools : DeveloperTools::standard();
}

} // namespace korvane
