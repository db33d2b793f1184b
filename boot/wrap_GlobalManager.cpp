// GlobalManager for scripts: the event dispatcher with Lua handlers, the splash, the
// keep-alive settings and the registry fields (read as GlobalManager.canvas etc.).
#include <cstdint>
#include <optional>

#include "boot/GlobalManager.h"
#include "engine/lua/LuaEnv.h"
#include "net/SocketManager.h"
#include "script/LuaApi.h"
#include "script/LuaDataManager.h"
#include "script/LuaStaticProperties.h"

namespace kest {

// Binds two kinds of statics: functions that scripts call, and get_ entries that stand for fields.
// The get_ lambdas look the object up on each read, so a manager that is created or replaced later
// is seen without registering again. The canvas and camera getters cast to engine::Transform or
// engine::Behaviour, which sets the type under which scripts receive the object.
void wrap_GlobalManager(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    using engine::lua::LuaFunction;
    // Held in a variable because the finished statics are handed to LuaStaticProperties at the
    // end.
    auto gm = env.Class<GlobalManager>("GlobalManager",
                                       "Registry of the managers and the event dispatcher.");
    gm.Static(
          "AddEventListener",
          [](int type, LuaFunction function) {
              // The Lua function is wrapped in a new handler on each call, so the
              // once-per-function rule has to rest on the function inside and not on the handler
              // object.
              GlobalManager::AddEventListener(type, OnBubbleEventHandler(std::move(function)));
          },
          Doc("Adds a handler function(varStore) for the event id (once per function).",
              {"type", "function"}))
        .Static(
            "RemoveEventListener",
            [](int type, LuaFunction function) {
                // Builds another handler around the function just to find the one added earlier. A
                // script must therefore pass the same function value it registered, so it should
                // keep that function in a variable instead of writing an equal one again.
                GlobalManager::RemoveEventListener(type, OnBubbleEventHandler(std::move(function)));
            },
            Doc("Removes the handler.", {"type", "function"}))
        .Static("HasEventListener", &GlobalManager::HasEventListener,
                Doc("Whether the id has a list.", {"type"}))
        .Static("RemoveEventListeners", &GlobalManager::RemoveEventListeners,
                "Clears all listeners (editor only).")
        .Static(
            "DispatchEvent",
            [](int eventId, std::shared_ptr<VarBank> varStore) {
                // The result of the dispatch goes back to the script. Since the bank returns to
                // its pool, a script must not keep or read varStore after this call: the pool may
                // hand it out again for another event.
                return GlobalManager::DispatchEvent(eventId, std::move(varStore));
            },
            Doc("Calls the id's handlers; the bank goes back to its pool.",
                {"eventId", "varStore"}))
        .Static("CloseSplash", &GlobalManager::CloseSplash, "Destroys the splash view.")
        .Static(
            "InitPingPong",
            [](std::uint8_t pingCate, std::int16_t pingId, std::uint8_t pongCate,
               std::int16_t pongId, float period, float timeout) {
                // The order is category then id, first for ping and then for pong, followed by
                // period and timeout; the names in the Doc list must keep the same order.
                // Categories are 8-bit unsigned (0 to 255) and ids 16-bit signed (up to 32767).
                GlobalManager::InitPingPong(pingCate, pingId, pongCate, pongId, period, timeout);
            },
            Doc("Keep-alive settings of the connection manager.",
                {"ping_msg_cate", "ping_msg_id", "pong_msg_cate", "pong_msg_id", "pingPeriod",
                 "pingPongTimeout"}))
        .Static(
            "get_mSocketManager", [] { return GlobalManager::mSocketManager; },
            "The connection manager.")
        .Static(
            "get_mLuaDataManager", [] { return GlobalManager::mLuaDataManager.get(); },
            "The script data store.")
        .Static(
            "get_canvas",
            [] { return static_cast<engine::Transform*>(GlobalManager::canvas.get()); },
            "The layout rectangle of \"Canvas\".")
        .Static(
            "get_container", [] { return GlobalManager::container.get(); },
            "The scene object \"Container\".")
        .Static(
            "get_mainCamera",
            [] { return static_cast<engine::Behaviour*>(GlobalManager::mainCamera.get()); },
            "The main camera.")
        .Static(
            "get_uiCamera",
            [] { return static_cast<engine::Behaviour*>(GlobalManager::uiCamera.get()); },
            "The camera of \"UICamera\".")
        .Static(
            "get_mCameraControl", [] { return GlobalManager::mCameraControl.get(); },
            "The camera control.")
        .Static(
            "get_mClickEffectControl", [] { return GlobalManager::mClickEffectControl.get(); },
            "The click effect control.")
        .Static(
            "get_fpsUI", [] { return GlobalManager::fpsUI.get(); }, "The log console.")
        .Static(
            "get_mAppConfig", [] { return GlobalManager::mAppConfig().get(); },
            "The configuration.")
        .Static(
            "get_mSoundMgr", [] { return GlobalManager::mSoundMgr(); },
            "The sound manager (nil until it exists).");
    // Must follow the registrations above, so that the getters are in the table it receives;
    // get_canvas is then read as GlobalManager.canvas.
    LuaStaticProperties::Enable(env, gm.statics());
}

} // namespace kest
