/*
 * Keeps the loaded scenes and the builders that fill them in one state object, reached through
 * S(). A load finds its builder, unloads the other scenes in Single mode, creates an empty scene,
 * makes it active, runs the builder and then fires sceneLoaded. Asynchronous loads wait in a queue
 * that a frame hook drains through the same LoadScene. Builders, listeners and destroy callbacks
 * can call back in here, so the loops that unload walk copies of the lists.
 */
#include "engine/core/SceneManager.h"

#include "engine/core/Debug.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneDescription.h"
#include "engine/core/Transform.h"

#include <algorithm>
#include <map>

namespace engine {

Event<Scene*, LoadSceneMode> SceneManager::sceneLoaded;
Event<Scene*> SceneManager::sceneUnloaded;

namespace {

class SceneLoadOperation : public AsyncOperation {
public:
    std::string name;
    LoadSceneMode mode = LoadSceneMode::Single;
    void Done() { Finish(); }
    void Progress(float p) { SetProgress(p); }
};

// scenes owns the loaded scenes in load order; dontDestroy sits apart so that counting, indexing
// and lookup by name skip it. active is a plain pointer to one of scenes, or null. pending shares
// ownership of its operations, so a load still runs when the caller drops its handle.
struct SceneState {
    std::vector<std::unique_ptr<Scene>> scenes;
    std::unique_ptr<Scene> dontDestroy;
    Scene* active = nullptr;
    std::map<std::string, SceneManager::Builder, std::less<>> builders;
    std::vector<std::shared_ptr<SceneLoadOperation>> pending;
    int nextHandle = 1;
    int hookToken = 0;
};

// Built on first use, so scenes can be registered from static initialisers elsewhere.
SceneState& S() {
    static SceneState state;
    return state;
}

void DestroyRoots(Scene* scene) {
    // Destroying may run callbacks that create objects; repeat until empty.
    for (int pass = 0; pass < 8 && scene->rootCount() > 0; ++pass) {
        // A copy, because destroying a root changes the scene's own list. The cap of eight passes
        // ends the loop even when callbacks keep spawning objects.
        auto roots = scene->GetRootGameObjects();
        for (GameObject* go : roots) {
            Object::DestroyImmediate(go);
        }
    }
}

} // namespace

void SceneManager::RegisterScene(std::string name, Builder builder) {
    S().builders[std::move(name)] = std::move(builder);
}

void SceneManager::RegisterSceneDescription(std::string name, Value description) {
    // The builder owns the description and only reads it, so the scene can be loaded repeatedly.
    // It ignores its argument: LoadScene has already made the new scene active.
    RegisterScene(std::move(name), [description = std::move(description)](Scene&) {
        SceneDescription::Build(description, nullptr);
    });
}

bool SceneManager::HasScene(std::string_view name) {
    return S().builders.find(name) != S().builders.end();
}

Scene* SceneManager::CreateScene(std::string name) {
    auto& s = S();
    s.scenes.push_back(std::make_unique<Scene>(std::move(name), s.nextHandle++));
    Scene* scene = s.scenes.back().get();
    if (s.active == nullptr) {
        s.active = scene;
    }
    return scene;
}

Scene* SceneManager::LoadScene(std::string_view name, LoadSceneMode mode) {
    auto& s = S();
    auto it = s.builders.find(name);
    if (it == s.builders.end()) {
        Debug::LogError("Scene '" + std::string(name) +
                        "' couldn't be loaded: it is not registered");
        return nullptr;
    }
    // Copied, because an unload callback or the builder itself may register this name again or
    // call Reset, which would replace or destroy the stored function.
    auto builder = it->second;
    if (mode == LoadSceneMode::Single) {
        auto scenes = LoadedScenes();
        for (Scene* scene : scenes) {
            if (scene != s.dontDestroy.get()) {
                UnloadScene(scene);
            }
        }
    }
    Scene* previous = s.active;
    Scene* scene = CreateScene(std::string(name));
    s.active = scene;
    builder(*scene);
    // An additive load only borrows the active slot for its builder; with no earlier active scene
    // the new one keeps it.
    if (mode == LoadSceneMode::Additive && previous != nullptr) {
        s.active = previous;
    }
    sceneLoaded.Invoke(scene, mode);
    return scene;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(std::string_view name,
                                                             LoadSceneMode mode) {
    auto& s = S();
    if (!HasScene(name)) {
        Debug::LogError("Scene '" + std::string(name) +
                        "' couldn't be loaded: it is not registered");
        return nullptr;
    }
    auto op = std::make_shared<SceneLoadOperation>();
    op->name = std::string(name);
    op->mode = mode;
    s.pending.push_back(op);
    if (!Engine::HasFrameHook(s.hookToken)) {
        s.hookToken = Engine::AddFrameHook(FramePhase::EarlyUpdate, Engine::kSceneLoadHookOrder,
                                           &SceneManager::PumpAsyncLoads, "scene loads");
    }
    return op;
}

void SceneManager::PumpAsyncLoads() {
    auto& s = S();
    // Taking the whole queue first means that operations held back here, or queued by a builder
    // during this run, land in the fresh list and wait for the next pump.
    auto pending = std::move(s.pending);
    s.pending.clear();
    for (auto& op : pending) {
        if (!op->allowSceneActivation) {
            op->Progress(0.9f);
            s.pending.push_back(op);
            continue;
        }
        LoadScene(op->name, op->mode);
        op->Done();
    }
}

bool SceneManager::UnloadScene(Scene* scene) {
    auto& s = S();
    if (scene == nullptr) {
        return false;
    }
    // This scene fires no sceneUnloaded and is never the active one; a later
    // DontDestroyOnLoadScene call makes a new one.
    if (scene == s.dontDestroy.get()) {
        DestroyRoots(scene);
        s.dontDestroy.reset();
        return true;
    }
    // Only addresses are compared, so a pointer to a scene already gone gives false without being
    // read.
    auto it = std::find_if(s.scenes.begin(), s.scenes.end(),
                           [scene](const auto& p) { return p.get() == scene; });
    if (it == s.scenes.end()) {
        return false;
    }
    DestroyRoots(scene);
    // Listeners still get a live Scene, marked as not loaded. It is freed when owned goes out of
    // scope, after the active scene has been replaced by the oldest one left.
    scene->loaded_ = false;
    sceneUnloaded.Invoke(scene);
    // Find again: callbacks may have loaded scenes.
    it = std::find_if(s.scenes.begin(), s.scenes.end(),
                      [scene](const auto& p) { return p.get() == scene; });
    auto owned = std::move(*it);
    s.scenes.erase(it);
    if (s.active == scene) {
        s.active = s.scenes.empty() ? nullptr : s.scenes.front().get();
    }
    return true;
}

Scene* SceneManager::GetActiveScene() {
    return S().active;
}

bool SceneManager::SetActiveScene(Scene* scene) {
    auto& s = S();
    for (auto& p : s.scenes) {
        if (p.get() == scene) {
            s.active = scene;
            return true;
        }
    }
    return false;
}

Scene* SceneManager::GetSceneByName(std::string_view name) {
    for (auto& p : S().scenes) {
        if (p->name() == name) {
            return p.get();
        }
    }
    return nullptr;
}

int SceneManager::sceneCount() {
    return static_cast<int>(S().scenes.size());
}

Scene* SceneManager::GetSceneAt(int index) {
    auto& s = S();
    if (index < 0 || index >= static_cast<int>(s.scenes.size())) {
        return nullptr;
    }
    return s.scenes[static_cast<size_t>(index)].get();
}

Scene* SceneManager::DontDestroyOnLoadScene() {
    auto& s = S();
    if (!s.dontDestroy) {
        s.dontDestroy = std::make_unique<Scene>("DontDestroyOnLoad", s.nextHandle++);
    }
    return s.dontDestroy.get();
}

void SceneManager::MoveGameObjectToScene(GameObject* go, Scene* scene) {
    if (!IsAlive(go) || scene == nullptr || go->scene() == scene) {
        return;
    }
    Scene* from = go->scene();
    // Read before anything moves. SetParent calls this with the new parent already linked, so a
    // reparented object is not listed as a root of the target scene.
    bool isRoot = go->transform()->parent() == nullptr;
    // Move ownership of the whole hierarchy.
    std::vector<GameObject*> all;
    go->VisitHierarchy(true, [&](const GameObject& g) {
        all.push_back(const_cast<GameObject*>(&g));
        return true;
    });
    for (GameObject* g : all) {
        auto owned = from != nullptr ? from->Release(g) : nullptr;
        if (owned) {
            scene->Adopt(std::move(owned));
        }
        g->scene_ = scene;
    }
    if (isRoot) {
        scene->AddRoot(go);
    }
}

std::vector<Scene*> SceneManager::LoadedScenes() {
    auto& s = S();
    std::vector<Scene*> out;
    out.reserve(s.scenes.size() + 1);
    for (auto& p : s.scenes) {
        out.push_back(p.get());
    }
    if (s.dontDestroy) {
        out.push_back(s.dontDestroy.get());
    }
    return out;
}

void SceneManager::Reset() {
    auto& s = S();
    // Callbacks may create scenes during the unloading, hence the repeated but bounded passes.
    // Listeners are removed last, so they still hear of these unloads.
    for (int pass = 0; pass < 8 && (!s.scenes.empty() || s.dontDestroy); ++pass) {
        auto scenes = LoadedScenes();
        for (Scene* scene : scenes) {
            UnloadScene(scene);
        }
    }
    s.active = nullptr;
    s.builders.clear();
    s.pending.clear();
    sceneLoaded.RemoveAllListeners();
    sceneUnloaded.RemoveAllListeners();
}

} // namespace engine
