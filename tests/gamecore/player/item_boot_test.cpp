// The sample disc's items: the town's sword, arrows, potion, gem and gold
// lie where the entity list places them, on their own proxy models, and
// offer prompts that name them in English and in German.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "gamecore/kernel/core.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/item.h"
#include "gamecore/sound/sound.h"
#include "platform/storage/disc.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/support/new_game_pads.h"
#include "tools/writers/bytes.h"
#include "tools/writers/level/uni_writer.h"
#include "tools/writers/manifest.h"

namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(__FILE__).parent_path() / "../../../data";

std::string narrow(const unsigned short* s) {
  std::string out;
  for (; *s; ++s) out += *s < 128 ? static_cast<char>(*s) : '?';
  return out;
}

// The text tables of a language as the disc's text lump holds them.
toolwriters::Bytes textsOf(const char* game, const char* items) {
  std::vector<toolwriters::TextRecord> all;
  for (const char* f : {game, items}) {
    const toolwriters::Bytes src = toolwriters::readHostFile((kData / "text" / f).string());
    auto more = toolwriters::parseTextSource(std::string(src.begin(), src.end()));
    all.insert(all.end(), more.begin(), more.end());
  }
  return toolwriters::buildTextTable(all);
}

class TownItems : public BootRun {
 protected:
  // Boots the sample disc into the town and stops once it has settled.
  void reachTown() {
    mount(sampleDiscFolderPath());
    static int fields = 0;
    fields = 0;
    hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
      ++fields;
      if (std::strcmp(levelName.current, "varnholt") == 0 && playerGetObject(0) && coreLoading == 0 &&
          !coreLoadingScreenRunning && std::strcmp(stream[0].name, "varnholt.vat") == 0)
        hostSessionSetFrameLimit(hostSessionFrames() + 1);
    });
    // The logos skipped, a new game and a character made.
    ASSERT_TRUE(loadNewGamePads());
    hostSessionSetFrameLimit(4000);
    char program[] = "fourfold";
    char* argv[] = {program};
    run([&] {
      coreStartUp(1, argv);
      for (;;) coreOuterLoopPass(1, argv);
    });
    ASSERT_STREQ(levelName.current, "varnholt");
  }
};

// Every object of the level (on the grid or a run list), once.
std::set<GameObject*>& levelObjects() {
  static std::set<GameObject*> all;
  return all;
}
void collectLevelObjects() {
  levelObjects().clear();
  objectIterateGrid([](GameObject* o) { levelObjects().insert(o); });
  objectIterateRunLists([](GameObject* o) { levelObjects().insert(o); });
}

TEST_F(TownItems, ItemsAndGoldLieBeforeTheStartAndNameThemselves) {
  reachTown();
  collectLevelObjects();
  std::vector<ItemProp*> props;
  std::vector<Gold*> piles;
  for (GameObject* o : levelObjects()) {
    if (ItemProp* p = dynamic_cast<ItemProp*>(o)) props.push_back(p);
    if (Gold* g = dynamic_cast<Gold*>(o)) piles.push_back(g);
  }
  ASSERT_EQ(props.size(), 4u);
  struct Expect {
    float x, y;
    const char* kind;  // the row's key (a unique item's whole key)
    const char* english;
    const char* german;
  };
  const std::vector<Expect> expected = {
      {-66, 33, "swordofthepilgrim+undeadbonus11+firedamage8-16+shockdamage7-15", "Pick up Sword of the Pilgrim",
       "Aufheben Schwert des Pilgers"},
      {-33, 66, "arrows", "Pick up Arrows x 20", "Aufheben Pfeile x 20"},
      {-99, 37, "healingpotion", "Pick up Healing Potion", "Aufheben Heiltrank"},
      {-37, 99, "flawedsoulgem", "Pick up Flawed Soul Gem", "Aufheben Grober Seelenstein"},
  };
  std::map<std::string, ItemProp*> byKind;
  for (ItemProp* p : props) {
    ASSERT_NE(p->item.entry(), nullptr);
    byKind[p->item.entry()->name] = p;
  }
  for (const Expect& e : expected) {
    ItemProp* p = byKind[e.kind];
    ASSERT_NE(p, nullptr) << e.kind;
    EXPECT_FLOAT_EQ(p->pos.x, e.x) << e.kind;
    EXPECT_FLOAT_EQ(p->pos.y, e.y) << e.kind;
    // Its own proxy model and texture from the equipment lump.
    const item::proxyMesh& mesh = item::globalItem[item::getProxyMeshId(&p->item)];
    EXPECT_STREQ(p->modelName, mesh.model) << e.kind;
    ASSERT_NE(p->model, nullptr) << e.kind;
    EXPECT_EQ(p->model, mesh.resolvedModel) << e.kind;
    EXPECT_EQ(p->texture, mesh.resolvedTexture) << e.kind;
    uint16_t text[120] = {};
    p->msg_getPokeName(text, 0);
    EXPECT_EQ(narrow(reinterpret_cast<unsigned short*>(text)), e.english);
  }
  EXPECT_TRUE(byKind[expected[0].kind]->item.bits & item::kBitNamed) << "the sword is a unique item";
  // Distinct models: sword, arrows, potion and gem each show their own.
  std::set<std::string> models;
  for (const auto& [kind, p] : byKind) models.insert(p->modelName);
  EXPECT_EQ(models.size(), 4u);

  ASSERT_EQ(piles.size(), 2u);
  for (Gold* g : piles) {
    EXPECT_NEAR(std::hypot(g->pos.x, g->pos.y), 110.6f, 0.5f) << "110 units before the start";
    EXPECT_GT(g->amount, 0);
  }

  // The German texts of the disc's German text lump.
  textReset();
  toolwriters::Bytes german = textsOf("gtext_ge.txt", "items_ge.txt");
  textAddText(german.data());
  language = 4;
  for (const Expect& e : expected) {
    uint16_t text[120] = {};
    byKind[e.kind]->msg_getPokeName(text, 0);
    EXPECT_EQ(narrow(reinterpret_cast<unsigned short*>(text)), e.german);
  }
  textReset();
  language = 0;
}

}  // namespace
