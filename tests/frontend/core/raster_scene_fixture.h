// A scene over the renderer's tests' renderer, with its dictionary and
// collision system, cleared after each test.
#pragma once

#include <gtest/gtest.h>

#include "frontend/core/vicollide.h"
#include "frontend/core/vidictionary.h"
#include "frontend/core/viscene.h"
#include "tests/frontend/core/raster_fixture.h"

class RasterSceneTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    ASSERT_EQ(dictionary.Init(0), 0);
    ASSERT_EQ(collide.Init(), 0);
    ASSERT_EQ(scene.Init(0, dictionary, raster, nullptr, collide), 0);
  }
  void TearDown() override {
    scene.Clear();
    RasterTest::TearDown();
  }

  VIDictionary dictionary;
  VICollide collide;
  VIScene scene;
};
