#include "tools/writers/items/item_archives.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "tools/writers/sample/character.h"

namespace toolwriters {

namespace {

constexpr int kPictureSide = 48;

uint32_t dimmed(uint32_t rgb, int tint) {
  const int percent = std::max(40, 100 - 12 * (tint - 1));
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8)
    out |= (((rgb >> shift) & 0xFF) * static_cast<uint32_t>(percent) / 100) << shift;
  return out;
}

const ProxySource& proxyRow(const ItemSources& items, const std::string& word) {
  size_t used = 0;
  int row = -1;
  try {
    row = std::stoi(word, &used);
  } catch (const std::logic_error&) {
  }
  if (used != word.size() || row < 0 || row >= static_cast<int>(items.proxies.size()))
    throw WriterError("no proxy row '" + word + "'");
  return items.proxies[static_cast<size_t>(row)];
}

bool isArmourShape(const std::string& shape) {
  return shape == "body" || shape == "boots" || shape == "gloves" || shape == "helmet" || shape == "leggings";
}

void addBox(std::vector<ModelTriangle>& out, const std::array<float, 3>& c, const std::array<float, 3>& h, int bone,
            int divisions) {
  std::vector<ModelTriangle> box = modelBox(c, h, bone, divisions);
  out.insert(out.end(), box.begin(), box.end());
}

}  // namespace

TexturePixels itemPicture(const std::string& shape, uint32_t rgb) {
  const std::vector<ProxyBox> boxes = shapeBoxes(shape);
  float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f}, top = 0.0f;
  for (const ProxyBox& b : boxes) {
    for (int k = 0; k < 2; ++k) {
      lo[k] = std::min(lo[k], b.first[k] - b.second[k]);
      hi[k] = std::max(hi[k], b.first[k] + b.second[k]);
    }
    top = std::max(top, b.first[2] + b.second[2]);
  }
  // The shape fills the picture but for a clear edge of four texels.
  const float scale = (kPictureSide - 8) / std::max(hi[0] - lo[0], hi[1] - lo[1]);
  const float midX = (lo[0] + hi[0]) / 2, midY = (lo[1] + hi[1]) / 2;
  TexturePixels p;
  p.width = p.height = kPictureSide;
  p.colours.assign(static_cast<size_t>(kPictureSide) * kPictureSide, 0);
  for (int y = 0; y < kPictureSide; ++y)
    for (int x = 0; x < kPictureSide; ++x) {
      // Texel centre in the shape's units; the picture's top is +y.
      const float ux = (x + 0.5f - kPictureSide / 2.0f) / scale + midX;
      const float uy = (kPictureSide / 2.0f - y - 0.5f) / scale + midY;
      float height = -1.0f;
      bool edge = false;
      for (const ProxyBox& b : boxes) {
        const float dx = b.second[0] - std::fabs(ux - b.first[0]), dy = b.second[1] - std::fabs(uy - b.first[1]);
        const float h = b.first[2] + b.second[2];
        if (dx < 0 || dy < 0 || h <= height) continue;
        height = h;
        edge = std::min(dx, dy) * scale < 1.0f;
      }
      if (height < 0) continue;
      const float light = (edge ? 0.45f : 0.6f) + 0.4f * (top > 0 ? height / top : 1.0f);
      uint32_t c = 0x80u << 24;
      for (int k = 0; k < 3; ++k) {
        const float v = static_cast<float>((rgb >> (16 - 8 * k)) & 0xFF) * light;
        c |= static_cast<uint32_t>(std::min(255.0f, v)) << (8 * k);
      }
      p.colours[static_cast<size_t>(y) * kPictureSide + x] = c;
    }
  return p;
}

ModelWriter heldWeaponModel(const std::string& shape) {
  const std::vector<ProxyBox> boxes = shapeBoxes(shape);
  const bool bow = shape == "bow" || shape == "longbow";
  // A bow is held upright at its middle, its string ahead; anything else by
  // the end of its length, which reaches ahead of the hand (the hand's y)
  // with its breadth (an axe's blade, a sword's flat) lying sideways.
  const int along = bow ? 1 : 0;
  float low = 1e9f, high = -1e9f, depth = 0.0f;
  for (const ProxyBox& b : boxes) {
    low = std::min(low, b.first[along] - b.second[along]);
    high = std::max(high, b.first[along] + b.second[along]);
    depth = std::max(depth, b.first[2] + b.second[2]);
  }
  const float shift = bow ? -(low + high) / 2 : -low - 3.0f;
  std::vector<ModelTriangle> tris;
  for (const ProxyBox& b : boxes) {
    const float z = b.first[2] - depth / 2;
    if (bow)
      addBox(tris, {z, b.first[0], b.first[1] + shift}, {b.second[2], b.second[0], b.second[1]}, 0, 1);
    else
      addBox(tris, {b.first[1], b.first[0] + shift, z}, {b.second[1], b.second[0], b.second[2]}, 0, 1);
  }
  ModelWriter w(1);
  w.setChunk(0, 0, tris);
  w.setAttachPoint(0);
  w.setFlags(0x20);
  const float tip = high + shift, hilt = bow ? low + shift : 4.0f;
  const std::array<float, 3> axis = bow ? std::array<float, 3>{0, 0, 1} : std::array<float, 3>{0, 1, 0};
  auto at = [&](float t) { return std::array<float, 3>{axis[0] * t, axis[1] * t, axis[2] * t}; };
  w.setTrailPoints(at(hilt), at(tip));
  w.addGlow(ModelGlow{at(tip), axis, 0});
  // Points along the blade or haft, where a charged weapon's fire, frost or
  // shock streams run.
  if (!bow) {
    std::vector<ModelShadowPoint> points;
    for (int i = 0; i < 4; ++i) points.push_back(ModelShadowPoint{at(hilt + (tip - hilt) * (static_cast<float>(i) + 0.5f) / 4.0f), 0x0400, 0});
    w.setShadowPoints(points);
  }
  return w;
}

ModelWriter wornArmourModel(const std::string& shape, const CharacterBuild& build, int lods) {
  if (!isArmourShape(shape)) throw WriterError("no armour piece of shape '" + shape + "'");
  const float g = static_cast<float>(0.8 * build.breadth);  // how far a piece stands off the body
  const float front = build.turned ? -1.0f : 1.0f;
  struct Span {
    std::array<float, 3> c, h;
  };
  auto boneBox = [&](int bone) {
    const CharacterBoneDef d = characterBone(bone, build);
    Span s;
    for (int k = 0; k < 3; ++k) {
      s.c[k] = static_cast<float>(d.bindPosition[k] + d.meshCentre[k]);
      s.h[k] = static_cast<float>(d.extent[k]);
    }
    return s;
  };
  // Part of a bone's box between two heights, grown by `grow` sideways.
  auto band = [&](int bone, float bottom, float top, float grow, float forward) {
    const Span s = boneBox(bone);
    return Span{{s.c[0], s.c[1] + forward * front, (bottom + top) / 2},
                {s.h[0] + grow, s.h[1] + grow, (top - bottom) / 2}};
  };
  const float bootTop = static_cast<float>(8.0 * build.height);
  ModelWriter w(1, lods);
  for (int lod = 0; lod < lods; ++lod) {
    const int divisions = lod == 0 && lods == 2 ? 2 : 1;
    std::vector<ModelTriangle> tris;
    auto put = [&](int bone, const Span& s) { addBox(tris, s.c, s.h, bone, divisions); };
    if (shape == "body") {
      const Span spine = boneBox(kCharSpine), hips = boneBox(kCharHips);
      put(kCharSpine, band(kCharSpine, spine.c[2] - spine.h[2], spine.c[2] + spine.h[2] + 0.5f * g, g, 0));
      put(kCharHips, band(kCharHips, hips.c[2], hips.c[2] + hips.h[2], 0.6f * g, 0));
      for (int arm : {kCharArmL, kCharArmR}) {
        const Span a = boneBox(arm);
        put(arm, band(arm, a.c[2] + a.h[2] - 3.5f * static_cast<float>(build.height), a.c[2] + a.h[2] + 0.5f * g,
                      0.7f * g, 0));
      }
    } else if (shape == "boots") {
      for (int leg : {kCharLegL, kCharLegR}) put(leg, band(leg, -0.2f, bootTop + 1.5f, 1.3f * g, 0.5f));
    } else if (shape == "gloves") {
      for (int arm : {kCharForearmL, kCharForearmR}) {
        const Span f = boneBox(arm);
        const float bottom = f.c[2] - f.h[2];
        put(arm, band(arm, bottom - 1.0f, bottom + 4.0f * static_cast<float>(build.height), 0.8f * g, 0));
      }
    } else if (shape == "helmet") {
      const Span head = boneBox(kCharHead);
      put(kCharHead, band(kCharHead, head.c[2] + head.h[2] - 4.0f * static_cast<float>(build.head),
                          head.c[2] + head.h[2] + 1.5f * g, g, 0));
    } else {  // leggings
      for (int leg : {kCharLegL, kCharLegR}) {
        const Span l = boneBox(leg);
        put(leg, band(leg, bootTop, l.c[2] + l.h[2], 0.6f * g, 0));
      }
    }
    w.setChunk(lod, 0, tris);
  }
  // Worn over the body: none of its parts is replaced.
  w.setHiddenMask(~uint64_t{0});
  return w;
}

SampleItemArchives sampleItemArchives(const std::string& list, const ItemSources& items,
                                      const std::vector<PlayerLook>& looks) {
  std::vector<ArchivePicture> pictures;
  std::vector<ArchivePair> armour, smallArmour, weapons;
  std::istringstream in(list);
  std::string line;
  int lineNo = 0;
  try {
    while (std::getline(in, line)) {
      ++lineNo;
      const std::vector<std::string> w = sourceWords(line);
      if (w.empty()) continue;
      auto need = [&](size_t n) {
        if (w.size() != n) throw WriterError("'" + w[0] + "' takes " + std::to_string(n - 1) + " words");
      };
      if (w[0] == "picture") {
        need(3);
        const ProxySource& p = proxyRow(items, w[2]);
        pictures.push_back({w[1] + ".tex", textureResource(itemPicture(p.shape, p.colour))});
      } else if (w[0] == "weapon") {
        need(3);
        const ProxySource& p = proxyRow(items, w[2]);
        weapons.push_back({w[1], textureResource(proxyTexture(p.colour)), heldWeaponModel(p.shape).build()});
        pictures.push_back({w[1] + ".tex", textureResource(itemPicture(p.shape, p.colour))});
      } else if (w[0] == "armour") {
        need(4);
        const ProxySource& p = proxyRow(items, w[3]);
        if (!isArmourShape(p.shape)) throw WriterError("proxy row " + w[3] + " is no armour piece");
        int tint = 0;
        try {
          tint = std::stoi(w[2]);
        } catch (const std::logic_error&) {
        }
        if (tint < 0 || tint > 9 || w[2] != std::to_string(tint)) throw WriterError("a tint is 0 to 9");
        const bool cloth = w[1].find("cloth") != std::string::npos;
        const uint32_t colour = dimmed(p.colour, tint);
        const Bytes picture = textureResource(itemPicture(p.shape, colour));
        const Bytes texture = textureResource(proxyTexture(colour));
        for (const PlayerLook& look : looks) {
          const bool osrani = look.type == 6 || look.type == 7;
          if (cloth != osrani) continue;
          const std::string name = look.prefix + "_" + w[1] + w[2];
          armour.push_back({name, texture, wornArmourModel(p.shape, look.build, 2).build()});
          smallArmour.push_back({name, texture, wornArmourModel(p.shape, look.build, 1).build()});
          pictures.push_back({name + ".tex", picture});
        }
      } else {
        throw WriterError("unknown statement '" + w[0] + "'");
      }
    }
  } catch (const WriterError& e) {
    throw WriterError("caches line " + std::to_string(lineNo) + ": " + e.what());
  }
  return {pictureArchive(pictures), equipmentArchive(armour), equipmentArchive(smallArmour),
          equipmentArchive(weapons), pictures};
}

}  // namespace toolwriters
