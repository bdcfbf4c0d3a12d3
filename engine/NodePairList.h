#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace ferrowind
{
// A pair names the voltage of its first node minus that of its second.
struct NodePair
{
    std::int32_t first;
    std::int32_t second;
};

using nodePairList = std::vector<NodePair>;
} // namespace ferrowind
