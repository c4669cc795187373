// Stored player records: the 23,984-byte record that save images carry and a
// network launch hands to every console. Input: the record's bytes. An
// accepted record must come back the same through the stored form, and every
// reference it holds must name a used entry of its own lists.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/player/player.h"

namespace {

void checkRecord(playerStruct& live) {
  auto used = [&](uint32_t ref) {
    if (ref == 0) return;
    const item::description* d = live.itemAt(ref);
    const int list = static_cast<int>((ref - 1) / 64), index = static_cast<int>((ref - 1) % 64);
    if (!d || index >= live.inventory[list].count || !d->entry()) fuzzFinding("a reference to an unused entry");
  };
  for (uint32_t r : live.equipment) used(r);
  for (uint32_t r : live.weaponSet) used(r);
  used(live.offHandWeapon);
  for (item::list& l : live.inventory)
    for (int i = 0; i < l.count; ++i) item::getWeight(&l.entries[i]);
  playerStruct again;
  playerToStored(live, &again);
  playerStruct back;
  if (!playerFromStored(&again, sizeof again, &back)) fuzzFinding("a record that stored does not load");
  if (std::memcmp(&back, &live, sizeof back) != 0) fuzzFinding("a record changed through the stored form");
}

}  // namespace

FUZZ_TARGET(player_record) {
  FuzzInput in(data, size);
  std::vector<uint8_t> bytes = in.rest();
  fuzzMustNotStop([&] {
    playerStruct live;
    if (playerFromStored(bytes.data(), bytes.size(), &live)) checkRecord(live);
  });
  return 0;
}

FUZZ_SEEDS(player_record) {
  std::vector<FuzzSeed> seeds;
  playerGlobalInit();
  const struct {
    const char* name;
    int type;
  } kSeeds[] = {{"warrior.bin", 0}, {"ranger.bin", 2}, {"wizard.bin", 6}, {"knight.bin", 9}};
  for (const auto& s : kSeeds) {
    char name[32] = "Seed";
    playerInit(3, s.type, name, 1, 2, s.type == 0 ? 0 : -1, 0, nullptr);
    playerSetSkillRank(3, 33, 2);
    player[3].questCount = 1;
    std::strcpy(player[3].quests[0].key, "q_first");
    playerStruct stored;
    playerToStored(player[3], &stored);
    std::vector<uint8_t> bytes(sizeof stored);
    std::memcpy(bytes.data(), &stored, sizeof stored);
    seeds.push_back({s.name, bytes});
  }
  player[3] = playerStruct{};
  return seeds;
}
