#pragma once
// Base of every engine object (scene objects, components, assets). Objects are owned
// through std::shared_ptr; a destroyed object tests as none through every reference
// (IsAlive, Ref<T>), and is addressed across the script boundary by its instance id.
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    explicit Object(std::string name);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Unique for the process, never 0 (0 means "no object" to the scripts).
    int GetInstanceID() const { return instanceId_; }

    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }

    bool IsDestroyed() const { return destroyed_; }

    // Registered type name (see TypeRegistry) of the most derived registered type;
    // "Object" for the base and for unregistered types.
    virtual std::string_view TypeName() const;

    // The live object with this id, or null (unknown or destroyed).
    static std::shared_ptr<Object> FindObjectFromInstanceID(int id);
    template <class T>
    static std::shared_ptr<T> Find(int id) {
        return std::dynamic_pointer_cast<T>(FindObjectFromInstanceID(id));
    }

    // Destroys the object. Scene objects and components are destroyed at the end of the
    // current frame (the frame loop calls the deferred work); other objects at once.
    static void Destroy(Object* obj);
    static void DestroyImmediate(Object* obj);

protected:
    // Called once by Destroy; the default destroys at once. Scene objects and
    // components override it to defer.
    virtual void OnDestroyRequested();
    // Runs the object's own teardown; the default only marks it destroyed.
    virtual void DestroyNow();
    void MarkDestroyed() { destroyed_ = true; }

private:
    int instanceId_;
    std::string name_;
    bool destroyed_ = false;
    bool destroyRequested_ = false;
};

// A null pointer and a destroyed object both test as none.
inline bool IsAlive(const Object* obj) {
    return obj != nullptr && !obj->IsDestroyed();
}
template <class T>
inline bool IsAlive(const std::shared_ptr<T>& obj) {
    return obj && !obj->IsDestroyed();
}

// A weak reference that tests as none once the object is destroyed or freed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const std::shared_ptr<T>& obj) : ptr_(obj) {}
    template <class U>
    Ref(const std::shared_ptr<U>& obj) : ptr_(std::shared_ptr<T>(obj)) {}
    Ref(T* obj) {
        if (obj != nullptr) {
            ptr_ = std::static_pointer_cast<T>(obj->shared_from_this());
        }
    }

    std::shared_ptr<T> lock() const {
        auto p = ptr_.lock();
        return (p && !p->IsDestroyed()) ? p : nullptr;
    }
    T* get() const {
        auto p = ptr_.lock();
        return (p && !p->IsDestroyed()) ? p.get() : nullptr;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& other) const {
        return !ptr_.owner_before(other.ptr_) && !other.ptr_.owner_before(ptr_);
    }
    void reset() { ptr_.reset(); }

private:
    std::weak_ptr<T> ptr_;
};

} // namespace engine
