/*
 * Implements functions that a level script can call and lists them by name in nativeList, which
 * amxRegisterNatives hands to the machine. Arguments arrive as cells from params[1] on; numbers
 * are used directly or turned into floats, and names are copied by argName into a local buffer.
 * Natives with nothing to report return 0. Level changes leave a request in levelName, and item
 * gifts go through giveOrDrop. Loops over players stop at four as well as at nmPlayers, to keep
 * indexes into player within 0 to 3.
 */
#include "gamecore/objects/scriptnatives.h"

#include <typeinfo>

#include "gamecore/props/autoobject.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/particlemorph.h"
#include "gamecore/objects/script.h"
#include "gamecore/objects/trigger.h"
#include "gamecore/props/fxobjects.h"
#include "gamecore/props/vehicle.h"
#include "gamecore/sound/sound.h"
#include "platform/log.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/item.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/shop.h"
#include "gamecore/ui/hud.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/statsview.h"
#include "gamecore/save/save.h"
#include "gamecore/skills/itemeffects.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/ui/netpages.h"
#include "gamecore/world/world.h"

namespace {

// Every value 0 but the texture, 2; no update callback.
ParticleDef scriptParticle0(0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 2, nullptr);
ParticleDef scriptParticle1(0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 2, nullptr);
ParticleDef scriptParticle2(0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 2, nullptr);

}  // namespace

// A script picks a particle type by its index here. setParticle rewrites the definition in place
// and addParticleOnObject emits from it, so particles added before any setParticle use the
// starting values.
ParticleDef* const scriptParticles[kScriptParticles] = {&scriptParticle0, &scriptParticle1, &scriptParticle2};

// -1 means that no player has been chosen. Code here checks or clamps the range before it indexes
// player with this.
int32_t activePlayer = -1;

namespace {

constexpr int kNameChars = kScriptNameChars;
// checkZonePrevent puts this into a player's zoneCooldown and refuses that player's further
// network zone changes until it is back at 0.
constexpr int kZoneChangeCooldown = 750;
constexpr int kZoneMessageFrames = 150;

// A name argument: the string at a machine address, copied into buf. An
// address outside the machine reads as an empty name.
const char* argName(AMX* amx, cell address, char (&buf)[kNameChars]) {
  // Starts as null, so a failed address lookup hands on null and not a stray pointer. buf is a
  // reference to the whole array, so sizeof gives kNameChars and bounds the copy. The result
  // points into buf, which is why a native with two names needs two buffers.
  cell* p = nullptr;
  amx_GetAddr(amx, address, &p);
  amx_GetString(buf, p, sizeof buf);
  return buf;
}

// Addresses the first local player alone, where setInfo passes -1 to reach everyone.
void zoneMessage(const char* key) {
  hudSetInfoMessage(textGetString(key), kZoneMessageFrames, netGetLocalPlayerNm(0), 0);
}

// ---- script flow, variables and chance ----

// The one-line info message for every player, and a help box that holds
// play until it is confirmed.
cell amxSetInfo(AMX* amx, cell* params) {
  char key[kNameChars];
  hudSetInfoMessage(textGetString(argName(amx, params[1], key)), kZoneMessageFrames, -1, 0);
  return 0;
}
cell amxAddHelpMessage(AMX* amx, cell* params) {
  char title[kNameChars], body[kNameChars];
  hudAddHelpMessage(-1, textGetString(argName(amx, params[1], title)), textGetString(argName(amx, params[2], body)));
  return 0;
}

// The named function runs to its end on the same machine before the calling script goes on. A
// result of -1 may be a failure or the function's own answer.
cell amxCallScript(AMX* amx, cell* params) {
  char name[kNameChars];
  return scriptStart(argName(amx, params[1], name));
}
// The queue keeps its own copy of the name, cut to 79 characters, so the local buffer may go out
// of scope before the call is made.
cell amxAddDeferedCall(AMX* amx, cell* params) {
  char name[kNameChars];
  scriptAddDeferedCall(argName(amx, params[1], name));
  return 0;
}
cell amxSetPostAction(AMX* amx, cell* params) {
  char name[kNameChars];
  scriptSetPostAction(argName(amx, params[1], name));
  return 0;
}
cell amxPrint(AMX* amx, cell* params) {
  char text[kNameChars];
  argName(amx, params[1], text);
  return 0;
}
cell amxPrintVal(AMX*, cell*) { return 0; }
cell amxGetv(AMX* amx, cell* params) {
  char name[kNameChars];
  return scriptGetGameState(argName(amx, params[1], name));
}
cell amxSetv(AMX* amx, cell* params) {
  char name[kNameChars];
  scriptSetGameState(argName(amx, params[1], name), params[2]);
  return 0;
}
cell amxAddv(AMX* amx, cell* params) {
  char name[kNameChars];
  argName(amx, params[1], name);
  // Added as unsigned cells, so an extreme argument wraps instead of overflowing a signed type.
  // The store clamps but the result does not: 100 plus 50 stores 127 and returns 150.
  const cell sum = static_cast<cell>(static_cast<ucell>(scriptGetGameState(name)) + static_cast<ucell>(params[2]));
  scriptSetGameState(name, sum);
  return sum;
}
cell amxGetRand(AMX*, cell*) {
  // A linear congruential step. The upper bits are returned because the low bits of such a
  // generator repeat after short periods. givePlayerRandom draws from the same state, so a call
  // here changes the items that follow.
  syncRandState = syncRandState * 1664525u + 1013904223u;
  return static_cast<cell>(syncRandState >> 16);
}
cell amxGetScaledTime(AMX*, cell* params) {
  // Scales by 50/60 and drops the fraction: 100 becomes 83.
  return static_cast<cell>(static_cast<double>(params[1]) * 50.0 * 0.016666666f);
}

// ---- game flags and players ----

cell amxNetworkMode(AMX*, cell*) { return netNetworkMode; }
cell amxGamePaused(AMX*, cell*) { return gamePause; }
// gameControlDontResetPause is raised whether the script pauses or resumes.
cell amxPauseGameControl(AMX*, cell* params) {
  gameControlDontResetPause = 1;
  gameControlPaused = params[1];
  return 0;
}
cell amxLevelLoading(AMX*, cell*) { return gameLevelLoading; }
cell amxPreloadResource(AMX* amx, cell* params) {
  char name[kNameChars];
  lumpLoad(argName(amx, params[1], name));
  return 0;
}
cell amxSetSaveInhibit(AMX*, cell* params) {
  gameRecallInhibit = params[1];
  return 0;
}
cell amxGetSaveInhibit(AMX*, cell*) { return gameRecallInhibit; }
cell amxGetNumPlayers(AMX*, cell*) { return nmPlayers; }
cell amxPlayersAlive(AMX*, cell*) { return nmPlayersAlive; }
// One player with an object in the level is enough for 1; the script is not told that all have
// arrived.
cell amxPlayersLoaded(AMX*, cell*) {
  for (int i = 0; i < nmPlayers && i < 4; ++i) {
    if (playerGetObject(i)) return 1;
  }
  return 0;
}
cell amxCheckPlayerAlive(AMX*, cell*) { return gameCheckPlayerAlive(); }
cell amxSetBestActivePlayer(AMX*, cell*) {
  const Player* first = playerGetObject(0);
  // Player 1 is chosen only in a game of exactly two, when player 0 has no object or its object
  // has flag 0x8 set. In all other cases the choice is player 0.
  activePlayer = nmPlayers == 2 && (!first || (first->flags & 0x8)) ? 1 : 0;
  return activePlayer;
}
// Without an active player there is no record to ask: not a dwarf.
cell amxActivePlayerIsDwarf(AMX*, cell*) {
  if (activePlayer < 0 || activePlayer >= 4) return 0;
  return player[activePlayer].characterType == 0 ? 1 : 0;
}
cell amxActivePlayerIsElf(AMX*, cell*) { return 0; }

// ---- view and lighting ----

cell amxSetFarClip(AMX*, cell* params) {
  worldSetFarClip(static_cast<float>(params[1]));
  return 0;
}
cell amxShakeCamera(AMX*, cell* params) {
  gameSetCameraShake(false, static_cast<float>(params[1]));
  return 0;
}
cell amxHidePlayers(AMX*, cell* params) {
  gameHidePlayers = static_cast<uint8_t>(params[1]);
  return 0;
}
cell amxDecayPlayerLights(AMX*, cell* params) {
  // Targets and step come in hundredths, and each call moves the light by one step, so a script
  // repeats the call until it returns 1. From 1.0 with target 50 and step -20 the values are 0.8,
  // 0.6 and then 0.5, since 0.4 would pass the target. A step of 0 never returns 1.
  const float target = static_cast<float>(nmPlayersAlive == 2 ? params[2] : params[1]) * 0.01f;
  const float step = static_cast<float>(params[3]) * 0.01f;
  const float candidate = gamePlayerLightAttenuate + step;
  if ((step > 0 && target <= candidate) || (step < 0 && candidate <= target)) {
    gamePlayerLightAttenuate = target;
    return 1;
  }
  gamePlayerLightAttenuate = candidate;
  return 0;
}

// ---- objects by name ----

// A resource a script names in a lump it names: null when the lump is neither
// loaded nor on the disc (a script's typing must not stop the game).
void* scriptResource(const char* lump, const char* name) {
  // A name this long leaves no room for its NUL within kLumpNameChars, so it is refused before any
  // lump function sees it.
  if (std::strlen(lump) >= static_cast<size_t>(kLumpNameChars)) return nullptr;
  // The loaded lumps are asked first; the disc is consulted only for a lump that is not in memory.
  if (!lumpQuery(lump) && !cdCheckForFileInCurrentLayer(lump)) return nullptr;
  return lumpFindResource(lump, name);
}

cell amxTrigger(AMX* amx, cell* params) {
  char name[kNameChars];
  GameObject* found[100];
  // Gathers the whole list before the first message goes out. A null pointer ends it, and the
  // second script argument reaches each object unchanged.
  objectFindObject(argName(amx, params[1], name), found, 100);
  for (GameObject** o = found; *o; ++o) (*o)->msg_trigger(params[2]);
  return 0;
}
// Only props of exactly the stated class: the special pieces and the props
// with particle units keep their own states.
cell amxAutoPropSetState(AMX* amx, cell* params) {
  char name[kNameChars];
  GameObject* found[100];
  objectFindObject(argName(amx, params[1], name), found, 100);
  for (GameObject** o = found; *o; ++o)
    if (typeid(**o) == typeid(AutoProp)) static_cast<AutoProp*>(*o)->setState(params[2]);
  return 0;
}
cell amxDeleteObjects(AMX* amx, cell* params) {
  char name[kNameChars];
  // One call deletes no more objects than this list holds.
  GameObject* found[25];
  objectFindObject(argName(amx, params[1], name), found, 25);
  for (GameObject** o = found; *o; ++o) delete *o;
  return 0;
}
// Affects only the first object of the name. Any nonzero second argument makes it passable, which
// for instance lets a pushed crate go through it, and 0 makes it solid again.
cell amxSetNoCollide(AMX* amx, cell* params) {
  char name[kNameChars];
  GameObject* o = objectFindObject(argName(amx, params[1], name));
  if (!o) return 0;
  if (params[2])
    o->flags |= kObjPassable;
  else
    o->flags &= ~kObjPassable;
  return 0;
}
// Null stands both for a missing object and for one without an animation, so callers need a single
// test.
AnimationState* namedPropAnimation(AMX* amx, cell address) {
  char name[kNameChars];
  GameObject* o = objectFindObject(argName(amx, address, name));
  return o ? o->propAnimation() : nullptr;
}
cell amxStopPropAnim(AMX* amx, cell* params) {
  if (AnimationState* s = namedPropAnimation(amx, params[1])) animInitState(s);
  return 0;
}
// A missing object or animation reads as 0, the same as one still playing, so a script waiting for
// 1 on a wrong name keeps waiting.
cell amxPropAnimAtEnd(AMX* amx, cell* params) {
  AnimationState* s = namedPropAnimation(amx, params[1]);
  return s && (s->flags & kAnimHeldEnd) ? 1 : 0;
}
// Without the object, its "lump" tag or the animation, nothing plays.
cell amxStartPropAnim(AMX* amx, cell* params) {
  char name[kNameChars], animName[kNameChars];
  GameObject* o = objectFindObject(argName(amx, params[1], name));
  AnimationState* s = o ? o->propAnimation() : nullptr;
  // The animation is looked up in the lump named by the object's own tag, so the script gives only
  // the animation's name.
  const char* lump = o ? o->findTagString("lump", 0) : nullptr;
  if (!s || !lump) return 0;
  auto* anim = static_cast<AnimationHeader*>(scriptResource(lump, argName(amx, params[2], animName)));
  if (!anim) return 0;
  if (params[3] == -1) {
    // Shown at once at its end, replacing the lower components and held.
    animInitState(s);
    animAdd(s, anim, 6);
    animSetToEnd(s);
    animResetFramestates(s);
  } else {
    // Any value other than -1 blends from the current pose and is passed on as the last argument
    // of the transition.
    animAddTransitionTo(s, anim, 0.3f, params[3]);
  }
  return 0;
}
// Asks whether the object shares a trigger with a player: a trigger counts only if playerInside is
// not -1 and the object lies inside it. An unknown name gives 0.
cell amxObjectInPlayerTrigger(AMX* amx, cell* params) {
  char name[kNameChars];
  GameObject* o = objectFindObject(argName(amx, params[1], name));
  if (!o) return 0;
  GameObject* triggers[50];
  // The search by Trigger's class name is what makes the cast in the loop valid.
  objectFindObjectByClass(objectClassNameOf<Trigger>(), triggers, 50);
  for (GameObject** t = triggers; *t; ++t) {
    auto* trigger = static_cast<Trigger*>(*t);
    if (trigger->playerInside != -1 && trigger->objectInside(o)) return 1;
  }
  return 0;
}

// ---- the HUD's displays ----

// A compass arrow towards the first object of the name, labelled with a text;
// nothing when no such object exists.
cell amxShowCompass(AMX* amx, cell* params) {
  char name[kNameChars], key[kNameChars];
  GameObject* o = objectFindObject(argName(amx, params[1], name));
  if (!o) return 0;
  // Reads the object's position once, at this call; nothing here keeps a pointer to the object.
  hudShowCompass(o->pos, textGetString(argName(amx, params[2], key)));
  return 0;
}
cell amxShowBust(AMX* amx, cell* params) {
  char portrait[kNameChars], key[kNameChars];
  hudShowBust(argName(amx, params[1], portrait), textGetString(argName(amx, params[2], key)),
              static_cast<int>(params[3]), static_cast<int>(params[4]));
  return 0;
}
cell amxHudResetFadeScreen(AMX*, cell* params) {
  hudResetFadeScreen(static_cast<int>(params[1]));
  return 0;
}
cell amxHudFadeScreen(AMX*, cell* params) { return hudFadeScreen(static_cast<int>(params[1])); }

// ---- effects ----

// Only three script particle types exist: another index does nothing.
cell amxSetParticle(AMX*, cell* params) {
  const cell index = params[1];
  if (index < 0 || index >= kScriptParticles) return 0;
  // Cells 2 to 15 go on in the order the definition takes them. Cells 10 to 12 become floats, so a
  // script can give them whole numbers only.
  P_UpdateParticleType(scriptParticles[index], params[2], params[3], params[4], params[5], params[6], params[7],
                       params[8], params[9], static_cast<float>(params[10]), static_cast<float>(params[11]),
                       static_cast<float>(params[12]), params[13], params[14], params[15], nullptr);
  return 0;
}
cell amxAddParticleOnObject(AMX* amx, cell* params) {
  // -1 is accepted as another way to name type 0; the range test then applies to the result.
  const cell index = params[1] == -1 ? 0 : params[1];
  if (index < 0 || index >= kScriptParticles) return 0;
  char name[kNameChars];
  GameObject* o = objectFindObject(argName(amx, params[2], name));
  if (!o) return 0;
  // The offset is added to the object's position along the world axes; the object's own facing
  // plays no part.
  Point3 at = {o->pos.x + static_cast<float>(params[3]), o->pos.y + static_cast<float>(params[4]),
               o->pos.z + static_cast<float>(params[5])};
  Point3 velocity = {static_cast<float>(params[6]), static_cast<float>(params[7]), static_cast<float>(params[8])};
  P_AddParticle(scriptParticles[index], &at, &velocity, 0.0f);
  return 0;
}
// Turns the first creature of one name into the first of another in a
// stream of glowing particles; nothing unless both are creatures.
cell amxParticleMorph(AMX* amx, cell* params) {
  char first[kNameChars], second[kNameChars];
  Creature* from = gameAsCreature(objectFindObject(argName(amx, params[1], first)));
  Creature* to = gameAsCreature(objectFindObject(argName(amx, params[2], second)));
  if (!from || !to) return 0;
  new ParticleMorphEffect(from, to);  // a full pool makes nothing
  return 0;
}
cell amxAddExpandingPoolUnder(AMX* amx, cell* params) {
  char name[kNameChars];
  GameObject* o = objectFindObject(argName(amx, params[1], name));
  // The pool is placed at the object's position, and only the first object of the name gets one.
  if (o) floorAdd(o->pos, 0, static_cast<float>(params[3]), 10, 2);
  return 0;
}

// ---- sound ----

cell amxSound(AMX* amx, cell* params) {
  char lump[kNameChars], name[kNameChars];
  argName(amx, params[1], lump);
  auto* sample = static_cast<_vagHeader*>(scriptResource(lump, argName(amx, params[2], name)));
  // Played without a source object. A sample that scriptResource cannot find is skipped without a
  // report.
  if (sample) soundPlaySound(sample, nullptr, 1.0f, 1.0f, 0.0f);
  return 0;
}
// A missing sequence plays nothing and makes no handle unpausable.
cell amxSoundSequence(AMX* amx, cell* params) {
  char lump[kNameChars], name[kNameChars];
  argName(amx, params[1], lump);
  auto* sequence = static_cast<AnimationHeader*>(scriptResource(lump, argName(amx, params[2], name)));
  const int handle = soundPlaySequence(sequence, static_cast<GameObject*>(nullptr), 1.0f);
  if (handle >= 0) soundMakeSequenceUnpausable(handle);
  return 0;
}
// A timed light from a position array, a duration in hundredths of a second,
// two colours and two radii; nothing when no block is free.
cell amxLightEffect(AMX* amx, cell* params) {
  cell* at = nullptr;
  amx_GetAddr(amx, params[1], &at);
  if (!at) return 0;
  // The first argument is the address of an array in the machine, read as x, y and z in whole
  // units.
  const Point3 p = {static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])};
  void* block = GameObject::operator new(sizeof(LightEffect));
  if (!block) return 0;
  auto f = [&](int i) { return static_cast<float>(params[i]); };
  // Built in the block obtained above, which is known not to be null here. A duration of 150
  // becomes 1.5 seconds.
  new (block) LightEffect(p, f(3), f(4), f(5), f(6), f(7), f(8), f(9), f(10), f(11), f(12), 1.0f,
                          static_cast<float>(params[2]) * 0.01f, nullptr, 0);
  return 0;
}
cell amxStartMusic(AMX* amx, cell* params) {
  char name[kNameChars];
  soundStartMusic(argName(amx, params[1], name), 3);
  return 0;
}
cell amxStartAudio(AMX* amx, cell* params) {
  char name[kNameChars];
  soundStartDialogStream(2, argName(amx, params[1], name), 2);
  return 0;
}
cell amxEndMusic(AMX*, cell*) {
  soundFadeStream(0);
  return 0;
}

// ---- level change, recall, saving and the end of the game ----

// The refusal test (skipped for the post action) and the kick that come
// before a script's level change; false when the change is refused.
bool levelChangeMayStart() {
  // checkZonePrevent does more than test: it can show a message and start the cooldown, so it must
  // run once per attempt. While the post action runs it is skipped entirely, and the cooldown is
  // then neither checked nor started.
  if (!scriptInPostAction && checkZonePrevent()) return false;
  gameNetKick(0);
  return true;
}

cell amxSimpleNewWorld(AMX* amx, cell* params) {
  char name[kNameChars];
  if (levelChangeMayStart()) {
    // 255 in a signed byte is -1, the same entry doNewWorld uses when it finds no orientation tag.
    // This variant never looks at the running object's tags.
    levelName.entry = static_cast<int8_t>(255);
    scriptCopyName(levelName.request, argName(amx, params[1], name), sizeof levelName.request);
  }
  return 0;
}
cell amxNewWorld(AMX* amx, cell* params) {
  char name[kNameChars];
  if (levelChangeMayStart()) doNewWorld(argName(amx, params[1], name));
  return 0;
}
cell amxNewWorldParameter(AMX*, cell*) {
  if (!currentRunningObject) return 0;
  // Takes the destination from the object whose code is running: the tag "level=cave" requests
  // "cave". The first such tag wins. This route calls gameNetKick itself and does not ask
  // checkZonePrevent, so a cooldown or a vehicle does not hold it back.
  for (char** tag = currentRunningObject->tags; tag && *tag; ++tag) {
    if (std::strncmp(*tag, "level=", 6) == 0) {
      gameNetKick(0);
      doNewWorld(*tag + 6);
      return 0;
    }
  }
  return 0;
}
cell amxNewWorldPost(AMX* amx, cell* params) {
  char name[kNameChars];
  // Only notes the level name in DLG_NewWorld; no request is made in levelName here.
  scriptCopyName(DLG_NewWorld, argName(amx, params[1], name), sizeof DLG_NewWorld);
  return 0;
}
// ---- dialogues ----

cell amxStartDialog(AMX* amx, cell* params) {
  char name[kNameChars], lump[kNameChars + 8], file[kNameChars + 8];
  argName(amx, params[1], name);
  // Dialogues are looked up in the current level's own lump: "smith" in level "town" means
  // smith.dbin in town.lmp. The 8 extra characters in the buffers leave room for the extensions.
  std::snprintf(lump, sizeof lump, "%s.lmp", levelName.current);
  std::snprintf(file, sizeof file, "%s.dbin", name);
  const lumpEntry e = lumpFind(lumpLoad(lump), file);
  if (!e) {
    hostPrintf("startDialog: no dialogue %s in %s\n", file, lump);
    // No dialogue starts on this path, so the mutex is released here, as the forceMutexRelease
    // native does.
    DLG_ForceMutexRelease();
    return 0;
  }
  DLG_StartDialog(name, static_cast<const DlgPacket*>(e.data), params[2], params[3]);
  return 0;
}
cell amxDialogRunning(AMX*, cell*) { return DLG_Active(); }
cell amxChangeSwoop(AMX*, cell* params) {
  DLG_SwoopMode = params[1];
  return 0;
}
cell amxStartWithSwoopDone(AMX*, cell*) {
  DLG_StartWithSwoopDone = 1;
  return 0;
}
cell amxForceMutexRelease(AMX*, cell*) {
  DLG_ForceMutexRelease();
  return 0;
}
cell amxCutscene(AMX* amx, cell* params) {
  char name[kNameChars], lump[kNameChars + 8], file[kNameChars + 8];
  argName(amx, params[1], name);
  // Found the same way as a dialogue, with .cut in place of .dbin, but a missing scene is only
  // reported and the dialogue mutex is left alone.
  std::snprintf(lump, sizeof lump, "%s.lmp", levelName.current);
  std::snprintf(file, sizeof file, "%s.cut", name);
  const lumpEntry e = lumpFind(lumpLoad(lump), file);
  if (!e) {
    hostPrintf("cutScene: no cut scene %s in %s\n", file, lump);
    return 0;
  }
  cutStartScene(e.data, file, e.size);
  return 0;
}
cell amxSetEntrance(AMX* amx, cell* params) {
  char name[kNameChars];
  scriptCopyName(startEntranceName, argName(amx, params[1], name), sizeof startEntranceName);
  return 0;
}
cell amxClearRecall(AMX*, cell*) {
  // The count of 5 includes the NUL, so whatever name stood there before is properly ended.
  for (int i = 0; i < nmPlayers && i < 4; ++i) std::memcpy(player[i].recallLevel, "None", 5);
  return 0;
}
cell amxSaveCheckPoint(AMX*, cell*) {
  hostPrint("amxSaveCheckPoint\n");
  MC_SaveCheckPoint(0, 0, 1);
  return 0;
}
// Goes through gameDeathStart and makes no call to the save functions itself.
cell amxLoadCheckPoint(AMX*, cell*) {
  gameDeathStart(0);
  return 0;
}
cell amxSaveGame(AMX*, cell*) {
  MC_SaveGameBrowser(netGetLocalPlayerNm(0));
  return 0;
}
// Made for polling: 1 once the asynchronous mode is -1, 0 until then.
cell amxSaveDone(AMX*, cell*) { return MC_GetAsyncMode() == -1 ? 1 : 0; }
cell amxSaveEndConfig(AMX*, cell*) {
  floorDrawEnable = 0;
  objectDrawEnable = 0;
  gameNoDraw = 1;
  gameOver = 1;
  gamePause = 1;
  // Adds a bit for the difficulty just played, 1 or 2, and keeps bits set earlier; other
  // difficulties add none. It has to come before MC_SaveConfig to be part of what is saved.
  if (gameDifficulty == 1) MC_GameConfig[0] |= 1;
  else if (gameDifficulty == 2) MC_GameConfig[0] |= 2;
  MC_SaveConfig();
  return 0;
}
cell amxEndGame(AMX*, cell*) {
  MC_SaveConfigSilent(0, 1);
  return 0;
}
cell amxEndGauntlet(AMX*, cell*) { return 0; }
cell amxLeaveGame(AMX*, cell* params) {
  // Nonzero gives 101 and zero gives 1, the value exitToMainMenu also uses.
  gameBailFromGameLoop = params[1] ? 101 : 1;
  return 0;
}
cell amxExitToMainMenu(AMX*, cell*) {
  gameBailFromGameLoop = 1;
  return 0;
}

// ---- items, gold and health of the players ----

// The feat that halves the weight of carried ammunition.
constexpr long long kFeatLightAmmunition = 0x10000;

// Gives player n an item made for it: carried when it fits under the weight
// limit (equipped when asked and it found a place), else dropped at the
// player's feet. A player without an object in the level has no feet: the
// item is lost then.
void giveOrDrop(int n, item::description* d, bool featWeight, bool equip) {
  playerStruct& p = player[n];
  // A description without a table row counts as weightless and is never equipped, since the slot
  // and the kind both come from the row.
  const item::itemTableEntry* row = d->entry();
  float weight = row ? item::getWeight(d) : 0.0f;
  // Halves the weight for the limit test below only: ammunition of weight 10 needs room for 5. The
  // carried total is worked out separately by playerRecomputeWeight.
  if (featWeight && row && row->slot == item::kSlotAmmunition && playerGetFeatRank(n, kFeatLightAmmunition))
    weight *= 0.5f;
  // The limit itself must not be reached. With 95 carried and a maximum of 100, an item of 4 is
  // taken and one of 5 is dropped.
  if (p.weight + weight < p.maxWeight) {
    const int index = addItemToInventory(n, d, 1);
    // Refreshes p.weight, so a second gift in the same call is measured against the new load. The
    // cave reward followed by the random item depends on this.
    playerRecomputeWeight(n);
    if (equip && index != -1 && row && row->kind >= 0 && row->kind < 3)
      equipItem(n, &p.inventory[row->kind].entries[index], 0);
    return;
  }
  if (Player* o = playerGetObject(n)) new ItemProp(o->pos, d, 0);
}

// Adds up the counts of all players, so the answer does not say who holds the item.
cell amxPlayerHasItem(AMX* amx, cell* params) {
  char name[kNameChars];
  argName(amx, params[1], name);
  cell total = 0;
  for (int n = 0; n < nmPlayers && n < 4; ++n) total += queryInventoryItem(name, n);
  return total;
}
cell amxCountQuestItems(AMX* amx, cell* params) {
  char name[kNameChars];
  // Counts for player 0 alone, unlike playerHasItem.
  return queryInventoryItem(argName(amx, params[1], name), 0);
}
cell amxRemovePlayerItem(AMX* amx, cell* params) {
  char name[kNameChars];
  argName(amx, params[2], name);
  const int who = params[1];
  // Any index but -1 and the players' own names nobody.
  if (who != -1 && (who < 0 || who >= nmPlayers || who >= 4)) return 0;
  // With who at -1 the loop covers 0 up to nmPlayers; with who at 2 it runs once, for n = 2. Each
  // player visited loses at most one matching entry per call.
  for (int n = who == -1 ? 0 : who; n < (who == -1 ? nmPlayers : who + 1) && n < 4; ++n) {
    // An index that is still -1 after the lookup means the player has no such item. list tells
    // which of the player's lists the index belongs to, so both are needed for the removal.
    int index = -1, list = 0;
    inventoryGetItemIndex(n, name, &index, &list);
    if (index != -1) removeItemFromInventory(n, index, list, 0);
  }
  return 0;
}
cell amxGivePlayerItem(AMX* amx, cell* params) {
  char spec[kNameChars];
  argName(amx, params[1], spec);
  for (int n = 0; n < nmPlayers && n < 4; ++n) {
    // A fresh description is made for each player, so nobody's item shares state with another's.
    // The second script argument asks for it to be equipped.
    item::description d;
    item::create(spec, &d, -1, 0);
    giveOrDrop(n, &d, true, params[2] != 0);
  }
  return 0;
}

// The fixed reward of the orc cave by difficulty 1 to 3, before the random one.
struct CaveReward {
  // A base item followed by modifiers joined with plus signs, in the form item::create reads.
  const char* spec;
  // Written over the created item's prefix and suffix, so quality ends up in the prefix field.
  uint8_t quality, suffix;
};
constexpr CaveReward kCaveRewards[3] = {
    {"shortsword+damageincrease75+weightmodifier-25+requiredlevel5+dexteritybonus5", 18, 51},
    {"lightsword+damageincrease460+weightmodifier25+requiredlevel21+dexteritybonus10", 51, 52},
    {"falchion+damageincrease350+requiredlevel33+dexteritybonus15", 36, 53},
};

cell amxGivePlayerRandomItem(AMX*, cell*) {
  for (int n = 0; n < nmPlayers && n < 4; ++n) {
    item::description d;
    syncRandState = syncRandState * 1664525u + 1013904223u;
    // The level grows with both the draw and the treasure ramp: a draw of 20000 with a ramp of 1
    // gives 300.
    const int level = static_cast<int>(static_cast<float>(syncRandState >> 16) * gameItemTreasureRamp() * 0.015f);
    // Matches any level whose name contains this text. The difficulty test keeps the table index
    // within 0 to 2; difficulty 2 takes the lightsword.
    if (std::strstr(levelName.current, "orccave1") && gameDifficulty >= 1 && gameDifficulty <= 3) {
      const CaveReward& r = kCaveRewards[gameDifficulty - 1];
      item::description fixed;
      item::create(r.spec, &fixed, 0, 0);
      // Set after item::create, which fills in the description. This reward comes on top of the
      // random item and is given first, so it has first claim on the remaining weight.
      fixed.prefix = r.quality;
      fixed.suffix = r.suffix;
      giveOrDrop(n, &fixed, false, false);
    }
    // When every try fails the player gets nothing rather than an empty item.
    bool made = false;
    for (int tries = 0; tries < 10 && !made; ++tries) {
      // Each try makes a new draw, whose lowest kept bit chooses 0 or 1 for the third argument.
      // Failed tries therefore also move the shared random state on.
      syncRandState = syncRandState * 1664525u + 1013904223u;
      made = item::createRandom(&d, level, static_cast<int>((syncRandState >> 16) & 1), -1,
                                static_cast<int>(worldDifficulty)) != 0;
    }
    if (made) giveOrDrop(n, &d, false, false);
  }
  return 0;
}
cell amxGivePlayerExp(AMX*, cell* params) {
  // Everybody gets the full amount; experience is not divided the way gold is.
  for (int n = 0; n < nmPlayers && n < 4; ++n) givePlayerExperience(n, params[1]);
  return 0;
}
cell amxAddQuest(AMX* amx, cell* params) {
  char name[kNameChars], description[kNameChars];
  addQuestToLog(argName(amx, params[1], name), argName(amx, params[2], description));
  return 0;
}
cell amxRemoveQuest(AMX* amx, cell* params) {
  char name[kNameChars];
  removeQuestFromLog(argName(amx, params[1], name));
  return 0;
}
cell amxGivePlayerGold(AMX*, cell* params) {
  // Guards the division below.
  if (nmPlayers <= 0) return 0;
  // Whole-number division: 100 among three players gives 33 each, and the odd coin goes to nobody.
  const int32_t share = params[1] / nmPlayers;
  for (int n = 0; n < nmPlayers && n < 4; ++n) player[n].gold += share;
  return 0;
}
cell amxTakePlayerGold(AMX*, cell* params) {
  if (nmPlayers <= 0) return 0;
  const int32_t share = params[1] / nmPlayers;
  // A player with less than the share ends at 0, and what is missing is not taken from the others.
  // Scripts that need the full sum can ask checkPlayerGold first, though it reports the total and
  // not the split.
  for (int n = 0; n < nmPlayers && n < 4; ++n) player[n].gold = std::max(0, player[n].gold - share);
  return 0;
}
cell amxCheckPlayerGold(AMX*, cell*) {
  cell total = 0;
  for (int n = 0; n < nmPlayers && n < 4; ++n) total += player[n].gold;
  return total;
}
cell amxHealPlayer(AMX*, cell*) {
  // The effects lump is loaded while a level runs; without it there is no sound.
  if (Player* o = playerGetObject(0); o && lumpQuery("fx.lmp"))
    if (auto* cure = static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", "spel_cas_curelw.anm")))
      soundPlaySequence(cure, o, 1.0f);
  // Only players with health left are filled up, so this does not bring back the dead.
  for (int n = 0; n < nmPlayers && n < 4; ++n)
    if (player[n].health > 0.0f) player[n].health = player[n].maxHealth;
  return 0;
}
cell amxSetupPlayerSel(AMX*, cell*) {
  playerSelectionSetup();
  return 0;
}
cell amxStartPlayerSel(AMX*, cell*) {
  playerSelectionStart();
  return 0;
}
cell amxPlayerSelRunning(AMX*, cell*) { return playerSelectionRunning(); }
cell amxPlayGotItemSound(AMX*, cell*) {
  // The two clamps change activePlayer itself, so after this call it is 0 or 1 for later natives
  // too: -1 becomes 0 and 3 becomes 1.
  if (activePlayer < 0) activePlayer = 0;
  if (activePlayer >= 2) activePlayer = 1;
  int n = activePlayer;
  // With two or more players, one without health hands the sound to the other of the first two.
  // Only the local n changes, so the active player stays as it was.
  if (nmPlayers >= 2 && player[n].health <= 0.0f) n = n == 0 ? 1 : 0;
  playerPlaySound(n, 9);
  return 0;
}

cell amxActivateShop(AMX*, cell*) {
  shopOpenForLocalPlayers();
  return 0;
}
cell amxShopRunning(AMX*, cell*) { return shopRunning; }

}  // namespace

// In the order of the game's native table; the natives that act on objects,
// creatures, vehicles, effects, items, the HUD, dialogues and sound join it
// as those parts of the game are built, and until then a script that calls
// one stops at that call.
const AMX_NATIVE_INFO nativeList[] = {
    {"callScript", amxCallScript},
    {"print", amxPrint},
    {"printVal", amxPrintVal},
    {"sound", amxSound},
    {"soundSequence", amxSoundSequence},
    {"lightEffect", amxLightEffect},
    {"simpleNewWorld", amxSimpleNewWorld},
    {"newWorld", amxNewWorld},
    {"newWorldAlways", amxNewWorld},
    {"newWorldPost", amxNewWorldPost},
    {"getScaledTime", amxGetScaledTime},
    {"setFarClip", amxSetFarClip},
    {"startPropAnim", amxStartPropAnim},
    {"stopPropAnim", amxStopPropAnim},
    {"propAnimAtEnd", amxPropAnimAtEnd},
    {"addExpandingPool", amxAddExpandingPoolUnder},
    {"playerHasItem", amxPlayerHasItem},
    {"removePlayerItem", amxRemovePlayerItem},
    {"givePlayerItem", amxGivePlayerItem},
    {"givePlayerRandom", amxGivePlayerRandomItem},
    {"givePlayerExp", amxGivePlayerExp},
    {"addQuest", amxAddQuest},
    {"removeQuest", amxRemoveQuest},
    {"givePlayerGold", amxGivePlayerGold},
    {"takePlayerGold", amxTakePlayerGold},
    {"checkPlayerGold", amxCheckPlayerGold},
    {"playGotItemSound", amxPlayGotItemSound},
    {"setInfo", amxSetInfo},
    {"addHelpMessage", amxAddHelpMessage},
    {"particleMorph", amxParticleMorph},
    {"healPlayer", amxHealPlayer},
    {"planarSteel", amxPlanarSteel},
    {"hornOmen", amxHornOmen},
    {"leaveGame", amxLeaveGame},
    {"endGame", amxEndGame},
    {"endGauntlet", amxEndGauntlet},
    {"clearRecall", amxClearRecall},
    {"startMusic", amxStartMusic},
    {"startAudio", amxStartAudio},
    {"endMusic", amxEndMusic},
    {"saveGame", amxSaveGame},
    {"saveEndConfig", amxSaveEndConfig},
    {"saveDone", amxSaveDone},
    {"exitToMainMenu", amxExitToMainMenu},
    {"getv", amxGetv},
    {"getNumPlayers", amxGetNumPlayers},
    {"setv", amxSetv},
    {"addv", amxAddv},
    {"getRand", amxGetRand},
    {"activePlayerIsDwarf", amxActivePlayerIsDwarf},
    {"activePlayerIsElf", amxActivePlayerIsElf},
    {"gamePaused", amxGamePaused},
    {"pauseGameControl", amxPauseGameControl},
    {"levelLoading", amxLevelLoading},
    {"setParticle", amxSetParticle},
    {"addParticleOnObject", amxAddParticleOnObject},
    {"setNoCollide", amxSetNoCollide},
    {"shakeCamera", amxShakeCamera},
    {"showCompass", amxShowCompass},
    {"showBust", amxShowBust},
    {"hudResetFadeScreen", amxHudResetFadeScreen},
    {"hudFadeScreen", amxHudFadeScreen},
    {"deleteObjects", amxDeleteObjects},
    {"hidePlayers", amxHidePlayers},
    {"checkPlayerAlive", amxCheckPlayerAlive},
    {"setBestActivePlayer", amxSetBestActivePlayer},
    {"decayPlayerLights", amxDecayPlayerLights},
    {"addDeferedCall", amxAddDeferedCall},
    {"postAction", amxSetPostAction},
    {"newWorldParameter", amxNewWorldParameter},
    {"playersLoaded", amxPlayersLoaded},
    {"objInPlayerTrig", amxObjectInPlayerTrigger},
    {"setEntrance", amxSetEntrance},
    {"saveCheckPoint", amxSaveCheckPoint},
    {"loadCheckPoint", amxLoadCheckPoint},
    {"trigger", amxTrigger},
    {"putNPCInVehicle", amxPutNPCInVehicle},
    {"putPlayersInVehicle", amxPutPlayersInVehicle},
    {"entityRideVehicle", amxEntityRideVehicle},
    {"controlVehicle", amxControlVehicle},
    {"holdVehicle", amxHoldVehicle},
    {"getVPosition", amxGetVPosition},
    {"getPlayerVPosition", amxGetPlayerVPosition},
    {"getPlayerVDir", amxGetPlayerVDir},
    {"autoPropSetState", amxAutoPropSetState},
    {"preloadResource", amxPreloadResource},
    {"setSaveInhibit", amxSetSaveInhibit},
    {"getSaveInhibit", amxGetSaveInhibit},
    {"countQuestItems", amxCountQuestItems},
    {"countPlayersAlive", amxPlayersAlive},
    {"networkMode", amxNetworkMode},
    {"startDialog", amxStartDialog},
    {"dialogRunning", amxDialogRunning},
    {"changeSwoop", amxChangeSwoop},
    {"startWithSwoopDone", amxStartWithSwoopDone},
    {"forceMutexRelease", amxForceMutexRelease},
    {"activateStore", amxActivateShop},
    {"cutScene", amxCutscene},
    {"storeRunning", amxShopRunning},
    {"setupPlayerSel", amxSetupPlayerSel},
    {"startPlayerSel", amxStartPlayerSel},
    {"playerSelRunning", amxPlayerSelRunning},
    {"deleteMonster", amxDeleteMonster},
    {"hideMonster", amxHideMonster},
    {"showMonster", amxShowMonster},
    {"moveMonster", amxMoveMonster},
    {"followPlayer", amxFollowPlayer},
    {"stopFollowingPlayer", amxStopFollowingPlayer},
    {"followPath", amxFollowPath},
    {"stopFollowingPath", amxStopFollowingPath},
    {"friendly", amxFriendly},
    {"unFriendly", amxUnFriendly},
    {"startNPCAnim", amxStartNPCAnim},
    {"NPCAnimAtEnd", amxNPCAnimAtEnd},
    {"reapEnemies", amxReapEnemies},
    {"checkMonstersLeft", amxCheckIfAnyMonstersRemain},
    {"closestPlayerDist", amxClosestPlayerDist},
    {"hitPlayers", amxHitPlayers},
    {"getHitPoints", amxGetHitPoints},
    {"setHitPoints", amxSetHitPoints},
    {"countLiveObjects", amxCountLiveObjects},
    {nullptr, nullptr},
};

// The count of -1 makes amx_Register read on until the row with a null name, so that row has to
// stay last in nativeList.
int amxRegisterNatives(AMX* amx) { return amx_Register(amx, nativeList, -1); }

// Makes argName, which is local to the unnamed namespace, available to natives defined elsewhere,
// with the same buffer size and the same empty result for a bad address.
const char* scriptArgName(AMX* amx, cell address, char (&buf)[kScriptNameChars]) { return argName(amx, address, buf); }
void* scriptNamedResource(const char* lump, const char* name) { return scriptResource(lump, name); }

// Records where to go and changes nothing else; refusal tests and gameNetKick are up to the
// callers. Without a running object or an orientation tag the entry is 255, which the signed byte
// holds as -1.
void doNewWorld(const char* name) {
  scriptCopyName(levelName.request, name, sizeof levelName.request);
  int entry = 255;
  if (currentRunningObject) {
    for (char** tag = currentRunningObject->tags; tag && *tag; ++tag) {
      // "orientation=90" gives 90. If several such tags exist the last one counts, and text that
      // is not a number gives 0.
      if (std::strncmp(*tag, "orientation=", 12) == 0) entry = std::atoi(*tag + 12);
    }
  }
  levelName.entry = static_cast<int8_t>(entry);
}

// Returns 1 to refuse a zone change. In a network game the active player's cooldown is looked at
// first, and passing that test starts it anew, so calling this only to ask has an effect. The
// vehicle test follows in every mode.
int checkZonePrevent() {
  if (netNetworkMode && activePlayer >= 0 && activePlayer < 4) {
    playerStruct& p = player[activePlayer];
    if (p.zoneCooldown != 0) {
      // The refusal stands for any active player, but the message appears only on the machine
      // where that player is local.
      if (netPlayerIsLocal(activePlayer)) zoneMessage("noZone3");
      return 1;
    }
    p.zoneCooldown = kZoneChangeCooldown;
  }
  for (int i = 0; i < nmPlayersAlive && i < 4; ++i) {
    // playersAlive holds player numbers, not objects, so the number is checked before it is used
    // as an index.
    const int n = playersAlive[i];
    if (n < 0 || n >= 4) continue;
    const Player* obj = playerGetObject(n);
    // One living player in a vehicle blocks the change for the whole group; players without an
    // object in the level are ignored.
    if (obj && obj->vehicle) {
      zoneMessage("noZoneVehicle");
      return 1;
    }
  }
  return 0;
}
