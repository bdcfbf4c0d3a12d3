#include "NamedResources.h"

#include <FerrowindRecords.h>

namespace ferrowind
{
const char* findNamedResource (const char* nameUTF8)
{
    if (nameUTF8 == nullptr || *nameUTF8 == 0)
        return nullptr;

    // The hash is computed here rather than by the generated lookup, whose hash depends on
    // whether char is signed on the platform.
    const std::uint32_t hash = namedResourceHash (nameUTF8);

    for (int k = 0; k < FerrowindRecords::namedResourceListSize; ++k)
    {
        const char* name = FerrowindRecords::namedResourceList[k];

        if (namedResourceHash (name) == hash)
        {
            int size = 0;
            return FerrowindRecords::getNamedResource (name, size);
        }
    }

    return nullptr;
}
} // namespace ferrowind
