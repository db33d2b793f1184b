#pragma once
// The static registry through which the shell reaches its managers and the start scene's
// fixed objects, and the owner of the process-wide event dispatcher.
#include <cstdint>
#include <functional>
#include <memory>

#include "boot/AppConfig.h"
#include "boot/EventDispatcher.h"
#include "engine/core/Camera.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace kest {

class SocketManager;
class LuaDataManager;
// Managers of later subsystems (legacy loaders, publisher SDK bridge); their owners
// install a factory below.
class ResMgr;
class SdkManager;

class GlobalManager {
public:
    GlobalManager() = delete;

    // Scene objects the start scene must provide.
    static constexpr const char* kCanvasName = "Canvas";
    static constexpr const char* kContainerName = "Container";
    static constexpr const char* kUICameraName = "UICamera";
    static constexpr const char* kSplashPath = "Canvas/LoginSplashView";
    static constexpr const char* kSoundMgrName = "SoundMgr";
    static constexpr const char* kSoundMgrType = "SoundMgr";

    static inline std::shared_ptr<SocketManager> mSocketManager;
    static inline std::shared_ptr<ResMgr> mResMgr;
    static inline engine::Ref<LuaDataManager> mLuaDataManager;
    static inline EventDispatcher m_EventDispatcher;
    static inline engine::Ref<engine::RectTransform> canvas;
    static inline engine::Ref<engine::GameObject> container;
    static inline engine::Ref<engine::Behaviour> mCameraControl;
    static inline engine::Ref<engine::Behaviour> mClickEffectControl;
    static inline engine::Ref<engine::Camera> mainCamera;
    static inline engine::Ref<engine::Camera> uiCamera;
    static inline engine::Ref<engine::Behaviour> fpsUI;
    static inline engine::Ref<engine::Behaviour> mSound;
    static inline std::shared_ptr<SdkManager> mSdkManager;

    // The installed configuration (set by AppConfig::Initialize).
    static const std::shared_ptr<AppConfig>& mAppConfig() { return AppConfig::Installed(); }

    // The sound manager, created on first read. Null while no component type "SoundMgr"
    // is registered (the sound subsystem has not landed yet).
    static engine::Behaviour* mSoundMgr();

    // Factories of the later managers: each creates, initialises and returns its manager;
    // Init skips the step while none is installed.
    static inline std::function<std::shared_ptr<ResMgr>()> createResMgr;
    static inline std::function<std::shared_ptr<SdkManager>()> createSdkManager;

    static void Init();
    static void InitUI();

    static void AddEventListener(int type, const OnBubbleEventHandler& function);
    static void RemoveEventListener(int type, const OnBubbleEventHandler& function);
    static bool HasEventListener(int type);
    static void RemoveEventListeners();
    static bool DispatchEvent(int eventId, VarBankPtr varStore);

    // Destroys the splash view "Canvas/LoginSplashView" if it exists; logs "CloseSplash".
    static void CloseSplash();
    // Copies the keep-alive settings into the connection manager.
    static void InitPingPong(std::uint8_t ping_msg_cate, std::int16_t ping_msg_id,
                             std::uint8_t pong_msg_cate, std::int16_t pong_msg_id, float pingPeriod,
                             float pingPongTimeout);

    // Forgets every registry entry and listener (tests, shutdown).
    static void Reset();
};

} // namespace kest
