/*
 * Turns the looks text into checked PlayerLook records and those into named models and textures.
 * parsePlayerLooks reads statements into one slot per type and rejects an incomplete set;
 * playerLookResources then walks the slots in order, building the body, hair and beard models from
 * each look's CharacterBuild. Hair and beard are placed from the head's measurements on that
 * build, so they follow its scales. Textures are painted from the look's colours, and repeated
 * hair textures are listed as references to an earlier entry.
 */
#include "tools/writers/sample/player_looks.h"

#include <cstdio>
#include <sstream>

namespace toolwriters {

namespace {

// Base 0 lets the text use 0x for hex; a leading 0 alone means octal. stoul's two exceptions, for
// no number and for one out of range, are both logic_error. The check on used refuses trailing
// characters, and the one on v matters where unsigned long is wider than 32 bits.
uint32_t colourOf(const std::string& word) {
  size_t used = 0;
  unsigned long v = 0;
  try {
    v = std::stoul(word, &used, 0);
  } catch (const std::logic_error&) {
    throw WriterError("bad colour '" + word + "'");
  }
  if (used != word.size() || v > 0xFFFFFFFFul) throw WriterError("bad colour '" + word + "'");
  return static_cast<uint32_t>(v);
}

// The range test is written as a negated "inside" so that a NaN, which stod can read and which
// fails both comparisons, is refused too.
double scaleOf(const std::string& word) {
  size_t used = 0;
  double v = 0;
  try {
    v = std::stod(word, &used);
  } catch (const std::logic_error&) {
    throw WriterError("bad scale '" + word + "'");
  }
  // A build far from the sample's would leave the animations' fixed-point
  // range and the bones' reach.
  if (used != word.size() || !(v >= 0.5 && v <= 1.5)) throw WriterError("a scale is 0.5 to 1.5: '" + word + "'");
  return v;
}

// Both bounds are inclusive. Unlike colourOf this reads decimal only, so "0x5" stops after the 0
// and is refused.
int countOf(const std::string& word, int low, int high) {
  size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(word, &used);
  } catch (const std::logic_error&) {
    throw WriterError("bad number '" + word + "'");
  }
  if (used != word.size() || v < low || v > high)
    throw WriterError("'" + word + "' is not " + std::to_string(low) + " to " + std::to_string(high));
  return v;
}

// The head's box on a build: its bottom, top, half width and depth, scale,
// and the sign of y that its face looks along.
struct HeadBox {
  float bottom, top, half, scale, front;
};
// The extents are half sizes about the mesh centre, so bottom and top lie one extent below and
// above it. The x extent serves as the half depth as well. Multiplying a y offset by front puts
// positive values on the face's side, whichever way the build is turned.
HeadBox headOf(const CharacterBuild& build) {
  const CharacterBoneDef d = characterBone(kCharHead, build);
  const float bottom = static_cast<float>(d.bindPosition[2] + d.meshCentre[2] - d.extent[2]);
  return {bottom, static_cast<float>(d.bindPosition[2] + d.meshCentre[2] + d.extent[2]),
          static_cast<float>(d.extent[0]), static_cast<float>(build.head), build.turned ? -1.0f : 1.0f};
}

void addBox(std::vector<ModelTriangle>& out, const std::array<float, 3>& c, const std::array<float, 3>& h) {
  std::vector<ModelTriangle> box = modelBox(c, h, kCharHead);
  out.insert(out.end(), box.begin(), box.end());
}

// Scales the three colour bytes and leaves the alpha byte alone. Division truncates: 0x80402010 at
// 70 percent becomes 0x802C160B.
uint32_t darker(uint32_t colour, int percent) {
  uint32_t out = colour & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) out |= (((colour >> shift) & 0xFF) * static_cast<uint32_t>(percent) / 100) << shift;
  return out;
}

// The three arguments are passed for every format, and printf ignores those a format does not use.
// A format must therefore take them in this order: string, number, letter.
std::string nameOf(const char* format, const std::string& prefix, int number = 0, char letter = 0) {
  char name[64];
  std::snprintf(name, sizeof name, format, prefix.c_str(), number, letter);
  return name;
}

}  // namespace

std::vector<PlayerLook> parsePlayerLooks(const std::string& source) {
  // Sized once and never grown, so current can point into it while lines are read. Looks may come
  // in any order, since each goes to the slot of its type.
  std::vector<PlayerLook> looks(kPlayerLookTypes);
  PlayerLook* current = nullptr;
  std::istringstream in(source);
  std::string line;
  int lineNo = 0;
  try {
    while (std::getline(in, line)) {
      ++lineNo;
      const std::vector<std::string> w = sourceWords(line);
      if (w.empty()) continue;
      // n counts the keyword itself, so "hair STYLES" needs 2. It must run before a branch reads
      // w[1] or follows current, which is null until the first look.
      auto need = [&](size_t n) {
        if (w.size() != n) throw WriterError("'" + w[0] + "' takes " + std::to_string(n - 1) + " words");
        if (w[0] != "look" && !current) throw WriterError("'" + w[0] + "' before a look");
      };
      if (w[0] == "look") {
        need(6);
        const int type = countOf(w[1], 0, kPlayerLookTypes - 1);
        // A slot's type stays -1 until its look statement is read, which also lets the final pass
        // find the missing ones.
        if (looks[type].type >= 0) throw WriterError("look " + w[1] + " given twice");
        if (w[2].empty() || w[2].size() > 8) throw WriterError("a prefix is 1 to 8 letters");
        current = &looks[type];
        current->type = type;
        current->prefix = w[2];
        current->build.height = scaleOf(w[3]);
        current->build.breadth = scaleOf(w[4]);
        current->build.head = scaleOf(w[5]);
        current->build.atlas = true;
        current->build.turned = true;
      } else if (w[0] == "body") {
        need(5);
        current->bodies.push_back({colourOf(w[1]), colourOf(w[2]), colourOf(w[3]), colourOf(w[4])});
      } else if (w[0] == "hair") {
        need(2);
        current->hairStyles = countOf(w[1], 0, kLookMaxStyles);
      } else if (w[0] == "colour") {
        need(2);
        // The cap also keeps the texture letters within 'a' to 'h'.
        if (current->hairColours.size() == kLookMaxStyles) throw WriterError("at most 8 colours a look");
        current->hairColours.push_back(colourOf(w[1]));
      } else if (w[0] == "beard") {
        need(2);
        current->beardStyles = countOf(w[1], 0, kLookMaxStyles);
      } else {
        throw WriterError("unknown statement '" + w[0] + "'");
      }
    }
  } catch (const WriterError& e) {
    // Adds the line number to errors from the helpers above; the checks after the loop concern
    // whole looks and have no line to name.
    throw WriterError("looks line " + std::to_string(lineNo) + ": " + e.what());
  }
  for (int t = 0; t < kPlayerLookTypes; ++t) {
    const PlayerLook& l = looks[t];
    if (l.type < 0) throw WriterError("looks: no look " + std::to_string(t));
    if (l.bodies.empty()) throw WriterError("looks: look " + std::to_string(t) + " has no body");
    if (l.hairColours.empty()) throw WriterError("looks: look " + std::to_string(t) + " has no hair colour");
  }
  return looks;
}

ModelWriter playerHairModel(const CharacterBuild& build, int style) {
  if (style < 1 || style > kLookMaxStyles) throw WriterError("no hair style " + std::to_string(style));
  const HeadBox h = headOf(build);
  // The style splits into a shape and a fullness step: style 5 gives shape 1 at 1.15 times the
  // head scale, style 7 shape 0 at 1.3 times.
  const int shape = (style - 1) % 3;
  const float k = h.scale * (1.0f + 0.15f * static_cast<float>((style - 1) / 3));
  std::vector<ModelTriangle> tris;
  // A cap over the crown, a little back from the brow.
  addBox(tris, {0.0f, -0.5f * k * h.front, h.top}, {h.half + 0.5f * k, h.half + 0.5f * k, 1.5f * k});
  if (shape == 1)
    addBox(tris, {0.0f, (-h.half - 0.6f * k) * h.front, h.top - 5.0f * k}, {h.half + 0.2f * k, 0.7f * k, 5.5f * k});
  // The tail's near side is flush with the back of the head, and it hangs from the crown to 6k
  // below it.
  if (shape == 2) addBox(tris, {0.0f, (-h.half - 1.3f * k) * h.front, h.top - 3.0f * k}, {1.3f * k, 1.3f * k, 3.0f * k});
  ModelWriter w(1);
  w.setChunk(0, 0, tris);
  return w;
}

ModelWriter playerBeardModel(const CharacterBuild& build, int style) {
  if (style < 1 || style > kLookMaxStyles) throw WriterError("no beard style " + std::to_string(style));
  const HeadBox h = headOf(build);
  // Shapes alternate here, so fullness grows every second style: style 4 is long at 1.15 times the
  // head scale.
  const float k = h.scale * (1.0f + 0.15f * static_cast<float>((style - 1) / 2));
  const bool longBeard = (style - 1) % 2 == 1;
  // From the mouth down over the jaw, or on down the chest.
  const float top = h.bottom + 4.2f * k, bottom = longBeard ? h.bottom - 5.2f * k : h.bottom - 0.2f * k;
  std::vector<ModelTriangle> tris;
  // The box starts 0.4k inside the face and stands 1.2k out from it, which leaves no gap at the
  // skin.
  addBox(tris, {0.0f, (h.half + 0.4f * k) * h.front, (top + bottom) / 2}, {h.half - 0.8f * k, 0.8f * k, (top - bottom) / 2});
  ModelWriter w(1);
  w.setChunk(0, 0, tris);
  return w;
}

TexturePixels playerBodyTexture(const BodyColours& colours, int side) {
  if (side != 16 && side != 32) throw WriterError("a body texture is 16 or 32 texels a side");
  TexturePixels p;
  p.width = p.height = side;
  p.colours.resize(static_cast<size_t>(side) * side);
  const int half = side / 2;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      // The quarters are skin and tunic above, trousers and boots below. The hem covers rows 13 to
      // 15 of a 32 texture and rows 6 and 7 of a 16 one.
      const bool right = x >= half, lower = y >= half;
      uint32_t c = !lower ? (right ? colours.tunic : colours.skin) : (right ? colours.boots : colours.trousers);
      // A darker hem along the tunic's lower edge.
      if (right && !lower && y >= half - half / 8 - 1) c = darker(c, 70);
      p.colours[static_cast<size_t>(y) * side + x] = c;
    }
  return p;
}

TexturePixels playerHairTexture(uint32_t colour) {
  TexturePixels p;
  p.width = p.height = 8;
  p.colours.resize(64);
  // One texel in four along each row is dark, shifted a step per row into diagonals; as 8 is a
  // multiple of 4 the pattern also repeats without a seam.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) p.colours[static_cast<size_t>(y) * 8 + x] = (x + y) % 4 == 0 ? darker(colour, 80) : colour;
  return p;
}

std::vector<LookResource> playerLookResources(const std::vector<PlayerLook>& looks, bool small) {
  std::vector<LookResource> out;
  for (const PlayerLook& l : looks) {
    out.push_back({nameOf("%s_bodyv1.vif", l.prefix), characterModel(l.build, small ? 1 : 2).build(), ""});
    for (size_t v = 0; v < l.bodies.size(); ++v)
      out.push_back({nameOf("%s_bodyv%d.tex", l.prefix, static_cast<int>(v) + 1),
                     textureResource(playerBodyTexture(l.bodies[v], small ? 16 : 32)), ""});
    // The first texture of each colour letter; later styles share it.
    std::vector<std::string> colourTexture(l.hairColours.size());
    auto part = [&](const char* modelFormat, const char* textureFormat, int styles, bool beard) {
      for (int s = 1; s <= styles; ++s) {
        out.push_back({nameOf(modelFormat, l.prefix, s),
                       (beard ? playerBeardModel(l.build, s) : playerHairModel(l.build, s)).build(), ""});
        for (size_t c = 0; c < l.hairColours.size(); ++c) {
          const std::string name = nameOf(textureFormat, l.prefix, s, static_cast<char>('a' + c));
          // With two hair styles, hair 1 'a' carries the bytes, while hair 2 'a' and every beard
          // 'a' have empty bytes and name it in sameAs. The entry named always comes earlier in
          // the list.
          if (colourTexture[c].empty()) {
            out.push_back({name, textureResource(playerHairTexture(l.hairColours[c])), ""});
            colourTexture[c] = name;
          } else {
            out.push_back({name, {}, colourTexture[c]});
          }
        }
      }
    };
    // Hair goes first, so beards refer to hair textures; in a look with no hair styles the first
    // beard carries the bytes.
    part("%s_hair%da.vif", "%s_hair%d%c.tex", l.hairStyles, false);
    part("%s_beard%da.vif", "%s_beard%d%c.tex", l.beardStyles, true);
  }
  return out;
}

}  // namespace toolwriters
