// A level's worth of object state for the object tests: a fresh node pool,
// block pools, heap and manager, a steerable test world, and a small
// object class that records what it is sent.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/gameobj.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "platform/mainmem.h"
#include "gamecore/world/automap.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/player.h"
#include "tests/gamecore/objects/objects_state.h"
#include "tests/support/call_record.h"
#include "tests/support/test_world.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/graphics/model_writer.h"

// What the probes were sent, in order ("run 3", "draw 1", "gone 2").
inline std::vector<std::string>& probeLog() {
  static std::vector<std::string> log;
  return log;
}

// An object that records its runs, draws, hurts and destruction by its id.
class Probe : public GameObject {
 public:
  explicit Probe(int id, Point3 p = {0, 0, 0}, char** tagList = nullptr, resourceMap* map = nullptr)
      : GameObject(p, map, tagList), id(id) {}
  ~Probe() override {
    probeLog().push_back("gone " + std::to_string(id) + (objectKillingEveryone ? " (clear)" : ""));
  }
  void msg_run() override {
    probeLog().push_back("run " + std::to_string(id));
    if (onRun) onRun(this);
  }
  void msg_draw() override {
    probeLog().push_back("draw " + std::to_string(id) + " clip " + std::to_string(modelClippingOn));
    if (onDraw) onDraw(this);
  }
  void msg_hurt(float damage, GameObject* attacker, int kinds) override {
    hurtDamage = damage;
    hurtBy = attacker;
    hurtKinds = kinds;
    ++hurtCount;
  }

  int id = 0;
  std::function<void(Probe*)> onRun;
  std::function<void(Probe*)> onDraw;
  float hurtDamage = 0.0f;
  GameObject* hurtBy = nullptr;
  int hurtKinds = 0;
  int hurtCount = 0;
};

// Sound sequences: clears every slot, and counts the slots playing the
// animation of that name in "fx.lmp".
inline void clearSoundSequences() {
  for (int s = 0; s < kSoundSequences; ++s) listDestroy(&sequence[s].link);
  for (int s = 0; s < kSoundSequences; ++s) sequence[s].state.count = 0;
}
inline int fxSequencesPlaying(const char* name) {
  AnimationHeader* a = static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", name));
  int n = 0;
  for (int s = 0; s < kSoundSequences; ++s)
    if (sequence[s].state.count > 0 && sequence[s].state.slots[0].anim == a) ++n;
  return n;
}

// A model triangle through three points (normals and texture left default).
inline toolwriters::ModelTriangle tri(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
  toolwriters::ModelTriangle t;
  t[0].p = a;
  t[1].p = b;
  t[2].p = c;
  return t;
}

// A tag list whose texts may be written (registration strips quotes from
// names), as level data would hold it.
struct Tags {
  explicit Tags(std::vector<std::string> texts) : texts(std::move(texts)) {
    for (std::string& t : this->texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
  }
  Tags(const Tags&) = delete;
  char** list() { return pointers.data(); }
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

// Player n's object standing at p, a plain warrior made from a fresh record
// (its lump need not be loaded).
inline Player* playerBody(int n, Point3 p) {
  char name[] = "Hero";
  playerInit(n, 0, name, 0, 1, -1, 0, nullptr);
  return new Player(p, 0, n, 0);
}

class ObjectsTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kHeapAt = 0x400000;
  static constexpr int kHeapBytes = 0x800000;

  void SetUp() override {
    mark = 0;
    memInit(hostMainMemBase() + kHeapAt, kHeapBytes);
    resetLevelObjects();
    clearRecordedCalls();
    probeLog().clear();
    // The frame's packet buffer empty, as a frame starts it: objects draw
    // into it whatever an earlier test left there.
    gstart = glistp = packetBuffer[0];
  }

  void TearDown() override {
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    objectClear();
    tagLists.clear();
    lumpClear(1 << 30);
    images.clear();
  }

  // Registers the built lump under the name; its image lives until teardown.
  void addLump(const char* name, const toolwriters::LumpWriter& w) {
    toolwriters::Bytes& image = images.emplace_back(w.build());
    lumpAdd(image.data(), name, static_cast<int>(image.size()));
  }

  // Empty lumps under the skeletons' names: a skeleton resolves its maps
  // against them and stands without a body or animations.
  void addEmptySkeletonLumps() {
    for (const char* lump : {"skelnorm.lmp", "skelwat.lmp", "skelred.lmp", "skelblue.lmp", "skelcom.lmp", "skele_b.lmp"})
      addLump(lump, toolwriters::LumpWriter());
  }

  // Tag lists live until the level's objects are gone, as level data does.
  Tags& tags(std::vector<std::string> texts) { return tagLists.emplace_back(std::move(texts)); }

  static Probe* make(int id, Point3 p = {0, 0, 0}, char** tagList = nullptr) {
    Probe* o = new Probe(id, p, tagList);
    EXPECT_NE(o, nullptr);
    return o;
  }

  // The ids of the probes a list holds, front first.
  static std::vector<int> ids(const ListHead& list) {
    std::vector<int> out;
    for (__listNode* n = list.first; n; n = n->next)
      if (n->object) {
        // Objects of other classes on the same lists count as -1.
        auto* probe = dynamic_cast<Probe*>(static_cast<GameObject*>(n->object));
        out.push_back(probe ? probe->id : -1);
      }
    return out;
  }

  std::list<Tags> tagLists;
  std::list<toolwriters::Bytes> images;
};
