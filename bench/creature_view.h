// The view the creature benchmarks draw through: a camera 900 units back and
// 500 up looking at the arena, with the draw and light systems started on the
// game thread. Each benchmark loads its own engine lump before calling it.
#pragma once

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/world/world.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "platform/kernel.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/graphics/texture_writer.h"

inline void benchCreatureDrawView() {
  worldCameraPos = Point3{0, -900, 500};
  worldCameraMatrix = Matrix34{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 500, 900}}};
  Matrix44 projection;
  matMakeCharViewMatrix(&projection, 1.0f, 0.5333333f, 600.0f, 1.0f, 4095.9375f, 18.0f, 3000.0f);
  matMul(&worldCharViewMatrix, &worldCameraMatrix, &projection);
  matMakeViewMatrix(&projection, 1.0f, 0.5333333f, 600.0f, 1.0f, 4095.9375f, 18.0f, 3000.0f);
  matMul(&worldViewMatrix, &worldCameraMatrix, &projection);
  drawFrameNm = 100;
  hostKernelInit();
  hostKernelRunMain([] {
    drawInit();
    lightInit();
  });
}

// The draw pass's own set-up: the engine lump's blank target in the heap,
// then the view above.
inline void benchCreatureDrawTarget() {
  toolwriters::LumpWriter engine;
  engine.add("bigblank.tex", toolwriters::renderTargetResource(128));
  const toolwriters::Bytes image = engine.build();
  void* block = memAlloc(static_cast<int>(image.size()), "bench engine");
  std::memcpy(block, image.data(), image.size());
  lumpAdd(block, "engine.lmp", static_cast<int>(image.size()));
  benchCreatureDrawView();
}
