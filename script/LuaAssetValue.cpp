#include "script/LuaAssetValue.h"

#include "engine/assets/TextAsset.h"
#include "engine/lua/LuaCall.h"

namespace kest {

LoadCallback ToLoadCallback(engine::lua::LuaFunction fn) {
    if (!fn) {
        return {};
    }
    // A Lua error comes back as LuaException, which the operation catches and logs.
    return [fn = std::move(fn)](const std::shared_ptr<engine::Object>& asset) {
        fn.Call(LuaAssetValue{asset});
    };
}

} // namespace kest

namespace engine::lua {

void Stack<kest::LuaAssetValue>::Push(lua_State* L, const kest::LuaAssetValue& value) {
    if (const auto* text = dynamic_cast<const engine::TextAsset*>(value.asset.get())) {
        const std::string_view bytes = text->text();
        lua_pushlstring(L, bytes.data(), bytes.size());
        return;
    }
    Stack<std::shared_ptr<engine::Object>>::Push(L, value.asset);
}

} // namespace engine::lua
