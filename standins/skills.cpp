// Stand-in for the skills and spells: the registry holds only the dodge
// skill, whose chances are what a test sets (0: nothing is deflected).
#include "standins/skills.h"

namespace {
SkillDodge dodge;
}

Skill* skills[kSkillCount] = {nullptr, nullptr, &dodge};

float Skill::evaluateCreatureRampAtRank(int, int) { return creatureRamp; }
float SkillDodge::getDeflectionChance(int rank) { return chancePerRank * static_cast<float>(rank); }
