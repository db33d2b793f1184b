#pragma once
// The engine's Lua binding: include this one header.
#include "engine/lua/LuaApiDocs.h"
#include "engine/lua/LuaApiRegistry.h"
#include "engine/lua/LuaBind.h"
#include "engine/lua/LuaCall.h"
#include "engine/lua/LuaEnv.h"
#include "engine/lua/LuaException.h"
#include "engine/lua/LuaJson.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaStack.h"
