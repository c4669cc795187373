#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include <typeinfo>

#include "gamecore/props/fxobjects.h"
#include "gamecore/props/gore.h"
#include "gamecore/props/lightprops.h"
#include "gamecore/creatures1/insects/antqueen.h"
#include "gamecore/creatures1/insects/ants.h"
#include "gamecore/creatures1/insects/beetles.h"
#include "gamecore/creatures1/giants/cyclops.h"
#include "gamecore/creatures1/beasts/lavamonster.h"
#include "gamecore/creatures1/beasts/badger.h"
#include "gamecore/creatures1/giants/vorthane.h"
#include "gamecore/creatures1/beasts/cat.h"
#include "gamecore/creatures1/beasts/critter.h"
#include "gamecore/creatures1/generator.h"
#include "gamecore/creatures1/underworld/ghoul.h"
#include "gamecore/creatures1/beasts/mermaid.h"
#include "gamecore/creatures1/insects/scorpion.h"
#include "gamecore/creatures1/beasts/seamonster.h"
#include "gamecore/creatures2/orc.h"
#include "gamecore/creatures2/superorc.h"
#include "gamecore/creatures2/woodelf.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/objects/factory.h"
#include "gamecore/objects/wavemaker.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/pushprop.h"
#include "gamecore/objects/startmarker.h"
#include "gamecore/objects/trigger.h"
#include "gamecore/objects/userparamprop.h"
#include "gamecore/creatures2/bromm.h"
#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/creatures2/merivel.h"
#include "gamecore/creatures2/npc.h"
#include "gamecore/creatures2/skeleton.h"
#include "gamecore/player/recall.h"
#include "gamecore/props/props.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/level/objrecord_writer.h"

namespace {

// Base for the factory tests. It resets the globals that building reads, registers the lumps that
// fixed looks refer to, and owns the memory behind entity names and object blocks.
class Factory : public ObjectsTest {
 protected:
  // The base fixture comes up first, since the lumps and resource maps below are added on top of
  // it. The gold pile's map is resolved last, once fx.lmp holds the one animation added for it.
  void SetUp() override {
    ObjectsTest::SetUp();
    animInit();
    addEmptySkeletonLumps();
    levelFlags = 0;
    worldDifficulty = 2.5f;  // a treasure ramp of 1.0
    coreClearColor = 0;
    toolwriters::LumpWriter fx;
    fx.add("goldpile_fall.anm", toolwriters::AnimWriter(1, 30).build());
    addLump("fx.lmp", fx);
    // The fixed looks' lumps; their resources may be missing, as in a level without them.
    for (const char* lump : {"sackburl.lmp", "flag.lmp", "mtlcrate.lmp", "equipmnt.lmp", "vorthane.lmp", "jumpgate.lmp",
                             "jumphurt.lmp", "bromm.lmp", "merivel.lmp", "antqueen.lmp", "ant.lmp", "sant.lmp",
                             "bbeetle.lmp", "beetle.lmp", "sickcyc.lmp", "lavabst.lmp", "orc.lmp", "orc_vari.lmp",
                             "orc_weap.lmp", "orc_wep2.lmp"})
      addLump(lump, toolwriters::LumpWriter());
    objectResolveResourceMap(Gold::resources);
  }
  // Orc tests leave levelFlags set, so it goes back to 0 here even if an assertion ended the test
  // early.
  void TearDown() override {
    levelFlags = 0;
    ObjectsTest::TearDown();
  }

  // Stores its own copy of the name first, because createByName takes a writable char pointer and
  // the object may go on pointing at it. The default position has three different coordinates, so
  // a mixed-up axis would show.
  GameObject* build(const char* name, short yaw = 0, char** tagList = nullptr, Point3 at = {10, 20, 30}) {
    names.emplace_back(name);
    return createByName(names.back().data(), at, yaw, tagList);
  }

  // A list and not a vector: growing a vector moves its strings, and a short string keeps its text
  // inside itself, so pointers handed out earlier would dangle. List elements stay where they are.
  std::list<std::string> names;  // entity names live as long as their objects, as level data does
  // Object blocks too: the objects point into their pools until teardown.
  std::list<std::vector<uint64_t>> blocks;
};

// The odd spellings matter. "PROP", "cosmeticprop" and "ANTQUEEN" show that case is ignored for
// these names, while "AntQueenX" must give a plain Ant, so the queen needs her exact name and
// other names starting with "Ant" fall to the ants.
TEST_F(Factory, NamesOfBuiltClassesMakeThoseClasses) {
  struct Case {
    const char* name;
    std::function<bool(GameObject*)> isClass;
  };
  // Turns a typed null pointer into a class check; only the pointer's type is used, never its
  // value. The check is a dynamic_cast, so an object of a derived class passes as well.
  auto is = [](auto* sample) {
    using T = std::remove_pointer_t<decltype(sample)>;
    return std::function<bool(GameObject*)>([](GameObject* o) { return dynamic_cast<T*>(o) != nullptr; });
  };
  const Case cases[] = {
      {"SackSpill", is((CosmeticProp*)nullptr)},          {"cosmeticprop", is((CosmeticProp*)nullptr)},
      {"CosmeticPropAnim", is((CosmeticPropAnim*)nullptr)}, {"Flag", is((CosmeticPropAnim*)nullptr)},
      {"PROP", is((Prop*)nullptr)},                       {"ItemProp", is((ItemProp*)nullptr)},
      {"MetalCrateLrg", is((PushPhysicsProp*)nullptr)},   {"MetalCrateSml", is((PushPhysicsProp*)nullptr)},
      {"PushPhysicsProp", is((PushPhysicsProp*)nullptr)}, {"Gold", is((Gold*)nullptr)},
      {"goldPileBig", is((Gold*)nullptr)},                {"Trigger", is((Trigger*)nullptr)},
      {"TriggerParams", is((TriggerParams*)nullptr)},     {"PushTrigger", is((PushTrigger*)nullptr)},
      {"Vorthane", is((Vorthane*)nullptr)},               {"npc", is((NPC*)nullptr)},
      {"Skeleton", is((Skeleton*)nullptr)},               {"WatSkel", is((Skeleton*)nullptr)},
      {"Portal", is((JumpGate*)nullptr)},                 {"PortalHurt", is((JumpGate*)nullptr)},
      {"Bromm", is((Bromm*)nullptr)},                     {"Merivel", is((Merivel*)nullptr)},
      {"ANTQUEEN", is((AntQueen*)nullptr)},               {"AntQueenX", is((Ant*)nullptr)},
      {"Antlightd", is((Ant*)nullptr)},                   {"AntTough", is((Ant*)nullptr)},
      {"BBeetle", is((FireBeetle*)nullptr)},              {"FireFly", is((FireFly*)nullptr)},
      {"CyclopsGrey", is((Cyclops*)nullptr)},             {"LB_BLOCK", is((LavaMonster*)nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* o = build(c.name, 1234);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(c.isClass(o));
    EXPECT_EQ(o->pos.x, 10.0f);
    EXPECT_EQ(o->pos.z, 30.0f);
  }
}

// These names carry their lump, model and sizes in the factory and not in tags, so the test reads
// back the values each constructor was given.
TEST_F(Factory, FixedLooksAndYawsReachTheConstructors) {
  auto* sack = dynamic_cast<CosmeticProp*>(build("SackSpill", 500));
  ASSERT_NE(sack, nullptr);
  EXPECT_STREQ(sack->lumpName, "sackburl.lmp");
  EXPECT_STREQ(sack->modelName, "sackburlap_spill.vif");
  EXPECT_EQ(sack->height, 11.0f);
  EXPECT_EQ(sack->radius, 18.0f);
  EXPECT_TRUE(sack->flags & 0x10);
  EXPECT_EQ(sack->yaw, 500);

  auto* crate = dynamic_cast<PushPhysicsProp*>(build("metalcratesml"));
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(crate->halfSize, 15.0f);
  EXPECT_STREQ(crate->modelName, "metalcrate_small_push.vif");
  auto* large = dynamic_cast<PushPhysicsProp*>(build("MetalCrateLrg"));
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->halfSize, 24.0f);
  EXPECT_STREQ(large->textureName, "metalcrate_large_push.tex");

  // The flag's cloth hangs a quarter turn round from the entity's yaw.
  struct FlagCase {
    short yaw, stored;
  };
  // Each stored yaw is the entity's yaw less 16384, a quarter of the 65536 steps in a turn,
  // wrapped to 16 bits. The last case needs the wrap: -32768 - 16384 = -49152, and adding 65536
  // gives 16384.
  for (FlagCase c : {FlagCase{0, -16384}, FlagCase{16384, 0}, FlagCase{-32768, 16384}}) {
    auto* flag = dynamic_cast<CosmeticPropAnim*>(build("Flag", c.yaw));
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->yaw, c.stored) << c.yaw;
    EXPECT_STREQ(flag->animName, "flagwave.anm");
    EXPECT_EQ(flag->chunkMask, -1);
    EXPECT_EQ(flag->height, 36.0f);
  }
  // The plain cosmetic prop keeps the entity's yaw as it is, without the flag's quarter turn.
  EXPECT_EQ(build("CosmeticProp", 777)->yaw, 777);

  Tags& t = tags({"look=1"});
  GameObject* prop = build("Prop", 0, t.list());
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->tags, nullptr);  // the plain prop is built without the entity's tags
}

TEST_F(Factory, TagsReachTheConstructors) {
  // The w and h tags are half extents about the position: x 100 with w=40 gives maxX 140, and y
  // 200 with h=20 gives minY 180.
  Tags& area = tags({"w=40", "h=20", "t=onenter"});
  auto* trigger = dynamic_cast<Trigger*>(build("trigger", 0, area.list(), {100, 200, 0}));
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(trigger->tags, area.list());
  EXPECT_STREQ(trigger->scriptName, "onenter");
  EXPECT_EQ(trigger->maxX, 140.0f);
  EXPECT_EQ(trigger->minY, 180.0f);

  Tags& shielded = tags({"invulnerable=1"});
  auto* boss = dynamic_cast<Vorthane*>(build("VORTHANE", 0, shielded.list()));
  ASSERT_NE(boss, nullptr);
  EXPECT_EQ(boss->invulnerable, 1);

  // With hasphysics=1 the trigger must be built solid, so the passable flag has to be clear.
  Tags& solid = tags({"hasphysics=1"});
  auto* push = dynamic_cast<PushTrigger*>(build("PushTrigger", 0, solid.list()));
  ASSERT_NE(push, nullptr);
  EXPECT_FALSE(push->flags & kObjPassable);

  // The gold tag multiplies the pile. The lower bound of 100 counts on the difficulty set in
  // SetUp, which leaves the treasure ramp at 1.0.
  Tags& rich = tags({"gold=10"});
  auto* gold = dynamic_cast<Gold*>(build("Gold", 0, rich.list()));
  ASSERT_NE(gold, nullptr);
  EXPECT_GE(gold->amount, 100);  // ten times the 10 to 14 of a plain pile
  EXPECT_EQ(gold->tags, rich.list());
}

// Tries the same name and yaw with no world, with a world whose layoutRoot is zero and with one
// whose layoutRoot is set; the yaw survives only in the last.
TEST_F(Factory, PushTriggerKeepsItsYawOnlyInAGeneratedLayout) {
  EXPECT_EQ(build("PushTrigger", 9000)->yaw, 0);
  _worldHeader authored{};
  world = &authored;
  EXPECT_EQ(build("PushTrigger", 9000)->yaw, 0);
  _worldHeader generated{};
  // A non-zero layoutRoot is the only difference between this header and the authored one, so it
  // alone decides whether the yaw is kept.
  generated.layoutRoot = 0x1000;
  world = &generated;
  EXPECT_EQ(build("PushTrigger", 9000)->yaw, 9000);
  // world points at a local header here, so it must be cleared before the test returns and the
  // header goes out of scope.
  world = nullptr;
}

// Colour words in the name choose the look, in any case and with text after them, as
// "skeleton_BLUE_2" shows. A name without a known word, such as "SkeletonArcher", takes look 0.
TEST_F(Factory, SkeletonLooksFollowTheName) {
  const std::pair<const char*, int> cases[] = {
      {"Skeleton", 0}, {"WatSkel", 1}, {"SkeletonRed", 2}, {"skeleton_BLUE_2", 3}, {"SkeletonArcher", 0}};
  for (auto [name, look] : cases) {
    auto* s = dynamic_cast<Skeleton*>(build(name));
    ASSERT_NE(s, nullptr) << name;
    // The looks lie one after another in a single table, kSkeletonLookStride entries apart, so
    // look 2 starts at entry 2 * kSkeletonLookStride.
    EXPECT_EQ(s->resMap, skeletonResourceMap + kSkeletonLookStride * look) << name;
  }
}

// The soldiers' classes built so far: the whole name reaches the class (a
// scout: it joins no pair that would outlive the test's link pool).
TEST_F(Factory, SoldierNamesBuildTheirClasses) {
  for (const char* lump : {"we_sldr.lmp", "superorc.lmp"}) addLump(lump, toolwriters::LumpWriter());
  auto* elf = dynamic_cast<WoodElfSoldier*>(build("woodElfScout2", 7));
  ASSERT_NE(elf, nullptr);
  EXPECT_EQ(elf->m_type, kWoodElfScout);
  EXPECT_EQ(elf->yaw, 7);
  EXPECT_NE(dynamic_cast<SuperOrc*>(build("superorc", 7)), nullptr) << "the whole name in any case";
  // A dynamic_cast of null is null, so this passes whether the longer name builds nothing or
  // builds some other class.
  EXPECT_EQ(dynamic_cast<SuperOrc*>(build("SuperOrc2", 7)), nullptr);
}

// The level's furniture: the rows' lumps, sizes and kinds reach the classes.
TEST_F(Factory, FurnitureIsBuiltInItsClassWithItsRowsValues) {
  for (const char* lump : {"antlighta.lmp", "chest.lmp", "chest2.lmp", "ox_chest.lmp", "snowpkeg.lmp", "powderk.lmp",
                           "barrel.lmp", "hatebrdg.lmp", "arenadoor.lmp", "savepnt.lmp"})
    addLump(lump, toolwriters::LumpWriter());
  // "Antlighta" is a lit prop, although "Antlightd" and other names starting with "Ant" build
  // ants; the factory has to recognise this name before it reaches that wider match.
  GameObject* light = build("Antlighta", 7);
  EXPECT_NE(dynamic_cast<AutoPropLP*>(light), nullptr);
  struct ChestCase {
    const char* name;
    int variant;
  } chests[] = {{"Chest2", 1}, {"ChestBig", 0}, {"IceChestLarge", 4}};
  // The variant comes from the name: "Chest2" must give 1 and "ChestBig" 0, so the digit is not
  // lost to a shorter match on "Chest".
  for (const ChestCase& c : chests) {
    auto* chest = dynamic_cast<Chest*>(build(c.name, 7));
    ASSERT_NE(chest, nullptr) << c.name;
    EXPECT_EQ(chest->variant, c.variant) << c.name;
    EXPECT_EQ(chest->yaw, 7);
  }
  struct ContainerCase {
    const char* name;
    const char* lump;
    const char* model;
    const char* brokenTexture;
    float radius, height;
    int kind;
  } containers[] = {{"PowderKegSnow", "snowpkeg.lmp", "snow_powderkeg.vif", "powderkeg_explode.tex", 11, 29, 5},
                    {"PowderKegX", "powderk.lmp", "powderkeg.vif", "powderkeg_explode.tex", 11, 29, 5},
                    {"barrel_2", "barrel.lmp", "barrel.vif", "barrel.tex", 16, 42, 257}};
  // Suffixes as in "PowderKegX" and "barrel_2" do not stop a name from matching its row. The snow
  // keg has its own lump and model but shares the broken texture, size and kind of the plain keg.
  for (const ContainerCase& c : containers) {
    auto* box = dynamic_cast<Container*>(build(c.name, 7));
    ASSERT_NE(box, nullptr) << c.name;
    EXPECT_STREQ(box->lumpName, c.lump);
    EXPECT_STREQ(box->modelName, c.model);
    EXPECT_STREQ(box->brokenTextureName, c.brokenTexture);
    EXPECT_EQ(box->radius, c.radius);
    EXPECT_EQ(box->height, c.height);
    EXPECT_EQ(box->kind, c.kind);
    // Bit 4 of the kind decides whether the container can be poked. The kegs' kind 5 is 4 + 1 and
    // has it; the barrel's 257 is 256 + 1 and does not.
    EXPECT_EQ((box->flags & kObjPokeable) != 0, (c.kind & 4) != 0) << "kegs are lit by a poke";
  }
  auto* bare = dynamic_cast<Container*>(build("Container", 7));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->lumpName, nullptr) << "its record's save data names its looks";
  EXPECT_NE(dynamic_cast<HateBridge*>(build("HateBrdg", 7)), nullptr);
  EXPECT_NE(dynamic_cast<HackDoor*>(build("Arenadoor", 7)), nullptr);
  EXPECT_NE(dynamic_cast<Savepoint*>(build("SavePoint", 7)), nullptr);
}

// The kind column is read according to the class: a Torch compares it with its kind, a Candle with
// its variant, and for the other classes it goes unused. Note that "Candle2" builds a Candle of
// variant 1, while "Candle3" builds the class Candle2.
TEST_F(Factory, LightPropsIceAndSpoutsAreBuiltInTheirClass) {
  struct Case {
    const char* name;
    const std::type_info& type;
    int kind;
  } cases[] = {{"Fire", typeid(Torch), 5},      {"OilLamp", typeid(Torch), 4},   {"Torch", typeid(Torch), 0},
               {"Candle2", typeid(Candle), 1},  {"Candle3", typeid(Candle2), 0}, {"Lantern", typeid(Lantern), 0},
               {"Lamp", typeid(Lamp), 0},       {"WaterSpout", typeid(WaterSpout), 0},
               {"Ice", typeid(Ice), 0}};
  for (const Case& c : cases) {
    GameObject* o = build(c.name, 7);
    ASSERT_NE(o, nullptr) << c.name;
    // typeid compares the exact class, so a derived class does not pass as it would with
    // dynamic_cast. It throws when given a null object, which is why the ASSERT comes first.
    EXPECT_EQ(typeid(*o), c.type) << c.name;
    if (auto* t = dynamic_cast<Torch*>(o)) { EXPECT_EQ(t->kind, c.kind) << c.name; }
    if (auto* k = dynamic_cast<Candle*>(o)) { EXPECT_EQ(k->variant, c.kind) << c.name; }
    if (auto* i = dynamic_cast<Ice*>(o)) { EXPECT_STREQ(i->chunkModelName, "icesheetchunks.vif"); }
  }
}

// Both names build the same class and differ only in the resource map, so the map is what tells
// the blue ghoul from the plain one.
TEST_F(Factory, GhoulsAreBuiltInTheirColour) {
  for (const char* lump : {"ghoul.lmp", "ghoulblu.lmp"}) {
    toolwriters::LumpWriter w;
    w.add("empty.txt", toolwriters::Bytes{0});
    addLump(lump, w);
  }
  const std::pair<const char*, GameObject::resourceMap*> cases[] = {{"Ghoul", ghoulResourceMap},
                                                                    {"GhulBlue", ghoulBlueResourceMap}};
  for (auto [name, map] : cases) {
    GameObject* o = build(name, 7);
    ASSERT_NE(dynamic_cast<Ghoul*>(o), nullptr) << name;
    EXPECT_EQ(o->resMap, map);
    EXPECT_EQ(o->yaw, 7);
  }
}

// Mixes names that settle the class by themselves with "Thing", whose class comes from its tags.
// The first "Thing" carries both critter=1 and a generator tag and must be a Critter, so critter
// is the stronger of the two.
TEST_F(Factory, BeastsAreBuiltInTheirClass) {
  const char* lumps[] = {"badger.lmp", "snobadge.lmp", "cat.lmp", "scorpion.lmp", "mermaid.lmp",
                         "crusher.lmp", "orca.lmp", "thing.lmp"};
  for (const char* lump : lumps) {
    toolwriters::LumpWriter w;
    w.add("empty.txt", toolwriters::Bytes{0});
    addLump(lump, w);
  }
  Tags& critter = tags({"critter=1", "generator=x"});
  Tags& spawner = tags({"generator=Ghoul"});
  struct Case {
    const char* name;
    char** tagList;
    const std::type_info& kind;
  } cases[] = {{"SnoBadge", nullptr, typeid(Badger)},   {"badgerBrown", nullptr, typeid(Badger)},
               {"cat", nullptr, typeid(Cat)},           {"Scorpion", nullptr, typeid(Scorpion)},
               {"MERMAID", nullptr, typeid(Mermaid)},   {"SeaMonster", nullptr, typeid(SeaMonster)},
               {"AntMaker", nullptr, typeid(Generator)}, {"Orca", nullptr, typeid(Critter)},
               {"Thing", critter.list(), typeid(Critter)}, {"Thing", spawner.list(), typeid(Generator)}};
  for (const Case& c : cases) {
    GameObject* o = build(c.name, 7, c.tagList);
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(typeid(*o), c.kind) << c.name;
    EXPECT_EQ(o->yaw, 7);
  }
  // The cast needs no check because the loop above has shown that such names build exactly a
  // Badger.
  EXPECT_EQ(static_cast<Badger*>(build("SnoBadge"))->variant, 1);
  EXPECT_EQ(static_cast<Badger*>(build("Badger"))->variant, 0);
}

// Either of the flags 0x10000 and 0x20000 is enough to give a plain "Orc" look 0; with neither set
// it gets look 1.
TEST_F(Factory, OrcsOfSomeLevelsAreTheFirstVariant) {
  const std::pair<uint32_t, int> cases[] = {{0x10000u, 0}, {0x20000u, 0}, {0u, 1}};
  for (auto [flags, look] : cases) {
    levelFlags = flags;
    auto* orc = dynamic_cast<Orc*>(build("Orc", 7));
    ASSERT_NE(orc, nullptr) << flags;
    EXPECT_EQ(orc->m_look, look) << flags;
    EXPECT_EQ(orc->yaw, 7);
  }
  // The flag that forces look 0 on a plain orc is set again, so the look of 1 below can only come
  // from the name.
  levelFlags = 0x10000u;
  auto* second = dynamic_cast<Orc*>(build("orc2b"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->m_look, 1) << "an \"Orc2\" name always takes the second look";
}

// Walks through the names that act on the level and return null, checking the global each one
// changes. The order matters in places: the orc count further down relies on the spawner having
// run, and the line cases start from an emptied line list.
TEST_F(Factory, SettingsAndMarkersBuildNothing) {
  // The position carries the colour, with x in the low byte, y in the next and z above it, under a
  // fixed top byte of 0x80. So 255, 128, 0 becomes 0x800080FF.
  EXPECT_EQ(build("clearColor", 0, nullptr, {255, 128, 0}), nullptr);
  EXPECT_EQ(coreClearColor, 0x800080FFu);
  // 1.9 is cut to 1. 300 is 0x12C, so shifted up by 8 it sets bit 16 as well, which is ORed with
  // z's 2 to make 3 in that byte: the result is 0x80032C01.
  EXPECT_EQ(build("clearColor", 0, nullptr, {1.9f, 300, 2}), nullptr);  // truncated, and y spills into z's byte
  EXPECT_EQ(coreClearColor, 0x80000000u | (2u << 16) | (300u << 8) | 1u);

  // A spawner builds nothing itself: its monster comes from the factory.
  objectSetCreateByNameFunction(createByName);
  // The return value is null even though an orc is made. That orc comes through the hook set just
  // above and is counted later, by going through the run lists.
  EXPECT_EQ(build("MSpawnA", 5, tags({"type=1,Orc-A", "chance=1", "radius=0", "clearradius=0"}).list(), {1, 2, 3}),
            nullptr);
  // The hook is global, so it is taken out as soon as the spawner has run.
  objectSetCreateByNameFunction(nullptr);
  EXPECT_EQ(build("MSPAWN"), nullptr);  // the spawner's test minds case: this falls through to the tags
  // Starts from zero so that the exact comparison below sees only the bit that the noFight tag
  // sets.
  levelFlags = 0;
  EXPECT_EQ(build("customvars", 0, tags({"noFight=1"}).list()), nullptr);
  EXPECT_EQ(levelFlags, 0x10000000u) << "the level's settings are applied";
  // Empties the lattice so that the single node counted below is the one this test adds.
  routeClear();
  // "ROUTE" sits in the middle of the name, so route points are recognised by a word found
  // anywhere in it and in any case.
  EXPECT_EQ(build("zzROUTEpoint", 0, nullptr, {4, 5, 6}), nullptr);
  // Static so that the callback can use it without a capture; it is set to 0 separately because a
  // static is initialised only once, even if the test is repeated.
  static int orcs;
  orcs = 0;
  objectIterateRunLists([](GameObject* o) { orcs += dynamic_cast<Orc*>(o) != nullptr; });
  EXPECT_EQ(orcs, 1) << "the spawner's monster";
  ASSERT_EQ(nodeused, 1) << "a route point becomes a lattice node and no object";
  EXPECT_EQ(routeNodes[0].pos.x, 4.0f);
  EXPECT_EQ(routeNodes[0].cluster, -1);

  struct LineCase {
    std::vector<std::string> tagTexts;
    bool wave;
  };
  // The surf needs "wave" as a word in the line's name, in any case; "wavy" still adds a line but
  // no object. The empty case adds neither.
  const LineCase lines[] = {{{"name=WAVE", "pcount=2", "p=0,0,0", "p=10,0,0"}, true},
                            {{"name=wavy", "pcount=2", "p=0,0,0", "p=10,0,0"}, false},
                            {{}, false}};
  for (const LineCase& c : lines) {
    // Clears the lines for each case, so the count below is 0 or 1 and not a running total.
    gameLineClear();
    Tags& t = tags(c.tagTexts);
    GameObject* made = build("Line", 3, t.list(), {1, 1, 1});
    EXPECT_EQ(gameLineCount, c.tagTexts.empty() ? 0 : 1) << "a line without a name or points is skipped";
    EXPECT_EQ(made != nullptr, c.wave) << "the surf comes with a wave line only";
    if (made) { EXPECT_NE(dynamic_cast<WaveMaker*>(made), nullptr); }
    // Frees the surf object before the next case. In the cases that made nothing this deletes
    // null, which does nothing.
    delete made;
  }
  gameLineClear();
}

// No row fits the name "Thing", so the class rests on the tags alone. The lump is registered under
// the lower-case form of the name.
TEST_F(Factory, UnknownNamesChooseByTheirTags) {
  addLump("thing.lmp", toolwriters::LumpWriter());
  struct Case {
    std::vector<std::string> tagTexts;
    const std::type_info* type;  // null: nothing is made
  };
  // A dynamiclight, halo or particleemitter tag that is set turns a prop, chest or container into
  // its LP class, but the door stays an AutoProp even with dynamiclight=1. When autocontainer and
  // autoprop are both given, autocontainer wins. critter=0 counts as no critter tag, so nothing is
  // built.
  const Case cases[] = {
      {{"autoprop=1", "dynamiclight=1"}, &typeid(AutoPropLP)},
      {{"autoprop=1"}, &typeid(AutoProp)},
      {{"autodoor=1", "dynamiclight=1"}, &typeid(AutoProp)},
      {{"autoswitch=1", "halo=0"}, &typeid(AutoProp)},
      {{"autochest=1", "particleemitter=2"}, &typeid(AutoChestLP)},
      {{"autocontainer=1", "autoprop=1"}, &typeid(AutoContainer)},
      {{"autocontainer=1", "halo=1"}, &typeid(AutoContainerLP)},
      {{"critter=0"}, nullptr},
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tagTexts.empty() ? "(no tags)" : c.tagTexts[0]);
    Tags& t = tags(c.tagTexts);
    GameObject* o = build("Thing", 7, t.list());
    EXPECT_EQ(o != nullptr, c.type != nullptr);
    if (o && c.type) {
      EXPECT_EQ(typeid(*o), *c.type);
      EXPECT_EQ(o->yaw, 7);
    }
  }
  // Calls the factory directly because build() copies the name into a std::string, which cannot be
  // made from a null pointer.
  EXPECT_EQ(createByName(nullptr, {0, 0, 0}, 0, nullptr), nullptr);
}

// Out of memory must come back as a null object and not as a crash in a constructor.
TEST_F(Factory, FullPoolsBuildNothing) {
  // Takes blocks until the allocator answers null. They are not kept or given back, so the pool
  // stays empty for the builds below.
  while (blockAlloc(static_cast<int>(sizeof(Trigger)))) {
  }
  while (blockAlloc(static_cast<int>(sizeof(PushPhysicsProp)))) {
  }
  Tags& t = tags({"w=1"});
  EXPECT_EQ(build("Trigger", 0, t.list()), nullptr);
  EXPECT_EQ(build("MetalCrateLrg"), nullptr);
  EXPECT_EQ(build("Gold", 0, t.list()), nullptr);
}

// A level's entity list read through the object manager builds the props it names.
TEST_F(Factory, LevelObjectBlockBuildsRealProps) {
  // Sets the object manager up before the block is loaded, since here the objects come from its
  // reading of the entity list and not from build().
  gameobjInit();
  toolwriters::Bytes b = toolwriters::buildObjectBlock({
      {"Trigger", 100, 200, 0, 0, {"w=40", "h=20", "t=door"}, {}},
      {"MetalCrateSml", 300, 0, 5, 0, {}, {}},
      {"Flag", 0, 50, 0, 16384, {}, {}},
      {"AntQueen", 0, 0, 0, 0, {"boss=1"}, {}},
      {"Nothing", 0, 0, 0, 0, {}, {}},
  });
  // Words of 64 bits give the block 8-byte alignment. The byte count is rounded up to whole words
  // and one more is added: 20 bytes would take 3 words, plus 1, making 32 bytes. The fixture's
  // list owns the storage, as the objects point into it.
  std::vector<uint64_t>& store = blocks.emplace_back((b.size() + 7) / 8 + 1);
  std::memcpy(store.data(), b.data(), b.size());
  char* block = reinterpret_cast<char*>(store.data());
  ASSERT_GT(objectPutSaveData(block, 0, static_cast<int>(b.size())), 0);

  std::vector<GameObject*> found;
  // The grid callback captures nothing, so it reaches the local vector through this static
  // pointer, which is set again on each run.
  static std::vector<GameObject*>* out;
  out = &found;
  objectIterateGrid([](GameObject* o) { out->push_back(o); });
  // Finds the first object with exactly this class name, or null. Objects without a class name are
  // skipped, since strcmp must not be given null.
  auto named = [&](const char* cls) -> GameObject* {
    for (GameObject* o : found)
      if (o->className && std::strcmp(o->className, cls) == 0) return o;
    return nullptr;
  };
  auto* trigger = dynamic_cast<Trigger*>(named("Trigger"));
  ASSERT_NE(trigger, nullptr);
  EXPECT_STREQ(trigger->scriptName, "door");
  EXPECT_EQ(trigger->maxX, 140.0f);
  auto* crate = dynamic_cast<PushPhysicsProp*>(named("MetalCrateSml"));
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(crate->pos.x, 300.0f);
  auto* flag = dynamic_cast<CosmeticPropAnim*>(named("Flag"));
  ASSERT_NE(flag, nullptr);
  // The entity's yaw of 16384 less the flag's quarter turn of 16384 leaves 0.
  EXPECT_EQ(flag->yaw, 0);
  EXPECT_NE(dynamic_cast<AntQueen*>(named("AntQueen")), nullptr);
  // Both hooks are global and would otherwise carry over into later tests.
  objectSetCreateByNameFunction(nullptr);
  objectSetFilterFunction(nullptr);
  objectClear();  // the objects point into the block, which goes with this test
}

// ---- start markers and character lights ----

class StartMarkers : public Factory {
 protected:
  // Starts with no start chosen, no recall and no named entrance, and with "town" as the previous
  // level, so that a from=town tag counts as a match.
  void SetUp() override {
    Factory::SetUp();
    gotPlayerStartThisLevel = 0;
    recallEnter = 0;
    startEntranceName[0] = 0;
    std::strcpy(levelName.previous, "town");
  }
  // Clears the same globals before the base teardown, so that later tests do not inherit an
  // entrance or a previous level.
  void TearDown() override {
    recallEnter = 0;
    startEntranceName[0] = 0;
    levelName.previous[0] = 0;
    Factory::TearDown();
  }
  // Builds the markers in order, each 1,000 units further along x; answers
  // which one the players start at (its index), or -1.
  int chosen(const std::vector<std::vector<std::string>>& markers) {
    for (size_t i = 0; i < markers.size(); ++i) {
      Tags& t = tags(markers[i]);
      EXPECT_NE(build("Player1", 0, t.list(), {1000.0f * static_cast<float>(i + 1), 0, 0}), nullptr);
    }
    // Players are put near a marker and not exactly on it, so a margin of 200 is allowed. With
    // markers 1,000 apart the ranges cannot overlap: the first covers 800 to 1,200 and the second
    // 1,800 to 2,200. The caller zeroes the positions first, so an untouched start gives -1.
    for (size_t i = 0; i < markers.size(); ++i)
      if (std::abs(playerStartPos[0].x - 1000.0f * static_cast<float>(i + 1)) < 200.0f) return static_cast<int>(i);
    return -1;
  }
};

TEST_F(StartMarkers, TheBestMatchingMarkerPlacesThePlayers) {
  struct Case {
    const char* what;
    int recall;
    const char* entrance;
    std::vector<std::vector<std::string>> markers;
    int expected;
  };
  // From weakest to strongest: the first marker, a default, a match with the previous level, and a
  // named entrance. On a recall the gate beats the previous level in either order. Without one,
  // "gate" is compared with "town", does not match, and the first marker stands.
  const Case cases[] = {
      {"first marker", 0, "", {{}, {}}, 0},
      {"a default replaces a first marker", 0, "", {{}, {"default=1"}}, 1},
      {"a previous-level match beats a later default", 0, "", {{"from=town"}, {"default=1"}}, 0},
      {"a later previous-level match", 0, "", {{}, {"from=town"}}, 1},
      {"the gate wins on a recall", 1, "", {{"from=town"}, {"from=gate"}, {"default=1"}}, 1},
      {"the gate wins on a recall, first", 1, "", {{"from=gate"}, {"from=town"}}, 0},
      {"without a recall the gate is a level name", 0, "", {{}, {"from=gate"}}, 0},
      {"a named entrance beats a later match", 0, "east", {{"name=east"}, {"from=town"}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case must begin undecided, because this value records how good a marker has been taken
    // already and would block weaker ones.
    gotPlayerStartThisLevel = 0;
    recallEnter = static_cast<int8_t>(c.recall);
    std::strcpy(startEntranceName, c.entrance);
    for (Point3& p : playerStartPos) p = {0, 0, 0};
    EXPECT_EQ(chosen(c.markers), c.expected);
    // Removes this case's markers before the next case builds its own.
    objectClear();
  }
}

// The spots and headings are spread about the marker, so they are checked as ranges: within 100
// units in x and within 2000 yaw steps. Equality would be wrong here.
TEST_F(StartMarkers, PlayersGetSpotsAndHeadingsNearTheMarker) {
  Tags& t = tags({});
  GameObject* marker = build("Player1", 10000, t.list(), {500, 600, 0});
  ASSERT_NE(dynamic_cast<Player1*>(marker), nullptr);
  EXPECT_EQ(gotPlayerStartThisLevel, 1);
  EXPECT_TRUE(marker->flags & kObjPassable);
  for (int i = 0; i < 4; ++i) {
    EXPECT_LE(std::abs(playerStartPos[i].x - 500.0f), 100.0f) << i;
    EXPECT_LE(std::abs(playerStartYaw[i] - 10000), 2000) << i;
  }
  // Saved positions kept: no marker moves the players.
  gotPlayerStartThisLevel = 3;
  // A position no marker would give, so any move by the marker built next shows at once.
  playerStartPos[0] = {1, 2, 3};
  build("Player1", 0, t.list(), {9000, 0, 0});
  EXPECT_EQ(playerStartPos[0].x, 1.0f);
}

// These lights pass their numbers in the entity's position, and the constructor writes them to the
// level's starting light.
TEST_F(Factory, CharacterLightsSetTheLevelLighting) {
  ASSERT_NE(dynamic_cast<charAmbient_Light*>(build("charAmbient_Light", 0, nullptr, {64, 64.9f, -3})), nullptr);
  // Colours are halved and cut toward zero: 64 gives 32, 64.9 also gives 32, and -3 gives -1,
  // where rounding down would give -2. In the directional light below, 51 gives 25.
  EXPECT_EQ(lightStart.ambient[0], 32);
  EXPECT_EQ(lightStart.ambient[1], 32);
  EXPECT_EQ(lightStart.ambient[2], -1);
  ASSERT_NE(build("charDirectional_Light", 0, nullptr, {200, 100, 51}), nullptr);
  EXPECT_EQ(lightStart.directional[0], 100);
  EXPECT_EQ(lightStart.directional[1], 50);
  EXPECT_EQ(lightStart.directional[2], 25);
  // The trailing "d" makes this the light's direction and not its colour, so the values are stored
  // whole, with neither halving nor truncation.
  ASSERT_NE(build("chardirectional_lightd", 0, nullptr, {0.5f, -1, 0.25f}), nullptr);
  EXPECT_EQ(lightStart.direction.x, 0.5f);
  EXPECT_EQ(lightStart.direction.y, -1.0f);
  EXPECT_EQ(lightStart.direction.z, 0.25f);
}

// ---- user-parameter props ----

TEST_F(Factory, UserParamPropsAreConfiguredByTheirTags) {
  struct Case {
    std::vector<std::string> tagTexts;
    // Flags that must all be set, and flags that must all be clear; flags in neither mask are not
    // checked.
    uint32_t set, clear;
  };
  // Any action tag makes the prop pokeable. nocollide is read by value, so nocollide=0 leaves the
  // prop solid just as a missing tag does.
  const Case cases[] = {
      {{}, kObjNeverTarget, kObjPokeable | kObjPassable},
      {{"action=open", "action=light"}, kObjNeverTarget | kObjPokeable, kObjPassable},
      {{"nocollide=1"}, kObjNeverTarget | kObjPassable, kObjPokeable},
      {{"nocollide=0"}, kObjNeverTarget, kObjPassable},
  };
  for (const Case& c : cases) {
    Tags& t = tags(c.tagTexts);
    auto* o = dynamic_cast<UserParamProp*>(build("UserParamProp", 900, t.list()));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->flags & c.set, c.set);
    EXPECT_EQ(o->flags & c.clear, 0u);
    EXPECT_EQ(o->yaw, 900);
    EXPECT_EQ(o->model, nullptr);  // no lump named: nothing to show
  }
}

TEST_F(Factory, UserParamPropPromptAndPoke) {
  Tags& quiet = tags({"action=a"});
  auto* o = dynamic_cast<UserParamProp*>(build("UserParamProp", 0, quiet.list()));
  ASSERT_NE(o, nullptr);
  // An arbitrary frame number to recognise below: asking for the prompt stamps the prop with the
  // current frame, even when there is no prompt to give.
  frameNm = 40;
  uint16_t text[256] = {'x', 0};
  EXPECT_EQ(o->msg_getPokeName(text, 0), 0);
  EXPECT_EQ(text[0], 'x');  // no "message": the prompt is left alone
  EXPECT_EQ(o->highlightFrame, 40);

  // With a message tag the call answers 1 and may write to the text buffer, in contrast to the
  // quiet prop above.
  Tags& talking = tags({"message=NO_SUCH_KEY"});
  auto* p = dynamic_cast<UserParamProp*>(build("UserParamProp", 0, talking.list()));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->msg_getPokeName(text, 0), 1);

  // Counts the objects in the grid. The counter is static so that the inner callback can reach it
  // without a capture, and it is zeroed on each call.
  auto count = [] {
    static int n;
    n = 0;
    objectIterateGrid([](GameObject*) { ++n; });
    return n;
  };
  int before = count();
  // o must not be used after this call; only the count tells that it has gone.
  o->msg_poke(0);  // runs its actions and is gone in the same call
  EXPECT_EQ(count(), before - 1);
}

TEST_F(Factory, UserParamPropFindsItsResources) {
  toolwriters::ModelWriter w(1);
  w.setChunk(0, 0, {tri({-9, -3, -4}, {0, 8, 10}, {0, 0, 0})});
  toolwriters::Bytes model = w.build();
  // Each lump holds its own model under a different name, plus the same animation, so a model
  // found in the wrong lump would be noticed.
  for (const char* lumpName : {"statue.lmp", "misc.lmp"}) {
    toolwriters::LumpWriter lump;
    lump.add(std::string(lumpName) == "statue.lmp" ? "statue.vif" : "urn.vif", model);
    lump.add("sway.anm", toolwriters::AnimWriter(1, 30).build());
    toolwriters::Bytes image = lump.build();
    void* at = memAlloc(static_cast<int>(image.size()), "test lump");  // models are read in place
    std::memcpy(at, image.data(), image.size());
    lumpAdd(at, lumpName, static_cast<int>(image.size()));
  }
  struct Case {
    std::vector<std::string> tagTexts;
    const char* lump;  // where the model must come from
    bool runs;
  };
  // A name or rname alone stands for both the lump and the model, with quotes dropped: "statue"
  // leads to statue.vif in statue.lmp. Otherwise lump and model are named outright, and only an
  // anim tag gives the prop a run reference.
  const Case cases[] = {
      {{"name=statue"}, "statue.lmp", false},
      {{"rname=\"statue\""}, "statue.lmp", false},
      {{"lump=misc.lmp", "model=urn.vif"}, "misc.lmp", false},
      {{"lump=misc.lmp", "model=urn.vif", "anim=sway.anm"}, "misc.lmp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tagTexts[0]);
    Tags& t = tags(c.tagTexts);
    auto* o = dynamic_cast<UserParamProp*>(build("UserParamProp", 0, t.list()));
    ASSERT_NE(o, nullptr);
    // Compares addresses, not contents: the prop must use the very model that sits in the lump.
    EXPECT_EQ(o->model, lumpFindResource(c.lump, std::string(c.lump) == "statue.lmp" ? "statue.vif" : "urn.vif"));
    EXPECT_NE(o->model, nullptr);
    EXPECT_EQ(o->runReference.first != nullptr, c.runs);
    EXPECT_NE(o->chunkMask, 0);
  }
}

}  // namespace
