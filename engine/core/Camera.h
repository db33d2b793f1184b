#pragma once
// A minimal camera: projection settings and screen/world conversions (nothing is drawn).
#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"

#include <vector>

namespace engine {

struct Ray {
    Vector3 origin;
    Vector3 direction;
    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

class Camera : public Behaviour {
public:
    float fieldOfView = 60.0f; // vertical, degrees
    bool orthographic = false;
    float orthographicSize = 5.0f; // half the vertical view, world units
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000.0f;
    float depth = 0.0f;
    int cullingMask = -1;
    Color backgroundColor = {0.19f, 0.3f, 0.47f, 0.0f};
    // Normalised viewport rectangle on the screen.
    Rect rect = {0, 0, 1, 1};

    // The first enabled camera (scene order) whose object is tagged "MainCamera", or null.
    static Camera* main();
    // Enabled cameras on active objects, by ascending depth.
    static std::vector<Camera*> allCameras();

    float aspect() const;
    Rect pixelRect() const;
    // Screen pixels (origin bottom-left) with z = distance from the camera.
    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Ray ScreenPointToRay(Vector3 screen) const;
};

KEST_TYPE(Camera, (Behaviour),
          (fieldOfView, orthographic, orthographicSize, nearClipPlane, farClipPlane, depth,
           cullingMask, backgroundColor))

} // namespace engine
