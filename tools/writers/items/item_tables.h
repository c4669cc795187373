// The item tables' generator: reads the item sources in data/items (the
// item rows, the named items, the quality and suffix words, the proxy
// models and the names in four languages) and writes the program's tables
// (gamecore/player/itemtables.cpp) and the item texts of the text lumps
// (data/text/items*.txt). The equipment lump's proxy models are made from
// the same proxy list (equipmentLump).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"

namespace toolwriters {

struct ItemRowSource {
  std::string key;
  int level = 0;
  std::string weight;  // as written (a float literal)
  int quantity = 1;
  int minDamage = 0, maxDamage = 0, value = 0, armor = 0, attack = 0;
  int slot = 15, kind = 2, weaponClass = 0;
  uint32_t damageType = 0;
  int variants = 0;
  std::string model;  // empty: none
  int proxy = 0;
  uint64_t bits = 0;  // without the variant count
};

struct NamedRowSource {
  std::string spec;
  std::string templateKey;
  int level = 0;
  int variants = 0;
  bool plain = false;
};

struct PrefixSource {
  std::string word;
  int level = 1, extra1 = 1, tint = 1, extra2 = 1;
  std::string weapon, armour;  // empty: none
  uint64_t materialMask = 0;
  uint32_t damageTypeMask = 0;
};

struct SuffixSource {
  std::string word;
  int level = 1;
  std::array<std::string, 3> texts;  // empty: none
};

struct ProxySource {
  std::string model, texture, shape;
  uint32_t colour = 0;  // 0xRRGGBB
};

struct ItemSources {
  std::vector<ItemRowSource> items;
  std::vector<NamedRowSource> named;
  std::vector<PrefixSource> prefixes;
  std::vector<SuffixSource> suffixes;
  std::vector<ProxySource> proxies;
  // key, then the texts in English, French, German, Spanish.
  std::vector<std::array<std::string, 5>> names;
};

// Reads items.txt, named.txt, prefixes.txt, suffixes.txt, proxies.txt and
// names.txt of a folder. Throws WriterError naming the file and line for a
// malformed row, a template key that is no item row, a proxy row out of
// range, a specification of more than 207 characters or a row count other
// than the tables' (428 items, 732 named, 57 prefixes, 90 suffixes, 105
// proxies).
ItemSources readItemSources(const std::string& folder);

// The C++ source of the tables.
std::string itemTablesSource(const ItemSources& sources);
// The text source (key<TAB>text lines) of a language: 0 English, 1 French,
// 2 German, 3 Spanish.
std::string itemTextSource(const ItemSources& sources, int language);

// A named row's fields as the generator derives them from its template row:
// damage and armour raised by level / 25, the attack the middle of the
// damage range, its own level and variant count, bit 37 unless plain.
ItemRowSource namedRowFields(const ItemSources& sources, const NamedRowSource& named);

// The boxes of a proxy shape ("sword", "body", ...), lying on the ground (z
// up), about 12 to 40 units long: centre and half sizes. Throws WriterError
// for an unknown shape.
using ProxyBox = std::pair<std::array<float, 3>, std::array<float, 3>>;
std::vector<ProxyBox> shapeBoxes(const std::string& shape);
// A proxy's 8 x 8 texture: the colour (0xRRGGBB) with a lighter band, so
// that the faces show.
struct TexturePixels;
TexturePixels proxyTexture(uint32_t rgb);

// The proxy models' resources: per row "<model>.vif" and "<texture>.tex",
// then "compbow_shot.anm"; name and bytes.
std::vector<std::pair<std::string, Bytes>> equipmentResources(const ItemSources& sources);

}  // namespace toolwriters
