/*
 * Runs the crystals where players save, manually by poking one or automatically by walking up to
 * it. msg_run drives everything: it follows a save in progress, plays the burst and the glow, and
 * on every eighth frame counts nearby players, raises a dead one and may start a checkpoint save.
 * saveActivate only sets burst, and the next msg_run begins the effect. A nonzero glowFrames marks
 * a lit crystal for running, drawing and saving alike. The crystals also register in a shared
 * list, which gives each an index.
 */
#include "gamecore/props/savepoint.h"

#include <cmath>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/propkit.h"
#include "gamecore/save/acts.h"
#include "gamecore/save/mcmodes.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "gamecore/player/recall.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/dialog.h"

using namespace objbytes;

// The order is fixed by its readers: crystalModel takes entry 1 as the model and msg_draw takes
// entry 2 as the texture.
GameObject::resourceMap savepointResourceMap[] = {{"savepnt.lmp"}, {"savepoint.vif"}, {"savepoint.tex"}, {nullptr}};
ParticleDef saveParticle(62, 80, 280, 108, 34, 87, 193, 0, 8.0f, 15.0f, 0.22f, 3, 1, 6, nullptr);
ParticleDef saveParticle2(78, 139, 136, 97, 103, 103, 206, 0, 8.4f, 24.0f, 3.5f, 2, 0, 9, nullptr);

namespace {
Savepoint* crystals[Savepoint::kMaxCrystals] = {};
int crystalCount = 0;

_modelHeader* crystalModel(GameObject* o) {
  return o->resMap ? static_cast<_modelHeader*>(o->resMap[1].resource) : nullptr;
}
AnimationHeader* crystalAnim(const char* name) { return static_cast<AnimationHeader*>(lumpFindResource("savepnt.lmp", name)); }

// The falloff is the inverse square of the radius and must change with it, in both the local and
// the world copy.
void setLightRadius(Light* l, float r) {
  l->radius = l->worldRadius = r;
  l->falloff = l->worldFalloff = 1.0f / (r * r);
}
}  // namespace

int Savepoint::indexOf(const Savepoint* c) {
  for (int i = 0; i < crystalCount; ++i)
    if (crystals[i] == c) return i;
  return -1;
}
// The unsigned index turns a negative number into a huge one, which fails the test. The slot of a
// destroyed crystal gives null.
Savepoint* Savepoint::byIndex(uint32_t index) { return index < static_cast<uint32_t>(crystalCount) ? crystals[index] : nullptr; }
// Only the list is emptied; the crystals live on, and one destroyed later finds itself missing and
// leaves the list alone.
void Savepoint::forgetAll() { crystalCount = 0; }

Savepoint::Savepoint(Point3 p, short y, char** t) : GameObject(p, savepointResourceMap, t) {
  yaw = y;
  for (int16_t* c : {light.colour, reinterpret_cast<int16_t*>(light.worldColour)}) {
    c[0] = 140;
    c[1] = 140;
    c[2] = 300;
    c[3] = -16;
  }
  light.radius = light.worldRadius = 0.0f;
  // Infinity is the inverse square of the zero radius set above.
  light.falloff = light.worldFalloff = INFINITY;
  light.position = p;
  lightAdd(&light);
  lightDeactivate(&light);
  cullRadius = 36;
  flags |= kObjPokeable | kObjNeverTarget;
  saving = used = armed = 0;
  char icon[] = "crystal";
  map::addIcon(p, 0, icon, 0, nullptr, nullptr, nullptr, nullptr);
  animInitState(&anim);
  if (_modelHeader* m = crystalModel(this)) activeChunks = modelGetActiveChunks(m, 0);
  objectAddToRunList(this);
  active = 1;
  // A crystal beyond kMaxCrystals still works but has no index.
  if (crystalCount < kMaxCrystals) crystals[crystalCount++] = this;
}

Savepoint::~Savepoint() {
  lightDeactivate(&light);
  // Only empty slots at the end are trimmed. With A, B and C, removing B keeps the count at 3;
  // removing C after that brings it down to 1.
  const int i = indexOf(this);
  // The list keeps its order for the crystals that stay: a later index still
  // names the same crystal on every console.
  if (i >= 0) crystals[i] = nullptr;
  while (crystalCount > 0 && !crystals[crystalCount - 1]) --crystalCount;
}

GameObject* Savepoint::clone() { return objectCopyOf(*this); }

void Savepoint::saveActivate() { burst = 1; }

int Savepoint::msg_getPokeName(uint16_t*, int) {
  MC_Busy();
  return 0;
}

// Does nothing while a save operation or a dialog is busy. saving stays set until msg_run sees the
// operation end without success, or until the burst finishes.
void Savepoint::msg_poke(int player) {
  if (MC_Busy() || DLG_CheckMutex()) return;
  saving = 1;
  MC_SaveGameBrowser(player);
  lightActivate(&light);
  active = 1;
  objectDoMyActions(this, 1);
}

void Savepoint::updatePlayersReady() {
  nearCount = 0;
  ready = 0;
  localNear = 0;
  bool busy = false;
  int within150 = 0;
  for (int k = 0; k < nmPlayersAlive; ++k) {
    const int n = playersAlive[k];
    GameObject* p = playerGameObject(n);
    if (!p) continue;
    // One living player with this flag, even far away, turns ready to -1 as long as anybody is
    // near.
    if (p->flags & 0x400000) busy = true;
    const float dx = p->pos.x - pos.x, dy = p->pos.y - pos.y, dz = p->pos.z - pos.z;
    // Compared as the truncated integer would be, without converting a
    // far (or unplaced) player's square beyond an int.
    const float d2 = dx * dx + dy * dy + dz * dz;
    // 14400 is 120 squared and 22500 is 150 squared. A player at 130 is not near, yet still keeps
    // the crystal from arming.
    if (d2 < 14400.0f) {
      ++nearCount;
      if (netPlayerIsLocal(n)) localNear = 1;
    }
    if (d2 < 22500.0f) ++within150;
  }
  // Arming needs every living player beyond 150, so players who start beside the crystal, or
  // linger there after a checkpoint, do not set off a save.
  if (!armed && within150 == 0) armed = 1;
  ready = static_cast<int8_t>(nearCount);
  if (nearCount != 0 && busy) ready = -1;
}

void Savepoint::runBurst() {
  _modelHeader* m = crystalModel(this);
  // Only the first burst plays the rise and switches to the lit chunks; a crystal already glowing
  // just gets the particles.
  if (glowFrames == 0) {
    if (AnimationHeader* a = crystalAnim("rise.anm")) animAdd(&anim, a, 4);
    if (m) activeChunks = modelGetActiveChunks(m, 1);
    glowFrames = 1;
  }
  if (burst == 1) propSound(this, "game_lvl_save.anm");
  Point3 tip = pos;
  if (m) {
    float r;
    modelGetShadowPos(m, anim.count > 0 ? &anim : nullptr, pos, yaw, modelGetNmShadowPoints(m) - 1, &tip, &r, nullptr,
                      1.0f);
  }
  // burst counts the frames of the effect: it enters as 1, 2 and 3 and is reset on reaching 4, so
  // the effect lasts three runs. It also turns the starting angle by 2000 each time.
  ++burst;
  Matrix33 turn;
  matIdent(&turn);
  matRot(&turn, 2, static_cast<short>(burst * 2000));
  // 66 spokes of 80 particles make 5280 a run, spaced 1000 apart to cover slightly more than the
  // full turn of 65536.
  for (int step = 0; step <= 65000; step += 1000) {
    matRot(&turn, 2, 1000);
    Point3 d = {1.0f, 0.0f, 0.0f};
    matTransform(&d, &turn, &d);
    Point3 v = {static_cast<float>((eRand() & 7) - 3), static_cast<float>((eRand() & 7) - 3),
                static_cast<float>((eRand() & 7) - 3)};
    for (int i = 0; i < 80; ++i) {
      const float u1 = static_cast<float>(eRand()) / 65536.0f, u2 = static_cast<float>(eRand()) / 65536.0f;
      // Distances run from 24 to just under 724. Multiplying the two draws crowds the particles
      // towards the tip.
      const float r = 24.0f + u1 * (50.0f + u2 * 650.0f);
      Point3 at = {tip.x + d.x * r, tip.y + d.y * r, tip.z + d.z * r};
      P_AddParticle(&saveParticle, &at, &v, static_cast<float>(eRand()) / 65536.0f);
    }
  }
  if (burst >= 4) {
    burst = 0;
    saving = 0;
  }
}

// Acts only in a game of two or more, with a living player near and somebody dead.
void Savepoint::raiseDead() {
  if (nearCount == 0 || nmPlayersAlive >= nmPlayers || nmPlayers < 2) return;
  int who = -1;
  for (int n = 0; n < nmPlayers; ++n)
    if (player[n].health <= 0.0f && netPlayerIsConnected(n)) who = n;
  if (who < 0 || gameDeathTimerSingle[who] != 0) return;
  gameDeathTimerSingle[who] = 200;
  playerRaisePlayer(who, pos);
  netForceLocalUpdate = 1;
  // Rebuilds the list of living players now that one has been raised.
  enumerateAlivePlayers();
  const bool local = netPlayerIsLocal(who);
  if (gameCam) {
    if (local) gameCam->Reset(0, 0);
    gameCam->Update();
  }
  if (netNetworkMode && local) coreStartSwitchScene(4);
}

void Savepoint::msg_run() {
  active = static_cast<uint8_t>(objectActiveProcessing(this, active, 480));
  if (saving) {
    if (MC_LastModeSuccessful()) {
      msgHudSavePoint(this);
      // Clearing the flag keeps the same success from being reported again on the next run.
      MC_LastModeSuccessfulFlag = 0;
    } else if (MC_GetAsyncMode() == 0) {
      saving = 0;
    }
  }
  if (burst) runBurst();
  if (glowFrames) {
    // Zero would mean unlit, so a counter that comes round to 0 moves on to 1.
    if (++glowFrames == 0) glowFrames = 1;
    if (anim.flags & kAnimHeldEnd) {
      anim.count = 0;
      if (AnimationHeader* a = crystalAnim("float.anm")) animAdd(&anim, a, 3);
    }
    // The radius swings between 116 and 124 once every 128 frames, as 512 * 128 is one full turn.
    setLightRadius(&light, 4.0f * isin(glowFrames * 512) + 120.0f);
    if (anim.count > 0) animAdvanceAnimation(&anim, &pos, nullptr, nullptr);
  } else if (used) {
    Point3 p = eRandv(), q = eRandv();
    Point3 at = {pos.x + 10.0f * p.x, pos.y + 10.0f * p.y, pos.z + 10.0f * p.z + 50.0f};
    Point3 v = {10.0f * q.x, 10.0f * q.y, 10.0f * q.z};
    P_AddParticle(&saveParticle2, &at, &v, 0.0f);
  }
  if ((frameNm & 7) != 0) return;
  updatePlayersReady();
  // Comes before the zone test, so the dead are raised even where saving is not allowed.
  raiseDead();
  if (gameCheckNoSaveZone()) return;
  if (!armed) return;
  if (ready > 0) {
    // Disarming makes it one checkpoint per visit, until everyone has moved away again.
    armed = 0;
    used = 1;
    MC_SaveCheckPoint(0, 0, 0);
  } else if (ready == -1 && localNear) {
    // The crystal stays armed here, so the checkpoint follows once no living player holds the
    // flag.
    hudSetInfoMessage(textGetString("CheckPointNeedPlayers"), 100, netGetLocalPlayerNm(0), 0);
  }
}

void Savepoint::msg_draw() {
  _modelHeader* m = crystalModel(this);
  short offset[4] = {-32, -32, -32, 0};
  if (glowFrames) {
    // Brightens the crystal as it lights up: -28 on frame 1, then 4 more each frame up to the cap
    // of 16 on frame 12.
    short v = static_cast<short>(4 * glowFrames - 32);
    if (v > 16) v = 16;
    offset[0] = offset[1] = offset[2] = v;
  }
  lightSetAmbientOffset(offset);
  if (m) {
    Matrix34 w;
    matMakeTransYaw(&w, pos, yaw);
    AnimationState* a = glowFrames && anim.count > 0 ? &anim : nullptr;
    _drawRecord* shadow = modelDrawShadow(m, 1, &w, a, 0);
    modelDraw(m, static_cast<_texture*>(resMap[2].resource), 1, pos, &w, a, activeChunks, shadow, 0);
    if (glowFrames) {
      Point3 tip;
      float r;
      modelGetShadowPos(m, a, pos, yaw, modelGetNmShadowPoints(m) - 1, &tip, &r, nullptr, 1.0f);
      P_FaceSprite(tip, 18.0f, 18000.0f + 2000.0f * isin(glowFrames * 512), 100, 100, 188, 64, haloTexture2, 0, 2);
      // The tip moves with the animation, so the light is moved to it on each lit draw.
      light.position = tip;
      lightUpdatePosition(&light);
    }
  }
  lightResetOptionalParams();
}

int Savepoint::msg_save(void* buffer) {
  auto* b = static_cast<uint8_t*>(buffer);
  // While a save is under way saving is written in place of glowFrames, so a game stored before
  // the burst has run still loads with the crystal lit.
  writeI32(b, saving ? saving : glowFrames);
  b[4] = used;
  b[5] = armed;
  return kSaveBytes;
}

int Savepoint::msg_load(void* data, int size) {
  if (size < kSaveBytes) return -1;
  const auto* b = static_cast<const uint8_t*>(data);
  glowFrames = readI32(b);
  // A lit crystal goes straight to the floating loop and the lit chunks, without the rise or the
  // burst.
  if (glowFrames) {
    lightActivate(&light);
    active = 1;
    if (_modelHeader* m = crystalModel(this)) activeChunks = modelGetActiveChunks(m, 1);
    anim.count = 0;
    if (AnimationHeader* a = crystalAnim("float.anm")) animAdd(&anim, a, 3);
  }
  objectAddToRunList(this);
  used = b[4] ? 1 : 0;
  armed = b[5] ? 1 : 0;
  // A crystal stored in mid-save may not have been marked used yet, so its glow marks it.
  if (glowFrames) used = 1;
  return kSaveBytes;
}

GameObject* makeSavepoint(Point3 p, short y, char** t) { return new Savepoint(p, y, t); }
