/*
 * Keeps engine objects alive under their integer instance ids, so callers can hold a plain number.
 * Instantiate and AddAsset fetch an asset through the main ResMgr's loader, and both end in
 * AddObj, which fills recordPool. RemoveObj takes an entry out again, optionally parking it in the
 * static removeList, and Destroy looks in both maps. Adding or instantiating returns 0 when there
 * is nothing to register.
 */
#include "resources/ObjectMgr.h"

#include "engine/assets/Prefab.h"
#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "resources/ResMgr.h"

namespace kest {
namespace {

// Prefabs are instantiated and game objects cloned; another asset type yields null, which
// Instantiate logs as an error. The engine hands back raw pointers and shared_from_this joins
// their existing ownership, so the new object must already be held by a shared_ptr.
std::shared_ptr<engine::Object> Copy(const std::shared_ptr<engine::Object>& original) {
    if (auto prefab = std::dynamic_pointer_cast<engine::Prefab>(original)) {
        engine::GameObject* go = prefab->Instantiate();
        return go != nullptr ? go->shared_from_this() : nullptr;
    }
    if (auto go = std::dynamic_pointer_cast<engine::GameObject>(original)) {
        engine::GameObject* copy = engine::GameObject::Instantiate(go.get());
        return copy != nullptr ? copy->shared_from_this() : nullptr;
    }
    return nullptr;
}

AssetLoader* LoaderOf(const std::string& loaderid) {
    ResMgr* mgr = ResMgr::Main();
    return mgr != nullptr ? mgr->GetAssetLoader(loaderid) : nullptr;
}

} // namespace

int ObjectMgr::AddObj(const std::shared_ptr<engine::Object>& obj, const std::string&) {
    if (!obj) {
        return 0;
    }
    const int id = obj->GetInstanceID();
    // try_emplace leaves an existing entry alone, so adding the same object twice gives the same
    // id and one entry.
    Instance().recordPool.try_emplace(id, obj);
    return id;
}

int ObjectMgr::AddObj(engine::Object* obj, const std::string& param) {
    return obj != nullptr ? AddObj(obj->shared_from_this(), param) : 0;
}

std::shared_ptr<engine::Object> ObjectMgr::GetObj(int instanceid) {
    auto& pool = Instance().recordPool;
    auto it = pool.find(instanceid);
    return it != pool.end() ? it->second : nullptr;
}

bool ObjectMgr::RemoveObj(int instanceid, bool readyDie) {
    auto& pool = Instance().recordPool;
    auto it = pool.find(instanceid);
    if (it == pool.end()) {
        return false;
    }
    if (readyDie) {
        // The parked reference keeps the object alive once the pool entry is erased.
        removeList[instanceid] = it->second;
    }
    pool.erase(it);
    return true;
}

bool ObjectMgr::Destroy(int instanceid) {
    if (auto it = removeList.find(instanceid); it != removeList.end()) {
        // Moved out and erased before destruction, so this map no longer lists the id while engine
        // code runs; the local reference keeps the object alive until the call returns.
        auto obj = std::move(it->second);
        removeList.erase(it);
        engine::Object::DestroyImmediate(obj.get());
        return true;
    }
    auto& pool = Instance().recordPool;
    if (auto it = pool.find(instanceid); it != pool.end()) {
        auto obj = std::move(it->second);
        pool.erase(it);
        engine::Object::DestroyImmediate(obj.get());
        return true;
    }
    return false;
}

int ObjectMgr::Instantiate(const std::string& loaderid, const std::string& param) {
    AssetLoader* loader = LoaderOf(loaderid);
    if (loader == nullptr || !loader->asset) {
        return 0;
    }
    auto copy = Copy(loader->asset);
    if (!copy) {
        engine::Debug::LogError("[ObjectMgr] Cannot instantiate " + loaderid);
        return 0;
    }
    return AddObj(copy, param);
}

int ObjectMgr::AddAsset(const std::string& loaderid, const std::string& param) {
    AssetLoader* loader = LoaderOf(loaderid);
    if (loader == nullptr || !loader->asset) {
        return 0;
    }
    loader->objid = AddObj(loader->asset, param);
    return loader->objid;
}

std::string ObjectMgr::DebugInfo() {
    auto& self = Instance();
    std::string text = "  DebugObjInfo：  size: " + std::to_string(self.recordPool.size()) + "\n";
    for (const auto& [id, obj] : self.recordPool) {
        std::string objText =
            obj ? obj->name() + " (" + std::string(obj->TypeName()) + ")" : "null";
        // A destroyed object can still be held here, so it prints as null while its id stays
        // listed and counted in the size.
        if (obj && obj->IsDestroyed()) {
            objText = "null";
        }
        text += "  DebugObjInfo： " + std::to_string(id) + " => " + objText + "\n";
    }
    engine::Debug::Log(text);
    const std::string pool =
        " LuaManager recordDelegatePool :" + self.recordDelegatePool.DebugInfo();
    engine::Debug::Log(pool);
    return text + pool;
}

} // namespace kest
