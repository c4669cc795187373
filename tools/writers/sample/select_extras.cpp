/*
 * Builds the list of named resources that the character-creation sets add to the looks. An entry
 * either carries its own bytes or leaves them empty and names another entry whose data it shares.
 * The weapons come first, independent of the looks; then each look adds shares under its row name
 * where that differs from its prefix, three outfit pieces and four moves. A look's type drives the
 * choices: it picks the row name, and half of it is the class, which decides the outfit.
 */
#include "tools/writers/sample/select_extras.h"

#include <cstdio>

#include "tools/writers/items/item_archives.h"

namespace toolwriters {

const char* const kSelectRowNames[kPlayerLookTypes] = {"bm",   "bf",   "wem", "wef", "hem",
                                                       "hef",  "osrm", "osrf", "dem", "def"};

namespace {

// The weapon each row holds (two rows a class), with the proxy shape it takes.
struct RowWeapon {
  const char* name;
  const char* shape;
  uint32_t colour;  // 0xAABBGGRR
};
constexpr RowWeapon kWeapons[5] = {{"longaxe15", "axe", 0x80A8A0A0u},
                                   {"short_sword11", "sword", 0x80D8C8C8u},
                                   {"mace15", "mace", 0x80A09090u},
                                   {"quarter_staff13", "staff", 0x8028507Au},
                                   {"short_sword11", "sword", 0x80D8C8C8u}};
// Types come in pairs, so the division drops the remainder: types 6 and 7 both give class 3, the
// wizards.
int classOf(int type) { return type / 2; }
bool wizard(int type) { return classOf(type) == 3; }

constexpr uint32_t kLeather = 0x80284A6Eu, kCloth = 0x80703C50u;

// The format must hold exactly one %s. A result over 63 characters would be cut to fit the buffer.
std::string named(const char* format, const std::string& row) {
  char name[64];
  std::snprintf(name, sizeof name, format, row.c_str());
  return name;
}

}  // namespace

std::vector<LookResource> selectionResources(const std::vector<PlayerLook>& looks, bool small) {
  std::vector<LookResource> out;
  const int lods = small ? 1 : 2;
  // The weapons once each (the two sword rows share theirs).
  for (const RowWeapon& w : kWeapons) {
    bool seen = false;
    // A weapon's model and texture are added together, so finding the model's name is enough to
    // skip both.
    for (const LookResource& r : out) seen |= r.name == std::string(w.name) + ".vif";
    if (seen) continue;
    out.push_back({std::string(w.name) + ".vif", heldWeaponModel(w.shape).build(), ""});
    out.push_back({std::string(w.name) + ".tex", textureResource(playerHairTexture(w.colour)), ""});
  }
  for (const PlayerLook& l : looks) {
    const std::string row = kSelectRowNames[l.type];
    if (row != l.prefix) {
      // The look's own resources under the row's name.
      for (const LookResource& r : playerLookResources({l}, small)) {
        // When the look's resource is itself a share, its target is passed on, so the new entry
        // points straight at the one named there and no chain of shares forms.
        const std::string shared = r.sameAs.empty() ? r.name : r.sameAs;
        // Swaps the prefix for the row name: with prefix "osm" and row "osrm", the first three
        // characters go and the rest of the name stays.
        out.push_back({row + r.name.substr(l.prefix.size()), {}, shared});
      }
    }
    const char* outfit = wizard(l.type) ? "cloth1" : "leth";
    const uint32_t colour = wizard(l.type) ? kCloth : kLeather;
    std::string firstTexture;
    for (const char* piece : {"body", "leggings", "boots"}) {
      const std::string stem = row + "_" + outfit + piece + "11";
      out.push_back({stem + ".vif", wornArmourModel(piece, l.build, lods).build(), ""});
      // The three pieces have one colour, so the body's texture carries the bytes and the leggings
      // and boots share it.
      if (firstTexture.empty()) {
        out.push_back({stem + ".tex", textureResource(playerHairTexture(colour)), ""});
        firstTexture = stem + ".tex";
      } else {
        out.push_back({stem + ".tex", {}, firstTexture});
      }
    }
    // Stances are the idle, flourishes the swing: each plays once.
    const CharacterMove moves[4] = {CharacterMove::Idle, CharacterMove::Swing, CharacterMove::Idle,
                                    CharacterMove::Swing};
    for (int i = 0; i < 4; ++i) {
      const std::string name = named(("%s_intro" + std::to_string(i + 1) + ".anm").c_str(), row);
      if (i >= 2) {
        // The second pair shares the first: i = 2 names intro3 and points to intro1, i = 3 names
        // intro4 and points to intro2.
        out.push_back({name, {}, named(("%s_intro" + std::to_string(i - 1) + ".anm").c_str(), row)});
      } else {
        out.push_back({name, characterAnimation(moves[i], l.build).build(), ""});
      }
    }
  }
  return out;
}

}  // namespace toolwriters
