/*
 * Maintains the transform tree and converts between local and world space. Each transform stores
 * local values and a link to its parent; world values are worked out by recursing up that chain on
 * every call, with nothing cached. A transform is listed either among its parent's children or
 * among its scene's roots, and reparenting keeps the two in step. RectTransform overrides only the
 * local position, deriving it from anchors and the parent's rectangle, so the world conversions
 * work unchanged for it.
 */
#include "engine/core/Transform.h"

#include "engine/core/Debug.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"

#include <algorithm>

namespace engine {
namespace {

// Divides per component and gives 0 where the divisor is almost zero, so a flattened axis yields
// no infinity or NaN: (6, 4, 5) by (2, 0, 5) is (3, 0, 1).
Vector3 SafeDivide(Vector3 a, Vector3 b) {
    auto d = [](float x, float y) { return std::fabs(y) > Mathf::Epsilon ? x / y : 0.0f; };
    return {d(a.x, b.x), d(a.y, b.y), d(a.z, b.z)};
}

// Makes a reflected field from a getter and setter, since these values are not public data
// members. The casts require the object to be a Transform; a value that does not convert leaves it
// untouched.
template <class Get, class Set>
FieldInfo Property(const char* name, ValueKind kind, Get get, Set set) {
    FieldInfo f;
    f.name = name;
    f.kind = kind;
    f.get = [get](const Object& o) { return Value(get(static_cast<const Transform&>(o))); };
    f.set = [set](Object& o, const Value& v) {
        Vector3 p;
        if (!reflect::FromValue(v, p)) {
            return false;
        }
        set(static_cast<Transform&>(o), p);
        return true;
    };
    return f;
}

// Adds the accessor-based fields to the record that KEST_TYPE in the header has already registered
// by this point in static initialisation. RectTransform finds them through its base type.
const bool kTransformFields = [] {
    if (auto* info = const_cast<TypeInfo*>(TypeRegistry::Find<Transform>())) {
        info->fields.push_back(Property(
            "localPosition", ValueKind::Vector3,
            [](const Transform& t) { return t.localPosition(); },
            [](Transform& t, Vector3 v) { t.set_localPosition(v); }));
        info->fields.push_back(Property(
            "localEulerAngles", ValueKind::Vector3,
            [](const Transform& t) { return t.localEulerAngles(); },
            [](Transform& t, Vector3 v) { t.set_localEulerAngles(v); }));
        info->fields.push_back(Property(
            "localScale", ValueKind::Vector3, [](const Transform& t) { return t.localScale(); },
            [](Transform& t, Vector3 v) { t.set_localScale(v); }));
    }
    return true;
}();

} // namespace

Transform* Transform::root() const {
    const Transform* t = this;
    while (t->parent_ != nullptr) {
        t = t->parent_;
    }
    return const_cast<Transform*>(t);
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    return children_[static_cast<size_t>(index)];
}

// Takes one name per round and skips empty parts, so "A//B" equals "A/B" and an empty path gives
// this transform. The first child with a matching name wins without backtracking: if only a second
// "A" holds "B", the result is null.
Transform* Transform::Find(std::string_view path) const {
    const Transform* current = this;
    while (!path.empty() && current != nullptr) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty()) {
            continue;
        }
        const Transform* next = nullptr;
        for (Transform* child : current->children_) {
            if (child->gameObject() != nullptr && child->gameObject()->name() == part) {
                next = child;
                break;
            }
        }
        current = next;
    }
    return const_cast<Transform*>(current);
}

// A transform counts as a child of itself, which SetParent relies on to refuse parenting an object
// to itself.
bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t != nullptr; t = t->parent_) {
        if (t == other) {
            return true;
        }
    }
    return false;
}

int Transform::GetSiblingIndex() const {
    if (parent_ != nullptr) {
        auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
        return static_cast<int>(it - parent_->children_.begin());
    }
    GameObject* go = gameObject();
    if (go == nullptr || go->scene() == nullptr) {
        return 0;
    }
    const auto& roots = go->scene()->GetRootGameObjects();
    auto it = std::find(roots.begin(), roots.end(), go);
    return it == roots.end() ? 0 : static_cast<int>(it - roots.begin());
}

void Transform::SetSiblingIndex(int index) {
    GameObject* go = gameObject();
    if (go == nullptr) {
        return;
    }
    if (parent_ != nullptr) {
        auto& v = parent_->children_;
        // Removed first, so the index refers to the list without this transform: in A, B, C,
        // moving A to 1 gives B, A, C, and an index of 5 is clamped to 2, the end.
        std::erase(v, this);
        index = std::clamp(index, 0, static_cast<int>(v.size()));
        v.insert(v.begin() + index, this);
    } else if (go->scene() != nullptr) {
        go->scene()->RemoveRoot(go);
        go->scene()->AddRoot(go, index);
    }
}

void Transform::SetAsLastSibling() {
    SetSiblingIndex(1 << 30);
}

// Leaves the transform in neither a child list nor the root list; the caller must then add it to
// one.
void Transform::DetachFromParent() {
    GameObject* go = gameObject();
    if (parent_ != nullptr) {
        std::erase(parent_->children_, this);
        parent_ = nullptr;
    } else if (go != nullptr && go->scene() != nullptr) {
        go->scene()->RemoveRoot(go);
    }
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    GameObject* go = gameObject();
    if (go == nullptr || IsDestroyed() || newParent == parent_) {
        return;
    }
    // A cycle would make every walk up parent_ endless.
    if (newParent != nullptr && (newParent->IsDestroyed() || newParent->IsChildOf(this))) {
        Debug::LogError("SetParent: cannot parent '" + go->name() + "' under itself or a child");
        return;
    }
    // Captured before relinking, because these values and the active state depend on the old
    // parent chain.
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    Vector3 worldScale = lossyScale();
    bool wasActive = go->activeInHierarchy();

    DetachFromParent();
    parent_ = newParent;
    if (newParent != nullptr) {
        newParent->children_.push_back(this);
        Scene* target = newParent->gameObject()->scene();
        if (target != go->scene()) {
            SceneManager::MoveGameObjectToScene(go, target);
        }
    } else {
        go->scene()->AddRoot(go);
    }
    if (worldPositionStays) {
        set_rotation(worldRot);
        // World scale 6 under a parent of scale 2 becomes local scale 3.
        localScale_ =
            parent_ != nullptr ? SafeDivide(worldScale, parent_->lossyScale()) : worldScale;
        set_position(worldPos);
    }
    // Runs before the activation change, so objects are switched on or off with their final
    // placement.
    OnParentChanged();
    bool nowActive = go->activeInHierarchy();
    if (wasActive != nowActive) {
        go->PropagateActivation(nowActive);
    }
}

void Transform::CopyLocalFrom(const Transform& other) {
    // Goes through the virtual accessors; a RectTransform converts the position with its current
    // anchors, so those must be set beforehand.
    set_localPosition(other.localPosition());
    localRotation_ = other.localRotation_;
    localScale_ = other.localScale_;
}

Vector3 Transform::position() const {
    return parent_ != nullptr ? parent_->TransformPoint(localPosition()) : localPosition();
}

void Transform::set_position(Vector3 world) {
    set_localPosition(parent_ != nullptr ? parent_->InverseTransformPoint(world) : world);
}

Quaternion Transform::rotation() const {
    return parent_ != nullptr ? parent_->rotation() * localRotation_ : localRotation_;
}

// Solves world = parent * local for the local rotation and normalises it so that rounding errors
// do not build up.
void Transform::set_rotation(Quaternion world) {
    localRotation_ = parent_ != nullptr ? (parent_->rotation().Inverse() * world).normalized()
                                        : world.normalized();
}

Vector3 Transform::lossyScale() const {
    return parent_ != nullptr ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

// Scales, rotates, then offsets, and repeats this in each ancestor. With scale 2, no rotation and
// position x = 5, local x = 1 becomes 7 in the parent.
Vector3 Transform::TransformPoint(Vector3 local) const {
    Vector3 v = localPosition() + localRotation_ * Vector3::Scale(localScale_, local);
    return parent_ != nullptr ? parent_->TransformPoint(v) : v;
}

// Undoes TransformPoint from the root downwards, in reverse order: (7 - 5) / 2 = 1. An axis with
// zero scale comes back as 0.
Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    Vector3 v = parent_ != nullptr ? parent_->InverseTransformPoint(world) : world;
    return SafeDivide(localRotation_.Inverse() * (v - localPosition()), localScale_);
}

// ---- RectTransform -------------------------------------------------------------------

Rect RectTransform::ParentRect() const {
    if (auto* p = dynamic_cast<const RectTransform*>(parent())) {
        return p->rect();
    }
    return {};
}

// Anchors take a share of the parent's size and sizeDelta adds to it. With a parent 800 wide,
// anchors from 0.25 to 0.75 and sizeDelta 20, the width is 420; a pivot of 0.5 puts the left edge
// at -210.
Rect RectTransform::rect() const {
    Rect p = ParentRect();
    Vector2 size = Vector2::Scale(anchorMax - anchorMin, p.size()) + sizeDelta;
    return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

Vector2 RectTransform::AnchorReference() const {
    Rect p = ParentRect();
    Vector2 anchor = anchorMin + Vector2::Scale(anchorMax - anchorMin, pivot);
    return p.min() + Vector2::Scale(anchor, p.size());
}

Vector3 RectTransform::localPosition() const {
    Vector2 ref = AnchorReference();
    return {ref.x + anchoredPosition.x, ref.y + anchoredPosition.y, z_};
}

void RectTransform::set_localPosition(Vector3 p) {
    Vector2 ref = AnchorReference();
    anchoredPosition = {p.x - ref.x, p.y - ref.y};
    z_ = p.z;
}

void RectTransform::GetLocalCorners(Vector3 corners[4]) const {
    Rect r = rect();
    corners[0] = {r.xMin(), r.yMin(), 0};
    corners[1] = {r.xMin(), r.yMax(), 0};
    corners[2] = {r.xMax(), r.yMax(), 0};
    corners[3] = {r.xMax(), r.yMin(), 0};
}

void RectTransform::GetWorldCorners(Vector3 corners[4]) const {
    GetLocalCorners(corners);
    for (int i = 0; i < 4; ++i) {
        corners[i] = TransformPoint(corners[i]);
    }
}

// Scans all four corners, because after a rotation or negative scale corner 0 need not be the
// lowest.
Rect RectTransform::WorldRect() const {
    Vector3 c[4];
    GetWorldCorners(c);
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, c[i].x);
        x1 = std::max(x1, c[i].x);
        y0 = std::min(y0, c[i].y);
        y1 = std::max(y1, c[i].y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Inverts the formula in rect(): size 300 with anchors spanning half of an 800 wide parent needs
// sizeDelta -100. With such stretched anchors the size changes again when the parent is resized.
void RectTransform::SetSizeWithCurrentAnchors(int axis, float size) {
    Rect p = ParentRect();
    if (axis == 0) {
        sizeDelta.x = size - (anchorMax.x - anchorMin.x) * p.width;
    } else {
        sizeDelta.y = size - (anchorMax.y - anchorMin.y) * p.height;
    }
}

} // namespace engine
