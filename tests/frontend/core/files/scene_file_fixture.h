// Scene files read by the scene-file parser into a scene over a renderer (no
// sound device), a dictionary and a collision system; files are made by the
// project's scene writer.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "frontend/core/math/vicollide.h"
#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/scene/viscene.h"
#include "tests/frontend/core/fixtures/raster_scene_fixture.h"
#include "tests/frontend/core/files/scene_parser_attach.h"
#include "tools/writers/frontend/feobj_writer.h"
#include "tools/writers/frontend/scene_writer.h"

// A vertex at (x, y) with texture coordinates (u, v); the rest as the writer
// defaults them (normal +z, white, group 0, bone 0 alone).
inline toolwriters::MeshVertex meshVertex(float x, float y, float u = 0.0f, float v = 0.0f) {
  toolwriters::MeshVertex m;
  m.pos[0] = x;
  m.pos[1] = y;
  m.uv[0] = u;
  m.uv[1] = v;
  return m;
}

class SceneFileTest : public RasterSceneTest {
 protected:
  // A file of the records the body writes.
  static toolwriters::Bytes fileOf(const std::function<void(toolwriters::ObjFileWriter &)> &body,
                                   uint32_t type = toolwriters::kSceneFileType) {
    toolwriters::ObjFileWriter w(type);
    body(w);
    return w.finish();
  }

  // Opens the bytes as an object file (kept until the next call).
  VIObjFile &open(const toolwriters::Bytes &file) {
    bytes = file;
    objects = std::make_unique<VIObjFile>();
    EXPECT_EQ(objects->Open(bytes.data(), static_cast<long>(bytes.size()), static_cast<long>(bytes.size()),
                            VIObjFile::FileModeRead),
              0);
    return *objects;
  }
  int parse(const toolwriters::Bytes &file) { return parser.Parse(open(file), scene); }
  VIObjFile &attach(const toolwriters::Bytes &file, VIZone *zone = nullptr) {
    return attachParser(parser, scene, open(file), zone);
  }
  int parseInto(VIScene &into, const toolwriters::Bytes &file) { return parser.Parse(open(file), into); }

  // The handle a name is registered under with a type, or -1.
  int registered(const char *name, VIResourceType type) const {
    int index;
    return dictionary.FindTyped(toolwriters::sceneResourceId(name), type, index) ? index : -1;
  }

  VIESFParse parser;
  toolwriters::Bytes bytes;
  std::unique_ptr<VIObjFile> objects;
};
