#pragma once
// The transform hierarchy: local position, rotation and scale relative to the parent,
// world values through the chain, sibling order. RectTransform adds layout rectangles.
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"

#include <string_view>
#include <vector>

namespace engine {

class Transform : public Component {
public:
    Transform* parent() const { return parent_; }
    // worldPositionStays keeps world position, rotation and (approximately, for skewed
    // chains) scale; otherwise the local values are kept.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    Transform* root() const;

    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;
    const std::vector<Transform*>& children() const { return children_; }
    // A descendant by relative path of child names ("A/B"); null when missing. Includes
    // inactive objects.
    Transform* Find(std::string_view path) const;
    bool IsChildOf(const Transform* other) const;

    // Position among the siblings (for a root: among the scene's root objects).
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();

    virtual Vector3 localPosition() const { return localPosition_; }
    virtual void set_localPosition(Vector3 p) { localPosition_ = p; }
    Quaternion localRotation() const { return localRotation_; }
    void set_localRotation(Quaternion q) { localRotation_ = q.normalized(); }
    Vector3 localScale() const { return localScale_; }
    void set_localScale(Vector3 s) { localScale_ = s; }
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void set_localEulerAngles(Vector3 deg) { localRotation_ = Quaternion::Euler(deg); }

    Vector3 position() const;
    void set_position(Vector3 world);
    Quaternion rotation() const;
    void set_rotation(Quaternion world);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void set_eulerAngles(Vector3 deg) { set_rotation(Quaternion::Euler(deg)); }
    // Product of the local scales up the chain.
    Vector3 lossyScale() const;

    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;
    Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
    Vector3 InverseTransformDirection(Vector3 world) const { return rotation().Inverse() * world; }
    void Translate(Vector3 delta) { set_localPosition(localPosition() + delta); }
    void Rotate(Vector3 eulerDeg) {
        set_localRotation(localRotation_ * Quaternion::Euler(eulerDeg));
    }

protected:
    // A RectTransform lays its local position out from its parent's rectangle.
    virtual void OnParentChanged() {}

private:
    friend class GameObject;
    friend class Scene;
    void DetachFromParent();
    void CopyLocalFrom(const Transform& other);

    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_ = Vector3::one();
};

// Layout rectangle relative to the parent RectTransform's rectangle (a parent without one
// counts as a zero-sized rectangle at its origin). The local x/y position is derived from
// anchors, pivot and anchoredPosition; z is kept as set.
class RectTransform : public Transform {
public:
    Vector2 anchorMin = {0.5f, 0.5f};
    Vector2 anchorMax = {0.5f, 0.5f};
    Vector2 pivot = {0.5f, 0.5f};
    Vector2 sizeDelta = {100, 100};
    Vector2 anchoredPosition;

    // The rectangle in local space (pivot at the origin).
    Rect rect() const;
    // World corners: bottom-left, top-left, top-right, bottom-right.
    void GetWorldCorners(Vector3 corners[4]) const;
    void GetLocalCorners(Vector3 corners[4]) const;
    // The world-space bounds of the corners projected on x/y.
    Rect WorldRect() const;
    void SetSizeWithCurrentAnchors(int axis, float size);

    Vector3 localPosition() const override;
    void set_localPosition(Vector3 p) override;

private:
    // Parent rectangle and the point of the anchors (lerped by pivot) in parent space.
    Rect ParentRect() const;
    Vector2 AnchorReference() const;
    float z_ = 0;
};

KEST_TYPE(Transform, (Component), ())
KEST_TYPE(RectTransform, (Transform), (anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition))

} // namespace engine
