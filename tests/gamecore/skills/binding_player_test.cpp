// A player's cast of a disease ability when the block pools are full: the
// ability makes nothing, and the cast still costs its recast and energy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gamecore/kernel/mem.h"
#include "gamecore/skills/registry.h"
#include "tests/gamecore/player/player_fixture.h"

namespace {

class KnightCast : public PlayerStep {
 protected:
  void SetUp() override {
    for (int n = 0; n < 4; ++n) playerSetObject(n, nullptr);
    PlayerStep::SetUp();
  }
};

TEST_F(KnightCast, AFullPoolStillSpendsTheRecastAndTheEnergy) {
  struct Case {
    bool full;
    bool shield;
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full ? "pools full" : "room");
    Player* p = hero(0, {0, 0, 0}, 3);
    playerSetSkillRank(0, kSkillDiseaseShield, 1);
    player[0].maxEnergy = player[0].energy = 100.0f;
    spellStruct slot;
    std::strcpy(slot.name, "newstyle");
    slot.type = kSkillDiseaseShield;
    std::vector<void*> taken;
    if (c.full)
      while (void* b = blockAlloc(static_cast<int>(sizeof(SpellDiseaseShield)))) taken.push_back(b);
    p->recastDelay = 0;
    p->castNewStyle(&slot);
    for (void* b : taken) blockFree(b);
    EXPECT_EQ(p->checkIfSpellIsRunning(typeid(SpellDiseaseShield)) != nullptr, c.shield);
    EXPECT_EQ(p->recastDelay, 25);
    EXPECT_FLOAT_EQ(player[0].energy, 57.0f) << "43 energy at rank 1, shield or not";
    delete p;
  }
}

}  // namespace
