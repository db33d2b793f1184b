#include "boot/GlobalManager.h"

#include "boot/AppConfig.h"
#include "boot/DefineConst.h"
#include "boot/DontDestroy.h"
#include "boot/LogTool.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/UiTypes.h"
#include "net/LuaNetScriptSink.h"
#include "net/SocketManager.h"
#include "resources/ResMgr.h"
#include "resources/ResourceManager.h"
#include "script/LuaDataManager.h"
#include "script/LuaManager.h"

namespace kest {
namespace {

// The connection manager's states and frames go to the script entry points that
// LuaManager caches when the scripts load (read at each call, as they load after this is
// installed), its events to the dispatcher, built only when something listens.
LuaNetScriptSink& Sink() {
    static LuaNetScriptSink sink(
        &LuaManager::newStateluaFunc, &LuaManager::netPacketPassFunc,
        [](int eventId, std::shared_ptr<VarBank> varStore) {
            GlobalManager::DispatchEvent(eventId, std::move(varStore));
        },
        &GlobalManager::HasEventListener);
    return sink;
}

template <class T>
engine::Ref<T> RefOf(T* p) {
    return p != nullptr ? engine::Ref<T>(p) : engine::Ref<T>();
}

} // namespace

void GlobalManager::Init() {
    LogTool::Log("start init  ");
    InitUI();
    const auto& config = AppConfig::Installed();
    // Bundle variants follow the locale chosen at start-up; the variant map is built from
    // it when the package's manifest loads, so it must be set before the mount.
    if (config) {
        ResourceManager::SetLocale(config->Locale());
    }
    ResourceManager::Initialize();

    mSocketManager = std::make_shared<SocketManager>();
    if (config) {
        mSocketManager->rc4Key = config->NetRc4Key;
    }
    mSocketManager->SetScriptSink(&Sink());
    mSocketManager->Init();

    mResMgr = createResMgr ? createResMgr() : std::make_shared<ResMgr>();
    if (mResMgr) {
        mResMgr->Init();
    }
    if (createSdkManager) {
        mSdkManager = createSdkManager();
    }
    mLuaDataManager = RefOf(engine::GameObject::FindObjectOfType<LuaDataManager>(true));
    LogTool::Log("start init lua data");
}

void GlobalManager::InitUI() {
    // A missing object is reported and left as none; the scripts that need it fail later
    // with a clear nil rather than the shell stopping here.
    auto find = [](const char* name) {
        engine::GameObject* go = engine::GameObject::Find(name);
        if (go == nullptr) {
            LogTool::LogError("InitUI: scene object not found: ", name);
        }
        return go;
    };
    engine::GameObject* canvasObject = find(kCanvasName);
    canvas = RefOf(canvasObject != nullptr
                       ? dynamic_cast<engine::RectTransform*>(canvasObject->transform())
                       : nullptr);
    container = RefOf(find(kContainerName));
    mainCamera = RefOf(engine::Camera::main());
    engine::GameObject* uiCameraObject = find(kUICameraName);
    uiCamera =
        RefOf(uiCameraObject != nullptr ? uiCameraObject->GetComponent<engine::Camera>() : nullptr);
    LogTool::Log("InitUI succeed!  ");
}

engine::Behaviour* GlobalManager::mSoundMgr() {
    if (engine::Behaviour* sound = mSound.get()) {
        return sound;
    }
    // The sound subsystem registers its component type when it lands; until then there is
    // no sound manager and callers get null.
    if (engine::TypeRegistry::Find(kSoundMgrType) == nullptr) {
        return nullptr;
    }
    engine::GameObject* go = engine::GameObject::Create(kSoundMgrName);
    DontDestroy::NotDestroy(go);
    mSound = RefOf(dynamic_cast<engine::Behaviour*>(go->AddComponent(kSoundMgrType)));
    return mSound.get();
}

void GlobalManager::AddEventListener(int type, const OnBubbleEventHandler& function) {
    m_EventDispatcher.AddEventListener(type, function);
}

void GlobalManager::RemoveEventListener(int type, const OnBubbleEventHandler& function) {
    m_EventDispatcher.RemoveEventListener(type, function);
}

bool GlobalManager::HasEventListener(int type) {
    return m_EventDispatcher.HasEventListener(type);
}

void GlobalManager::RemoveEventListeners() {
    m_EventDispatcher.RemoveEventListeners();
}

bool GlobalManager::DispatchEvent(int eventId, VarBankPtr varStore) {
    return m_EventDispatcher.DispatchEvent(eventId, std::move(varStore));
}

void GlobalManager::CloseSplash() {
    if (engine::GameObject* splash = engine::GameObject::Find(kSplashPath)) {
        engine::Object::Destroy(splash);
    }
    LogTool::Log("CloseSplash");
}

void GlobalManager::InitPingPong(std::uint8_t ping_msg_cate, std::int16_t ping_msg_id,
                                 std::uint8_t pong_msg_cate, std::int16_t pong_msg_id,
                                 float pingPeriod, float pingPongTimeout) {
    if (!mSocketManager) {
        LogTool::LogError("InitPingPong: no connection manager");
        return;
    }
    mSocketManager->ping_msg_cate = ping_msg_cate;
    mSocketManager->ping_msg_id = ping_msg_id;
    mSocketManager->pong_msg_cate = pong_msg_cate;
    mSocketManager->pong_msg_id = pong_msg_id;
    mSocketManager->pingPeriod = pingPeriod;
    mSocketManager->pingPongTimeout = pingPongTimeout;
}

void GlobalManager::Reset() {
    mSocketManager.reset(); // its destructor closes the connection
    mResMgr.reset();
    mLuaDataManager.reset();
    canvas.reset();
    container.reset();
    mCameraControl.reset();
    mClickEffectControl.reset();
    mainCamera.reset();
    uiCamera.reset();
    fpsUI.reset();
    mSound.reset();
    mSdkManager.reset();
    if (m_EventDispatcher.mList) {
        m_EventDispatcher.mList->clear();
    }
}

} // namespace kest
