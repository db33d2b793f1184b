#pragma once
// Id-issuing object pools. ObjPool hands out ids (from 1, never reused) for objects and
// finds them again; ObjPoolReusePool recycles wrapped units through caller-supplied
// life-cycle callbacks. Both count what they hold and describe it for debugging.
// Main-thread only.
#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Debug.h"

namespace kest {

enum class PoolType : int32_t { normal = 0 };

class ObjPoolBase {
public:
    virtual ~ObjPoolBase() = default;
    uint32_t count() const { return _length; }
    virtual std::string DebugInfo() { return std::string(); }
    virtual uint32_t CreateObjId() { return 0; }

protected:
    uint32_t _length = 0;
};

namespace objpool_detail {

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) {
    os << v;
};

// The text form of an object in the debug listing.
template <class T>
std::string TextOf(const T& value) {
    if constexpr (Streamable<T>) {
        std::ostringstream os;
        os << value;
        return os.str();
    } else {
        return typeid(T).name();
    }
}

} // namespace objpool_detail

// T is the stored object; a default-constructed T stands for "none" in the results.
template <class T>
class ObjPool : public ObjPoolBase {
public:
    uint32_t AddObj(T obj) {
        ++obj_instance_id;
        objmap[obj_instance_id] = std::move(obj);
        ++_length;
        return obj_instance_id;
    }

    T GetObj(uint32_t id) const {
        auto it = objmap.find(id);
        if (it == objmap.end()) {
            engine::Debug::LogError("can't get objid" + std::to_string(id));
            return T{};
        }
        return it->second;
    }

    T RemoveObj(uint32_t id) {
        auto it = objmap.find(id);
        if (it == objmap.end()) {
            engine::Debug::LogError("can't get objid" + std::to_string(id));
            return T{};
        }
        T obj = std::move(it->second);
        objmap.erase(it);
        --_length;
        return obj;
    }

    bool CheckObj(uint32_t id) const { return objmap.find(id) != objmap.end(); }

    std::string DebugInfo() override {
        std::string text = "  DebugObjInfo：  size: " + std::to_string(_length) + "\n";
        for (const auto& [id, obj] : objmap) {
            text += "  DebugObjInfo： " + std::to_string(id) + " => " +
                    objpool_detail::TextOf(obj) + "\n";
        }
        return text;
    }

    uint32_t obj_instance_id = 0;
    std::map<uint32_t, T> objmap;
};

template <class T>
class PoolUnit {
public:
    uint32_t instanceId = 0;
    T obj{};
};

template <class T>
class ObjPoolReusePool : public ObjPoolBase {
public:
    using Unit = std::shared_ptr<PoolUnit<T>>;
    using CreateFunc = std::function<Unit(const std::vector<std::any>& args)>;
    using LifeFunc = std::function<void(const Unit&)>;

    // Six items: create, its argument array (std::vector<std::any>), init, enable, disable,
    // destroy. Missing (empty) items stay unset; an item of another type raises
    // std::bad_any_cast.
    void Init(const std::vector<std::any>& initArgs) {
        auto item = [&](size_t i) -> const std::any* {
            return i < initArgs.size() && initArgs[i].has_value() ? &initArgs[i] : nullptr;
        };
        CreateFunc c;
        std::vector<std::any> a;
        LifeFunc fn[4];
        if (auto* p = item(0)) {
            c = std::any_cast<CreateFunc>(*p);
        }
        if (auto* p = item(1)) {
            a = std::any_cast<std::vector<std::any>>(*p);
        }
        for (size_t i = 0; i < 4; ++i) {
            if (auto* p = item(2 + i)) {
                fn[i] = std::any_cast<LifeFunc>(*p);
            }
        }
        Init(std::move(c), std::move(a), std::move(fn[0]), std::move(fn[1]), std::move(fn[2]),
             std::move(fn[3]));
    }

    void Init(CreateFunc createFn, std::vector<std::any> createArgs, LifeFunc initFn,
              LifeFunc enableFn, LifeFunc disableFn, LifeFunc destroyFn) {
        create = std::move(createFn);
        args = std::move(createArgs);
        init = std::move(initFn);
        enable = std::move(enableFn);
        disable = std::move(disableFn);
        destroy = std::move(destroyFn);
        proxyLifefunc = true;
    }

    // `param` is accepted for callers that pass one; it has no effect. Throws
    // std::bad_function_call when create or init is missing, std::runtime_error when
    // create gives no unit.
    Unit PopEntry(const std::any& param = {}) {
        (void)param;
        if (curIdList.empty()) {
            Unit unit = create(args);
            if (!unit) {
                throw std::runtime_error("ObjPoolReusePool: create returned no unit");
            }
            unit->instanceId = ++obj_instance_id;
            init(unit);
            if (enable) {
                enable(unit);
            }
            return unit;
        }
        const uint32_t id = curIdList.front();
        curIdList.pop_front();
        auto it = pools.find(id);
        Unit unit = std::move(it->second);
        pools.erase(it);
        if (enable) {
            enable(unit);
        }
        --_length;
        return unit;
    }

    bool PushEntry(const Unit& unit) {
        if (!unit) {
            return false;
        }
        if (pools.find(unit->instanceId) != pools.end()) {
            engine::Debug::LogError("why can find " + std::to_string(unit->instanceId) + "in pool");
            return false;
        }
        if (disable) {
            disable(unit);
        }
        curIdList.push_back(unit->instanceId);
        pools[unit->instanceId] = unit;
        ++_length;
        return true;
    }

    // Destroys every idle unit in list order. Throws std::bad_function_call when destroy
    // is missing and units are idle.
    void Release() {
        while (!curIdList.empty()) {
            const uint32_t id = curIdList.front();
            curIdList.pop_front();
            auto it = pools.find(id);
            if (it == pools.end()) {
                continue;
            }
            Unit unit = std::move(it->second);
            pools.erase(it);
            destroy(unit);
        }
        curIdList.clear();
        pools.clear();
        _length = 0;
    }

    std::string DebugInfo() override { return " size: " + std::to_string(_length) + "\n"; }

    std::string tag;
    uint32_t obj_instance_id = 0;
    std::deque<uint32_t> curIdList;
    std::unordered_map<uint32_t, Unit> pools;
    CreateFunc create;
    std::vector<std::any> args;
    LifeFunc init;
    LifeFunc enable;
    LifeFunc disable;
    LifeFunc destroy;
    bool proxyLifefunc = false;
};

} // namespace kest
