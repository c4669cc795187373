/*
 * Forwards the file layer's scene calls through one shared table of function pointers, gHooks.
 * Each call tests its own hook, so a partly filled table serves the hooks it has. Without a hook,
 * the calls that return int print a message and give -1, creating a parser gives null, and the
 * remaining calls do nothing.
 */
#include "frontend/core/files/visceneparse.h"

#include "platform/log.h"

namespace {

VISceneFileHooks gHooks;

int missing(const char* what) {
  hostPrintf("VIESFParse: no scene-file parser for %s\n", what);
  return -1;
}

}  // namespace

// The whole table is replaced: a hook left null in the new one is gone, even if the old table had
// it.
void VISetSceneFileHooks(const VISceneFileHooks* hooks) { gHooks = hooks ? *hooks : VISceneFileHooks(); }

VIESFParse* VISceneFileCreateParser() { return gHooks.createParser ? gHooks.createParser() : nullptr; }

// A null parser is ignored, so the null from a missing createParser hook can be passed on here.
void VISceneFileDestroyParser(VIESFParse* parser) {
  if (parser && gHooks.destroyParser) gHooks.destroyParser(parser);
}

void VISceneFileSetPermResource(VIESFParse* parser, int perm) {
  if (parser && gHooks.setPermResource) gHooks.setPermResource(parser, perm);
}

void VISceneFileSetProgressCallback(VIESFParse* parser, void (*callback)(void*), void* user) {
  if (parser && gHooks.setProgressCallback) gHooks.setProgressCallback(parser, callback, user);
}

int VISceneFileParse(VIESFParse* parser, VIObjFile& file, VIScene& scene) {
  if (!gHooks.parse) return missing("Parse");
  // The parser is not tested for null; the hook gets it as it is.
  return gHooks.parse(parser, file, scene);
}

int VISceneFileParseZoneResource(VIESFParse* parser, VIObjFile& file, int zone, VIScene& scene) {
  if (!gHooks.parseZoneResource) return missing("ParseZoneResource");
  return gHooks.parseZoneResource(parser, file, zone, scene);
}

int VISceneFileParseResourceFile(const char* name, int perm, VIScene& scene, VIResourceDir& dir) {
  if (!gHooks.parseResourceFile) return missing("ParseResourceFile");
  return gHooks.parseResourceFile(name, perm, scene, dir);
}

int VISceneFileShareResource(VIScene& scene, unsigned int id) {
  if (!gHooks.shareResource) return missing("ShareResource");
  return gHooks.shareResource(scene, id);
}

int VISceneFileReleaseResource(VIScene& scene, unsigned int id) {
  if (!gHooks.releaseResource) return missing("ReleaseResource");
  return gHooks.releaseResource(scene, id);
}

int VISceneFileParseSound(const char* path, VIScene& scene) {
  if (!gHooks.parseSound) return missing("ParseSound");
  return gHooks.parseSound(path, scene);
}
