// Stored items and item specifications: the packed 72-byte item of save
// images and level records, and the item specification text of a level's tags
// ("item=..." of items lying in the world, chests and racks).
//
// Input: one byte of options (bit 0: the item specification names a unique
// item; bits 1-3: the language), then a 72-byte record, then the
// specification text. The record is unpacked and, when accepted, named,
// priced and weighed, packed and unpacked again (it must come back the
// same); the item specification is made into an item and treated likewise.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/kernel/core.h"
#include "gamecore/player/item.h"

namespace {

void useItem(item::description* d) {
  item::getName(d, 1);
  item::getName(d, 0);
  item::getValue(d);
  item::getWeight(d);
  item::getArmorBonus(d);
  item::getAttackBonus(d);
  int lo, hi;
  item::getDamageRangeAll(d, &lo, &hi, 1);
  item::getDamageRange(d, &lo, &hi);
  const int proxy = item::getProxyMeshId(d);
  if (proxy < 0 || proxy >= item::kProxyRows) fuzzFinding("a proxy model row outside the list");
  item::description copy = *d;
  item::pack(&copy);
  if (!item::unpack(&copy)) fuzzFinding("an item that packed does not unpack");
  if (std::memcmp(&copy, d, sizeof copy) != 0) fuzzFinding("an item changed through pack and unpack");
}

}  // namespace

FUZZ_TARGET(items) {
  static const int8_t kLanguages[8] = {0, 1, 3, 4, 0, 1, 3, 4};
  FuzzInput in(data, size);
  const uint8_t options = in.u8();
  std::vector<uint8_t> record = in.bytes(sizeof(item::description));
  record.resize(sizeof(item::description), 0);
  std::vector<uint8_t> text = in.rest();
  std::string spec(text.begin(), text.end());
  spec = spec.substr(0, spec.find('\0'));
  const int8_t saved = language;
  language = kLanguages[(options >> 1) & 7];
  fuzzRefusable([&] {
    item::description d;
    std::memcpy(&d, record.data(), sizeof d);
    if (item::unpack(&d)) useItem(&d);
    item::description made;
    item::create(spec.c_str(), &made, -1, options & 1);
    if (!made.entry()) fuzzFinding("a specification made no item");
    useItem(&made);
  });
  language = saved;
  return 0;
}

FUZZ_SEEDS(items) {
  std::vector<FuzzSeed> seeds;
  const struct {
    const char* name;
    const char* spec;
    int named;
  } kSeeds[] = {
      {"longsword.bin", "longsword+firedamage10-15+resistfire12", 0},
      {"arrows.bin", "arrows", 0},
      {"dagger-mesh.bin", "dagger+mesh2+critical5+fireburst10,3-7", 0},
      {"trinket.bin", "trinketpart+mesh6", 0},
      {"empty-segments.bin", "dagger++critical", 0},
  };
  for (const auto& s : kSeeds) {
    item::description d;
    item::create(s.spec, &d, -1, s.named);
    d.prefix = 3;
    d.suffix = 0;
    item::pack(&d);
    FuzzInputWriter w;
    std::vector<uint8_t> bytes(sizeof d);
    std::memcpy(bytes.data(), &d, sizeof d);
    w.u8(static_cast<uint8_t>(s.named | 2 * (seeds.size() % 4))).bytes(bytes);
    const std::string spec = s.spec;
    w.bytes(std::vector<uint8_t>(spec.begin(), spec.end()));
    seeds.push_back({s.name, w.out});
  }
  // A unique item, by its whole key.
  item::description u;
  item::create(item::namedItemTable[5].name, &u, -1, 1);
  item::pack(&u);
  std::vector<uint8_t> bytes(sizeof u);
  std::memcpy(bytes.data(), &u, sizeof u);
  FuzzInputWriter w;
  w.u8(1 | 6).bytes(bytes);
  const std::string spec = item::namedItemTable[5].name;
  w.bytes(std::vector<uint8_t>(spec.begin(), spec.end()));
  seeds.push_back({"named.bin", w.out});
  return seeds;
}
