#pragma once
// One chunk of the script library: its key (the script asset's name), its module path and
// its source bytes. Keys and paths are stored in lower case.
#include <cstdint>
#include <string>
#include <vector>

namespace kest {

struct LuaTxtDatas {
    std::string key;
    std::string path;
    std::vector<std::uint8_t> luaByte;
};

} // namespace kest
