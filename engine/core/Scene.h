#pragma once
// A loaded scene: a named set of root scene objects in sibling order. Scenes are owned by
// SceneManager; a Scene* stays valid until the scene is unloaded.
#include <memory>
#include <string>
#include <vector>

namespace engine {

class GameObject;

class Scene {
public:
    explicit Scene(std::string name, int handle);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    int handle() const { return handle_; }
    bool isLoaded() const { return loaded_; }
    int rootCount() const { return static_cast<int>(roots_.size()); }
    const std::vector<GameObject*>& GetRootGameObjects() const { return roots_; }
    // A root object by name (active or not), or null.
    GameObject* FindRoot(const std::string& name) const;

private:
    friend class GameObject;
    friend class Transform;
    friend class SceneManager;
    friend class Engine;

    void AddRoot(GameObject* go, int index = -1);
    void RemoveRoot(GameObject* go);
    // Takes ownership of a scene object (any depth).
    void Adopt(std::shared_ptr<GameObject> go);
    std::shared_ptr<GameObject> Release(GameObject* go);

    std::string name_;
    int handle_;
    bool loaded_ = true;
    std::vector<GameObject*> roots_;
    std::vector<std::shared_ptr<GameObject>> objects_;
};

} // namespace engine
