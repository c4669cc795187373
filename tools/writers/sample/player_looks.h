// The players' ten looks (race and sex: character types 0-9) as the sample
// disc draws them, read from a small text source (data/players/looks.txt),
// and the resources made from them: each look's body model (the sample
// character in the look's build), its body textures, hair and beard models
// and their textures per colour letter, named as the game looks them up
// ("%s_bodyv1.vif", "%s_bodyv%d.tex", "%s_hair%da.vif", "%s_hair%d%c.tex",
// "%s_beard%da.vif", "%s_beard%d%c.tex" with the look's prefix), and the
// animations of its model lump in the look's build.
//
// The source, one statement a line, '#' starts a comment; colours are
// 0xAABBGGRR with the GS's alpha (0x80 opaque):
//
//   look TYPE PREFIX HEIGHT BREADTH HEAD   starts a look (types 0-9 once each)
//   body SKIN TUNIC TROUSERS BOOTS         a body variant, numbered from 1
//   hair STYLES                            hair styles 1 to STYLES (at most 8)
//   colour COLOUR                          a hair colour, lettered from 'a'
//                                          (hair and beard share it; at most 8)
//   beard STYLES                           beard styles 1 to STYLES, 0 none
//
// Every look needs a body variant and a hair colour.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/writers/bytes.h"
#include "tools/writers/graphics/model_writer.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/sample/character.h"

namespace toolwriters {

struct BodyColours {
  uint32_t skin = 0, tunic = 0, trousers = 0, boots = 0;
};

struct PlayerLook {
  int type = -1;
  std::string prefix;
  CharacterBuild build;  // with the atlas body texture, turned as the game's bodies face
  std::vector<BodyColours> bodies;
  int hairStyles = 0;
  std::vector<uint32_t> hairColours;
  int beardStyles = 0;
};

constexpr int kPlayerLookTypes = 10;
constexpr int kLookMaxStyles = 8;

// The ten looks by type. Throws WriterError naming the line for a bad
// statement, and for a type missing, given twice or without a body or colour.
std::vector<PlayerLook> parsePlayerLooks(const std::string& source);

// Hair styles: 1 cropped (a cap over the crown), 2 long (the cap and a fall
// down the back), 3 tied (the cap and a tail behind); higher styles repeat
// them, each a little fuller. Beard styles: 1 short (over the jaw), 2 long
// (down to the chest); higher ones repeat them, fuller. Both are one chunk on
// the head bone, drawn on the body as an attachment with the body's bones.
ModelWriter playerHairModel(const CharacterBuild& build, int style);
ModelWriter playerBeardModel(const CharacterBuild& build, int style);

// A body variant's atlas texture (side 32, or 16 for the small set).
TexturePixels playerBodyTexture(const BodyColours& colours, int side);
// A hair or beard texture: the colour with darker strands.
TexturePixels playerHairTexture(uint32_t colour);

struct LookResource {
  std::string name;
  Bytes bytes;
  // The earlier resource of the list whose bytes this one shares ("" none).
  std::string sameAs;
};
// Everything "select.lmp" (small false) or "select2.lmp" (small true) holds
// of the looks: per look its body model, body textures, hair and beard models
// and their textures for every colour letter. The small set's models have one
// coarse level of detail and its body textures are half the side. Hair and
// beard textures of one colour are written once per look and shared.
std::vector<LookResource> playerLookResources(const std::vector<PlayerLook>& looks, bool small);

}  // namespace toolwriters
