/*
 * Holds the shared frame clock values; Reset restores their start values, with timeScale at 1 so
 * that time runs at normal speed.
 */
#include "engine/core/Time.h"

namespace engine {

float Time::deltaTime = 0.0f;
float Time::unscaledDeltaTime = 0.0f;
float Time::time = 0.0f;
double Time::realtimeSinceStartup = 0.0;
float Time::timeScale = 1.0f;
int Time::frameCount = 0;

void Time::Reset() {
    deltaTime = 0.0f;
    unscaledDeltaTime = 0.0f;
    time = 0.0f;
    realtimeSinceStartup = 0.0;
    timeScale = 1.0f;
    frameCount = 0;
}

} // namespace engine
