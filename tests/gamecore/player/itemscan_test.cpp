// The pick-up prompt: what is in reach, which of equals wins, the silent
// prompt, the item colours, the fit to the screen and the button.
#include "gamecore/player/itemscan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/graphics/font.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/player/player.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tests/support/test_font.h"
#include "tools/writers/level/uni_writer.h"

namespace {

// A usable object with a prompt of its own.
class Lever : public GameObject {
 public:
  Lever(Point3 p, std::u16string name, int kind = 1) : GameObject(p, nullptr, nullptr), name(name), kind(kind) {
    flags |= kObjPokeable;
    radius = 4.0f;
    height = 8.0f;
    objectUpdateInGrid(this);
  }
  int msg_getPokeName(uint16_t* text, int) override {
    pokeNameCopy(text, reinterpret_cast<const uint16_t*>(name.c_str()));
    return kind;
  }
  void msg_poke(int p) override {
    ++used;
    usedBy = p;
    usedAs = activePlayer;
  }
  std::u16string name;
  int kind;
  int used = 0, usedBy = -1, usedAs = -1;
};

std::u16string promptOf(int n) { return std::u16string(reinterpret_cast<const char16_t*>(pokeMessage[n])); }

class ItemScan : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    Font* const font = loadTestFont();
    ASSERT_NE(font, nullptr);
    // The prompt's box finds no border pieces and is left out.
    toolwriters::LumpWriter interfaceLump;
    interfaceLump.add("empty.txt", toolwriters::Bytes{0});
    addLump("interfac.lmp", interfaceLump);
    savedMedium = mediumFont, savedSmall = smallFont;
    mediumFont = smallFont = font;
    ASSERT_NE(mediumFont, nullptr);
    textAddText(texts.data());
    for (int n = 0; n < 4; ++n) {
      pokeMessageAlpha[n] = pokeItemMagic[n] = 0;
      pokeMessage[n][0] = 0;
      actionButton[n] = 0x80;
    }
    activePlayer = -1;
    char name[] = "Hero";
    playerInit(0, 0, name, 0, 1, -1, 0, nullptr);
    hero = new Player({0, 0, 0}, 0, 0, 0);
  }
  void TearDown() override {
    textRemoveText(texts.data());
    mediumFont = savedMedium, smallFont = savedSmall;
    activePlayer = -1;
    nmPlayers = 1;
    CreatureKinds::TearDown();
  }
  void scan(uint32_t pressed = 0, int steps = 1) {
    for (int i = 0; i < steps; ++i) {
      pad in{};
      in.pressed = i == 0 ? pressed : 0;
      hero->playerItemScan(&in, 0);
    }
  }
  static item::description anItem(uint64_t bits, uint8_t suffix) {
    item::description d;
    item::create("recallpotion", &d, 0, 0);
    d.bits = bits;
    d.suffix = suffix;
    return d;
  }
  toolwriters::Bytes texts =
      toolwriters::buildTextTable({{"PickUp", u"Take"}, {"recallpotion_name", u"Recall Potion"}});
  Font *savedMedium = nullptr, *savedSmall = nullptr;
  Player* hero = nullptr;
};

TEST_F(ItemScan, ReachIsABoxFromTheFeetAndTheNearestWins) {
  struct Case {
    const char* what;
    Point3 at;
    bool inReach;
  } cases[] = {
      {"beside", {30, 0, 0}, true},
      {"50 away", {50 + 4.5f, 0, 0}, false},
      {"59 above the feet", {0, 0, 59}, true},
      {"below the feet", {0, 0, -20}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lever* l = new Lever(c.at, u"Pull");
    pokeMessageAlpha[0] = 0;
    pokeMessage[0][0] = 0;
    scan(0x80);
    EXPECT_EQ(l->used, c.inReach ? 1 : 0);
    EXPECT_EQ(pokeMessageAlpha[0], c.inReach ? 9 : 0);
    if (c.inReach) {
      EXPECT_EQ(l->usedBy, 0);
      EXPECT_EQ(l->usedAs, 0) << "the user is known while the object acts";
      // The action button's glyph, then the name.
      EXPECT_EQ(promptOf(0), std::u16string(1, char16_t(gameButtonToIcon(0x80))) + u"Pull");
    }
    delete l;
  }
  // The nearer of two wins; of two equally near, the first found.
  Lever* far = new Lever({20, 20, 0}, u"Far");
  Lever* near = new Lever({-10, 5, 0}, u"Near");
  scan();
  EXPECT_EQ(promptOf(0).substr(1), u"Near");
  delete near;
  Lever* twin = new Lever({-20, -20, 0}, u"Twin");
  GameObject* found[8];
  objectFindInBox({-48, -48, 0}, {48, 48, 60}, found, 8);
  ASSERT_TRUE(found[0] == far || found[0] == twin);
  scan();
  EXPECT_EQ(promptOf(0).substr(1), found[0] == far ? u"Far" : u"Twin");
  delete far;
  delete twin;
}

TEST_F(ItemScan, ThePromptFadesInAndOutAndTheSilentOneStillActs) {
  Lever* l = new Lever({10, 0, 0}, u"Open");
  scan(0, 20);
  EXPECT_EQ(pokeMessageAlpha[0], 128);
  l->flags &= ~kObjPokeable;
  scan(0, 14);
  EXPECT_EQ(pokeMessageAlpha[0], 2);
  EXPECT_EQ(promptOf(0).substr(1), u"Open") << "the text stays while it fades";
  scan();
  EXPECT_EQ(pokeMessageAlpha[0], 0);
  EXPECT_EQ(promptOf(0), u"");

  // A single space: nothing shown, the button works; an empty text: neither.
  struct Case {
    std::u16string name;
    int kind;
    uint32_t press;
    int used;
  } cases[] = {
      {u" ", 1, 0x80, 1}, {u"", 1, 0x80, 0}, {u"Ring", 2, 0x10, 1}, {u"Ring", 2, 0x80, 0},
      {u"Sign", 0, 0x80, 0},
  };
  l->flags |= kObjPokeable;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()) + " " + std::to_string(c.kind));
    l->name = c.name;
    l->kind = c.kind;
    l->used = 0;
    scan(c.press);
    EXPECT_EQ(l->used, c.used);
    const bool shown = c.name.size() > 0 && c.name != u" ";
    EXPECT_EQ(pokeMessageAlpha[0], shown ? 9 : 0);
    if (c.kind == 2) {
      EXPECT_EQ(pokeMessage[0][0], gameButtonToIcon(0x10));
    }
    if (c.kind == 0 && shown) {
      EXPECT_EQ(promptOf(0), u"Sign") << "a text-only prompt has no glyph";
    }
    for (int k = 0; k < 30; ++k) hero->playerItemScan(nullptr, 1);  // the draw pass neither fades nor acts
    EXPECT_EQ(pokeMessageAlpha[0], shown ? 9 : 0);
    EXPECT_EQ(l->used, c.used);
    pokeMessageAlpha[0] = 0;
  }
  // Nothing is offered to a dead player or one riding.
  l->name = u"Open";
  l->kind = 1;
  l->used = 0;
  player[0].health = 0.0f;
  scan(0x80);
  player[0].health = 100.0f;
  hero->vehicle = l;
  scan(0x80);
  hero->vehicle = nullptr;
  EXPECT_EQ(l->used, 0);
  EXPECT_EQ(pokeMessageAlpha[0], 0);
  delete l;
}

TEST_F(ItemScan, ItemsColourThePromptOnOneScreenOnly) {
  struct Case {
    const char* what;
    uint64_t bits;
    uint8_t suffix;
    int magic;
  } cases[] = {
      {"plain", 0, 255, 0},
      {"with a suffix", 0, 3, 1},
      {"named", item::kBitNamed, 255, 2},
      {"named with a suffix", item::kBitNamed, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    item::description d = anItem(c.bits, c.suffix);
    ItemProp* p = new ItemProp({10, 0, 0}, &d, 0);
    scan(0, 3);
    EXPECT_EQ(pokeItemMagic[0], c.magic);
    // Drawn alone, the prompt takes the item's colour; shared, the plain one.
    for (int players : {1, 2}) {
      nmPlayers = players;
      lastFontColor = 0;
      hero->playerItemScan(nullptr, 1);
      const uint32_t colour = players == 1 && c.magic == 1   ? 0x5C2913u
                              : players == 1 && c.magic == 2 ? 0x004444u
                                                             : 0x464646u;
      EXPECT_EQ(lastFontColor & 0xFFFFFFu, colour) << players << " players";
    }
    nmPlayers = 1;
    delete p;
    pokeMessageAlpha[0] = 0;
  }
}

TEST_F(ItemScan, ALongNameIsCutToTheScreenWithDots) {
  // Each character of the typeface is a few pixels wide: 300 fill far more
  // than 550, and the whole buffer is offered.
  Lever* l = new Lever({10, 0, 0}, std::u16string(300, u'W'));
  scan();
  const std::u16string shown = promptOf(0);
  ASSERT_GT(shown.size(), 4u);
  EXPECT_EQ(shown.substr(shown.size() - 3), u"...");
  EXPECT_LE(fontStringSizeu(mediumFont, pokeMessage[0], -1), kPokePromptWidth);
  // The characters cut for the dots and one more would not have fitted.
  std::u16string longer = shown.substr(0, shown.size() - 3) + u"WWWWW";
  std::vector<uint16_t> buf(longer.begin(), longer.end());
  buf.push_back(0);
  EXPECT_GT(fontStringSizeu(mediumFont, buf.data(), -1), kPokePromptWidth);
  // A name longer than the buffer is cut at the buffer, never past it.
  l->name = std::u16string(600, u'i');
  std::vector<uint16_t> guard(kPokeNameChars + 8, 0xBEEF);
  EXPECT_EQ(l->msg_getPokeName(guard.data(), 0), 1);
  EXPECT_EQ(guard[kPokeNameChars - 1], 0);
  EXPECT_EQ(guard[kPokeNameChars], 0xBEEF);
  delete l;
}

}  // namespace
