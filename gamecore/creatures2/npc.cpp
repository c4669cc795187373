/*
 * Runs friendly characters whose model, texture and animations come from a lump named at run time,
 * not from a fixed resource map. The constructors and msg_load fill in the name fields before they
 * call resolveFiles, so the model and texture pointers follow from the names and are null when a
 * resource is missing. msg_run moves the character by its vehicle or by wandering, and setState
 * swaps the looping animation that goes with idling or wandering. msg_draw picks full or
 * low-detail files for the frame and adds extras tied to particular lumps. The save record stores
 * names instead of pointers, so loading has to look the resources up again.
 */
#include "gamecore/creatures2/npc.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "gamecore/creatures1/kinds.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/world/world.h"
#include "platform/log.h"
#include "gamecore/props/props.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/cutscene.h"
#include "gamecore/ui/playersel.h"

static_assert(creatureFitsPool<NPC>(), "an NPC fits the large object block");

namespace {

// The sparks about the king's hand.
ParticleDef kingParticle(114, 108, 26, 118, 133, 73, 97, 1, 6.0f, 5.0f, 0.05f, 3, 1, 9, nullptr);

bool sameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Stores the low byte first whatever the host's byte order, and needs no alignment: 0x01020304
// becomes 04 03 02 01.
void putWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened to unsigned before the shift, because 0x80 or more shifted left by 24
// does not fit a signed int.
uint32_t getWord(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A resource of the NPC's lump, or null (no lump, or the lump lacks it).
void* fromLump(const char* lump, const char* file) {
  // npcFormatName leaves an empty field for a name that did not fit, so such a name ends here as a
  // missing resource and no lookup is made.
  if (!lump[0] || !file[0]) return nullptr;
  return lumpFindResource(lump, file);
}

}  // namespace

bool npcFormatName(char* out, int capacity, const char* format, const char* value, const char* what) {
  // snprintf returns the length the whole text would have had, without the NUL, so n equal to
  // capacity already means a lost character: 31 characters fit a 32-byte field, 32 do not. A null
  // value is formatted as an empty string and can count as fitting.
  const int n = std::snprintf(out, static_cast<size_t>(capacity), format, value ? value : "");
  if (n >= 0 && n < capacity) return true;
  hostPrintf("NPC: %s \"%s\" is too long; treated as missing\n", what, value ? value : "");
  out[0] = 0;
  return false;
}

bool NPC::named(const char* n) const { return sameName(name, n); }

// Has to run again after any change to the three file names, or the pointers go on showing the old
// files.
void NPC::resolveFiles() {
  model = static_cast<_modelHeader*>(fromLump(lumpName, modelName));
  texture = static_cast<_texture*>(fromLump(lumpName, textureName));
}

// Starts from a cleared animation state, which stays empty if the NPC has no idle animation. The
// random start time keeps NPCs that share an animation from moving in step.
void NPC::startIdle() {
  animInitState(&anim);
  if (AnimationHeader* idle = objectFindAnimation(this, "idle")) {
    animAdd(&anim, idle, 1);
    animRandomizeTime(&anim);
  }
}

// File names fall back on the name tag: a lone name of guard gives guard.lmp, guard.vif and
// guard.tex, and a lumpname, wakname or rawname tag replaces the base of its own file only.
NPC::NPC(Point3 position, short y, char** tagList) : Creature(position, y, nullptr, 8.0f, tagList) {
  radius = 20.0f;
  cullRadius = 36;
  turnSpeed = 0.5f;
  speed = 60.0f;
  state = kStateIdle;
  alternateIdle = 0;
  flags |= kObjNeverTarget | kObjFriendly | kObjPokeable;
  // The expression only reads randState, so choosing the flicker phase does not advance the random
  // sequence.
  haloSeed = static_cast<int32_t>(randState * 1664525u + 8322625u);

  const char* nameTag = findTagString("name", 0);
  if (!nameTag || !npcFormatName(name, sizeof name, "%s", nameTag, "name")) std::strcpy(name, "npc");
  const char* lumpTag = findTagString("lumpname", 0);
  npcFormatName(lumpName, sizeof lumpName, "%s.lmp", lumpTag ? lumpTag : name, "lump name");
  // With no lumpname tag the fallback name npc turns into npc.lmp, so this one comparison finds an
  // NPC without either tag. A name tag too long for its field ends here too, since it also falls
  // back to npc. The return skips the run list and finishConstruction.
  if (std::strcmp(lumpName, "npc.lmp") == 0) {
    // Neither a name nor a lump: nothing to show.
    objectAddToDeleteList(this);
    return;
  }
  const char* wak = findTagString("wakname", 0);
  npcFormatName(modelName, sizeof modelName, "%s.vif", wak ? wak : name, "model file");
  const char* raw = findTagString("rawname", 0);
  npcFormatName(textureName, sizeof textureName, "%s.tex", raw ? raw : name, "texture file");
  resolveFiles();
  startIdle();

  chunkSelection = 0;
  // Tags change0 to change31 set the bit of their own number; change0 with change3 gives 9. The
  // shift is unsigned because bit 31 does not fit a signed int.
  for (int n = 0; n < 32; ++n) {
    char key[16];
    std::snprintf(key, sizeof key, "change%d", n);
    if (findTagString(key, 0)) chunkSelection |= static_cast<int32_t>(1u << n);
  }
  setActiveChunks();
  objectAddToRunList(this);
  active = 1;
  if (!findTagString("showName", 0)) flags &= ~kObjPokeable;
  finishConstruction();
}

// Takes the file names as they are given, extension included, and plays animFile where the other
// constructor looks up the idle animation.
NPC::NPC(Point3 position, short y, char* lump, char* modelFile, char* textureFile, char* animFile, int level,
         float walkSpeed, char** tagList)
    : Creature(position, y, nullptr, 8.0f, tagList) {
  npcFormatName(lumpName, sizeof lumpName, "%s", lump, "lump name");
  npcFormatName(modelName, sizeof modelName, "%s", modelFile, "model file");
  npcFormatName(textureName, sizeof textureName, "%s", textureFile, "texture file");
  std::strcpy(name, "npc");
  if (const char* nameTag = findTagString("name", 0)) npcFormatName(name, sizeof name, "%s", nameTag, "name");
  // A name tag that is empty or too long has just overwritten the default with an empty string, so
  // the default is put back.
  if (!name[0]) std::strcpy(name, "npc");
  detail = static_cast<int16_t>(level);
  turnSpeed = 0.5f;
  speed = walkSpeed;
  radius = 20.0f;
  cullRadius = 36;
  flags |= kObjNeverTarget | kObjFriendly | kObjPokeable;
  for (float& r : resistances) r = 1.0f;
  active = 0;
  state = kStateIdle;
  alternateIdle = 0;
  haloSeed = static_cast<int32_t>(randState * 1664525u + 8322625u);
  resolveFiles();
  animInitState(&anim);
  char animName[kNpcFileChars];
  if (npcFormatName(animName, sizeof animName, "%s", animFile, "animation file")) {
    if (auto* a = static_cast<AnimationHeader*>(fromLump(lumpName, animName))) {
      animAdd(&anim, a, 1);
      animRandomizeTime(&anim);
    }
  }
  chunkSelection = 0;
  setActiveChunks();
  // Taken off the run list first, so that the NPC is not left on both lists.
  objectRemoveFromRunList(this);
  objectAddToSlowRunList(this);
  if (!findTagString("showName", 0)) flags &= ~kObjPokeable;
  finishConstruction();
}

GameObject* NPC::clone() { return objectCopyOf(*this); }

void NPC::msg_run() {
  everyFrame(model);
  if (named("selvane") && !sameName(levelName.current, "airhub")) {
    const int16_t glow[4] = {50, 50, 154, 83};
    std::memcpy(glowColour, glow, sizeof glow);
  }
  // A driver skips the activation check and so keeps up with its vehicle. Any other NPC that fails
  // the check neither animates nor moves in this run.
  if (!vehicle && !objectActivationCheck(600)) return;
  creatureAdvanceAnimation(1.0f);
  if (vehicle) {
    // The vehicle gets copies that already hold the current position and yaw, so a value it leaves
    // alone stays as it was. Because pos is assigned directly, the grid has to be told of the
    // move. Driving takes precedence over the state, so a driver does not wander.
    Point3 at = pos;
    short y = yaw;
    vehicle->GetNPCPosition(&at, &y);
    pos = at;
    yaw = y;
    objectUpdateInGrid(this);
  } else if (state == kStateWander) {
    // While the steering offset exceeds half a unit on either axis, speed is zero for the
    // smartWander call alone and is then put back. The cast on the way back drops any fraction:
    // 62.5 becomes 62.
    const float walk = speed;
    if (std::fabs(steerOffset.x) > 0.5f || std::fabs(steerOffset.y) > 0.5f) speed = 0.0f;
    smartWander();
    speed = static_cast<float>(static_cast<int>(walk));
  } else if (state == kStateIdle) {
    // Goes through setState so that a destination is chosen and the walk animation starts before
    // the first wandering step.
    if (creatureFlags & kCreaturePath) setState(kStateWander);
  }
  if (model && std::strcmp(lumpName, "we_king.lmp") == 0) {
    Point3 hand{}, second{};
    modelGetCharAttachmentPos(model, pos, yaw, &anim, 0, &hand, &second, scale);
    // Lets a spark go in one run out of four on average, at a random offset from the hand.
    if ((eRand() & 3) == 0) {
      const Point3 r = eRandv();
      Point3 at = {hand.x + r.x, hand.y + r.y, hand.z + r.z};
      P_AddParticle(&kingParticle, &at, &second, 0.0f);
    }
  }
}

// setStateProcessing receives the address of s, so it can replace the requested state; when it
// returns true, the state and animation are left alone here.
void NPC::setState(int s) {
  if (setStateProcessing(&s)) return;
  if (s == kStateWander) {
    destination = getSmartRandomDestination(200);
    // Asking for wandering again while already wandering only picks a new destination, so the walk
    // cycle is not restarted.
    if (state != kStateWander) {
      if (auto* walk = static_cast<AnimationHeader*>(fromLump(lumpName, "walk.anm"))) {
        animAddTransitionTo(&anim, walk, 0.1f, 0x803);
        animGlobalSync(&anim);
      }
    }
  } else if (s == kStateIdle) {
    AnimationHeader* idle = nullptr;
    // A lump without idle1.anm falls through to the ordinary idle animation.
    if (alternateIdle && named("sellow")) idle = static_cast<AnimationHeader*>(fromLump(lumpName, "idle1.anm"));
    if (!idle) idle = objectFindAnimation(this, "idle");
    if (idle) animAddTransitionTo(&anim, idle, 0.1f, 3);
  }
  state = static_cast<int16_t>(s);
}

void NPC::msg_trigger(int n) {
  // The two named cases use up the trigger, so it does not reach Creature::msg_trigger and its
  // dialogue. Setting alternateIdle makes later returns to idle choose idle1.anm as well.
  if (cutMode && named("ilvra")) {
    chunkSelection = n ? 2 : 0;
    setActiveChunks();
    return;
  }
  if (named("sellow") && sameName(levelName.current, "hate3")) {
    alternateIdle = 1;
    if (auto* idle = static_cast<AnimationHeader*>(fromLump(lumpName, "idle1.anm")))
      animAddTransitionTo(&anim, idle, 0.1f, 3);
    return;
  }
  Creature::msg_trigger(n);
}

namespace {
float drawDistance() { return cutMode ? 300.0f : 240.0f; }
// Compares squares to spare the square root: at 240 units the limit is 57600.
bool beyondDrawDistance(const GameObject* o) {
  const float dx = o->pos.x - worldCameraPos.x, dy = o->pos.y - worldCameraPos.y, dz = o->pos.z - worldCameraPos.z;
  return dx * dx + dy * dy + dz * dz > drawDistance() * drawDistance();
}
}  // namespace

bool NPC::usesLowDetail() const {
  return (detail < 0 && beyondDrawDistance(this)) || (!cutMode && named("sellow"));
}

bool NPC::drawMarker() { return beyondDrawDistance(this) && creatureDrawExclamation(this, 178); }

void NPC::msg_draw() {
  Point3 c;
  matTransform(&c, &worldCameraMatrix, &pos);
  // Skips an NPC at or behind the camera plane. Written as a negated comparison, it also skips a
  // depth that is not a number.
  if (!(c.z > 0.0f)) return;
  if (playerSelectionRunning() && !playerSelectionNPCVisible(this)) return;
  _modelHeader* body = model;
  _texture* skin = texture;
  char low[kNpcFileChars];
  if (usesLowDetail()) {
    // The prefix takes three of the 31 usable characters, so a file name of up to 28 characters,
    // extension included, has a low-detail form. If that file is missing the pointer is null; the
    // full model does not step in.
    body = npcFormatName(low, sizeof low, "low%s", modelName, "low-detail model")
               ? static_cast<_modelHeader*>(fromLump(lumpName, low))
               : nullptr;
    skin = npcFormatName(low, sizeof low, "low%s", textureName, "low-detail texture")
               ? static_cast<_texture*>(fromLump(lumpName, low))
               : nullptr;
  }
  drawMarker();
  if (std::strstr(lumpName, "select")) activeChunks = playerSelectionGetNPCActiveChunks(this);
  _drawRecord* record = draw(body, skin, nullptr);
  if (model && std::strcmp(lumpName, "we_king.lmp") == 0) {
    Point3 hand{}, second{};
    modelGetCharAttachmentPos(model, pos, yaw, &anim, 0, &hand, &second, scale);
    // haloSeed shifts the noise so that two halos do not flicker together. A noise value of 0.5
    // adds 250 and gives 4250.
    const float size = 4000.0f + static_cast<float>(static_cast<int>(500.0f * ef1Noise(frameTimes(16, haloSeed))));
    P_FaceSprite(hand, 5.0f, size, 84, 101, 46, 94, haloTexture1, 0, 2);
  }
  if (std::strstr(lumpName, "select")) playerSelectionNPCDraw(this, model, record);
  const char* attachment = std::strcmp(lumpName, "superorc.lmp") == 0   ? "cleever"
                           : std::strcmp(lumpName, "tiranvel.lmp") == 0 ? "thehorn"
                                                                        : nullptr;
  // The held piece is attached through the body's draw record, so it is left out when the draw
  // returned none.
  if (attachment && model && record) {
    char file[kNpcFileChars];
    std::snprintf(file, sizeof file, "%s.vif", attachment);
    auto* held = static_cast<_modelHeader*>(fromLump(lumpName, file));
    std::snprintf(file, sizeof file, "%s.tex", attachment);
    auto* heldSkin = static_cast<_texture*>(fromLump(lumpName, file));
    if (held) modelDrawAttachment(held, heldSkin, 0, model, record, static_cast<unsigned long>(-1), -1, 0);
  }
}

// ---- the save record -------------------------------------------------------------------

int NPC::msg_save(void* buffer) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // msg_load reads these same offsets, so a change of layout has to be made in both methods and in
  // kNpcRecordBytes. The name, the vehicle and alternateIdle are not part of the record.
  putWord(out + 0, static_cast<uint32_t>(objectSaveAddToStringPool(lumpName)));
  putWord(out + 4, static_cast<uint32_t>(objectSaveAddToStringPool(modelName)));
  putWord(out + 8, static_cast<uint32_t>(objectSaveAddToStringPool(textureName)));
  // Widened with its sign, so a detail of -1 is stored as 0xFFFFFFFF and comes back negative.
  putWord(out + 12, static_cast<uint32_t>(static_cast<int32_t>(detail)));
  putWord(out + 16, static_cast<uint32_t>(chunkSelection));
  float walk = speed;
  uint32_t bits;
  std::memcpy(&bits, &walk, 4);
  putWord(out + 20, bits);
  return kNpcRecordBytes;
}

// A record shorter than its 24 bytes, or one whose names lie outside the
// block's string pool, is refused whole: nothing of it is applied.
int NPC::msg_load(void* data, int size) {
  if (size < kNpcRecordBytes) return -1;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  const char* names[3];
  for (int i = 0; i < 3; ++i) {
    names[i] = objectSaveGetFromStringPool(static_cast<int32_t>(getWord(in + 4 * i)));
    if (!names[i]) {
      hostPrintf("NPC: save record names no string of the pool; record refused\n");
      return -1;
    }
  }
  npcFormatName(lumpName, sizeof lumpName, "%s", names[0], "lump name");
  npcFormatName(modelName, sizeof modelName, "%s", names[1], "model file");
  npcFormatName(textureName, sizeof textureName, "%s", names[2], "texture file");
  detail = static_cast<int16_t>(static_cast<int32_t>(getWord(in + 12)));
  chunkSelection = static_cast<int32_t>(getWord(in + 16));
  const uint32_t bits = getWord(in + 20);
  float walk;
  std::memcpy(&walk, &bits, 4);
  // An infinite speed, or one that is not a number, would spoil the position at the first step, so
  // it is replaced by zero.
  speed = std::isfinite(walk) ? walk : 0.0f;
  // The names have just changed, so the pointers are looked up before startIdle searches for an
  // animation.
  resolveFiles();
  startIdle();
  setActiveChunks();
  return kNpcRecordBytes;
}

GameObject* makeNPC(Point3 pos, short yaw, char** tags) { return creatureMake<NPC>(pos, yaw, tags); }
