/*
 * Sends a script lookup to the current sheet, by key or by path as the flag tells.
 */
#include "script/LuaDataManager.h"

namespace kest {

const std::vector<std::uint8_t>* LuaDataManager::GetBytes(std::string_view strID,
                                                          bool useName) const {
    if (!sheet) {
        return nullptr;
    }
    return useName ? sheet->GetBytesByKey(strID) : sheet->GetBytesByPath(strID);
}

} // namespace kest
