/*
 * Builds a prop from a class name and a tag list, then moves it through numbered states as it is
 * hurt, poked or triggered. The constructors read the tags and find model, texture and animations
 * in a resource lump; the messages meet in advanceState, which switches chunks, passability,
 * animation and action scripts, while setState jumps straight to a state. state and stateFrames
 * are the shared clock: the run message counts the frames, and the props with lights and emitters
 * look up in per-state schedules what is on. The special pieces change the door handling, damage
 * or particles.
 */
#include "gamecore/props/autoobject.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/text.h"
#include "gamecore/creatures1/creature.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/props/propkit.h"
#include "gamecore/sound/sound.h"
#include "gamecore/world/world.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/cutscene.h"

namespace {

// Formats into a fixed buffer; a text that does not fit counts as missing
// (empty), so an over-long name finds nothing instead of a wrong resource.
template <size_t N, class... A>
bool boundedFormat(char (&out)[N], const char* format, A... args) {
  // snprintf returns the length the whole text needs, not what it wrote, so n >= N means it was
  // cut. With a 40-byte buffer, 39 characters fit and 40 do not.
  const int n = std::snprintf(out, N, format, args...);
  if (n < 0 || static_cast<size_t>(n) >= N) {
    out[0] = 0;
    return false;
  }
  return true;
}

// Pairs with boundedFormat: an empty lump or resource name gives null without a search, so callers
// can pass a failed name straight on.
void* findIn(const char* lump, const char* name) {
  return lump[0] && name[0] ? lumpFindResource(lump, name) : nullptr;
}

bool tagPresent(char** tags, const char* key) { return objectFindTagString(tags, key, 0) != nullptr; }

ParticleDef FireParticle(205, 204, 99, 5, 129, 20, 74, 4, 19.0f, 32.0f, 1.35f, 1, 1, 6, nullptr);
ParticleDef HateGateParticle(227, 204, 95, 8, 100, 56, 26, 6, 10.0f, 15.0f, 0.5f, 3, 1, 11, nullptr);

}  // namespace

// ---- AutoObject ----------------------------------------------------------------------------
AutoObject::AutoObject(const char* cls, Point3 p, short y, char** tagList) : GameObject(p, nullptr, tagList) {
  yaw = y;
  // The name is the class name in lower case up to '-', ';' or ','; a name
  // longer than the field counts as missing.
  size_t i = 0;
  const char* c = cls ? cls : "";
  for (; c[i] && c[i] != '-' && c[i] != ';' && c[i] != ',' && i < sizeof name; ++i) name[i] = objectFoldLower(c[i]);
  if (i >= sizeof name) i = 0;
  name[i] = 0;
  const char* lump = findTagString("LumpName", 0);
  // Without a LumpName tag the lump is named after the prop itself. A tag longer than 30
  // characters leaves lumpName unfilled, and model and texture are then not looked up.
  if (!lump || std::strlen(lump) > 30) lump = lump ? "" : name;
  if (lump[0]) boundedFormat(lumpName, "%s.lmp", lump);
  char res[40];
  if (name[0] && lumpName[0]) {
    if (boundedFormat(res, "%s.vif", name)) model = static_cast<_modelHeader*>(findIn(lumpName, res));
    if (boundedFormat(res, "%s.tex", name)) texture = static_cast<_texture*>(findIn(lumpName, res));
  }
  radius = 12.0f;
  height = 60.0f;
  for (const char* key : {"radius", "radius2"})
    if (findTagString(key, 0)) {
      // radius2 is read after radius, so it wins when both are present. A tag that is present with
      // the value 0 also makes the prop passable, which a missing tag does not.
      radius = static_cast<float>(findTagInt(key, 0));
      if (findTagInt(key, 0) == 0) flags |= kObjPassable;
    }
  if (findTagInt("height", 0) != 0) height = static_cast<float>(findTagInt("height", 0));
  // The culling sizes are single bytes, so larger values stop at 255. msg_draw reads 255 as
  // "perhaps larger than this" and turns clipping on.
  auto clamp255 = [](float v) { return static_cast<uint8_t>(v < 0.0f ? 0 : v > 255.0f ? 255 : static_cast<int>(v)); };
  cullRadius = clamp255(radius);
  cullHeight = clamp255(height);
  if (model) {
    int lo[3], hi[3];
    modelGetBoundingBox(model, -1L, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]);
    const float dx = static_cast<float>(hi[0] - lo[0]), dy = static_cast<float>(hi[1] - lo[1]);
    // Half the diagonal of the model's footprint, so the circle covers it at any yaw: a box 60 by
    // 80 has a diagonal of 100 and gives 50. The two checks below keep both culling sizes from
    // falling under the collision radius.
    cullRadius = clamp255(std::sqrt(dx * dx + dy * dy) / 2.0f);
    cullHeight = clamp255(static_cast<float>(hi[2] - lo[2]) / 2.0f);
    const uint8_t r = clamp255(radius);
    if (cullRadius < r) cullRadius = r;
    if (cullHeight < r) cullHeight = r;
  }
  // These tags come after the model's own measurements so that they replace them, even with a
  // smaller value.
  if (findTagString("drawradius", 0)) cullRadius = clamp255(static_cast<float>(findTagInt("drawradius", 0)));
  if (findTagString("drawheight", 0)) cullHeight = clamp255(static_cast<float>(findTagInt("drawheight", 0)));
  animInitState(&animState);
  if (!cutMode)
    if (char* fn = findTagString("initScript", 0)) scriptStart(fn);
  // Remembered once here so that msg_draw skips the tag search for props without extra models.
  multiwak = findTagString("multiwak", 0) ? 1 : 0;
  if (findTagInt("fullbright", 0)) drawFlags |= 2;
}

AutoObject::~AutoObject() = default;

void AutoObject::msg_draw() {
  // Without a model there is nothing to show.
  if (!model) return;
  Matrix34 m;
  matMakeTransYaw(&m, pos, yaw);
  // A null animation state is passed when nothing is playing, both here and to the extra models
  // below, so they share the pose of the main one.
  AnimationState* anim = animState.count > 0 ? &animState : nullptr;
  const bool flash = (flags & kObjHitFlash) != 0;
  if (flash) {
    short white[4] = {255, 255, 255, 0};
    lightSetAmbientColor(white);
  }
  modelSetShadowScale(2.0f);
  _drawRecord* shadow = nullptr;
  // Bit 1 of drawFlags suppresses the shadow; the record then stays null and is handed to
  // modelDraw that way.
  if (!(drawFlags & 1)) shadow = modelDrawShadow(model, 1, &m, anim, 0);
  // Clipping is switched on for this prop alone; the pass's own choice
  // comes back afterwards.
  const int clipping = modelClippingOn;
  if (cullRadius == 255 || cullHeight == 255) modelClippingOn = 1;
  if (drawFlags & 2) {
    short grey[4] = {128, 128, 128, 0};
    lightSetAmbientColor(grey);
    lightSetAmbientOnly();
  }
  modelDraw(model, texture, 1, pos, &m, anim, static_cast<unsigned long>(activeChunks), shadow, 0);
  // Each multiwak tag names one more model from the same lump, drawn at the same place and pose.
  // They get a mask with every bit set instead of activeChunks, so state changes do not hide their
  // chunks. A name without a model is skipped, while a missing texture is passed on as null.
  if (multiwak)
    for (int i = 0;; ++i) {
      char* v = findTagString("multiwak", i);
      if (!v) break;
      char res[48];
      auto* extra = boundedFormat(res, "%s.vif", v) ? static_cast<_modelHeader*>(findIn(lumpName, res)) : nullptr;
      auto* tex = boundedFormat(res, "%s.tex", v) ? static_cast<_texture*>(findIn(lumpName, res)) : nullptr;
      if (!extra) continue;
      if (!(drawFlags & 1)) shadow = modelDrawShadow(extra, 1, &m, anim, 0);
      modelDraw(extra, tex, 1, pos, &m, anim, ~0ul, shadow, 0);
    }
  modelClippingOn = clipping;
  modelResetOptionalParams();
  // The lighting overrides are undone so that they do not carry over to whatever is drawn next.
  // Clearing the flash flag here makes one hit flash last for a single draw.
  if (flash || (drawFlags & 2)) {
    lightResetOptionalParams();
    flags &= ~kObjHitFlash;
  }
}

// Tests whether unit n is wanted at all. A tag with the value 0 counts the same as no tag, and a
// null tag list has no units.
bool hasLightOrParticleNumber(char** tags, int n) {
  if (!tags) return false;
  char key[32];
  for (const char* word : {"ParticleEmitter%d", "DynamicLight%d", "Halo%d"}) {
    std::snprintf(key, sizeof key, word, n);
    if (objectFindTagInt(tags, key, 0) != 0) return true;
  }
  return false;
}

// Accepts the plain keys as well as the numbered ones from 0 to 3, the same four numbers
// AutoPropLP makes units for.
bool hasLightOrParticle(char** tags) {
  if (!tags) return false;
  for (const char* key : {"ParticleEmitter", "DynamicLight", "Halo"})
    if (objectFindTagInt(tags, key, 0) != 0) return true;
  for (int n = 0; n < 4; ++n)
    if (hasLightOrParticleNumber(tags, n)) return true;
  return false;
}

// ---- AutoProp ------------------------------------------------------------------------------
AutoProp::AutoProp(Point3 p) : AutoObject("", p, 0, nullptr) {}

AutoProp::AutoProp(const char* cls, Point3 p, short y, char** tagList) : AutoObject(cls, p, y, tagList) {
  // The position in this table is the bit number in propFlags: AutoDoor is bit 0, RemoveChunks is
  // bit 8. The order must therefore match the flag constants, and a new tag needs the loop's count
  // of 9 raised too.
  static const char* const kFlagTags[] = {"AutoDoor", "AutoSwitch", "Breakable", "Crumble", "Pokeable",
                                          "NoMessage", "Triggerable", "LoopingState", "RemoveChunks"};
  for (int i = 0; i < 9; ++i)
    if (findTagInt(kFlagTags[i], 0)) propFlags |= 1u << i;
  if (propFlags & kPokeable) flags |= kObjPokeable;
  stateCount = findTagInt("States", 0);
  // Ten state rows: a larger count is held at ten.
  if (stateCount > kMaxStates) stateCount = kMaxStates;
  char res[48];
  // With a States tag the animations are numbered: a prop "gate" with two states looks for
  // gate0.anm and gate1.anm. Without one there is a single gate.anm, kept in row 0 for now.
  if (stateCount > 0) {
    for (int i = 0; i < stateCount; ++i)
      if (boundedFormat(res, "%s%d.anm", name, i)) states[i].anim = static_cast<AnimationHeader*>(findIn(lumpName, res));
  } else if (stateCount == 0 && boundedFormat(res, "%s.anm", name)) {
    states[0].anim = static_cast<AnimationHeader*>(findIn(lumpName, res));
  }
  // One character per state: "01" makes state 1 passable and leaves state 0 solid. Characters past
  // the tenth are ignored.
  if (char* passable = findTagString("Passable", 0))
    for (int i = 0; i < kMaxStates && passable[i]; ++i)
      if (passable[i] == '1') states[i].stateFlags |= 1;
  if (propFlags & (kAutoDoor | kAutoSwitch)) {
    if (propFlags & kAutoDoor) {
      findTagInt("DoubleSided", 0);
      doorIndex = propBindDoor(pos, &doorHeight);
    }
    // A door or switch without a States tag becomes a two-state prop. Its single animation moves
    // to state 1, so it plays on the first advance and state 0 has none. A door is also passable
    // in state 1.
    if (stateCount == 0) {
      stateCount = 2;
      states[1].anim = states[0].anim;
      states[0].anim = nullptr;
      if (propFlags & kAutoDoor) states[1].stateFlags |= 1;
    }
    if (states[0].anim) {
      // Row 0 is put at its end at once, so a door or switch appears at rest instead of playing
      // its first animation when it is created.
      animAdd(&animState, states[0].anim, kAnimTransition | kAnimHold);
      animSetToEnd(&animState);
    }
  } else if (states[0].anim) {
    animAdd(&animState, states[0].anim, kAnimLoop);
    // Looping props begin at a random time so that several copies side by side do not move in
    // step.
    animRandomizeTime(&animState);
  }
  boundedFormat(debrisModelName, "%s.vif", name);
  boundedFormat(debrisTextureName, "%s.tex", name);
  activeChunks = model ? modelGetActiveChunks(model, 0) : ~0ull;
  // Must follow the door binding above, because for a door this call also sets the world door's
  // collision and position.
  setPassableState(states[0].stateFlags & 1);
  // A StartState of 0 is the same as none. setState refuses numbers the prop does not have, so
  // stateCount must be final by now.
  if (findTagInt("StartState", 0)) setState(findTagInt("StartState", 0));
  objectAddToSlowRunList(this);
  if (strcasecmp(name, "pipepistona") == 0 && states[0].anim) {
    // Flag 1 starts the harmful part of the stroke and flag 2 ends it, so msg_run does damage from
    // 0.25 to 1.0 and again from 1.85 to 2.6 on the animation's clock. The markers are written
    // into the animation resource itself, not into a copy held by the prop.
    static const AnimMarker kEvents[4] = {{0.25f, 1, {}}, {1.0f, 2, {}}, {1.85f, 1, {}}, {2.6f, 2, {}}};
    std::memcpy(states[0].anim->markers, kEvents, sizeof kEvents);
  }
  if (strcasecmp(name, "laundry") == 0) cullRadius = 168;
  harmOn = 0;
}

// Gives back what propBindDoor handed over in the constructor, using the height recorded at that
// time.
AutoProp::~AutoProp() { propReleaseDoor(doorIndex, doorHeight); }

void AutoProp::moveDoor(float dz, float h, bool setHeight) {
  if (!world || doorIndex < 0) return;
  worldMoveDoor(world, doorIndex, {0.0f, 0.0f, dz}, 0);
  if (setHeight) worldSetDoorHeight(world, doorIndex, h);
}

// Starts the animation of state s, looping if bit 2 of its stateFlags is set and otherwise holding
// the last frame. A state without an animation leaves the current one running. Setting count to 0
// also drops the permanent animations that the call before it keeps. With toEnd the prop is shown
// as if the animation had already played.
void AutoProp::startStateAnim(int s, bool toEnd) {
  if (!states[s].anim) return;
  animRemoveNonpermanentAnimations(&animState);
  animState.count = 0;
  animAdd(&animState, states[s].anim, (states[s].stateFlags & 2) ? (kAnimLoop | kAnimTransition) : (kAnimTransition | kAnimHold));
  if (toEnd) animSetToEnd(&animState);
}

// For a door, passable means collision off and the door moved 256 down; solid puts it back at
// offset 0. The object's own passable flag is set in either case, door or not.
void AutoProp::setPassableState(bool passable) {
  if (propFlags & kAutoDoor) {
    if (world && doorIndex >= 0) {
      worldSetDoorCollision(world, doorIndex, passable ? 0 : 1);
      worldMoveDoor(world, doorIndex, {0.0f, 0.0f, passable ? -256.0f : 0.0f}, 0);
    }
  }
  if (passable)
    flags |= kObjPassable;
  else
    flags &= ~kObjPassable;
}

// Moves the prop one state on, with everything that goes with it: chunks, passability, debris,
// animation and scripts. In the last state it returns to 0 with the LoopingState tag and otherwise
// stays, and then neither animation nor scripts start again. Use setState to restore a state
// without these effects.
void AutoProp::advanceState() {
  const int old = state;
  if (old == 0) {
    // setState(0) leaves chunkGroups empty, so group 0 is added on the way out of state 0. Going
    // on to state 1 then gives 1 | 2 = 3, the same mask setState(1) builds.
    chunkGroups |= 1;
    if (model) activeChunks = modelGetActiveChunks(model, static_cast<int>(chunkGroups));
  }
  // Taken before the state changes, as the debris loop needs the chunks that were showing until
  // now.
  const uint64_t before = model ? modelGetActiveChunks(model, static_cast<int>(chunkGroups)) : 0;
  if (state < stateCount - 1) {
    ++state;
    stateFrames = 0;
    chunkGroups |= 1ull << state;
  } else if (propFlags & kLoopingState) {
    state = 0;
    stateFrames = 0;
  }
  if (model) activeChunks = modelGetActiveChunks(model, static_cast<int>(chunkGroups));
  setPassableState(states[state].stateFlags & 1);
  int pieceFlags = 558;
  // RemoveChunks adds 256 to either base value: 558 becomes 814, and with Crumble 66062 becomes
  // 66318.
  if (propFlags & kRemoveChunks) pieceFlags = 814;
  if (propFlags & kCrumble) pieceFlags = (propFlags & kRemoveChunks) ? 66318 : 66062;
  for (int i = 0; i < 63; ++i) {
    const uint64_t bit = 1ull << i;
    // A chunk that was showing and no longer is breaks off as its own PhProp. With chunks 0 to 3
    // before and 0 and 1 after, pieces 2 and 3 are spawned. When the state did not change, the two
    // masks are equal and nothing is spawned.
    if (!(before & bit) || (activeChunks & bit)) continue;
    if (i == 36 && strcasecmp(name, "hateicon") == 0) continue;
    PhProp* piece = new PhProp(pos, lumpName, debrisModelName, debrisTextureName, static_cast<long>(bit), pieceFlags,
                               nullptr, 1.0f);
    if (piece && (propFlags & kCrumble)) addEffect(2, piece->pos);
  }
  if (state != old) {
    startStateAnim(state, false);
    char key[16];
    // The tag action2 may occur several times, and each one names a script to start on entering
    // state 2. currentRunningObject points at this prop while a script is being started.
    std::snprintf(key, sizeof key, "action%d", state);
    for (int i = 0;; ++i) {
      char* fn = findTagString(key, i);
      if (!fn) break;
      currentRunningObject = this;
      scriptStart(fn);
      currentRunningObject = nullptr;
    }
  }
  objectAddToRunList(this);
  if (strcasecmp(name, "dt_brazier") == 0)
    if (auto* s = static_cast<AnimationHeader*>(findIn(lumpName, "spel_brazier_out.anm"))) soundPlaySequence(s, this, 1.0f);
}

void AutoProp::setState(int s) {
  // Only a state the prop has: a save or a tag may name any number.
  if (s < 0 || s >= stateCount) return;
  state = s;
  stateFrames = 0;
  // Turns on groups 0 to s, the groups a prop would have gathered by advancing step by step: s = 2
  // gives (2 << 2) - 1 = 7. State 0 has none.
  chunkGroups = s == 0 ? 0 : ((2ull << s) - 1);
  if (model) activeChunks = modelGetActiveChunks(model, static_cast<int>(chunkGroups));
  animState.count = 0;
  // The animation is shown at its end, since a restored prop has already been through it. No
  // debris falls and no action scripts start here.
  startStateAnim(s, true);
  setPassableState(states[s].stateFlags & 1);
}

// Advances the animation and the state's frame count while the prop is active. Outside its range
// stateFrames stands still, so schedules that read it pause too. The rest is the piston, which
// hurts the players near its head.
void AutoProp::msg_run() {
  active = objectActiveProcessing(this, active, cullRadius + 480);
  if (!active) return;
  animEvents = animState.count > 0 ? static_cast<uint32_t>(animAdvanceAnimation(&animState, &pos, nullptr, nullptr)) : 0;
  ++stateFrames;
  if (strticmp(name, "pipepistona") != 0) return;
  const Point3 head = {pos.x + 48.0f * icos(yaw), pos.y + 48.0f * isin(yaw), pos.z + 24.0f};
  if (animEvents & 1)
    harmOn = 1;
  else if (animEvents & 2)
    harmOn = 0;
  if (!harmOn) return;
  for (int i = 0; i < nmPlayers; ++i) {
    GameObject* p = playerGameObject(i);
    if (!p || (p->flags & kObjNeverTarget)) continue;
    const float dx = p->pos.x - head.x, dy = p->pos.y - head.y;
    // Compares squared distances, so no root is needed, and looks at x and y alone. The head is a
    // point 48 ahead of the prop along its yaw, and the reach is 18 around it.
    if (dx * dx + dy * dy >= 18.0f * 18.0f) continue;
    // Dealt again on each active frame while harmOn is set, which is why the amount is small.
    const float d = 0.3f * gameDifficultyScale();
    gameAttackResolver(p, this, d, d, 10000, 0, 0, 65, nullptr, false);
    // The cast to short wraps the difference into half a turn either way, so its sign tells on
    // which side of the prop's facing the player stands. The push then goes a quarter turn, 16384,
    // to that same side.
    const short toPlayer = static_cast<short>(iatan2(dy, dx) - yaw);
    if (Creature* c = gameAsCreature(p)) {
      c->hurtForce = 100.0f;
      c->hurtYaw = static_cast<int16_t>(toPlayer >= 0 ? yaw + 16384 : yaw - 16384);
    }
  }
}

// The amount of damage is ignored: one hit is one state for a Breakable or Crumble prop. The
// sounds play on other props too, and also when the last state is already reached.
void AutoProp::msg_hurt(float, GameObject*, int) {
  if (stateCount != 0 && (propFlags & (kBreakable | kCrumble))) advanceState();
  if (strcasecmp(name, "gothtrap") == 0) {
    if (auto* s = static_cast<AnimationHeader*>(lumpFindResource("gothtrap.lmp", "cs_wallcrumble.anm")))
      soundPlaySequence(s, this, 1.0f);
  } else {
    propSound(this, "spel_he_repulse.anm");
    propSound(this, "hit_chnmail_bludg_hvy.anm");
  }
}

void AutoProp::msg_poke(int) {
  if ((propFlags & kPokeable) && stateCount != 0) advanceState();
}

void AutoProp::msg_trigger(int) {
  if (!(propFlags & kTriggerable) || stateCount == 0) return;
  advanceState();
  // Checked after advanceState, so the crumble sound plays when the trap has arrived in state 1.
  if (state == 1 && strcasecmp(name, "gothtrap") == 0) {
    if (auto* s = static_cast<AnimationHeader*>(lumpFindResource("gothtrap.lmp", "cs_wallcrumble.anm")))
      soundPlaySequence(s, this, 1.0f);
  } else if (strcasecmp(name, "mosactuator") == 0) {
    if (auto* s = static_cast<AnimationHeader*>(lumpFindResource("mosswitc.lmp", "mosacthack.anm")))
      soundPlaySequence(s, this, 1.0f);
  }
}

// Fills text with the line to show and returns 1 if the prop can be used. A locked prop returns 0
// but still fills text with its lock message, so the result does not tell whether text was
// written. A plain message tag goes before the one for the current state, such as message1.
int AutoProp::msg_getPokeName(uint16_t* text, int) {
  if (!(propFlags & kPokeable)) return 0;
  if (!checkKeyTags(this)) {
    if (char* lock = findTagString("lockMessage", 0)) {
      pokeNameCopy(text, textGetString(lock));
    } else {
      char line[64];
      std::snprintf(line, sizeof line, "%s: Missing lock message.", name);
      text[0] = 0;
      pokeNameAppend(text, line);
    }
    return 0;
  }
  if (char* m = findTagString("message", 0)) {
    pokeNameCopy(text, textGetString(m));
    return 1;
  }
  char key[16];
  std::snprintf(key, sizeof key, "message%d", state);
  if (char* m = findTagString(key, 0)) {
    pokeNameCopy(text, textGetString(m));
    return 1;
  }
  return 0;
}

// The state number is the whole save record; msg_load rebuilds chunks, animation and passability
// from it through setState.
int AutoProp::msg_save(void* buffer) {
  objbytes::writeI32(buffer, state);
  return 4;
}

// Returns the number of bytes used, or -1 when the record is too short. A number the prop does not
// have is still consumed, but leaves its state alone.
int AutoProp::msg_load(void* data, int size) {
  if (size < 4) return -1;
  setState(objbytes::readI32(data));
  return 4;
}

// ---- the special pieces --------------------------------------------------------------------
AntTrap::AntTrap(const char* cls, Point3 p, short y, char** t) : AutoProp(cls, p, y, t) {
  flags |= kObjPassable;
  trapAnim = static_cast<AnimationHeader*>(findIn(lumpName, "anttrapa.anm"));
  if (trapAnim) {
    // Starts the trap at the end of its animation, which is the ready position: msg_run springs it
    // only while the animation is held there. The marker at time 1.0 raises event 1, the moment of
    // the bite.
    animState.count = 0;
    animAdd(&animState, trapAnim, kAnimHold);
    animSetToEnd(&animState);
    trapAnim->markers[0].time = 1.0f;
    trapAnim->markers[0].flags = 1;
  }
}

void AntTrap::msg_run() {
  AutoProp::msg_run();
  GameObject* found[128];
  const Box box = {{pos.x - radius, pos.y - radius, pos.z - radius}, {pos.x + radius, pos.y + radius, pos.z + radius}};
  if (animEvents & 1) {
    objectFindInBox(box.min, box.max, found, 128);
    const float d = 2.0f * gameDifficultyScale();
    // The bite strikes whatever is in the box, not creatures alone, except the trap itself and
    // objects marked as no target. The loop stops at a null entry, so the search has to end its
    // list with one.
    for (int i = 0; found[i]; ++i)
      if (found[i] != this && !(found[i]->flags & kObjNeverTarget)) gameAttackResolver(found[i], this, d, d, 10000, 0, 0, 8, nullptr, false);
  }
  // Looks for a victim once in 30 frames, and not while the trap is still moving. One creature in
  // the box is enough, hence the break.
  if (frameNm % 30 == 0 && trapAnim && (animState.flags & kAnimHeldEnd)) {
    objectFindInBox(box.min, box.max, found, 128);
    for (int i = 0; found[i]; ++i)
      if ((found[i]->flags & kObjCreature) && !(found[i]->flags & kObjNeverTarget)) {
        animAddTransitionTo(&animState, trapAnim, 0.1f, kAnimTransition | kAnimHold);
        break;
      }
  }
}

GothTrap::GothTrap(const char* cls, Point3 p, short y, char** t) : AutoProp(cls, p, y, t) {
  flags |= kObjPassable;
  objectAddToRunList(this);
  // The base constructor has already placed the door by its own rules; this call sets it by the
  // trap's rules.
  setPassableState(false);
}

// The argument is ignored and the state decides. Collision stays on in each state, and the walking
// height changes instead: with a doorHeight of 400 it is 400 in state 0, 50 in state 1 and 656 in
// state 2.
void GothTrap::setPassableState(bool) {
  if (!world || doorIndex < 0) return;
  worldSetDoorCollision(world, doorIndex, 1);
  if (state == 0) {
    worldMoveDoor(world, doorIndex, {0, 0, 0}, 0);
    worldSetDoorHeight(world, doorIndex, doorHeight);
  } else if (state == 1) {
    worldMoveDoor(world, doorIndex, {0, 0, -350.0f}, 0);
    worldSetDoorHeight(world, doorIndex, doorHeight - 350.0f);
  } else if (state == 2) {
    worldMoveDoor(world, doorIndex, {0, 0, -350.0f}, 0);
    worldSetDoorHeight(world, doorIndex, doorHeight + 256.0f);
  }
}

HateBridge::HateBridge(const char* cls, Point3 p, short y, char** t) : AutoProp(cls, p, y, t) {
  flags |= kObjPassable;
  cullRadius = 176;
  objectAddToRunList(this);
}

// Works from the state like GothTrap, but state 2 changes the height alone and leaves the door
// wherever it was last moved.
void HateBridge::setPassableState(bool) {
  if (!world || doorIndex < 0) return;
  worldSetDoorCollision(world, doorIndex, 1);
  if (state == 0) {
    worldMoveDoor(world, doorIndex, {0, 0, 0}, 0);
    worldSetDoorHeight(world, doorIndex, doorHeight);
  } else if (state == 1) {
    worldMoveDoor(world, doorIndex, {0, 0, -350.0f}, 0);
    worldSetDoorHeight(world, doorIndex, doorHeight - 350.0f);
  } else if (state == 2) {
    worldSetDoorHeight(world, doorIndex, doorHeight + 256.0f);
  }
}

void HateBridge::msg_run() {
  const int before = active;
  AutoProp::msg_run();
  // The base call has already tested with 176 + 480 = 656 and used that answer for the animation.
  // This second test with 1000 decides the value that is kept, so the bridge counts as active from
  // further away.
  active = objectActiveProcessing(this, active, 1000);
  // Compared with the value from before the base call, so the always-draw request is made once on
  // becoming active and cancelled once on leaving.
  if (!before && active) objectAlwaysDraw(this);
  if (before && !active) objectCancelAllAlwaysDraw();
}

HateHole::HateHole(const char* cls, Point3 p, short y, char** t) : AutoProp(cls, p, y, t) {
  flags |= kObjPassable;
  // The height is read from the world after the base constructor has bound the door. Without a
  // door the 0 is not used, because setPassableState returns first.
  heightCopy = world && doorIndex >= 0 ? static_cast<float>(worldGetDoorHeight(world, doorIndex)) : 0.0f;
  objectAddToRunList(this);
}

// State 0 is not handled, so the door keeps what it has. The heights are counted from heightCopy,
// not from doorHeight.
void HateHole::setPassableState(bool) {
  if (!world || doorIndex < 0) return;
  if (state == 1) {
    worldMoveDoor(world, doorIndex, {0, 0, -350.0f}, 0);
    worldSetDoorHeight(world, doorIndex, heightCopy - 350.0f);
  } else if (state == 2) {
    worldSetDoorHeight(world, doorIndex, heightCopy + 256.0f);
  }
}

HackDoor::HackDoor(const char* cls, Point3 p, short y, char** t) : AutoProp(cls, p, y, t) { flags |= kObjPassable; }

void HackDoor::setPassableState(bool passable) {
  AutoProp::setPassableState(passable);
  // Set again because the base call clears the flag for a solid state. The world door alone then
  // does the blocking, and the object itself stays passable.
  flags |= kObjPassable;
}

namespace {
// Particles at every step-th shadow point of the prop's model, from the
// frame's phase on.
void shadowPointParticles(AutoProp* o, ParticleDef* def, int step) {
  if (!o->model) return;
  const int n = modelGetNmShadowPoints(o->model);
  AnimationState* anim = o->animState.count > 0 ? &o->animState : nullptr;
  // The mask works as a remainder only if step is a power of two. With step 8, frame 13 starts at
  // 13 & 7 = 5 and takes points 5, 13, 21 and so on, so each point gets a particle once in 8
  // frames and the cost is spread out.
  for (int i = frameNm & (step - 1); i < n; i += step) {
    Point3 at;
    float r;
    modelGetShadowPos(o->model, anim, o->pos, o->yaw, i, &at, &r, nullptr, 1.0f);
    at.x += 2.0f * o->eRandf() - 1.0f;
    at.y += 2.0f * o->eRandf() - 1.0f;
    at.z += 2.0f * o->eRandf() - 1.0f;
    Point3 v = {0, 0, 0};
    P_AddParticle(def, &at, &v, 0.0f);
  }
}
}  // namespace

HateGate::HateGate(const char* cls, Point3 p, short y, char** t) : AutoProp(cls, p, y, t) { drawFlags |= 1; }
void HateGate::msg_run() {
  AutoProp::msg_run();
  shadowPointParticles(this, &HateGateParticle, 8);
}

HateInto::HateInto(const char* cls, Point3 p, short y, char** t) : AutoProp(cls, p, y, t) {
  drawFlags |= 1;
  if (states[0].anim) {
    animState.count = 0;
    // Added again as a plain loop, without the random start time the base constructor gives, and
    // also when the prop is tagged as a door or switch.
    animAdd(&animState, states[0].anim, kAnimLoop);
  }
}
void HateInto::msg_run() {
  AutoProp::msg_run();
  shadowPointParticles(this, &FireParticle, 2);
}

// ---- AddParticle ---------------------------------------------------------------------------
AddParticle::AddParticle(Point3 p, char** t) : AddParticle(p, t, -1) {}

// One unit of emitter, light and halo. A number of 0 or more reads the tags ending in that digit,
// and -1 reads the plain ones. readTags must run before the light is set up, because it fills
// hasLight and the values copied here.
AddParticle::AddParticle(Point3 p, char** t, int n) : GameObject(p, nullptr, t), number(n) {
  flags |= 0x400f;
  readTags(t);
  haloPull = 100;
  if (hasLight) {
    light.position = p;
    const float r = static_cast<float>(lsrad);
    light.radius = light.worldRadius = r;
    // The falloff is one over the radius squared, so a radius of 50 gives 0.0004. A radius of 0
    // gets 0 instead of a division by zero.
    light.falloff = light.worldFalloff = r > 0.0f ? 1.0f / (r * r) : 0.0f;
    light.colour[0] = static_cast<int16_t>(lsr);
    light.colour[1] = static_cast<int16_t>(lsg);
    light.colour[2] = static_cast<int16_t>(lsb);
    light.colour[3] = static_cast<int16_t>(lsa);
    for (int i = 0; i < 4; ++i) light.worldColour[i] = static_cast<uint16_t>(light.colour[i]);
    lightAdd(&light);
  }
}

AddParticle::~AddParticle() = default;

// For unit 2 the key "lsr" is looked up as "lsr2". A missing tag reads as 0.
int AddParticle::tag(char** t, const char* key) {
  char k[32];
  if (number >= 0)
    std::snprintf(k, sizeof k, "%s%d", key, number);
  else
    std::snprintf(k, sizeof k, "%s", key);
  return objectFindTagInt(t, k, 0);
}

void AddParticle::readTags(char** t) {
  hasParticle = tag(t, "ParticleEmitter") != 0;
  hasLight = tag(t, "DynamicLight") != 0;
  hasHalo = tag(t, "Halo") != 0;
  if (hasParticle) {
    static const char* const kColour[8] = {"psr", "psg", "pse", "psa", "per", "peg", "peb", "pea"};
    for (int i = 0; i < 8; ++i) emitter.colour[i] = static_cast<uint8_t>(tag(t, kColour[i]));
    emitter.startSize = static_cast<uint16_t>(tag(t, "pss"));
    emitter.endSize = static_cast<uint16_t>(tag(t, "pes"));
    emitter.gravity = static_cast<int16_t>(tag(t, "pgr"));
    emitter.lifeClass = static_cast<uint8_t>(tag(t, "plf"));
    emitter.type = static_cast<uint8_t>(tag(t, "prm"));
    emitter.texture = static_cast<uint8_t>(tag(t, "ptx"));
    // The rate is a signed byte, so the tag has to lie between -128 and 127. draw treats a
    // negative rate differently, and bcn keeps a copy for that.
    emitter.rate = static_cast<int8_t>(tag(t, "bcn"));
    bcn = emitter.rate;
    emitter.offset[0] = static_cast<int16_t>(tag(t, "bxo"));
    emitter.offset[1] = static_cast<int16_t>(tag(t, "byo"));
    emitter.offset[2] = static_cast<int16_t>(tag(t, "bzo"));
    emitter.velocity[0] = static_cast<int16_t>(tag(t, "bvx"));
    emitter.velocity[1] = static_cast<int16_t>(tag(t, "bvy"));
    emitter.velocity[2] = static_cast<int16_t>(tag(t, "bvz"));
    emitter.yaw = static_cast<int16_t>(tag(t, "byw"));
    emitter.pitch = static_cast<int16_t>(tag(t, "bpt"));
    emitter.boxSize[0] = static_cast<uint16_t>(tag(t, "box"));
    emitter.boxSize[1] = static_cast<uint16_t>(tag(t, "boy"));
    emitter.boxSize[2] = static_cast<uint16_t>(tag(t, "boz"));
    emitter.speedVariation = static_cast<int16_t>(tag(t, "bvr"));
    emitter.cone = static_cast<int16_t>(tag(t, "bar"));
    emitter.onTime = tag(t, "bot");
    emitter.offTime = tag(t, "bft");
    // A positive bwa goes before bfa, so with both set the orientation is 1.
    emitter.orientation = tag(t, "bwa") > 0 ? 1 : (tag(t, "bfa") != 0 ? 2 : 0);
    // The clamps keep the life class and kind inside the engine's tables.
    P_UpdateParticleType(&particleType, emitter.colour[0], emitter.colour[1], emitter.colour[2], emitter.colour[3],
                         emitter.colour[4], emitter.colour[5], emitter.colour[6], emitter.colour[7],
                         static_cast<float>(emitter.startSize), static_cast<float>(emitter.endSize),
                         static_cast<float>(emitter.gravity), emitter.lifeClass & 3, emitter.type & 3, emitter.texture,
                         nullptr);
  }
  auto clamp300 = [](int v) { return v < 0 ? 0 : v > 300 ? 300 : v; };
  if (hasLight) {
    lsrad = clamp300(tag(t, "lsrad"));
    lerad = clamp300(tag(t, "lerad"));
    lrc = tag(t, "lrc");
    lrt = tag(t, "lrt");
    lsr = tag(t, "lsr");
    lsg = tag(t, "lsg");
    lsb = tag(t, "lsb");
    lsa = tag(t, "lsa");
  }
  if (hasHalo) {
    hlr = tag(t, "hlr");
    hlg = tag(t, "hlg");
    hlb = tag(t, "hlb");
    hla = tag(t, "hla");
    hls = tag(t, "hls");
    hlf = tag(t, "hlf");
  }
}

// With b set, the particles run as a burst: the emitter is switched on for onTime frames, and draw
// turns the unit off once the emitter has stopped. Otherwise they stay on until something else
// turns them off.
void AddParticle::particleOn(bool b) {
  particleIsOn = 1;
  burst = b ? 1 : 0;
  if (b) {
    emitter.on = 1;
    emitter.nextSwitch = frameAfter(emitter.onTime);
  }
}

void AddParticle::lightOn() {
  lightIsOn = 1;
  // A light that has a link is already registered; the test keeps it from being added twice.
  // lightOff makes the opposite test.
  if (hasLight && !light.link) lightAdd(&light);
}

void AddParticle::lightOff() {
  lightIsOn = 0;
  if (hasLight && light.link) lightDeactivate(&light);
}

// Draws the unit at p, with the emitter tilted and turned along d if it is given. The mode says
// which of several points this is: 0 for a single point, 1 for the first of a row, 2 for one
// between and 3 for the last.
void AddParticle::draw(Point3 p, Point3* d, int mode) {
  if (hasParticle && particleIsOn) {
    if (mode == 0)
      emitCounter = frameNm;
    else if (mode == 1 && bcn < 0)
      emitCounter = eRand() % -bcn;
    else
      ++emitCounter;
    const int16_t pitch = emitter.pitch;
    short ownerYaw = 0;
    if (d) {
      emitter.pitch = static_cast<int16_t>(emitter.pitch - iatan2(d->y, d->z));
      ownerYaw = static_cast<short>(iatan2(d->y, d->x));
    }
    drawParticleEmitter(p, &particleType, &emitter, emitCounter, ownerYaw, false, false, false);
    // The tilt was added to the emitter's own setting, so it is put back; otherwise it would build
    // up from draw to draw.
    emitter.pitch = pitch;
    // A burst is ended at a single or last point, so the points before it in a row are still drawn
    // with the unit on.
    if ((mode == 0 || mode == 3) && burst && emitter.on == 0) particleIsOn = burst = 0;
  }
  if (hasLight && lightIsOn) {
    float r = light.radius;
    // The radius follows lrc: 0 is steady, 1 picks a random value between lsrad and lerad, 2 ramps
    // between them and 3 jumps from one to the other. The test is strictly less than, so a change
    // made on frame 100 with lrt 10 is followed by the next on frame 111.
    if (lrc == 0) {
      r = static_cast<float>(lsrad);
    } else if (lrc == 1) {
      if (nextLightChange < frameNm) {
        nextLightChange = frameNm + lrt;
        r = static_cast<float>(lsrad) + static_cast<float>(lerad - lsrad) * static_cast<float>(eRand()) / 65536.0f;
      }
    } else if (lrc == 2) {
      if (nextLightChange < frameNm) {
        // Each ramp starts exactly at its end value, so rounding does not add up. From 50 to 110
        // with lrt 30, each draw adds 60 / 30 = 2, or takes 2 away on the way back.
        radiusDirection = -radiusDirection;
        nextLightChange = frameNm + lrt;
        r = static_cast<float>(radiusDirection == 1 ? lsrad : lerad);
      }
      if (lrt != 0) r += static_cast<float>(radiusDirection * (lerad - lsrad)) / static_cast<float>(lrt);
    } else if (lrc == 3) {
      if (nextLightChange < frameNm) {
        nextLightChange = frameNm + lrt;
        r = static_cast<float>(r == static_cast<float>(lsrad) ? lerad : lsrad);
      }
    }
    if (r >= 300.0f) r = 299.0f;
    if (r < 0.0f) r = 0.0f;
    light.position = p;
    light.radius = light.worldRadius = r;
    light.falloff = light.worldFalloff = r > 0.0f ? 1.0f / (r * r) : 0.0f;
    if (!light.link) lightAdd(&light);
    lightUpdatePosition(&light);
  }
  if (hasHalo && lightIsOn) {
    // Each unit flickers on its own phase: its number.
    const float noise = ef1Noise(frameTimes(16, (number + 1) * 977));
    // The low four bits of hlf double the flicker that many times: noise 0.5 gives 11, and with
    // hlf 1 it adds 22 to hls.
    const int size = hls + (static_cast<int>(22.0f * noise) << (hlf & 15));
    P_FaceSprite(p, static_cast<float>(haloPull), static_cast<float>(size), hlr, hlg, hlb, hla, haloTexture2, 0, 2);
  }
}

int CopyValues() { return 1; }
int ReportTweekValues() { return 1; }

// Takes the pointer by reference and clears it, so a second call does nothing. While
// objectKillingEveryone is set the unit is forgotten here without being deleted.
void autoReleaseUnit(AddParticle*& unit) {
  if (!unit) return;
  if (!objectKillingEveryone) delete unit;
  unit = nullptr;
}

// ---- AutoPropLP ----------------------------------------------------------------------------
AutoPropLP::AutoPropLP(const char* cls, Point3 p, short y, char** t) : AutoProp(cls, p, y, t) {
  // unitsCopy holds the same pointers as units and does not own them; the destructor releases
  // through units alone.
  for (int n = 0; n < 4; ++n)
    if (hasLightOrParticleNumber(t, n)) units[n] = unitsCopy[n] = new AddParticle(p, t, n);
  char key[40];
  for (int n = 0; n < 4; ++n) {
    unitFlags[n] = 0;
    std::snprintf(key, sizeof key, "Shadowballemitter%d", n);
    if (tagPresent(t, key)) {
      unitFlags[n] |= 1;
      // One unit that emits from the shadow points turns off the shadow of the whole prop.
      drawFlags |= 1;
    }
    for (int kind = 0; kind < 2; ++kind) {
      const char* word = kind == 0 ? "Particle" : "Light";
      Schedule* rows = kind == 0 ? particleSchedule[n] : lightSchedule[n];
      bool found = false;
      // Rows begin as {-1, 0}, meaning no times given. A '1' in the pattern, such as Particle0 =
      // "01", turns its row into {0, -1}, on from the state's first frame with no end.
      for (int j = 0; j < kMaxStates; ++j) rows[j] = {-1, 0};
      std::snprintf(key, sizeof key, "%s%d", word, n);
      if (char* pattern = objectFindTagString(t, key, 0)) {
        found = true;
        for (int j = 0; j < kMaxStates && pattern[j]; ++j) rows[j] = pattern[j] == '1' ? Schedule{0, -1} : Schedule{-1, 0};
      }
      for (int j = 0; j < kMaxStates; ++j) {
        std::snprintf(key, sizeof key, "%s%dState%don", word, n, j);
        // Single times refine the pattern. On at 30 alone gives {30, -1}, on at 30 and off at 90
        // gives {30, 90}, and off at 90 alone gives {0, 90}. A time of 0 reads as no tag.
        if (int v = objectFindTagInt(t, key, 0)) {
          found = true;
          rows[j].onAt = v;
          if (rows[j].offAt == 0) rows[j].offAt = -1;
        }
        std::snprintf(key, sizeof key, "%s%dState%doff", word, n, j);
        if (int v = objectFindTagInt(t, key, 0)) {
          found = true;
          if (rows[j].onAt == -1) rows[j].onAt = 0;
          rows[j].offAt = v;
        }
      }
      // With neither a pattern nor a single time, the unit is on in each state.
      if (!found)
        for (int j = 0; j < kMaxStates; ++j) rows[j] = {0, -1};
    }
  }
  if (cls && (strticmp(cls, "lamp") == 0 || strticmp(cls, "antlight") == 0))
    for (AddParticle* u : units)
      if (u) u->haloPull = 30;
}

AutoPropLP::~AutoPropLP() {
  for (AddParticle*& u : units) autoReleaseUnit(u);
}

// Sets unit n on or off for the current state and frame. The unit must exist, which both callers
// check first. A state outside the table uses row 0, and turning the particles on also ends burst
// mode.
void AutoPropLP::applySchedules(int n) {
  AddParticle* u = units[n];
  const int s = state >= 0 && state < kMaxStates ? state : 0;
  const auto f = static_cast<int32_t>(stateFrames);
  if (scheduleOn(particleSchedule[n][s].onAt, particleSchedule[n][s].offAt, f)) {
    u->particleIsOn = 1;
    u->burst = 0;
  } else {
    u->particleIsOn = 0;
  }
  if (scheduleOn(lightSchedule[n][s].onAt, lightSchedule[n][s].offAt, f))
    u->lightOn();
  else
    u->lightOff();
}

void AutoPropLP::msg_run() {
  AutoProp::msg_run();
  if (!active) return;
  for (int n = 0; n < 4; ++n)
    if (units[n] && (units[n]->hasParticle || units[n]->hasLight || units[n]->hasHalo)) {
      applySchedules(n);
      units[n]->run(pos);
    }
}

void AutoPropLP::msg_draw() {
  AnimationState* anim = animState.count > 0 ? &animState : nullptr;
  for (int n = 0; n < 4; ++n) {
    AddParticle* u = units[n];
    if (!u || !(u->hasParticle || u->hasLight || u->hasHalo)) continue;
    // Applied here as well as in msg_run, because a prop out of range stops running but may still
    // be drawn.
    applySchedules(n);
    if (!model) {
      u->draw(pos, nullptr, 0);
      continue;
    }
    if (unitFlags[n] & 1) {
      const int count = modelGetNmShadowPoints(model);
      for (int i = 0; i < count; ++i) {
        Point3 at;
        float r;
        modelGetShadowPos(model, anim, pos, static_cast<short>(yaw - 16384), i, &at, &r, nullptr, 1.0f);
        // The first point restarts the unit's count and the last one may end a burst; see the
        // modes in AddParticle::draw.
        u->draw(at, nullptr, i == 0 ? 1 : (i == count - 1 ? 3 : 2));
      }
    } else {
      Point3 at, dir;
      // Unit n sits at attachment point n of the model. The direction found there is passed on
      // only if bit 2 of unitFlags is set.
      modelGetCharAttachmentPos(model, pos, static_cast<short>(yaw - 16385), anim, n, &at, &dir, 1.0f);
      u->draw(at, (unitFlags[n] & 2) ? &dir : nullptr, 0);
    }
  }
  AutoObject::msg_draw();
}

EggSack::EggSack(const char* cls, Point3 p, short y, char** t) : AutoPropLP(cls, p, y, t) {
  // Aims each unit along its attachment point. The assignment comes after the base constructor and
  // replaces its flags, so the egg sack does not emit from shadow points.
  for (uint32_t& f : unitFlags) f = 2;
  // Bit 2 makes the animation of state 2 loop when startStateAnim starts it.
  states[2].stateFlags |= 2;
}

// ---- makers --------------------------------------------------------------------------------
GameObject* makeAutoProp(char* n, Point3 p, short y, char** t) { return new AutoProp(n, p, y, t); }
// The makers share one signature and differ in the class they create. The class name n also
// becomes the prop's name, from which its resources are found.
GameObject* makeAutoPropLP(char* n, Point3 p, short y, char** t) { return new AutoPropLP(n, p, y, t); }
GameObject* makeEggSack(char* n, Point3 p, short y, char** t) { return new EggSack(n, p, y, t); }
GameObject* makeAntTrap(char* n, Point3 p, short y, char** t) { return new AntTrap(n, p, y, t); }
GameObject* makeGothTrap(char* n, Point3 p, short y, char** t) { return new GothTrap(n, p, y, t); }
GameObject* makeHateHole(char* n, Point3 p, short y, char** t) { return new HateHole(n, p, y, t); }
GameObject* makeHateGate(char* n, Point3 p, short y, char** t) { return new HateGate(n, p, y, t); }
GameObject* makeHateInto(char* n, Point3 p, short y, char** t) { return new HateInto(n, p, y, t); }
GameObject* makeHateBridge(char* n, Point3 p, short y, char** t) { return new HateBridge(n, p, y, t); }
GameObject* makeHackDoor(char* n, Point3 p, short y, char** t) { return new HackDoor(n, p, y, t); }
