// The game camera and the engine's own lump as the graphics tests and the
// fuzz targets that draw set them up.
#pragma once

#include "gamecore/kernel/emath.h"
#include "gamecore/world/world.h"
#include "tools/writers/bytes.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/lump_writer.h"

// The game camera at eye, looking along +y (x right, z up), with the
// projections the game uses for characters and for the world.
inline void lookFrom(Point3 eye) {
  worldCameraPos = eye;
  worldCameraMatrix = Matrix34{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}}};
  Point3 t;
  matTransform34Vec(&t, &worldCameraMatrix, &eye);
  worldCameraMatrix.m[3][0] = -t.x;
  worldCameraMatrix.m[3][1] = -t.y;
  worldCameraMatrix.m[3][2] = -t.z;
  Matrix44 projection;
  matMakeCharViewMatrix(&projection, 1.0f, 0.5333333f, 600.0f, 1.0f, 4095.9375f, 18.0f, 1800.0f);
  matMul(&worldCharViewMatrix, &worldCameraMatrix, &projection);
  matMakeViewMatrix(&projection, 1.0f, 0.5333333f, 600.0f, 1.0f, 4095.9375f, 18.0f, 1800.0f);
  matMul(&worldViewMatrix, &worldCameraMatrix, &projection);
}

// "engine.lmp" as far as the shadows need it: "bigblank.tex", the 128 x 128
// 16-bit render target.
inline toolwriters::Bytes engineLumpImage() {
  toolwriters::LumpWriter w;
  w.add("bigblank.tex", toolwriters::renderTargetResource(128));
  return w.build();
}
