// Where the file layer hands its objects to the scene-file parser and the
// scene. The parser and the scene sit above the file layer and register
// themselves here; until they have, every operation that would reach them
// prints why it cannot and fails (-1), so nothing reports a scene as loaded
// that was never parsed.
#pragma once

#include <cstdint>

#include "frontend/core/base/viarray.h"

class VIESFParse;
class VIScene;
class VIObjFile;

// One entry of a resource file's directory: where a named resource's object
// lies in the file.
struct VIResourceElem {
  uint64_t offset = 0;
  uint32_t size = 0;
  uint32_t id = 0;  // the name's VIHashResourceID
};

// A resource file's directory, sorted by name id (unsigned, ascending).
class VIResourceDir : public VIArray<VIResourceElem> {};

struct VISceneFileHooks {
  // A parser of the loader's own, and its settings.
  VIESFParse* (*createParser)() = nullptr;
  void (*destroyParser)(VIESFParse* parser) = nullptr;
  void (*setPermResource)(VIESFParse* parser, int perm) = nullptr;
  void (*setProgressCallback)(VIESFParse* parser, void (*callback)(void*), void* user) = nullptr;
  // The object file as a whole scene file; negative on failure.
  int (*parse)(VIESFParse* parser, VIObjFile& file, VIScene& scene) = nullptr;
  // One object of a zone's resources.
  int (*parseZoneResource)(VIESFParse* parser, VIObjFile& file, int zone, VIScene& scene) = nullptr;
  // Reads a resource file's directory.
  int (*parseResourceFile)(const char* name, int perm, VIScene& scene, VIResourceDir& dir) = nullptr;
  // A reference on the scene's resource of a name id, taken and dropped.
  int (*shareResource)(VIScene& scene, unsigned int id) = nullptr;
  int (*releaseResource)(VIScene& scene, unsigned int id) = nullptr;
  // A scene file of one sound object (battle music): its sound slot in the
  // scene's sound device, or negative.
  int (*parseSound)(const char* path, VIScene& scene) = nullptr;
};

// Installs the hooks (copied); null removes them.
void VISetSceneFileHooks(const VISceneFileHooks* hooks);

// The calls the file layer makes. Each fails with -1 (printing
// "VIESFParse: no scene-file parser for %s\n" with the operation's name) when
// its hook is missing.
VIESFParse* VISceneFileCreateParser();
void VISceneFileDestroyParser(VIESFParse* parser);
void VISceneFileSetPermResource(VIESFParse* parser, int perm);
void VISceneFileSetProgressCallback(VIESFParse* parser, void (*callback)(void*), void* user);
int VISceneFileParse(VIESFParse* parser, VIObjFile& file, VIScene& scene);
int VISceneFileParseZoneResource(VIESFParse* parser, VIObjFile& file, int zone, VIScene& scene);
int VISceneFileParseResourceFile(const char* name, int perm, VIScene& scene, VIResourceDir& dir);
int VISceneFileShareResource(VIScene& scene, unsigned int id);
int VISceneFileReleaseResource(VIScene& scene, unsigned int id);
int VISceneFileParseSound(const char* path, VIScene& scene);
