/*
 * Selects active cameras and converts between world space and screen pixels. The conversions go
 * through camera-local space and share pixelRect and aspect, which follow the current Screen size.
 * The z of a screen point is the depth along the camera's forward axis, and ScreenPointToRay
 * builds on ScreenToWorldPoint.
 */
#include "engine/core/Camera.h"

#include "engine/core/Application.h"
#include "engine/core/Transform.h"

#include <algorithm>

namespace engine {

Camera* Camera::main() {
    for (Camera* c : GameObject::FindObjectsOfType<Camera>()) {
        if (c->isActiveAndEnabled() && c->CompareTag("MainCamera")) {
            return c;
        }
    }
    return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> out;
    for (Camera* c : GameObject::FindObjectsOfType<Camera>()) {
        if (c->isActiveAndEnabled()) {
            out.push_back(c);
        }
    }
    // A stable sort keeps cameras of equal depth in the order they were found.
    std::stable_sort(out.begin(), out.end(),
                     [](const Camera* a, const Camera* b) { return a->depth < b->depth; });
    return out;
}

Rect Camera::pixelRect() const {
    float w = static_cast<float>(Screen::width), h = static_cast<float>(Screen::height);
    return {rect.x * w, rect.y * h, rect.width * w, rect.height * h};
}

float Camera::aspect() const {
    Rect r = pixelRect();
    return r.height > 0 ? r.width / r.height : 1.0f;
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    const Transform* t = transform();
    Vector3 local = t->rotation().Inverse() * (world - t->position());
    // Half the view's height at the point's depth: with a 90 degree field of view and z = 10 it is
    // 10, so y = 5 lands at 0.75 of the height. The lower bound avoids dividing by zero or a
    // negative depth; the returned z stays unclamped, so callers can tell a point behind the
    // camera.
    float halfH = orthographic ? orthographicSize
                               : std::max(local.z, Mathf::Epsilon) *
                                     std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
    float halfW = halfH * aspect();
    Rect r = pixelRect();
    return {r.x + (local.x / halfW + 1) * 0.5f * r.width,
            r.y + (local.y / halfH + 1) * 0.5f * r.height, local.z};
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    const Transform* t = transform();
    Rect r = pixelRect();
    // Maps pixels to -1..1 across the view: 1440 in a 1920-wide view gives 0.5. An empty view
    // falls back to the centre.
    float nx = r.width > 0 ? (screen.x - r.x) / r.width * 2 - 1 : 0;
    float ny = r.height > 0 ? (screen.y - r.y) / r.height * 2 - 1 : 0;
    float halfH =
        orthographic ? orthographicSize : screen.z * std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
    float halfW = halfH * aspect();
    Vector3 local{nx * halfW, ny * halfH, screen.z};
    return t->position() + t->rotation() * local;
}

Ray Camera::ScreenPointToRay(Vector3 screen) const {
    Vector3 nearPoint = ScreenToWorldPoint({screen.x, screen.y, nearClipPlane});
    if (orthographic) {
        return {nearPoint, transform()->rotation() * Vector3::forward()};
    }
    // Two points under the same pixel, one unit apart in depth, give the perspective direction.
    // Orthographic rays are parallel, so they use the camera's forward axis.
    Vector3 farPoint = ScreenToWorldPoint({screen.x, screen.y, nearClipPlane + 1});
    return {nearPoint, (farPoint - nearPoint).normalized()};
}

} // namespace engine
