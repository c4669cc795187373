// Animations (".anm" resources).
//
// Input: one byte of play options, then the whole resource as a lump holds
// it. The resource is initialised in the heap (a refusal is the resource's
// own fatal line); one that is taken is played: added alone or blended over
// itself as the options say, advanced over its length and past it with root
// motion and yaw taken, evaluated, and every bone's matrix and the bone
// packet read.
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/packet.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/mem.h"
#include "tools/writers/sample/character.h"
#include "tools/writers/sample/creature_writer.h"

namespace {

void play(AnimationHeader* a, uint8_t options) {
  AnimationState4 s;
  animInitState(&s);
  if (options & 1) {
    animAdd(&s, a, 0);
    animAddTransitionTo(&s, a, 0.25f, 0);
  } else if (options & 2) {
    animAddOneShot(&s, a, 0.1f, 0.1f, 0);
  } else {
    animAdd(&s, a, 0);
  }
  if (options & 4) animRandomizeTime(&s);
  const int steps = 8 + (options >> 4);
  const float dt = (options & 8) ? 2.5f : 1.0f;
  Point2 root{};
  short yaw = 0;
  for (int i = 0; i < steps; ++i) {
    animAdvanceAnimationTime(&s, dt, nullptr, &root, &yaw);
    evaluateAnimation(&s, false);
    animFrame();
  }
  animSetToEnd(&s);
  evaluateAnimation(&s, true);
  Matrix34 m;
  for (int bone = 0; bone < kAnimMaxBones; ++bone) animGetBoneMatrix(&s, bone, &m);
  auto* packet = static_cast<uint8_t*>(memAlloc(4 * kAnimResultPacketBytes, "bone packet"));
  Packet p{packet, nullptr, nullptr};
  animLoadBoneMatricies(&p, &s);
  for (int i = 0; i < animSoundNameCount(a); ++i) animSoundNameText(a, i);
  animSoundEventCount(a);
}

}  // namespace

FUZZ_TARGET(anim) {
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> bytes = in.rest();
  fuzzRefusable([&] {
    fuzzGameRun([&] {
      animInit();
      auto* a = static_cast<AnimationHeader*>(fuzzHeapCopy(bytes, "anim"));
      animInitAnimation(a, static_cast<int>(bytes.size()), "fuzz.anm");
      play(a, options);
    });
  });
  return 0;
}

FUZZ_SEEDS(anim) {
  using namespace toolwriters;
  std::vector<FuzzSeed> seeds;
  const std::pair<CharacterMove, uint8_t> moves[] = {{CharacterMove::Idle, 0x00},
                                                     {CharacterMove::Walk, 0x31},
                                                     {CharacterMove::Swing, 0x0A},
                                                     {CharacterMove::Turn, 0x0C}};
  for (const auto& [move, options] : moves) {
    FuzzInputWriter w;
    w.u8(options).bytes(characterAnimation(move).build());
    seeds.push_back({std::string(characterMoveName(move)) + ".anm", w.out});
  }
  AnimWriter withSounds(2, 12);
  withSounds.setBone(1, 1, 64, 0, 0);
  withSounds.addSoundName("step");
  withSounds.addSoundName("swish");
  AnimSoundEvent e;
  e.frame = 3;
  e.sound = 1;
  withSounds.addSoundEvent(e);
  AnimKey k;
  k.frame = 2;
  k.bone = 1;
  k.v = {256, 0, 0, 0};
  withSounds.addKey(k);
  FuzzInputWriter w;
  w.u8(0x02).bytes(withSounds.build());
  seeds.push_back({"sounds.anm", w.out});
  FuzzInputWriter c;
  c.u8(0x31).bytes(creatureAnimation(parseCreatureSource(smallCreatureSource()), 0));
  seeds.push_back({"creature.anm", c.out});
  return seeds;
}
