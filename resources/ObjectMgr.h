#pragma once
// The registry through which scripts refer to engine objects by integer id (the object's
// instance id), and the pool of host callbacks the script bridge registers (listener
// ids). Objects stay registered until RemoveObj or Destroy; an object destroyed by other
// means stays listed and tests as destroyed. Main thread only.
#include <any>
#include <map>
#include <memory>
#include <string>

#include "boot/Singleton.h"
#include "common/ObjPool.h"
#include "engine/core/Object.h"

namespace kest {

class ObjectMgr : public Singleton<ObjectMgr> {
public:
    // Any callable the bridge keeps (typically a closure that removes its listener).
    using Delegate = std::any;

    std::map<int, std::shared_ptr<engine::Object>> recordPool;
    ObjPool<Delegate> recordDelegatePool;
    static inline std::map<int, std::shared_ptr<engine::Object>> removeList;

    // The object's instance id (0 for none); registers it unless the id is present.
    static int AddObj(const std::shared_ptr<engine::Object>& obj, const std::string& param = {});
    static int AddObj(engine::Object* obj, const std::string& param = {});
    static std::shared_ptr<engine::Object> GetObj(int instanceid);
    template <class T>
    static std::shared_ptr<T> GetObj(int instanceid) {
        return std::dynamic_pointer_cast<T>(GetObj(instanceid));
    }
    // Unregisters; with readyDie the object is set aside for a later Destroy.
    static bool RemoveObj(int instanceid, bool readyDie);
    // Destroys a set-aside or registered object at once.
    static bool Destroy(int instanceid);
    // A new copy of the asset held by the loader of that path (of ResMgr::Main()),
    // registered; 0 when there is no such loader or asset, or it cannot be copied.
    static int Instantiate(const std::string& loaderid, const std::string& param = {});
    // Registers the loader's asset itself and remembers the id in the loader; 0 when none.
    static int AddAsset(const std::string& loaderid, const std::string& param = {});
    // Writes the registry and the delegate pool to the engine log; returns the text.
    static std::string DebugInfo();
    static void Init() {}
};

} // namespace kest
