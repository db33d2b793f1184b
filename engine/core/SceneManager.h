#pragma once
// Scenes by name: built by a registered builder function or from a scene description (a
// Value tree, see SceneDescription.h), loaded alone (Single: every other scene except
// "DontDestroyOnLoad" is unloaded first) or beside the loaded ones (Additive).
#include "engine/core/AsyncOperation.h"
#include "engine/core/Event.h"
#include "engine/core/Value.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Scene;
class GameObject;

enum class LoadSceneMode { Single, Additive };

class SceneManager {
public:
    using Builder = std::function<void(Scene&)>;

    // A builder fills the new scene (it is the active scene while the builder runs).
    static void RegisterScene(std::string name, Builder builder);
    static void RegisterSceneDescription(std::string name, Value description);
    static bool HasScene(std::string_view name);

    // An empty loaded scene; becomes active when no scene is active.
    static Scene* CreateScene(std::string name);
    // Null (and an error line) when no builder or description has this name.
    static Scene* LoadScene(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads in the frame loop's scene phase of the next frame; waits while the operation's
    // allowSceneActivation is false (progress 0.9).
    static std::shared_ptr<AsyncOperation>
    LoadSceneAsync(std::string_view name, LoadSceneMode mode = LoadSceneMode::Single);
    // Destroys the scene's objects (OnDisable/OnDestroy) and forgets the scene.
    static bool UnloadScene(Scene* scene);

    static Scene* GetActiveScene();
    static bool SetActiveScene(Scene* scene);
    static Scene* GetSceneByName(std::string_view name);
    static int sceneCount();
    static Scene* GetSceneAt(int index);
    // The scene that keeps objects across scene changes (created on first use; not counted
    // by sceneCount).
    static Scene* DontDestroyOnLoadScene();
    // Moves a root scene object into another scene.
    static void MoveGameObjectToScene(GameObject* go, Scene* scene);

    static Event<Scene*, LoadSceneMode> sceneLoaded;
    static Event<Scene*> sceneUnloaded;

    // Every loaded scene, DontDestroyOnLoad last.
    static std::vector<Scene*> LoadedScenes();
    // Unloads everything and forgets the builders (engine reset).
    static void Reset();
    // Runs pending asynchronous loads (a frame hook).
    static void PumpAsyncLoads();
};

} // namespace engine
