// The class feat trees, the global feat table built from them, the feat
// spell table, and the grants of skills and feats into a player's spell book.
#include <cstdio>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gamecore/player/player.h"
#include "gamecore/skills/registry.h"

// Holds the feat rows of each class and a table of spell book rows keyed by feat bit, and puts
// skills and feats into a player's fifteen spell slots. inventoryAdjustSkill is the paying entry:
// it takes one skill point, lets givePlayerSkill or givePlayerFeat fill a slot, and then settles
// the rank. The two grant functions can also be called directly and cost no point. Feats are
// recorded as bits in featBits, with their ranks kept apart from the bits.
skillStruct gSkillTree[5][64];

#define FEAT(name, maxRank, cost, param, bit) \
  { name, 0, maxRank, cost, param, bit, {0, 0} }
// The class tables differ in ranks and costs, but a feat keeps its bit across them: Endurance is
// 0x40 everywhere, with 20 ranks at cost 1 here and 5 at cost 2 for the cleric. The END row closes
// each table.
const skillStruct WarriorSkillTree[] = {
    FEAT("Blunt", 20, 1, 0.0f, 0x2000000),    FEAT("Slashing", 20, 1, 0.0f, 0x4000000),
    FEAT("Slam", 20, 1, 0.0f, 0x20000),       FEAT("Endurance", 20, 1, 0.0f, 0x40),
    FEAT("BindWound", 5, 1, 0.0f, 0x10),      FEAT("DualWield", 20, 1, 0.0f, 0x40000),
    FEAT("GroundPound", 20, 0, 0.0f, 0x400),  FEAT("bullrush", 20, 3, 5.0f, 0x8),
    FEAT("Evade", 1, 1, 0.0f, 0x80000),       FEAT("MuleKick", 1, 1, 0.0f, 0x100000),
    FEAT("DeadEye", 1, 5, 0.0f, 0x200000),    FEAT("DualWield", 1, 1, 0.0f, 0x40000),
    FEAT("END", 0, 0, 0.0f, 0)};
const skillStruct ClericSkillTree[] = {
    FEAT("Blunt", 20, 1, 0.0f, 0x2000000),  FEAT("Root", 1, 1, 0.0f, 0x1000000),
    FEAT("Resurrection", 1, 1, 0.0f, 0x400000), FEAT("Gate", 1, 1, 0.0f, 0x800000),
    FEAT("Endurance", 5, 2, 0.0f, 0x40),    FEAT("BindWound", 5, 1, 0.0f, 0x10),
    FEAT("Meditation", 5, 1, 0.0f, 0x200),  FEAT("DeadEye", 1, 5, 0.0f, 0x200000),
    FEAT("END", 0, 0, 0.0f, 0)};
const skillStruct ShadowKnightSkillTree[] = {
    FEAT("Blunt", 20, 1, 0.0f, 0x2000000), FEAT("Slashing", 20, 1, 0.0f, 0x4000000),
    FEAT("DualWield", 1, 1, 0.0f, 0x40000), FEAT("Endurance", 5, 2, 0.0f, 0x40),
    FEAT("BindWound", 5, 1, 0.0f, 0x10),   FEAT("Meditation", 5, 1, 0.0f, 0x200),
    FEAT("DeadEye", 1, 5, 0.0f, 0x200000), FEAT("END", 0, 0, 0.0f, 0)};
const skillStruct RangerSkillTree[] = {
    FEAT("Blunt", 20, 1, 0.0f, 0x2000000), FEAT("Slashing", 20, 1, 0.0f, 0x4000000),
    FEAT("Root", 1, 1, 0.0f, 0x1000000),   FEAT("DualWield", 1, 1, 0.0f, 0x40000),
    FEAT("Endurance", 5, 2, 0.0f, 0x40),   FEAT("END", 0, 0, 0.0f, 0)};
const skillStruct WizardSkillTree[] = {
    FEAT("Blunt", 20, 1, 0.0f, 0x2000000), FEAT("shock", 20, 16, 0.0f, 0x800),
    FEAT("BindWound", 5, 1, 0.0f, 0x10),   FEAT("Root", 1, 1, 0.0f, 0x1000000),
    FEAT("Gate", 1, 1, 0.0f, 0x800000),    FEAT("Endurance", 5, 2, 0.0f, 0x40),
    FEAT("Meditation", 5, 1, 0.0f, 0x200), FEAT("Root", 1, 1, 0.0f, 0x1000000),
    FEAT("END", 0, 0, 0.0f, 0)};
#undef FEAT

namespace {
spellStruct spellRow(const char* name, int16_t type, int16_t value2, uint8_t b0, uint8_t b1, int16_t p0, int16_t p1,
                     float value, std::initializer_list<int16_t> first, std::initializer_list<int16_t> second,
                     float value2f, uint64_t bit, uint32_t w0 = 0, uint32_t w1 = 0) {
  spellStruct s;
  std::snprintf(s.name, sizeof s.name, "%s", name);
  s.type = type;
  s.value2 = value2;
  s.byte0 = b0;
  s.byte1 = b1;
  s.pair[0] = p0;
  s.pair[1] = p1;
  s.value = value;
  int i = 0;
  // Nothing bounds i here, so a list must not be longer than a colours row; the calls below pass
  // four values each.
  for (int16_t v : first) s.colours[0][i++] = v;
  i = 0;
  for (int16_t v : second) s.colours[1][i++] = v;
  s.value2f = value2f;
  s.featBit = bit;
  s.words[0] = w0;
  s.words[1] = w1;
  return s;
}
const std::initializer_list<int16_t> kNone = {0, 0, 0, 0};
}  // namespace

// givePlayerFeat searches this table by feat bit and stops at END, so that row must stay last. The
// rows are built by function calls at start-up, so static initialisers in other source files must
// not rely on them.
const spellStruct spellTable[] = {
    spellRow("Accuracy", 29, 0, 1, 0, 0, 0, 0.0f, kNone, kNone, 0.0f, 0x4),
    spellRow("Targetting", 29, 0, 1, 0, 0, 0, 0.0f, kNone, kNone, 0.0f, 0x2),
    spellRow("BindWound", 29, 0, 1, 0, 0, 0, 0.0f, kNone, kNone, 0.0f, 0x10),
    spellRow("bullrush", 3, 100, 1, 0, 16, 32, 4.0f, kNone, kNone, 0.0f, 0x8, 0x10, 0x20),
    spellRow("shock", 16, 0, 3, 0, 36, 36, 15.0f, {100, 200, 255, 0}, {0, 310, 510, -96}, 0.0f, 0x800),
    spellRow("knockback", 21, 150, 3, 0, 1, 5, 8.0f, {100, 200, 255, 0}, {0, 310, 512, -96}, 0.0f, 0x8000),
    spellRow("ArcaneQuiver", 29, 0, 1, 0, 4, 8, 1.0f, kNone, kNone, 0.0f, 0x10000),
    spellRow("Endurance", 29, 0, 1, 0, 4, 8, 1.0f, kNone, kNone, 0.0f, 0x40),
    spellRow("Defense", 29, 0, 1, 0, 4, 8, 1.0f, kNone, kNone, 0.0f, 0x80),
    spellRow("Willpower", 29, 0, 1, 0, 4, 8, 1.0f, kNone, kNone, 0.0f, 0x100),
    spellRow("Meditation", 29, 0, 1, 0, 4, 8, 1.0f, kNone, kNone, 0.0f, 0x200),
    spellRow("GroundPound", 12, 0, 1, 0, 1, 40, 10.0f, kNone, kNone, 0.0f, 0x400, 0x10, 0x80),
    spellRow("Slam", 37, 0, 1, 2, 4, 8, 1.0f, kNone, kNone, 0.0f, 0x20000),
    spellRow("DualWield", 29, 0, 1, 0, 4, 8, 1.0f, kNone, kNone, 0.0f, 0x40000),
    spellRow("Evade", 29, 0, 1, 0, 4, 8, 1.0f, kNone, kNone, 0.0f, 0x80000),
    spellRow("MuleKick", 29, 0, 1, 0, 4, 8, 1.0f, kNone, kNone, 0.0f, 0x100000),
    spellRow("DeadEye", 29, 0, 1, 0, 4, 8, 1.0f, kNone, kNone, 0.0f, 0x200000),
    spellRow("Resurrection", 23, 0, 1, 2, 1, 8, 20.0f, {250, 200, 100, 0}, {250, 200, 150, -96}, 0.05f, 0x400000),
    spellRow("Gate", 24, 0, 1, 2, 1, 8, 10.0f, {100, 200, 255, 0}, {86, 126, 250, -96}, 0.05f, 0x800000),
    spellRow("Blunt", 29, 0, 1, 0, 2, 4, 0.0f, kNone, kNone, 0.0f, 0x2000000),
    spellRow("Slashing", 29, 0, 1, 0, 2, 4, 0.0f, kNone, kNone, 0.0f, 0x4000000),
    spellRow("END", 0, 0, 0, 0, 0, 0, 0.0f, kNone, kNone, 0.0f, 0),
};

namespace {
// These two belong to different numberings: the first is compared with a registry skill's kind,
// the second with the type of a spellTable row.
constexpr int kPassiveSkill = 3;
constexpr int kPassiveFeat = 29;

// Gives -1 for an id outside 1 to 61 or an empty registry entry, which callers treat as no such
// skill.
int skillKind(int skill) {
  return skill >= 1 && skill <= 61 && skills[skill] ? skills[skill]->kind : -1;
}
int freeSpellSlot(const playerStruct& p) {
  // A type of 0xFFFF marks a free slot, and the lowest one is taken. The cast makes a stored -1
  // compare equal to it.
  for (int i = 0; i < 15; ++i)
    if (static_cast<uint16_t>(p.spellBook[i].type) == 0xFFFF) return i;
  return -1;
}
}  // namespace

void givePlayerSkill(int skill, int n) {
  if (n < 0 || n > 3) return;
  const int kind = skillKind(skill);
  if (kind < 0 || kind == kPassiveSkill) return;
  playerStruct& p = player[n];
  // The name is compared as well because feats copied from spellTable use type differently: Slam's
  // row has type 37, which must not pass for skill 37.
  for (const spellStruct& s : p.spellBook)
    if (s.type == skill && std::strcmp(s.name, "newstyle") == 0) return;
  const int slot = freeSpellSlot(p);
  if (slot < 0) return;
  spellStruct& s = p.spellBook[slot];
  s = spellStruct{};
  std::memcpy(s.name, "newstyle", 9);
  s.type = static_cast<int16_t>(skill);
  s.byte0 = 1;
  s.byte1 = static_cast<uint8_t>(kind);
  // A rank already earned is kept; only a skill without one starts at 1. With a full book the
  // function has returned before this.
  if (playerGetSkillRank(n, skill) < 1) playerSetSkillRank(n, skill, 1);
}

// Returns -2 for a refusal, 0 when no row has the bit, otherwise the updated feat bits. Slot -1
// means the first free slot and refuses a feat already owned; an explicit slot from 0 to 14 is
// overwritten even then.
long long givePlayerFeat(long long bit, int n, int slot) {
  if (n < 0 || n > 3) return -2;
  playerStruct& p = player[n];
  if (slot == -1) {
    if (p.featBits & static_cast<uint64_t>(bit)) return -2;
    slot = freeSpellSlot(p);
    if (slot < 0) return -2;
  }
  if (slot < 0 || slot > 14) return -2;
  const spellStruct* row = spellTable;
  while (std::strcmp(row->name, "END") != 0 && row->featBit != static_cast<uint64_t>(bit)) ++row;
  if (std::strcmp(row->name, "END") == 0) return 0;
  // Passive feats take no slot; they live on in featBits alone.
  if (row->type != kPassiveFeat) p.spellBook[slot] = *row;
  // The one-off bonuses depend on the bit still being clear, so it is set only after them.
  // Granting an owned feat again into a chosen slot therefore adds nothing.
  if (!(p.featBits & static_cast<uint64_t>(bit))) {
    if (bit == 0x40) p.maxWeight += 15.0f;
    if (bit == 0x80) {
      p.maxHealth += 3.0f;
      p.health += 3.0f;
      // Health of 20 out of 20 becomes 23 out of 23; the clamp matters only if health was above
      // its maximum beforehand.
      if (p.health > p.maxHealth) p.health = p.maxHealth;
    }
    if (bit == 0x100) {
      p.maxEnergy += 5.0f;
      p.energy += 5.0f;
      if (p.energy > p.maxEnergy) p.energy = p.maxEnergy;
    }
  }
  p.featBits |= static_cast<uint64_t>(bit);
  return static_cast<long long>(p.featBits);
}

void inventoryAdjustSkill(int n, int isSkill, long long id) {
  if (n < 0 || n > 3) return;
  playerStruct& p = player[n];
  if (p.skillPoints <= 0) return;
  if (isSkill) {
    const int skill = static_cast<int>(id);
    const int kind = skillKind(skill);
    if (kind < 0) return;
    const int rank = playerGetSkillRank(n, skill);
    if (rank >= 20) return;
    --p.skillPoints;
    // A full spell book takes the point and still raises the rank.
    if (rank == 0 && kind != kPassiveSkill) givePlayerSkill(skill, n);
    // A first grant has already moved the rank from 0 to 1, so comparing with the old rank avoids
    // counting it twice. Passive skills and later ranks are raised here.
    if (playerGetSkillRank(n, skill) == rank) playerSetSkillRank(n, skill, rank + 1);
    return;
  }
  const int rank = playerGetFeatRank(n, id);
  if (rank >= 20) return;
  --p.skillPoints;
  // From the second rank on this call is refused because the bit is set, and only the rank below
  // changes.
  givePlayerFeat(id, n, -1);
  playerSetFeatRank(n, id, rank + 1);
}
