/*
 * Plays a cut scene from a resource that it edits in place. Starting a scene checks the resource,
 * resets the shared view and layout and adds two tasks. The run task sets the scene up on its
 * first frame, then moves the time line on by 0.02 seconds a frame, executes the actions that have
 * come due and passes the time to the camera; the draw task adds subtitles and letterbox. Actions
 * name actors by their index in the resource. When the actions run out, or Start is pressed,
 * stopping the scene puts players, found objects, sound and view back.
 */
#include "gamecore/ui/cutscene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures2/npc.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/cutscene_internal.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/uibytes.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"
#include "platform/log.h"

int cutMode = 0;
uint8_t cutSkipMode = 0;

namespace cutscene {
// Borrowed from the caller and written to: the added camera keys, the flags and the anchor's
// transform all land in it, and cutStop only drops the pointer.
uint8_t* cutCurrentScene = nullptr;
int sceneSize = 0;
CutLayout layout;
CutView view;
std::vector<ActorRun> actors;
int actionsAt = 0;
bool cutPlayMode = false;
int cutMsgHandler = -1;
char cutSceneName[80] = {};

// Decodes a copy: a change reaches the resource only through setAction, and i is not
// range-checked.
CutAction action(int i) { return cutReadAction(cutCurrentScene, actionsAt + i * kCutActionBytes); }
}  // namespace cutscene

using namespace cutscene;

namespace {

// Times beyond a day of scene are refused: the skip runs every step up to the
// last action's time.
constexpr float kLongestScene = 86400.0f;

Creature* asCreature(GameObject* o) {
  return o && (o->flags & kObjCreature) ? static_cast<Creature*>(o) : nullptr;
}

GameObject* actorObject(int i) { return i >= 0 && i < static_cast<int>(actors.size()) ? actors[i].object : nullptr; }

void transformPoint(float c, float s, Point3 a, float* x, float* y, float* z) {
  // Both old values are kept because *x is overwritten before *y needs it. With c and s taken for
  // the negated yaw, a quarter turn (16384) gives c = 0 and s = -1 and sends (100, 0) to (a.x, a.y
  // + 100).
  const float px = *x, py = *y;
  *x = px * c + py * s + a.x;
  *y = -px * s + py * c + a.y;
  *z = *z + a.z;
}
int32_t roundStore(float v) { return static_cast<int32_t>(v + 0.5f); }

void setAction(int i, const CutAction& a) { cutWriteAction(cutCurrentScene, actionsAt + i * kCutActionBytes, a); }

// The anchor's frame: an object named as the resource moves the scene to it.
void transformIntoAnchor(GameObject* anchor) {
  const short ay = anchor->yaw;
  const float c = icos(-ay), s = isin(-ay);
  for (int i = 0; i < layout.actors; ++i) {
    uint8_t* r = cutCurrentScene + layout.actorsAt + i * kCutActorBytes;
    float x = uiGetF32(r + 28), y = uiGetF32(r + 32), z = uiGetF32(r + 36);
    transformPoint(c, s, anchor->pos, &x, &y, &z);
    uiPutF32(r + 28, x);
    uiPutF32(r + 32, y);
    uiPutF32(r + 36, z);
    const int16_t yaw = static_cast<int16_t>(static_cast<uint16_t>(r[40] | r[41] << 8) + static_cast<uint16_t>(ay));
    r[40] = static_cast<uint8_t>(yaw);
    r[41] = static_cast<uint8_t>(static_cast<uint16_t>(yaw) >> 8);
  }
  for (int i = 0; i < view.nmActions; ++i) {
    CutAction a = action(i);
    const bool actorPos = a.actor >= 0 && (a.kind == 0 || a.kind == 5 || a.kind == 10);
    const bool cameraPos = a.actor == kCutCameraActor && a.kind == 0;
    if (actorPos || cameraPos) {
      float x = static_cast<float>(a.p[0]), y = static_cast<float>(a.p[1]), z = static_cast<float>(a.p[2]);
      transformPoint(c, s, anchor->pos, &x, &y, &z);
      a.p[0] = roundStore(x);
      a.p[1] = roundStore(y);
      a.p[2] = roundStore(z);
    } else if (a.actor >= 0 && (a.kind == 6 || a.kind == 11)) {
      a.p[0] = static_cast<int16_t>(a.p[0] + ay);
    } else if (a.actor == kCutCameraActor && a.kind == 1) {
      // The camera's yaw counts the other way round from an object's, so the anchor's turn is
      // subtracted.
      a.p[0] = static_cast<int16_t>(a.p[0] - ay);
    } else {
      continue;
    }
    setAction(i, a);
  }
}

CutAction cameraKey(float time, int kind, int32_t p0, int32_t p1 = 0, int32_t p2 = 0) {
  CutAction a;
  a.time = time;
  a.actor = kCutCameraActor;
  a.kind = static_cast<int16_t>(kind);
  a.p[0] = p0, a.p[1] = p1, a.p[2] = p2;
  return a;
}
// A scene action of a kind that does nothing.
CutAction idleAction(float time) {
  CutAction a;
  a.time = time;
  a.actor = kCutSceneActor;
  a.kind = 2;
  return a;
}

void fillGameCameraKeys(int first, float time) {
  const short yaw = gameCam ? gameCam->GetYaw() : 0, pitch = gameCam ? gameCam->GetPitch() : 0;
  setAction(first, cameraKey(time, 0, static_cast<int32_t>(worldCameraPos.x), static_cast<int32_t>(worldCameraPos.y),
                             static_cast<int32_t>(worldCameraPos.z)));
  setAction(first + 1, cameraKey(time, 1, yaw));
  setAction(first + 2, cameraKey(time, 2, pitch));
}

void showHiddenObjects(GameObject* o) {
  if (Creature* c = asCreature(o); c && (c->cutSceneFlags & 0x8)) objectUpdateInGrid(o);
}
void hideHiddenObjects(GameObject* o) {
  if (Creature* c = asCreature(o); c && (c->cutSceneFlags & 0x8)) objectRemoveFromGrid(o);
}
// Takes only creatures whose cutSceneFlags are 0, so actors (0x1) and hidden ones (0x8) are left
// alone; the exact value 0x4 is the mark by which unremoveMonster knows what to give back.
void removeMonster(GameObject* o) {
  Creature* c = asCreature(o);
  if (!c || (o->flags & kObjPlayer) || c->cutSceneFlags != 0) return;
  c->cutSceneFlags = 0x4;
  o->flags |= kObjNotRun | kObjWideActivation;
  objectRemoveFromGrid(o);
}
void unremoveMonster(GameObject* o) {
  Creature* c = asCreature(o);
  if (!c || c->cutSceneFlags != 0x4) return;
  c->cutSceneFlags = 0;
  o->flags &= ~(kObjNotRun | kObjWideActivation);
  objectUpdateInGrid(o);
}

// Strips digits the run-time class name may begin with.
const char* plainClassName(GameObject* o) {
  const char* n = objectClassName(o);
  while (*n >= '0' && *n <= '9') ++n;
  return n;
}

GameObject* findActorObject(const CutActor& a) {
  GameObject* found[65];
  objectFindInBox({a.pos.x - 240.0f, a.pos.y - 240.0f, a.pos.z - 100000.0f},
                  {a.pos.x + 240.0f, a.pos.y + 240.0f, a.pos.z + 100000.0f}, found, 64);
  GameObject* best = nullptr;
  float bestDistance = 600.0f;
  bool byName = false;
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    // setUpActors sets this flag on each object it takes, so two actors of one name get two
    // different objects.
    if (o->flags & kObjWideActivation) continue;
    const bool nameMatch = o->className && std::strcmp(o->className, a.name) == 0;
    const bool typeMatch = std::strcmp(plainClassName(o), a.name) == 0;
    if (!nameMatch && !typeMatch) continue;
    if (byName && !nameMatch) continue;
    const float dx = o->pos.x - a.pos.x, dy = o->pos.y - a.pos.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d >= 600.0f) continue;
    // The first match by name beats a match by class however near: a class match at 50 loses to a
    // name match at 200, and from then on only a nearer name match replaces it.
    if (nameMatch && !byName) {
      best = o, bestDistance = d, byName = true;
    } else if (d < bestDistance || !best) {
      best = o, bestDistance = d;
    }
  }
  return best;
}

GameObject* createPlayerActor(int n, const CutActor& a) {
  if (n >= nmPlayers || player[n].health <= 0.0f) return nullptr;
  // The memory comes from GameObject's operator new, may be null, and is given back by the delete
  // in releaseActors.
  void* block = GameObject::operator new(sizeof(Player));
  return block ? new (block) Player(a.pos, a.yaw, n, 1) : nullptr;
}

void setUpActors() {
  // One entry per actor of the resource, with or without an object, because actions address actors
  // by index.
  actors.assign(static_cast<size_t>(layout.actors), ActorRun{});
  for (int i = 0; i < layout.actors; ++i) {
    CutActor a = cutReadActor(cutCurrentScene, layout.actorsAt + i * kCutActorBytes);
    ActorRun& run = actors[static_cast<size_t>(i)];
    GameObject* o = nullptr;
    if (a.create) {
      // A fixed seed per actor makes the random choices during its creation start from the same
      // state each time.
      eRandState = 234234u + static_cast<uint32_t>(i);
      if (std::strcmp(a.name, "Player") == 0)
        o = createPlayerActor(0, a);
      else if (std::strcmp(a.name, "Player2") == 0)
        o = createPlayerActor(1, a);
      else if (char* field = reinterpret_cast<char*>(cutCurrentScene + layout.actorsAt + i * kCutActorBytes + 8);
               std::memchr(field, 0, 20))
        // The object keeps the name it was made under: the resource's own
        // field, which stays loaded while the object lives.
        o = objectCreateByName(field, a.pos, a.yaw, nullptr);
      run.created = o != nullptr;
    } else if ((o = findActorObject(a))) {
      run.tags = o->tags;
      const bool fixed = o->findTagString("autoprop", 0) || o->findTagString("autodoor", 0);
      if (!fixed) {
        o->pos = a.pos;
        o->yaw = a.yaw;
        objectUpdateInGrid(o);
      }
    }
    run.object = o;
    if (!o) continue;
    // advanceFrame runs the actors itself through msg_run, hence kObjNotRun; the second flag also
    // marks the object as taken for findActorObject.
    o->flags |= kObjNotRun | kObjWideActivation;
    if (Creature* c = asCreature(o)) {
      c->thinkSlot = a.thinkSlot;
      // Done before the cut-scene bit is set; executeActorAction likewise clears these flags
      // around setState.
      c->setState(0);
      c->cutSceneFlags |= 0x1;
    }
  }
}

void cutInitScene() {
  view.cutInit = true;
  cutCamera() = CutCamera{};
  cutCamera().cutCameraPos = worldCameraPos;
  view.flags = layout.flags;
  view.nmActions = layout.actions;
  view.nmActors = layout.actors;
  actionsAt = layout.actionsAt;
  const bool net = netNetworkMode != 0;
  // The added keys and the anchor's transform go into the resource once; the flag stored with it
  // keeps a second playing of the same data from shifting it again.
  if (!(layout.flags & kCutPrepared)) {
    layout.flags |= kCutPrepared;
    int added = 0;
    if (layout.flags & kCutBeginAtGameCamera) {
      // The two ranges overlap, hence memmove. cutCheckScene has counted the three keys in room,
      // so the list still ends inside the resource.
      std::memmove(cutCurrentScene + actionsAt + 3 * kCutActionBytes, cutCurrentScene + actionsAt,
                   static_cast<size_t>(view.nmActions) * kCutActionBytes);
      view.nmActions += 3;
      added += 3;
      // On every console alike: the three front slots do nothing until the
      // game camera's keys are put there (single play only).
      for (int i = 0; i < 3; ++i) setAction(i, idleAction(0.0f));
    }
    if (layout.flags & kCutEndAtGameCamera) {
      const float last = view.nmActions > 0 ? action(view.nmActions - 1).time : 0.0f;
      for (int i = 0; i < 3; ++i) setAction(view.nmActions + i, idleAction(last));
      view.nmActions += 3;
      added += 3;
    }
    layout.actions += added;
    layout.room = 0;
    // These are the places cutCheckScene reads flags and count from, so a later check sees the
    // longer list and asks for no more room.
    netPutLE32(cutCurrentScene, layout.flags);
    netPutLE32(cutCurrentScene + 8, static_cast<uint32_t>(layout.actions));
    view.flags = layout.flags;
    // Moved before the game camera's keys are filled in below, since those are already in world
    // coordinates.
    if (GameObject* anchor = objectFindObject(cutSceneName)) transformIntoAnchor(anchor);
  }
  if (!net) {
    if (layout.flags & kCutBeginAtGameCamera) fillGameCameraKeys(0, 0.0f);
    if (layout.flags & kCutEndAtGameCamera) {
      const int first = view.nmActions - 3;
      const float last = first > 0 ? action(first - 1).time : 0.0f;
      // The view has two seconds to reach the game camera: a last action at 12.0 puts these keys
      // at 14.0.
      fillGameCameraKeys(first, last + 2.0f);
    }
  }
  cutLinesPrepare();
  for (int i = 0; i < view.nmActions; ++i) {
    const CutAction a = action(i);
    // Queues the first piece if the scene has a music action at all; executeMusic releases it
    // later and queues the following one.
    if (a.actor == kCutSceneActor && a.kind == 7) {
      soundResetStream(0);
      soundStartMusic(view.displayMusicPos, 0x88);
      break;
    }
  }
  // A stored 0 becomes 10, which cutRunFrame's factor of 0.1 turns into a scale of 1.0.
  if (netGetLE32(cutCurrentScene + 112) == 0) netPutLE32(cutCurrentScene + 112, 10);
  // Hidden creatures go back into the grid so that setUpActors can find them, and out again after
  // it.
  objectIterateRunLists(showHiddenObjects);
  setUpActors();
  objectIterateRunLists(hideHiddenObjects);
  if (layout.flags & kCutRemoveCreatures)
    objectIterateRunLists(removeMonster);
  else
    creature::sleepMonsters();
  if (!(layout.flags & (kCutBeginAtGameCamera | kCutEndAtGameCamera)) && !frontEndRunning) view.flags |= kCutSubtitleSlide;
  if ((view.flags & kCutSubtitleSlide) && subtitlesOn) engineScreenSlide = 24;
  for (int i = 0; i < view.nmActions; ++i) {
    const CutAction a = action(i);
    // Only the first far-clip action matters here: at time 0 it is applied at once, a later one
    // waits for executeAction.
    if (a.actor == kCutCameraActor && a.kind == 6 && a.time >= 0.0f) {
      if (a.time == 0.0f) worldSetFarClip(static_cast<float>(a.p[0]) * 12.0f);
      break;
    }
  }
}

AnimationHeader* actorAnimation(Creature* c, const CutAction& a) {
  // With this mark p[0] is the hash of a name in the creature's lump; without it, p[0] counts the
  // ".anm" entries of the resource map from 0, so 2 means the third.
  if (a.p[2] == 195952365) {
    const char* lump = typeid(*c) == typeid(NPC) ? static_cast<NPC*>(c)->lumpName : c->resMap ? c->resMap[0].name : nullptr;
    void* image = lump && lump[0] ? lumpQuery(lump) : nullptr;
    if (!image) return nullptr;
    for (int i = 0;; ++i) {
      const lumpEntry e = lumpFindByType(image, "anm", i);
      if (!e) return nullptr;
      if (cutNameHash(e.name) == a.p[0]) return static_cast<AnimationHeader*>(e.data);
    }
  }
  if (a.p[0] < 0 || !c->resMap) return nullptr;
  int n = 0;
  for (GameObject::resourceMap* r = c->resMap + 1; r->name; ++r)
    if (std::strstr(r->name, ".anm") && n++ == a.p[0]) return static_cast<AnimationHeader*>(r->resource);
  return nullptr;
}

void executeActorAction(const CutAction& a) {
  GameObject* o = actorObject(a.actor);
  if (!o) return;
  Creature* c = asCreature(o);
  switch (a.kind) {
    case 0:
      if (c) {
        // The flags are cleared for the length of setState and then put back without 0x8, so an
        // order to go somewhere also ends the hidden mark.
        const uint8_t saved = c->cutSceneFlags;
        c->cutSceneFlags = 0;
        c->setState(1);
        c->cutSceneFlags = static_cast<uint8_t>(saved & ~0x8);
        c->destination = {static_cast<float>(a.p[0]), static_cast<float>(a.p[1]), static_cast<float>(a.p[2])};
      }
      break;
    case 1:
      if (c) {
        c->setEnemy(nullptr);
        GameObject* target = actorObject(a.p[0]);
        if (a.p[0] >= 0 && target) {
          c->setEnemy(target);
          c->setState(3);
        }
      }
      break;
    case 2:
      if (c)
        if (AnimationHeader* anim = actorAnimation(c, a)) {
          switch (a.p[1]) {
            case 0: animAddOneShot(&c->anim, anim, 0.2f, 0.2f, 0); break;
            case 1:
            case 6: animAddTransitionTo(&c->anim, anim, 0.2f, 4); break;
            case 2: animAddTransitionTo(&c->anim, anim, 0.2f, 1); break;
            case 3: animAddOneShot(&c->anim, anim, 0.02f, 0.02f, 0); break;
            case 5: animAddTransitionTo(&c->anim, anim, 0.2f, 3); break;
            default: break;
          }
        }
      break;
    case 3: o->msg_trigger(1); break;
    case 4: o->msg_trigger(0); break;
    case 7:
      // releaseActors leaves this mark set, so the set-up of a following scene knows which
      // creatures to show to its search.
      if (c) c->cutSceneFlags |= 0x8;
      objectRemoveFromGrid(o);
      break;
    case 8:
      if (c) c->cutSceneFlags &= ~0x8;
      objectUpdateInGrid(o);
      break;
    case 9: objectAlwaysDraw(o); break;
    case 10:
      o->pos = {static_cast<float>(a.p[0]), static_cast<float>(a.p[1]), static_cast<float>(a.p[2])};
      objectUpdateInGrid(o);
      if (c) {
        c->smoothZ = static_cast<float>(a.p[2]);
        // The current speaker is moved without a change of state; other creatures go to state 0,
        // with the flags lifted for the call.
        if (c != view.dialogActor) {
          const uint8_t saved = c->cutSceneFlags;
          c->cutSceneFlags = 0;
          c->setState(0);
          c->cutSceneFlags = saved;
        }
      }
      break;
    case 11: o->yaw = static_cast<short>(a.p[0]); break;
    case 12:
      if (c) c->creatureFlags ^= kCreatureNoShadow;
      break;
    default: break;
  }
}

void executeMusic() {
  dialogEntry* e = soundFindDialog(view.displayMusicPos);
  if (!soundGetDialogDir() || !e || !e->name[0]) return;
  if (cutPlayMode && !cutSkipMode) {
    // The piece for this action is already queued on hold; it is released and the directory's next
    // one takes its place.
    soundContinueStream(0);
    view.musicSize = soundGetDialogSize(view.displayMusicPos);
    soundStartMusic(view.displayMusicPos + 1, 0x88);
  }
  ++view.displayMusicPos;
}

void executeAction(const CutAction& a) {
  if (a.actor >= 0) {
    executeActorAction(a);
  } else if (a.actor == kCutCameraActor) {
    if (a.kind == 6) worldSetFarClip(static_cast<float>(a.p[0]) * 12.0f);
  } else if (a.actor == kCutSceneActor) {
    switch (a.kind) {
      case 0: cutNextLine(); break;
      case 1: view.displayTextDisable = 1; break;
      case 7: executeMusic(); break;
      default: break;
    }
  }
}

// One advance of the time line; returns the time to use for the camera.
float advanceFrame(float t) {
  if (std::strcmp(levelName.current, "actintro") == 0 && language != 0) soundSetStreamVolume(2, 0.0f);
  for (int i = 0; i < static_cast<int>(actors.size()); ++i) {
    eRandState = static_cast<uint32_t>(view.displayFrame + i);
    if (GameObject* o = actors[static_cast<size_t>(i)].object) o->msg_run();
  }
  worldPlotRouteProcess(1);
  ++view.displayFrame;
  // Runs what has come due by t, several actions in one frame if need be; the position moves on
  // before the action is executed.
  while (view.displayActionPos < view.nmActions) {
    const CutAction a = action(view.displayActionPos);
    if (a.time > t) break;
    ++view.displayActionPos;
    // A wait point. Ready is sent once, when the voice stream's status is 0, and the scene goes on
    // when enough ready messages have come in. In a skip it is passed over.
    if (a.actor == kCutSceneActor && a.kind == 3 && cutPlayMode && !cutSkipMode) {
      if (!view.netWeSentReady && soundGetStreamPlayStatus(2) == 0) {
        netSendMessage(cutMsgHandler, nullptr, 0);
        view.netWeSentReady = true;
      }
      const int partners = netNetworkMode ? std::max(1, netGetNmConnectedPartners()) : 1;
      if (view.netNmReady < partners) {
        // Both counters step back, so the next frame meets the same action at the same time: the
        // clock stands still while the actors go on running.
        --view.displayFrame;
        --view.displayActionPos;
        return t;
      }
      view.netWeSentReady = false;
      view.netNmReady = 0;
      continue;
    }
    executeAction(a);
  }
  cutLipSync();
  return t;
}

bool startPressed() {
  for (int p = 0; p < nmPlayers && p < 4; ++p)
    if (pads[p].pressed & PAD_START) return true;
  return false;
}

void buildView() {
  const CutCamera& c = cutCamera();
  // The default view of 50 gives 50 * 1.6 = 80, the pair that cutStartScene and restoreView set.
  worldSetFrustum(c.myFOV, 1.33f, c.myFOV * 1.6f, frontEndRunning ? 1.0f : 0.8f);
  Matrix34 m;
  matIdent(&m);
  // Rotations do not commute: roll, pitch and yaw must follow the fixed first turn in this order.
  matRot(&m, 0, 16339);
  matRot(&m, 1, c.myRoll);
  matRot(&m, 0, c.myPitch);
  matRot(&m, 2, c.myYaw);
  Point3 pos = c.cutCameraPos;
  worldSetViewMatricies(&pos, &m);
  worldSetViewCenter();
}

void restorePlayers() {
  for (int i = 0; i < static_cast<int>(actors.size()); ++i) {
    CutActor a = cutReadActor(cutCurrentScene, layout.actorsAt + i * kCutActorBytes);
    GameObject* o = actors[static_cast<size_t>(i)].object;
    // The actor named "Player" decides where all living players stand afterwards, so this has to
    // run while its object still exists.
    if (!o || std::strcmp(a.name, "Player") != 0) continue;
    Player* first = playerGetObject(0);
    if (first && player[0].health > 0.0f) {
      first->pos = o->pos;
      first->yaw = o->yaw;
      objectUpdateInGrid(first);
    }
    for (int n = 1; n < nmPlayers && n < 4; ++n) {
      Player* p = playerGetObject(n);
      if (!p || player[n].health <= 0.0f) continue;
      p->pos = o->pos;
      // The others are spread around that spot: a free place is searched, the heading is turned by
      // 8000 a player (16000 for n = 2) and the height is taken from the world.
      p->pos = objectFindEmptySpot(o->pos, 36, 14, nullptr);
      p->yaw = static_cast<short>(o->yaw + 8000 * n);
      if (world) p->pos.z = worldFindHeight(world, p->pos, 12.0f);
      objectUpdateInGrid(p);
    }
  }
}

void releaseActors() {
  for (ActorRun& run : actors) {
    GameObject* o = run.object;
    if (!o) continue;
    if (run.created) {
      delete o;
    } else {
      // Undoes the flags setUpActors set; a found object stays where the scene left it.
      o->flags &= ~(kObjNotRun | kObjWideActivation);
      if (Creature* c = asCreature(o)) c->cutSceneFlags &= ~0x1;
    }
  }
  actors.clear();
}

}  // namespace

// ---- the resource ---------------------------------------------------------------------

bool cutCheckScene(const uint8_t* d, int size, CutLayout* out, std::string* why) {
  // out is written only when the resource passes, and why may be null.
  auto refuse = [&](const std::string& w) {
    if (why) *why = w;
    return false;
  };
  if (!d || size < kCutHeaderBytes) return refuse("shorter than its header");
  CutLayout l;
  l.flags = netGetLE32(d);
  l.actionsAt = static_cast<int32_t>(netGetLE32(d + 4));
  l.actions = static_cast<int32_t>(netGetLE32(d + 8));
  l.actorsAt = static_cast<int32_t>(netGetLE32(d + 12));
  l.actors = static_cast<int32_t>(netGetLE32(d + 16));
  if (!std::memchr(d + 116, 0, kCutMusicChars)) return refuse("music name does not end in its field");
  if (l.actions < 0 || l.actors < 0 || l.actionsAt < kCutHeaderBytes || l.actorsAt < kCutHeaderBytes)
    return refuse("list offset or count out of range");
  // cutInitScene adds up to two sets of three keys in place, so an unprepared resource must bring
  // the space: both flags together ask for six.
  if (!(l.flags & kCutPrepared))
    l.room = ((l.flags & kCutBeginAtGameCamera) ? 3 : 0) + ((l.flags & kCutEndAtGameCamera) ? 3 : 0);
  const int64_t actionEnd = int64_t{l.actionsAt} + (int64_t{l.actions} + l.room) * kCutActionBytes;
  const int64_t actorEnd = int64_t{l.actorsAt} + int64_t{l.actors} * kCutActorBytes;
  if (actionEnd > size) return refuse("action list (with its reserved room) runs past the resource");
  if (actorEnd > size) return refuse("actor list runs past the resource");
  // A prepared list holds the game camera's keys, whose times follow the
  // scene's own; they are checked like the rest.
  float last = -kLongestScene;
  for (int i = 0; i < l.actions; ++i) {
    const float t = uiGetF32(d + l.actionsAt + i * kCutActionBytes);
    // An infinite time would never come due, and the skip loop in cutRunFrame would not end.
    if (!std::isfinite(t) || t < -kLongestScene || t > kLongestScene) return refuse("an action time is not a finite time");
    // advanceFrame and the camera's key search stop at the first later action, so the list has to
    // be sorted; equal times are allowed.
    if (t < last) return refuse("action times decrease");
    last = t;
  }
  *out = l;
  return true;
}

CutAction cutReadAction(const uint8_t* d, int at) {
  CutAction a;
  a.time = uiGetF32(d + at);
  a.actor = static_cast<int16_t>(d[at + 4] | d[at + 5] << 8);
  a.kind = static_cast<int16_t>(d[at + 6] | d[at + 7] << 8);
  for (int i = 0; i < 3; ++i) a.p[i] = static_cast<int32_t>(netGetLE32(d + at + 8 + 4 * i));
  return a;
}

void cutWriteAction(uint8_t* d, int at, const CutAction& a) {
  uiPutF32(d + at, a.time);
  d[at + 4] = static_cast<uint8_t>(a.actor);
  d[at + 5] = static_cast<uint8_t>(static_cast<uint16_t>(a.actor) >> 8);
  d[at + 6] = static_cast<uint8_t>(a.kind);
  d[at + 7] = static_cast<uint8_t>(static_cast<uint16_t>(a.kind) >> 8);
  for (int i = 0; i < 3; ++i) netPutLE32(d + at + 8 + 4 * i, static_cast<uint32_t>(a.p[i]));
}

CutActor cutReadActor(const uint8_t* d, int at) {
  CutActor a;
  std::memcpy(a.name, d + at + 8, 20);
  a.name[20] = 0;
  a.pos = {uiGetF32(d + at + 28), uiGetF32(d + at + 32), uiGetF32(d + at + 36)};
  a.yaw = static_cast<int16_t>(d[at + 40] | d[at + 41] << 8);
  a.thinkSlot = d[at + 42];
  a.create = static_cast<int8_t>(d[at + 43]);
  return a;
}

int32_t cutNameHash(const char* name) {
  uint32_t h = 0;
  // Shifts right with the sign, and the characters are sign-extended too: both affect the result,
  // which has to equal the hashes stored in the actions. For "a" the first round goes 97, 99425,
  // 98928.
  auto sar = [](uint32_t v, int n) { return static_cast<uint32_t>(static_cast<int32_t>(v) >> n); };
  for (const char* p = name; *p; ++p) {
    h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    h += h << 10;
    h ^= sar(h, 6);
  }
  h += h << 3;
  h ^= sar(h, 11);
  h += h << 15;
  return static_cast<int32_t>(h);
}

// ---- the player -----------------------------------------------------------------------

const CutView& cutView() { return view; }
GameObject* cutActorObject(int i) { return actorObject(i); }

void cutStartScene(void* data, const char* name, int size) {
  CutLayout l;
  std::string why;
  // Checked before anything is touched: a refused resource leaves a running scene playing.
  if (!cutCheckScene(static_cast<const uint8_t*>(data), size, &l, &why)) {
    hostPrintf("cut scene %s refused: %s\n", name ? name : "", why.c_str());
    return;
  }
  // The old scene must let go of its objects before the globals point to the new one.
  if (cutMode) cutStop();
  cutCurrentScene = static_cast<uint8_t*>(data);
  sceneSize = size;
  layout = l;
  view = CutView{};
  view.netNmReady = 0;
  view.netWeSentReady = false;
  if (!(l.flags & kCutBeginAtGameCamera)) coreStartLoading();
  gameNetKick(0);
  view.displayFrame = 1;
  cutCamera().displayCutPos = 0.0f;
  cutMode = 1;
  cutPlayMode = true;
  cutSkipMode = 0;
  worldSetFarClip(1800.0f);
  gameControlPaused = 50;
  hudNoDraw = 1;
  if (gameCam) gameCam->SetMode(0);
  worldSetFrustum(50.0f, 1.33f, 80.0f, frontEndRunning ? 1.0f : 0.8f);
  std::snprintf(cutSceneName, sizeof cutSceneName, "%s", name ? name : "");
  engineAddTask(cutRunFrameTask, 300, "cutRunFrame", 0);
  engineAddTask(cutDrawFrame, 300, "cutDrawFrame", 1);
}

void cutRunFrameTask() { cutRunFrame(false); }

void cutRunFrame(bool noAdvance) {
  if (!cutMode || !cutCurrentScene) return;
  gameControlPaused = 50;
  cutLinesLoadAhead();
  const int32_t light = static_cast<int32_t>(netGetLE32(cutCurrentScene + 112));
  lightGlobalCharLightScale(static_cast<float>(light) * 0.1f);
  if (!view.cutInit) cutInitScene();
  // A frame is 0.02 seconds, so frame 100 stands at 2.0 seconds.
  float t = static_cast<float>(view.displayFrame) * 0.02f;
  // In single play the scene waits for loading; in a net game it goes on. In the front end the
  // time line is not advanced here.
  if ((!coreLoading || netNetworkMode) && !cutSkipMode && !noAdvance && !frontEndRunning) t = advanceFrame(t);
  setCamera(t);
  buildView();
  if (coreLoadingScreenRunning) return;
  if (!frontEndRunning && startPressed()) {
    // Set before the loop below, as advanceFrame tests it: no new voice or music is started and
    // wait points do not hold, while the remaining actions are still carried out.
    cutSkipMode = 1;
    engineSyncVBlank();
    engineSetDisplayDisable(1);
    soundResetStream(2);
    const int status = soundGetStreamPlayStatus(0);
    if ((status & 0x80) && !(status & 0x100)) soundResetStream(0);
    while (view.displayActionPos < view.nmActions) advanceFrame(static_cast<float>(view.displayFrame) * 0.02f);
  }
  if (view.displayActionPos >= view.nmActions) {
    if (frontEndRunning) {
      view.displayFrame = 0;
      view.displayActionPos = 0;
      return;
    }
    // Read before cutStop, which clears cutSkipMode.
    const bool skipped = cutSkipMode != 0;
    const uint32_t flags = view.flags;
    cutStop();
    // Only a scene that reached the game camera without a skip goes back to the game without
    // loading.
    if (!(flags & kCutEndAtGameCamera) || skipped) {
      engineDisplayDisable = 3;
      coreStartLoading();
    }
    hudNoDraw = 0;
    if (gameCam) {
      gameCam->SetMode(1);
      gameCam->SetCutWasActive();
    }
    scriptActivatePostAction();
  }
  // The actors' seeds have overwritten the random state, so the game gets a new one from its own
  // frame count.
  eRandState = static_cast<uint32_t>(frameNm);
}

void cutDrawFrame() {
  if (!cutMode || coreLoadingScreenRunning) return;
  if (!frontEndRunning) {
    // With the slide at 24 the band is 34 to 365 in place of 58 to 389.
    engineScissory1 = 58 - engineScreenSlide;
    engineScissory2 = 389 - engineScreenSlide;
  }
  if (view.cutInit) cutDrawSubtitles();
  if (!frontEndRunning) hudLetterBox();
  // Lists draw their newest packet first: the open scissor leads them.
  resetScissor(5);
  resetScissor(7);
}

namespace {
// The player's marks on the game: the letterbox scissor, the modes and tasks.
void leavePlayer() {
  engineScissory1 = 0;
  engineScissory2 = 447;
  cutMode = 0;
  cutSkipMode = 0;
  thereIsACutPlayer = 0;
  engineRemoveTask(cutRunFrameTask);
  engineRemoveTask(cutDrawFrame);
}
void restoreView() {
  worldSetFarClip(1800.0f);
  worldSetFrustum(50.0f, 1.33f, 80.0f, 1.0f);
  lightGlobalCharLightScale(1.0f);
}
}  // namespace

void cutStop() {
  soundResetStream(2);
  const int status = soundGetStreamPlayStatus(0);
  // Bit 0x100 leaves the music stream alone; without it, 0x80 decides between resetting the stream
  // and clearing only its queue.
  if (!(status & 0x100)) {
    if (status & 0x80)
      soundResetStream(0);
    else
      soundClearStreamQue(0);
  }
  leavePlayer();
  objectCancelAllAlwaysDraw();
  // Needs both the resource and the actors' objects, so it comes before releaseActors and before
  // the pointer is dropped.
  if (cutCurrentScene) restorePlayers();
  releaseActors();
  if (!frontEndRunning)
    for (int n = 0; n < nmPlayers && n < 4; ++n)
      if (Player* p = playerGetObject(n); p && player[n].health > 0.0f) animRemoveNonpermanentAnimations(&p->anim);
  restoreView();
  if (view.flags & kCutRemoveCreatures)
    objectIterateRunLists(unremoveMonster);
  else
    creature::wakeMonsters();
  if (view.flags & kCutSubtitleSlide) engineScreenSlide = 0;
  cutLinesEnd(true);
  cutCurrentScene = nullptr;
}

void cutClear() {
  // Unlike cutStop, this touches no game object: created actors are not deleted, flags and players
  // stay as they are, and the actor list is only emptied.
  leavePlayer();
  restoreView();
  cutLinesEnd(false);
  actors.clear();
  cutCurrentScene = nullptr;
  view = CutView{};
}

void cutInitNet() {
  cutMsgHandler = netRegisterMessageHandler(cutMsgHandlerFunction);
  // Registered once at start-up, on a fresh heap.
  cutLinesForget();
}

// Counts ready messages; advanceFrame compares the count with the number of partners at a wait
// point and then sets it back to 0.
void cutMsgHandlerFunction(unsigned char*, int) { ++view.netNmReady; }
