/*
 * Builds object trees from a description and clones existing ones. Both work in passes: first
 * create the inactive objects and components, then fill in what refers to other objects, then
 * activate. The delay matters because a reference may point to an object created later. Build
 * carries its state between passes in a BuildContext; Instantiate uses a map from source ids to
 * copy ids and a list of component pairs.
 */
#include "engine/core/SceneDescription.h"

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"

#include <unordered_map>

namespace engine {
namespace {

// A field whose value must wait until all objects exist. The value is kept whole, so a list mixing
// plain items and references is set in one go.
struct PendingRef {
    Component* component;
    const FieldInfo* field;
    Value value; // the field value with {"$ref"} maps inside
};

// Roots are the finished top-level objects, where reference paths start. Activation lists each
// object with its wanted state, parents before their children, so walking it backwards reaches
// children first.
struct BuildContext {
    std::vector<GameObject*> roots;
    std::vector<PendingRef> refs;
    std::vector<std::pair<GameObject*, bool>> activation;
};

// Searches the value to any depth; ApplyFields uses the answer to set a field now or queue it.
bool HasRef(const Value& v) {
    if (v.Find("$ref") != nullptr) {
        return true;
    }
    // References may sit inside records too (a list of {"name", "value"} pairs).
    if (auto* list = v.get_if<ValueList>()) {
        for (auto& e : *list) {
            if (HasRef(e)) {
                return true;
            }
        }
    }
    if (auto* map = v.get_if<ValueMap>()) {
        for (auto& e : *map) {
            if (HasRef(e.value)) {
                return true;
            }
        }
    }
    return false;
}

// Returns a copy of the value with each reference map replaced by an ObjectRef. For the path
// Canvas/Icon, the first built root named Canvas is taken and Icon is looked up below its
// transform; a path without a slash means the root itself.
Value ResolveRefs(const Value& v, const BuildContext& ctx) {
    if (const Value* path = v.Find("$ref")) {
        std::string p = path->AsString();
        auto slash = p.find('/');
        std::string first = p.substr(0, slash);
        GameObject* target = nullptr;
        for (GameObject* root : ctx.roots) {
            if (root->name() == first) {
                Transform* t = slash == std::string::npos
                                   ? root->transform()
                                   : root->transform()->Find(p.substr(slash + 1));
                target = t != nullptr ? t->gameObject() : nullptr;
                // Only the first root with this name is searched, even if the rest of the path is
                // not found under it.
                break;
            }
        }
        // Paths that match nothing in this description fall back to a lookup of the full path
        // outside it.
        if (target == nullptr) {
            target = GameObject::Find(p);
        }
        if (target == nullptr) {
            Debug::LogWarning("Scene description: no object at '" + p + "'");
            return ObjectRef{};
        }
        if (const Value* comp = v.Find("component")) {
            Component* c = target->GetComponent(comp->AsString());
            // A missing component gives id 0, which means no object.
            return ObjectRef{c != nullptr ? c->GetInstanceID() : 0};
        }
        return ObjectRef{target->GetInstanceID()};
    }
    if (auto* list = v.get_if<ValueList>()) {
        ValueList out;
        for (auto& e : *list) {
            out.push_back(ResolveRefs(e, ctx));
        }
        return out;
    }
    if (auto* map = v.get_if<ValueMap>()) {
        ValueMap out;
        for (auto& e : *map) {
            out.push_back({e.key, ResolveRefs(e.value, ctx)});
        }
        return out;
    }
    return v;
}

// Sets plain values at once and queues those with references. An absent field map or an
// unregistered type leaves the component as it was created, and a bad entry does not stop the
// others.
void ApplyFields(Component* c, const Value* fields, BuildContext& ctx) {
    const TypeInfo* info = TypeRegistry::Of(*c);
    auto* map = fields != nullptr ? fields->get_if<ValueMap>() : nullptr;
    if (info == nullptr || map == nullptr) {
        return;
    }
    for (auto& [key, value] : *map) {
        const FieldInfo* f = info->FindField(key);
        if (f == nullptr) {
            Debug::LogWarning("Scene description: " + info->name + " has no field '" + key + "'");
            continue;
        }
        if (HasRef(value)) {
            ctx.refs.push_back({c, f, value});
        } else if (!f->set(*c, value)) {
            Debug::LogWarning("Scene description: bad value for " + info->name + "." + key);
        }
    }
}

// Creates one object, then its components, then its children by recursion. Missing keys fall back
// to defaults: the name GameObject, no UI, active.
GameObject* BuildObject(const Value& desc, Transform* parent, BuildContext& ctx) {
    std::string name = desc.Find("name") ? desc.Find("name")->AsString("GameObject") : "GameObject";
    bool ui = desc.Find("ui") != nullptr && desc.Find("ui")->AsBool();
    GameObject* go = ui ? GameObject::CreateUI(name, parent) : GameObject::Create(name, parent);
    // Built inactive; activated once everything is filled in.
    bool active = desc.Find("active") == nullptr || desc.Find("active")->AsBool(true);
    go->SetActive(false);
    // Recorded before the recursion into children, which is what puts parents ahead of them in the
    // list.
    ctx.activation.emplace_back(go, active);
    if (const Value* tag = desc.Find("tag")) {
        go->set_tag(tag->AsString("Untagged"));
    }
    if (const Value* layer = desc.Find("layer")) {
        go->layer = static_cast<int>(layer->AsInt());
    }
    // The transform comes with the object, so its fields have their own key and are not part of
    // the component list.
    ApplyFields(go->transform(), desc.Find("transform"), ctx);
    if (auto* comps =
            desc.Find("components") ? desc.Find("components")->get_if<ValueList>() : nullptr) {
        for (auto& cd : *comps) {
            std::string type = cd.Find("type") ? cd.Find("type")->AsString() : std::string();
            Component* c = go->AddComponent(type);
            if (c == nullptr) {
                continue;
            }
            if (const Value* enabled = cd.Find("enabled")) {
                // Only a Behaviour has an enabled state; for other components the key is ignored.
                if (auto* b = dynamic_cast<Behaviour*>(c)) {
                    b->set_enabled(enabled->AsBool(true));
                }
            }
            ApplyFields(c, cd.Find("fields"), ctx);
        }
    }
    if (auto* children =
            desc.Find("children") ? desc.Find("children")->get_if<ValueList>() : nullptr) {
        for (auto& child : *children) {
            BuildObject(child, go->transform(), ctx);
        }
    }
    return go;
}

} // namespace

// Runs the passes in order: create everything, resolve the queued references, activate. A map
// without an objects list is taken as a single object, and any other value builds nothing and
// returns an empty list.
std::vector<GameObject*> SceneDescription::Build(const Value& description, Transform* parent) {
    BuildContext ctx;
    if (auto* objects = description.Find("objects")
                            ? description.Find("objects")->get_if<ValueList>()
                            : nullptr) {
        for (auto& o : *objects) {
            // Only top-level objects become roots; the children made inside BuildObject are
            // reached through them.
            ctx.roots.push_back(BuildObject(o, parent, ctx));
        }
    } else if (description.get_if<ValueMap>() != nullptr) {
        ctx.roots.push_back(BuildObject(description, parent, ctx));
    }
    // Has to follow the loop above, since a reference in the first object may name the last one.
    for (auto& r : ctx.refs) {
        if (!r.field->set(*r.component, ResolveRefs(r.value, ctx))) {
            Debug::LogWarning("Scene description: unresolved reference in field " + r.field->name);
        }
    }
    // Children first, so that activating a root wakes the whole hierarchy at once.
    for (auto it = ctx.activation.rbegin(); it != ctx.activation.rend(); ++it) {
        it->first->SetActive(it->second);
    }
    return ctx.roots;
}

// ---- Instantiate ----------------------------------------------------------------------

namespace {

// Redirects references inside the cloned tree to the copies and leaves those to outside objects
// alone. With ids holding 10 to 25, a reference to 10 becomes 25 while one to 7 stays 7.
Value Remap(const Value& v, const std::unordered_map<int, int>& ids) {
    if (auto* ref = v.get_if<ObjectRef>()) {
        auto it = ids.find(ref->instanceId);
        return it == ids.end() ? v : Value(ObjectRef{it->second});
    }
    if (auto* list = v.get_if<ValueList>()) {
        ValueList out;
        for (auto& e : *list) {
            out.push_back(Remap(e, ids));
        }
        return out;
    }
    return v;
}

// A source component and its copy, kept so that fields can be copied once the id map is complete.
struct ClonePair {
    const Component* from;
    Component* to;
};

// Copies the structure only: objects, tags, layers and components, without field values. Each copy
// is entered in ids and pairs for Instantiate to use afterwards.
GameObject* CloneTree(const GameObject* src, Transform* parent, std::unordered_map<int, int>& ids,
                      std::vector<ClonePair>& pairs) {
    // The kind of transform is settled at creation, so it is read from the source first.
    bool ui = dynamic_cast<const RectTransform*>(src->transform()) != nullptr;
    GameObject* go =
        ui ? GameObject::CreateUI(src->name(), parent) : GameObject::Create(src->name(), parent);
    go->SetActive(false);
    go->set_tag(src->tag());
    go->layer = src->layer;
    ids[src->GetInstanceID()] = go->GetInstanceID();
    ids[src->transform()->GetInstanceID()] = go->transform()->GetInstanceID();
    pairs.push_back({src->transform(), go->transform()});
    for (auto& c : src->components()) {
        // The new object already has its own transform, paired above; attaching another copy would
        // duplicate it.
        if (c.get() == src->transform() || c->IsDestroyed()) {
            continue;
        }
        const TypeInfo* info = TypeRegistry::Of(*c);
        auto copy =
            info != nullptr ? std::dynamic_pointer_cast<Component>(info->Create()) : nullptr;
        if (!copy) {
            Debug::LogWarning("Instantiate: cannot copy a component of '" + src->name() + "'");
            continue;
        }
        Component* added = go->AttachComponent(copy);
        ids[c->GetInstanceID()] = added->GetInstanceID();
        pairs.push_back({c.get(), added});
    }
    for (Transform* child : src->transform()->children()) {
        GameObject* cgo = CloneTree(child->gameObject(), go->transform(), ids, pairs);
        // The new parent is still inactive here, so this only records the child's own state. The
        // root's state is left to Instantiate.
        cgo->SetActive(child->gameObject()->activeSelf());
    }
    return go;
}

} // namespace

// Clones the tree, then copies the registered fields with their references remapped, then
// activates the root. Returns null for a null or destroyed original.
GameObject* GameObject::Instantiate(const GameObject* original, Transform* parent,
                                    bool worldPositionStays) {
    if (!IsAlive(original)) {
        return nullptr;
    }
    std::unordered_map<int, int> ids;
    std::vector<ClonePair> pairs;
    GameObject* root = CloneTree(original, parent, ids, pairs);
    // Only the root is renamed, as in Enemy to Enemy(Clone); children keep their names, so lookups
    // by child path still work in the copy.
    root->set_name(original->name() + "(Clone)");
    // A separate pass, because a field may refer to a component cloned later, whose new id was not
    // known while its owner was being copied.
    for (auto& [from, to] : pairs) {
        const TypeInfo* info = TypeRegistry::Of(*from);
        if (info == nullptr) {
            continue;
        }
        for (const FieldInfo* f : info->AllFields()) {
            f->set(*to, Remap(f->get(*from), ids));
        }
    }
    // Comes after the field copy, which writes the transform's registered fields too and could
    // otherwise overwrite this pose. Only position and rotation are carried over from the
    // original.
    if (worldPositionStays) {
        root->transform()->set_position(original->transform()->position());
        root->transform()->set_rotation(original->transform()->rotation());
    }
    // Last, so that the components wake with their fields and pose already in place.
    root->SetActive(original->activeSelf());
    return root;
}

} // namespace engine
