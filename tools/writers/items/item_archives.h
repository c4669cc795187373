// The sample disc's item picture archive and equipment archives, made from
// a list of what the disc's characters wear and find (data/items/caches.txt),
// the items' proxy shapes and the ten looks' builds.
//
// The list, one statement a line, '#' starts a comment:
//
//   weapon NAME PROXY          a weapon as the caches ask for it ("axe11":
//                              its model with the variant's digits): its
//                              pair in "wcache", proxy row PROXY's shape held
//                              in the right hand, and its picture "NAME.tex"
//   armour MODEL TINT PROXY    an armour piece ("leatherbody1", tint 1): per
//                              look that wears it (cloth the two Osrani
//                              looks, other materials the other eight) the
//                              pair "<look prefix>_<MODEL><TINT>" in
//                              "eqcache" and "eqcache2", proxy row PROXY's
//                              colour fitted over the look's bones (the
//                              proxy's shape says where: body, boots,
//                              gloves, helmet or leggings), and its picture
//   picture NAME PROXY         a picture alone ("NAME" with its ".tex")
//
// Pictures are 48 x 48: the proxy's shape seen from above on a clear ground,
// its colour lighter where it stands higher. Tints above 1 darken the
// piece's colour a little each.
#pragma once

#include <string>
#include <vector>

#include "tools/writers/graphics/model_writer.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/items/item_tables.h"
#include "tools/writers/items/itemcache_writer.h"
#include "tools/writers/sample/player_looks.h"

namespace toolwriters {

struct SampleItemArchives {
  CacheArchive pictures;     // "piccache"
  CacheArchive armour;       // "eqcache"
  CacheArchive smallArmour;  // "eqcache2": the small characters' set
  CacheArchive weapons;      // "wcache"
  // The pictures "piccache" holds, for a manifest that adds more of its own.
  std::vector<ArchivePicture> pictureList;
};

// Throws WriterError naming the line for a bad statement, a proxy row out of
// range or a proxy shape that no armour piece fits.
SampleItemArchives sampleItemArchives(const std::string& list, const ItemSources& items,
                                      const std::vector<PlayerLook>& looks);

// A picture of a proxy shape in a colour (0xRRGGBB).
TexturePixels itemPicture(const std::string& shape, uint32_t rgb);
// A weapon's model for the right hand (attachment point 0): the shape
// reaching ahead from the grip (a bow upright), with trail points from the
// grip to the tip and a glow at the tip.
ModelWriter heldWeaponModel(const std::string& shape);
// An armour piece of a shape ("body", "boots", "gloves", "helmet",
// "leggings") over a build's bones, drawn with the body's bones; lods as the
// look's body has them. It replaces none of the body's parts.
ModelWriter wornArmourModel(const std::string& shape, const CharacterBuild& build, int lods);

}  // namespace toolwriters
