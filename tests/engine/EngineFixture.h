#pragma once
#include "engine/core/Engine.h"

#include <gtest/gtest.h>

// Every engine test starts and ends with an empty engine.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override { engine::Engine::Reset(); }
    void TearDown() override { engine::Engine::Reset(); }
};
