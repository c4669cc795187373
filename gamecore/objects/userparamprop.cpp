/*
 * Turns a prop's tags into a model, texture, animation and chunk mask once, in the constructor;
 * the later messages work from those fields. With an "anim" tag the prop also joins the slow run
 * list, where msg_run advances the animation that msg_draw poses the model with. Asking for the
 * poke name stamps the current frame, and drawing shows the halo while that stamp is fresh.
 */
#include "gamecore/objects/userparamprop.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/object.h"

namespace {


// A resource of a lump the level data names; a missing name finds nothing.
void* findIn(const char* lump, const char* name) {
  return lump && name ? lumpFindResource(lump, name) : nullptr;
}

}  // namespace

HaloDef UserParamProp::halo = {255, 255, 255, 0, 409.0f};

UserParamProp::UserParamProp(Point3 p, short y, char** tagList) : GameObject(p, nullptr, tagList) {
  yaw = y;
  if (findTagString("action", 0)) flags |= kObjPokeable;
  if (findTagInt("noCollide", 0)) flags |= kObjPassable;
  flags |= kObjNeverTarget;

  char* base = findTagString("name", 0);
  // "name" wins over "rname". A base of crate means crate.lmp holding crate.vif and crate.tex.
  if (!base) {
    base = findTagString("rname", 0);
    if (base) objectRemoveQuotations(base);
  }
  if (base) {
    char lump[96], resource[96];
    std::snprintf(lump, sizeof lump, "%s.lmp", base);
    std::snprintf(resource, sizeof resource, "%s.vif", base);
    model = static_cast<_modelHeader*>(lumpFindResource(lump, resource));
    std::snprintf(resource, sizeof resource, "%s.tex", base);
    texture = static_cast<_texture*>(lumpFindResource(lump, resource));
  }
  char* lump = findTagString("lump", 0);
  // The separate tags fill in just what the base name did not find, so a prop can take its model
  // from one lump and its texture from another.
  if (!model) model = static_cast<_modelHeader*>(findIn(lump, findTagString("model", 0)));
  if (!texture) texture = static_cast<_texture*>(findIn(lump, findTagString("texture", 0)));

  animInitState(&anim);
  if (char* animName = findTagString("anim", 0)) {
    animAdd(&anim, static_cast<AnimationHeader*>(findIn(lump, animName)), 1);
    // A random start keeps neighbouring props with the same animation from moving in step.
    animRandomizeTime(&anim);
    objectAddToSlowRunList(this);
  }
  int groups = 0;
  if (char* mask = findTagString("animMask", 0)) std::sscanf(mask, "%d", &groups);
  // A resource missing from its lump leaves no model: nothing to choose chunks of, nothing drawn.
  chunkMask = model ? static_cast<int64_t>(modelGetActiveChunks(model, groups)) : 0;
}

UserParamProp::~UserParamProp() = default;

GameObject* UserParamProp::clone() {
  void* block = GameObject::operator new(sizeof(UserParamProp));
  return block ? new (block) UserParamProp(*this) : nullptr;
}

void UserParamProp::msg_run() {
  animAdvanceAnimation(&anim, &pos, nullptr, nullptr);
  activity = objectActiveProcessing(this, activity, 480);
}

void UserParamProp::msg_draw() {
  if (!model) return;
  Matrix34 m;
  matMakeTransYaw(&m, pos, static_cast<short>(yaw + 16384));
  // A stamp made in frame 100 shows the halo in frames 100 to 102.
  if (frameNm - 3 < highlightFrame) {
    // Pointed at lately: a pulsing white halo.
    halo.a = static_cast<uint8_t>(12.0f + 12.0f * std::fabs(isin(frameAngle(512))));
    modelSetHalo(&halo, 1);
  }
  _drawRecord* shadow = modelDrawShadow(model, 1, &m, &anim, 0);
  modelDraw(model, texture, 1, pos, &m, &anim, static_cast<unsigned long>(chunkMask), shadow, 0);
  modelResetOptionalParams();
}

int UserParamProp::msg_getPokeName(uint16_t* text, int) {
  // Stamped before the message is looked for, so a prop without text still lights up.
  highlightFrame = frameNm;
  char* message = findTagString("message", 0);
  if (!message) return 0;
  pokeNameCopy(text, textGetString(message));
  return 1;
}

void UserParamProp::msg_poke(int) {
  // The actions need the living object, so they run first; no member may be touched after the
  // delete.
  objectDoMyActions(this, 1);
  delete this;
}
