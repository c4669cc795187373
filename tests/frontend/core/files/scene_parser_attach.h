// The scene-file parser pointed at a scene and a file without an entry
// operation (for tests and fuzz targets; no test framework needed).
#pragma once

#include "frontend/core/files/viesfparse.h"
#include "frontend/core/files/viobjfile.h"
#include "frontend/core/scene/viscene.h"

// Points a parser at a scene and a file as an entry operation does, so that a
// record operation can be called on its own (the sprites that will hold prim,
// colour and collision buffers call them so).
inline VIObjFile &attachParser(VIESFParse &parser, VIScene &scene, VIObjFile &file, VIZone *zone = nullptr) {
  parser.raster = scene.GetRaster();
  parser.soundDevice = scene.GetSoundDevice();
  parser.dictionary = scene.GetDictionary();
  parser.collide = scene.GetCollide();
  parser.scene = &scene;
  parser.zone = zone;
  parser.file = &file;
  return file;
}
