#pragma once
// Every UI component type, so that a program including this header registers them all
// with the type registry. Prefabs and scenes name components by type; a type whose object
// file the linker left out of a static library would otherwise be "unknown".
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
