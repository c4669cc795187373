#include "tools/writers/items/item_tables.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/graphics/model_writer.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/sample/character.h"

namespace toolwriters {

namespace {

struct Line {
  int number;
  std::vector<std::string> words;
  std::string text;
};

std::vector<Line> readLines(const std::string& folder, const std::string& file, bool tabs = false) {
  const std::string path = folder + "/" + file;
  std::ifstream in(path);
  if (!in) throw WriterError("cannot read " + path);
  std::vector<Line> lines;
  std::string text;
  for (int n = 1; std::getline(in, text); ++n) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    Line l{n, {}, text};
    if (tabs) {
      std::stringstream s(text);
      for (std::string cell; std::getline(s, cell, '\t');) l.words.push_back(cell);
    } else {
      std::istringstream s(text);
      for (std::string w; s >> w;) l.words.push_back(w);
    }
    if (!l.words.empty()) lines.push_back(std::move(l));
  }
  return lines;
}

[[noreturn]] void fail(const std::string& file, int line, const std::string& why) {
  throw WriterError(file + ":" + std::to_string(line) + ": " + why);
}

int number(const std::string& file, int line, const std::string& w) {
  try {
    size_t used = 0;
    long v = std::stol(w, &used, 0);
    if (used != w.size()) fail(file, line, "not a number: " + w);
    return static_cast<int>(v);
  } catch (const std::logic_error&) {
    fail(file, line, "not a number: " + w);
  }
}

uint64_t bitList(const std::string& file, int line, const std::string& w) {
  if (w == "-") return 0;
  uint64_t bits = 0;
  std::stringstream s(w);
  for (std::string b; std::getline(s, b, ',');) {
    const int n = number(file, line, b);
    if (n < 0 || n > 63 || (n >= 11 && n <= 15)) fail(file, line, "bit out of place: " + b);
    bits |= uint64_t{1} << n;
  }
  return bits;
}

std::string text(const std::string& w) { return w == "-" ? std::string() : w; }

std::string cString(const std::string& s) {
  if (s.empty()) return "nullptr";
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string floatLiteral(const std::string& w) {
  std::string s = w;
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s + "f";
}

std::string hex64(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%llxull", static_cast<unsigned long long>(v));
  return b;
}

const ItemRowSource& templateRow(const ItemSources& s, const std::string& key) {
  for (const ItemRowSource& r : s.items)
    if (r.key == key) return r;
  throw WriterError("named item template '" + key + "' is no item row");
}

std::string rowLiteral(const ItemRowSource& r, const std::string& name) {
  const uint64_t bits = r.bits | (static_cast<uint64_t>(r.variants) << 11);
  std::ostringstream o;
  o << "{" << cString(name) << ", " << r.level << ", " << floatLiteral(r.weight) << ", " << r.quantity << ", "
    << r.minDamage << ", " << r.maxDamage << ", " << r.value << ", " << r.armor << ", " << r.attack << ", " << r.slot
    << ", " << r.kind << ", " << r.weaponClass << ", " << r.damageType << ", " << hex64(bits) << ", "
    << cString(r.model) << ", " << r.proxy << ", nullptr}";
  return o.str();
}

}  // namespace

ItemSources readItemSources(const std::string& folder) {
  ItemSources s;
  for (const Line& l : readLines(folder, "items.txt")) {
    if (l.words.size() != 17) fail("items.txt", l.number, "a row has 17 fields");
    auto n = [&](int i) { return number("items.txt", l.number, l.words[i]); };
    ItemRowSource r;
    r.key = l.words[0];
    r.level = n(1);
    r.weight = l.words[2];
    r.quantity = n(3);
    r.minDamage = n(4);
    r.maxDamage = n(5);
    r.value = n(6);
    r.armor = n(7);
    r.attack = n(8);
    r.slot = n(9);
    r.kind = n(10);
    r.weaponClass = n(11);
    r.damageType = static_cast<uint32_t>(n(12));
    r.variants = n(13);
    r.model = text(l.words[14]);
    r.proxy = n(15);
    r.bits = bitList("items.txt", l.number, l.words[16]);
    if (r.variants < 0 || r.variants > 31) fail("items.txt", l.number, "a variant count is 0 to 31");
    if (r.slot < 0 || r.slot > 15 || r.kind < 0 || r.kind > 2) fail("items.txt", l.number, "slot or kind out of range");
    if (r.proxy < 0 || r.proxy >= 105) fail("items.txt", l.number, "proxy row out of range");
    s.items.push_back(r);
  }
  for (const Line& l : readLines(folder, "named.txt")) {
    if (l.words.size() != 4 && !(l.words.size() == 5 && l.words[4] == "plain"))
      fail("named.txt", l.number, "a row is: specification template level variants [plain]");
    NamedRowSource r;
    r.spec = l.words[0];
    r.templateKey = l.words[1];
    r.level = number("named.txt", l.number, l.words[2]);
    r.variants = number("named.txt", l.number, l.words[3]);
    r.plain = l.words.size() == 5;
    if (r.spec.size() > 207) fail("named.txt", l.number, "a specification has at most 207 characters");
    if (r.variants < 0 || r.variants > 31) fail("named.txt", l.number, "a variant count is 0 to 31");
    try {
      templateRow(s, r.templateKey);
    } catch (const WriterError& e) {
      fail("named.txt", l.number, e.what());
    }
    s.named.push_back(r);
  }
  for (const Line& l : readLines(folder, "prefixes.txt")) {
    if (l.words.size() != 9) fail("prefixes.txt", l.number, "a row has 9 fields");
    auto n = [&](int i) { return number("prefixes.txt", l.number, l.words[i]); };
    PrefixSource p;
    p.word = l.words[0];
    p.level = n(1);
    p.extra1 = n(2);
    p.tint = n(3);
    p.extra2 = n(4);
    p.weapon = text(l.words[5]);
    p.armour = text(l.words[6]);
    p.materialMask = l.words[7] == "-" ? 0 : bitList("prefixes.txt", l.number, l.words[7]);
    p.damageTypeMask = static_cast<uint32_t>(n(8));
    s.prefixes.push_back(p);
  }
  for (const Line& l : readLines(folder, "suffixes.txt")) {
    if (l.words.size() != 5) fail("suffixes.txt", l.number, "a row has 5 fields");
    SuffixSource x;
    x.word = l.words[0];
    x.level = number("suffixes.txt", l.number, l.words[1]);
    for (int i = 0; i < 3; ++i) x.texts[i] = text(l.words[2 + i]);
    s.suffixes.push_back(x);
  }
  for (const Line& l : readLines(folder, "proxies.txt")) {
    if (l.words.size() != 5) fail("proxies.txt", l.number, "a row has 5 fields");
    if (number("proxies.txt", l.number, l.words[0]) != static_cast<int>(s.proxies.size()))
      fail("proxies.txt", l.number, "rows are numbered in order");
    ProxySource p;
    p.model = l.words[1];
    p.texture = l.words[2];
    p.shape = l.words[3];
    p.colour = static_cast<uint32_t>(std::stoul(l.words[4], nullptr, 16));
    s.proxies.push_back(p);
  }
  for (const Line& l : readLines(folder, "names.txt", true)) {
    if (l.words.size() != 5) fail("names.txt", l.number, "a row is a key and four texts");
    s.names.push_back({l.words[0], l.words[1], l.words[2], l.words[3], l.words[4]});
  }
  auto count = [](const char* what, size_t have, size_t want) {
    if (have != want)
      throw WriterError(std::string(what) + ": " + std::to_string(have) + " rows, the table has " + std::to_string(want));
  };
  count("items.txt", s.items.size(), 428);
  count("named.txt", s.named.size(), 732);
  count("prefixes.txt", s.prefixes.size(), 57);
  count("suffixes.txt", s.suffixes.size(), 90);
  count("proxies.txt", s.proxies.size(), 105);
  return s;
}

ItemRowSource namedRowFields(const ItemSources& s, const NamedRowSource& n) {
  ItemRowSource r = templateRow(s, n.templateKey);
  const double raise = 1.0 + n.level / 25.0;
  r.key = n.spec;
  r.level = n.level;
  r.quantity = 1;
  r.value = 0;
  r.minDamage = static_cast<int>(std::lround(r.minDamage * raise));
  r.maxDamage = static_cast<int>(std::lround(r.maxDamage * raise));
  r.armor = static_cast<int>(std::lround(r.armor * raise));
  if (r.kind == 0) r.attack = (r.minDamage + r.maxDamage) / 2;
  r.variants = n.variants;
  r.bits &= ~(uint64_t{1} << 16);
  if (!n.plain) r.bits |= uint64_t{1} << 37;
  return r;
}

std::string itemTablesSource(const ItemSources& s) {
  std::ostringstream o;
  o << "// Generated by tools/cli/itemgen from data/items; edit the sources there.\n"
       "#include \"gamecore/player/item.h\"\n\nnamespace item {\n\n"
       "itemTableEntry itemRows[kAllRows] = {\n";
  o << "    // the named items\n";
  for (const NamedRowSource& n : s.named) o << "    " << rowLiteral(namedRowFields(s, n), n.spec) << ",\n";
  o << "    {},\n    // the item table\n";
  for (const ItemRowSource& r : s.items) o << "    " << rowLiteral(r, r.key) << ",\n";
  o << "    {},\n};\n\n";
  o << "itemTableEntry* const namedItemTable = itemRows;\nitemTableEntry* const itemTable = itemRows + kNamedSpan;\n\n";
  o << "proxyMesh globalItem[kProxyRows + 1] = {\n";
  for (const ProxySource& p : s.proxies)
    o << "    {" << cString(p.model + ".vif") << ", " << cString(p.texture + ".tex") << ", nullptr, nullptr},\n";
  o << "    {nullptr, nullptr, nullptr, nullptr},\n};\n\n";
  o << "const prefixEntry prefixTable[kPrefixRows + 1] = {\n";
  for (const PrefixSource& p : s.prefixes)
    o << "    {" << cString(p.word) << ", " << p.level << ", " << p.extra1 << ", " << p.tint << ", " << p.extra2 << ", {"
      << cString(p.weapon) << ", " << cString(p.armour) << ", nullptr}, " << hex64(p.materialMask) << ", "
      << p.damageTypeMask << "},\n";
  o << "    {nullptr, 0, 0, 0, 0, {nullptr, nullptr, nullptr}, 0, 0},\n};\n\n";
  o << "const suffixEntry suffixTable[kSuffixRows + 1] = {\n";
  for (const SuffixSource& x : s.suffixes)
    o << "    {" << cString(x.word) << ", " << x.level << ", {" << cString(x.texts[0]) << ", " << cString(x.texts[1])
      << ", " << cString(x.texts[2]) << "}},\n";
  o << "    {nullptr, 0, {nullptr, nullptr, nullptr}},\n};\n\n}  // namespace item\n";
  return o.str();
}

std::string itemTextSource(const ItemSources& s, int language) {
  static const char* const kLanguages[] = {"English", "French", "German", "Spanish"};
  if (language < 0 || language > 3) throw WriterError("item texts are written in four languages");
  std::string out = std::string("# Item texts, ") + kLanguages[language] +
                    ". Generated by tools/cli/itemgen from data/items/names.txt.\n";
  for (const auto& n : s.names) out += n[0] + "\t" + n[1 + language] + "\n";
  return out;
}

// ---- the proxy models ------------------------------------------------------------------------

namespace {

using Box = ProxyBox;

}  // namespace

std::vector<ProxyBox> shapeBoxes(const std::string& shape) {
  auto haft = [](float len, float r) { return Box{{0, 0, r}, {len, r, r}}; };
  if (shape == "arrow") return {haft(12, 0.6f), {{13, 0, 0.6f}, {1.6f, 1.2f, 0.5f}}, {{-11, 0, 0.6f}, {1.5f, 1.5f, 0.2f}}};
  if (shape == "quiver") return {{{0, 0, 3}, {11, 3, 3}}, {{12, 0, 3}, {2, 2.2f, 2.2f}}};
  if (shape == "dagger") return {{{4, 0, 0.6f}, {7, 1.4f, 0.5f}}, {{-1, 0, 0.8f}, {0.7f, 3.5f, 0.8f}}, {{-5, 0, 0.9f}, {3.5f, 0.9f, 0.9f}}};
  if (shape == "sword") return {{{8, 0, 0.6f}, {13, 1.6f, 0.5f}}, {{-5, 0, 1}, {0.9f, 5, 1}}, {{-9, 0, 1}, {3.5f, 1.1f, 1.1f}}};
  if (shape == "greatsword") return {{{11, 0, 0.8f}, {18, 2.2f, 0.7f}}, {{-7, 0, 1.2f}, {1.2f, 7, 1.2f}}, {{-13, 0, 1.2f}, {5, 1.3f, 1.3f}}};
  if (shape == "axe") return {haft(13, 0.9f), {{10, 3, 0.8f}, {3, 4.5f, 0.6f}}};
  if (shape == "greataxe") return {haft(18, 1.1f), {{14, 4, 1}, {4, 6, 0.8f}}, {{14, -4, 1}, {4, 6, 0.8f}}};
  if (shape == "halberd") return {haft(24, 0.9f), {{20, 3, 0.8f}, {3, 4, 0.6f}}, {{26, 0, 0.8f}, {3, 0.9f, 0.6f}}};
  if (shape == "scythe") return {haft(24, 0.9f), {{22, 6, 0.8f}, {1.5f, 8, 0.5f}}};
  if (shape == "spear") return {haft(20, 0.7f), {{22, 0, 0.7f}, {3, 1.5f, 0.5f}}};
  if (shape == "club") return {{{0, 0, 1.5f}, {12, 1.5f, 1.5f}}, {{8, 0, 2.5f}, {5, 2.5f, 2.5f}}};
  if (shape == "mace" || shape == "morningstar")
    return {haft(11, 0.9f), {{10, 0, 2.5f}, {3, 2.5f, 2.5f}}, {{10, 0, 2.5f}, {1.5f, 3.6f, 1.5f}}};
  if (shape == "pick") return {haft(12, 0.9f), {{10, 0, 0.9f}, {1, 7, 0.8f}}};
  if (shape == "hammer") return {haft(11, 0.9f), {{10, 0, 2}, {2.5f, 4, 2}}};
  if (shape == "bighammer" || shape == "maul") return {haft(17, 1.1f), {{15, 0, 3}, {4, 6, 3}}};
  if (shape == "rod") return {haft(12, 0.9f), {{12, 0, 1.6f}, {2, 1.6f, 1.6f}}};
  if (shape == "staff") return {haft(24, 1.0f), {{24, 0, 1.4f}, {1.6f, 1.4f, 1.4f}}};
  if (shape == "sceptre") return {haft(10, 0.9f), {{10, 0, 2.2f}, {2.2f, 2.2f, 2.2f}}};
  if (shape == "bow" || shape == "longbow") {
    const float k = shape == "bow" ? 1.0f : 1.4f;
    return {{{0, 0, 0.7f}, {1.2f, 5 * k, 0.7f}}, {{2, 9 * k, 0.7f}, {1, 5 * k, 0.6f}}, {{2, -9 * k, 0.7f}, {1, 5 * k, 0.6f}},
            {{4, 0, 0.3f}, {0.2f, 14 * k, 0.2f}}};
  }
  if (shape == "body") return {{{0, 0, 3}, {9, 11, 3}}, {{0, 13, 2}, {5, 3, 2}}, {{0, -13, 2}, {5, 3, 2}}};
  if (shape == "boots") return {{{0, 4, 3}, {6, 2.5f, 3}}, {{0, -4, 3}, {6, 2.5f, 3}}};
  if (shape == "gloves") return {{{0, 4, 1}, {5, 2.5f, 1}}, {{0, -4, 1}, {5, 2.5f, 1}}};
  if (shape == "helmet") return {{{0, 0, 4}, {6, 6, 4}}, {{0, 0, 0.5f}, {7, 7, 0.5f}}};
  if (shape == "leggings") return {{{0, 3.5f, 1.5f}, {14, 3, 1.5f}}, {{0, -3.5f, 1.5f}, {14, 3, 1.5f}}};
  if (shape == "circlet" || shape == "ring" || shape == "choker") {
    const float r = shape == "ring" ? 3.0f : 6.0f, t = shape == "ring" ? 0.8f : 1.0f;
    return {{{r, 0, t}, {t, r, t}}, {{-r, 0, t}, {t, r, t}}, {{0, r, t}, {r, t, t}}, {{0, -r, t}, {r, t, t}}};
  }
  if (shape == "amulet") return {{{0, 0, 1.5f}, {3, 3, 1.5f}}, {{6, 0, 0.4f}, {6, 0.4f, 0.4f}}};
  if (shape == "earring") return {{{0, 0, 1.5f}, {2, 2, 1.5f}}, {{0, 0, 3.5f}, {0.6f, 0.6f, 1}}};
  if (shape == "potion") return {{{0, 0, 5}, {3.5f, 3.5f, 5}}, {{0, 0, 11}, {1.4f, 1.4f, 2}}};
  if (shape == "flask") return {{{0, 0, 4}, {4.5f, 4.5f, 4}}, {{0, 0, 9.5f}, {1.4f, 1.4f, 1.8f}}};
  if (shape == "shield") return {{{0, 0, 1.5f}, {12, 12, 1.5f}}, {{0, 0, 3.2f}, {3, 3, 0.6f}}};
  if (shape == "gem") return {{{0, 0, 2.5f}, {3, 3, 2.5f}}, {{0, 0, 2.5f}, {4, 1.8f, 1.8f}}};
  if (shape == "kitten") return {{{0, 0, 3}, {6, 3, 3}}, {{7, 0, 5}, {2.5f, 2.5f, 2.5f}}, {{-8, 0, 3}, {3, 0.6f, 0.6f}}};
  if (shape == "vine") return {{{0, 0, 0.6f}, {14, 0.6f, 0.6f}}, {{4, 3, 0.6f}, {4, 0.5f, 0.5f}}, {{-5, -3, 0.6f}, {3, 0.5f, 0.5f}}};
  if (shape == "plank") return {{{0, 0, 1}, {14, 4, 1}}};
  if (shape == "trinket") return {{{0, 0, 1.5f}, {3, 3, 1.5f}}, {{0, 0, 3.5f}, {1, 1, 0.6f}}};
  if (shape == "box") return {{{0, 0, 4}, {6, 6, 4}}};
  if (shape == "key") return {{{0, 0, 0.5f}, {6, 0.6f, 0.5f}}, {{-7, 0, 0.5f}, {1.8f, 1.8f, 0.5f}}, {{5, 1.5f, 0.5f}, {1, 1.5f, 0.5f}}};
  if (shape == "shell") return {{{0, 0, 1.5f}, {4, 4, 1.5f}}};
  if (shape == "scroll") return {{{0, 0, 1.5f}, {7, 1.5f, 1.5f}}};
  if (shape == "horn") return {{{0, 0, 1.5f}, {7, 1.5f, 1.5f}}, {{7, 0, 2.2f}, {2, 2.2f, 2.2f}}};
  if (shape == "heart") return {{{0, 0, 2.5f}, {3, 3, 2.5f}}, {{-2, 2, 3}, {2, 2, 2}}, {{-2, -2, 3}, {2, 2, 2}}};
  throw WriterError("no proxy shape '" + shape + "'");
}

TexturePixels proxyTexture(uint32_t rgb) {
  TexturePixels t;
  t.width = 8;
  t.height = 8;
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool band = (x + y) % 8 < 2;
      auto lift = [&](int c) { return band ? std::min(255, c + (255 - c) / 3) : c; };
      t.colours.push_back(static_cast<uint32_t>(lift(r)) | static_cast<uint32_t>(lift(g)) << 8 |
                          static_cast<uint32_t>(lift(b)) << 16 | 0x80u << 24);
    }
  return t;
}

namespace {

// The bow's shot: the bow bends back and springs forward over 16 frames.
Bytes compbowShot() {
  AnimWriter w(1, 16);
  w.setBone(0, 0);
  std::vector<TrackSample> s;
  for (int f = 0; f <= 16; f += 4) {
    const double bend = f <= 8 ? 0.2 * f / 8.0 : 0.2 * (16 - f) / 8.0;
    s.push_back(TrackSample{f, {0, 0, 0}, axisAngle(0, 0, 1, bend)});
  }
  addSampledTrack(w, 0, s);
  return w.build();
}

}  // namespace

std::vector<std::pair<std::string, Bytes>> equipmentResources(const ItemSources& s) {
  std::vector<std::pair<std::string, Bytes>> out;
  std::set<std::string> textures;
  for (const ProxySource& p : s.proxies) {
    ModelWriter m(1);
    std::vector<ModelTriangle> tris;
    for (const Box& b : shapeBoxes(p.shape)) {
      std::vector<ModelTriangle> t = modelBox(b.first, b.second, 0);
      tris.insert(tris.end(), t.begin(), t.end());
    }
    m.setChunk(0, 0, tris);
    out.emplace_back(p.model + ".vif", m.build());
    if (textures.insert(p.texture).second) out.emplace_back(p.texture + ".tex", textureResource(proxyTexture(p.colour)));
  }
  out.emplace_back("compbow_shot.anm", compbowShot());
  return out;
}

}  // namespace toolwriters
