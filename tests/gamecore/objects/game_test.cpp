#include "gamecore/player/shop.h"
#include "gamecore/objects/game.h"
#include "gamecore/world/line.h"
#include "gamecore/world/route.h"
#include "tests/gamecore/world/route_requester.h"
#include <cstdlib>
#include <memory>
#include "gamecore/world/world_internal.h"
#include "platform/gs.h"
#include "tests/support/png_read.h"

#include <gtest/gtest.h>

#include "gamecore/props/containers.h"

#include "gamecore/player/armorcache.h"
#include "gamecore/player/recall.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/corethreads.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/objects/prop.h"
#include "gamecore/objects/pushprop.h"
#include "gamecore/objects/script.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/player/itemscan.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "platform/storage/disc.h"
#include "platform/mainmem.h"
#include "gamecore/save/save.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/megatile.h"
#include "gamecore/world/world.h"
#include "tests/gamecore/kernel/boot_fixture.h"
#include "tests/support/new_game_pads.h"
#include "tools/writers/sound/adpcm.h"
#include "tools/writers/glob_writer.h"
#include "tools/writers/lump_writer.h"
#include "tools/writers/manifest.h"
#include "tools/writers/level/objrecord_writer.h"
#include "tools/writers/sample/sample_pieces.h"
#include "tools/writers/sound/sound_writer.h"
#include "tools/writers/graphics/texture_writer.h"
#include "tools/writers/level/world_writer.h"

using toolwriters::Bytes;
using toolwriters::LumpWriter;
using toolwriters::ObjectEntity;

namespace {

// ---- the level table ----------------------------------------------------------------------

TEST(LevelTable, RowsByFullNameThenPrefixThenContainedNameElseTheDefaults) {
  struct Case {
    const char* base;
    const char* sub;
    const char* row;  // null: the defaults
  } cases[] = {
      {"goblin1a", "2", "goblin1a_2"},            // exact
      {"goblin1a", "", "goblin1a_0"},             // "goblin1a_" is no row: the first it begins
      {"gothic", "", "gothic1"},                  // prefix
      {"varnholt", "", "varnholt"},
      {"islcaves", "hollumn", "islcaves_hollumn"},
      {"oldlava2keep", "", "lava2"},              // a row name inside the base name
      {"goblin3", "", nullptr},                   // nothing at all
  };
  for (const Case& c : cases) {
    const LevelTableRow* r = gameFindLevelRow(c.base, c.sub);
    ASSERT_NE(r, nullptr);
    if (c.row)
      EXPECT_STREQ(r->name, c.row) << c.base << "_" << c.sub;
    else
      EXPECT_EQ(r->name, nullptr) << c.base;
  }
  const LevelTableRow* d = gameFindLevelRow("goblin3", "");
  EXPECT_EQ(d->difficultyBase, 1.0f);
  EXPECT_EQ(d->megatileBudgetKB, 10240);
  EXPECT_EQ(d->waterPatches, 48);
  EXPECT_EQ(d->levelFlags, 0x20000u);
  EXPECT_EQ(d, &levelTable[kLevelTableRows - 1]);
  EXPECT_EQ(gameFindLevelRow("gnomehub", "")->maxCamHeight, -60.0f);
  EXPECT_EQ(gameFindLevelRow("varnholt", "")->maxCamHeight, 100000.0f);
}

TEST(LevelTable, WorldDifficultyAndTheTreasureRamps) {
  struct Case {
    const char* level;
    int difficulty;
    float world, treasure, itemTreasure;
  } cases[] = {
      {"hate4", 3, 51.5f, 51.5f * 0.4f, 51.5f * 5},  // (20 + 2) x 0.75 + 35
      {"lava3", 1, 2.0f, 2.0f * 0.4f, 2.0f * 3},
      {"varnholt", 2, 22.25f, 22.25f * 0.4f, 22.25f * 4},
      {"varnholt", 0, 3.0f, 3.0f * 0.4f, 3.0f * 3},
  };
  const int32_t saved = gameDifficulty;
  for (const Case& c : cases) {
    gameDifficulty = c.difficulty;
    worldDifficulty = gameWorldDifficultyOf(gameFindLevelRow(c.level, "")->difficultyBase, c.difficulty);
    EXPECT_FLOAT_EQ(worldDifficulty, c.world) << c.level << " " << c.difficulty;
    EXPECT_FLOAT_EQ(gameDifficultyScale(), c.world);
    EXPECT_FLOAT_EQ(gameTreasureRamp(), c.treasure);
    EXPECT_FLOAT_EQ(gameItemTreasureRamp(), c.itemTreasure);
  }
  gameDifficulty = saved;
  worldDifficulty = 1.0f;
}

TEST(LevelTable, SceneLightLevels) {
  EXPECT_EQ(gameSceneLightLevel(0x20000), 128);
  EXPECT_EQ(gameSceneLightLevel(0x4008104), 64);
  EXPECT_EQ(gameSceneLightLevel(0x20000400), 32);
  EXPECT_EQ(gameSceneLightLevel(0x24000000), 64);  // both: 64 wins
}

// ---- a disc of levels --------------------------------------------------------------------

Bytes texture8(uint32_t colour) {
  toolwriters::TexturePixels p;
  p.width = p.height = 8;
  p.colours.assign(64, colour);
  return toolwriters::textureResource(p);
}

// A world of objects with the given boxes (and nothing to draw), and a door
// whose part lies at the origin.
Bytes worldResource(const std::vector<Box>& boxes) {
  toolwriters::WorldWriter w;
  for (const Box& b : boxes) {
    toolwriters::WorldObject o;
    o.box = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
    o.data = toolwriters::worldGeometry({});
    w.addObject(o);
  }
  toolwriters::WorldPart door;
  door.field = toolwriters::doorField(4, 1);
  toolwriters::WorldDoor d;
  d.firstObject = 0;
  d.objectCount = 1;
  d.part = w.addPart(door);
  w.addDoor(d);
  return w.build();
}

Bytes script(const char* name) {
  const std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/scripts/" + name;
  Bytes image(kScriptControlBlockSize, 0);
  const Bytes program = toolwriters::readHostFile(path);
  image.insert(image.end(), program.begin(), program.end());
  return image;
}

constexpr Box kWorldBoxA = {{-100, -50, 0}, {20, 40, 10}};
constexpr Box kWorldBoxB = {{0, -200, -5}, {300, 0, 60}};

struct LevelDisc {
  std::map<std::string, Bytes> lumps;
  toolwriters::DiscFolderWriter disc;
};

// "mossvale1": a world, entities (a start marker and a trigger), the loading
// test script, ambience and a dialogue table with an "enttag" music line, its
// glob with a sky dome (two models, three textures); levels of each scene
// light; player models and head parts; "varsel"; ambience of every size.
toolwriters::DiscFolderWriter levelDisc() {
  std::map<std::string, Bytes> lumps;
  std::vector<toolwriters::StreamLine> lines(2);
  lines[0].name = "amb_wind.vag";
  lines[1].name = "enttag_moss";
  for (auto& l : lines) l.left.assign(4096, 0);
  lines[1].loopSample = 0;  // the music plays on until something stops it
  toolwriters::StreamFile stream = toolwriters::streamFile(lines);
  toolwriters::AmbientGroupText group;
  group.members = {"amb_wind.vag"};
  const std::string ambience = toolwriters::ambientText({group});

  LumpWriter moss;
  moss.add("level.world", worldResource({kWorldBoxA, kWorldBoxB}));
  moss.add("objects.ob",
           toolwriters::buildObjectBlock({ObjectEntity{"Player1", 500, 600, 0, 4000, {"default=1"}, {}},
                                          ObjectEntity{"Trigger", 0, 0, 0, 0, {"t=gate", "name=gate", "w=50", "h=50"}, {}}}));
  moss.add("script.scr", script("loadlevel.amx"));
  moss.add("ambient.bin", Bytes(ambience.begin(), ambience.end()));
  moss.add("dialog.bin", stream.table);
  lumps["mossvale1.lmp"] = moss.build();

  LumpWriter dome;
  dome.add("a.vif", toolwriters::domeModel().build());
  dome.add("b.vif", toolwriters::domeModel().build());
  dome.add("a.tex", texture8(0x80FF0000));
  dome.add("b.tex", texture8(0x8000FF00));
  dome.add("c.tex", texture8(0x800000FF));
  toolwriters::GlobWriter glob;
  glob.add("dome.lmp", dome.build());

  // Ambience of 5,119 bytes fits the buffer with its end; 5,120 does not.
  for (int size : {5119, 5120}) {
    std::string text = ambience;
    text.append(static_cast<size_t>(size) - text.size() - 1, ';').push_back('\n');
    LumpWriter w;
    w.add("ambient.bin", Bytes(text.begin(), text.end()));
    lumps[size == 5119 ? "grass.lmp" : "desert.lmp"] = w.build();
  }

  LumpWriter water;
  water.add("water.tex", texture8(0x80804020));
  lumps["waterenv.lmp"] = water.build();

  // The model lumps name themselves; the head parts, read one by one, start on
  // sectors.
  for (const char* model : {"hrovik2", "hrovik2l", "imsra2", "imsra2l"}) {
    LumpWriter w;
    w.add(std::string(model) + ".id", Bytes{1});
    lumps[std::string(model) + ".lmp"] = w.build();
  }
  for (const char* select : {"select", "select2"}) {
    LumpWriter w;
    for (const char* part : {"bm_hair1a.vif", "bm_bodyv1.vif", "bf_bodyv1.vif"})
      w.add(part, toolwriters::hairModel().build(), 2048);
    for (const char* part : {"bm_hair1a.tex", "bm_hair1b.tex", "bm_bodyv1.tex", "bf_bodyv1.tex", "bm_beard1a.tex"})
      w.add(part, texture8(0x80404040), 2048);
    w.add(std::string(select) + ".id", Bytes{2}, 2048);
    lumps[std::string(select) + ".lmp"] = w.build();
  }

  // "merivel": the natives' script, its own music and speech lines; "sfx.lmp"
  // a sample and a sound sequence.
  std::vector<toolwriters::StreamLine> speech(2);
  speech[0].name = "enttag_test";
  speech[1].name = "hello";
  for (auto& l : speech) l.left.assign(4096, 0);
  toolwriters::StreamFile merivelStream = toolwriters::streamFile(speech);
  LumpWriter merivel;
  merivel.add("script.scr", script("natives.amx"));
  merivel.add("dialog.bin", merivelStream.table);
  lumps["merivel.lmp"] = merivel.build();
  // "battle1": its script cut short of the size the image says it has.
  Bytes cut = script("natives.amx");
  cut.resize(cut.size() - 16);
  LumpWriter battle;
  battle.add("script.scr", cut);
  lumps["battle1.lmp"] = battle.build();
  LumpWriter sfx;
  sfx.add("tone.vag", toolwriters::vagFile(toolwriters::sineTone(500, 24000, 24000, 9000), 24000, "tone"));
  sfx.add("ping.anm", sequenceAnm(600, 0, {"tone.vag"}, {{60, 0}}));
  lumps["sfx.lmp"] = sfx.build();

  toolwriters::DiscFolderWriter disc = bootDisc("oceanc1 dravhune varsel", lumps);
  disc.addFile("QV/DATA/mossvale1.vat", stream.audio);
  disc.addFile("QV/DATA/merivel.vat", merivelStream.audio);
  disc.addFile("QV/DATA/mossvale1.gob", glob.build());
  return disc;
}

// The stream's last request, the newest queued entry, else what plays: its
// file and where in it the entry starts ("" when nothing or a fade).
std::string lastRequest(int s) {
  const streamRecord& st = stream[s];
  const char* name = st.queued ? st.queue[st.queued - 1].name : st.name;
  const int start = st.queued ? st.queue[st.queued - 1].start : st.start;
  if (!name[0]) return "";
  return std::string(name, strnlen(name, sizeof st.name)) + "@" + std::to_string(start);
}
// The request of the level's music line "enttag_moss": the second line, after
// the two sectors of the first line's 4,096 samples.
const std::string kTownMusic = "mossvale1.vat@4096";

class GameSession : public BootRun {
 protected:
  void SetUp() override {
    BootRun::SetUp();
    newMode(-1, 0);
    std::memset(levelSeeds, 0, sizeof levelSeeds);
    megatileSeed = 0;
    megatileRot = 0;
    playerRecalled = recallEnter = 0;
    coreForceSmallCharacters = 0;
    nmPlayers = 1;
    look(0, 0, -1);
    mount(levelDisc());
  }
  // A game on a fresh console, as start-up leaves it (the card's
  // configuration, the entity factory, the game booted and a new game begun),
  // until the body ends it as the game loop's end does.
  void play(const std::function<void()>& body) {
    boot([&] {
      MC_Init(0);
      gameobjInit();
      gameBoot();
      gameInit();
      body();
      gameClear(1);
    });
  }
  void TearDown() override {
    newMode(-1, 0);
    gameLevelLoading = 0;
    world = nullptr;
    gameDomeLump = nullptr;
    BootRun::TearDown();
  }

  // Player p: a fresh record of a model index and hair style (no beard).
  static void look(int p, int model, int hair, int hairColour = 0) {
    static char name[] = "Tester";
    playerInit(p, model, name, static_cast<signed char>(hair), static_cast<signed char>(hairColour), -1, 0, nullptr);
  }

  // The level change as the game loop makes it: the level left becomes the
  // previous one, then the level loads; the loading screen is ended again.
  static void enter(const char* level, const char* sub = "") {
    if (levelName.current[0])
      gameGetFullLevelName(levelName.previous);
    else
      levelName.previous[0] = 0;
    scriptCopyName(levelName.current, level, sizeof levelName.current);
    scriptCopyName(levelName.sub, sub, sizeof levelName.sub);
    gameLoadWorld(levelName.current);
    coreEndLoadingScreen();
  }

  static int lockOf(const char* lump) {
    for (int i = 0; i < nmLumps; ++i)
      if (std::strcmp(lumps[i].name, lump) == 0) return lumps[i].lockLevel;
    return -1;
  }};

TEST_F(GameSession, ALevelLoadTakesItsStepsInOrder) {
  LogCapture log;
  play([&] {
    syncRandState = 0x1234;
    spellAlpha[0] = 40;
    lightIntensity[0] = 0.5f;
    enter("mossvale1");
    // A hand glow of the last level does not follow the player into this one.
    EXPECT_EQ(spellAlpha[0], 0);
    EXPECT_EQ(lightIntensity[0], 0.0f);
    // The clear, the game-wide and player lumps, the level's settings, its
    // entities, the world's doors and lines, the segments, the checkpoint.
    // The player's equipment caches were made for its look at full size.
    EXPECT_EQ(armorCache[0][0].lookPlus1, 1);
    EXPECT_EQ(armorCache[0][0].small, 0);
    EXPECT_EQ(armorCache[0][7].weapons, 1);
    EXPECT_EQ(saveCheckPointCount, 1) << "the automatic checkpoint is armed for the new level";
    EXPECT_TRUE(engineTaskActive("HUD Run") && engineTaskActive("HUD Draw")) << "the HUD is set up";
    // The world's part of it: the level's water patches and water texture,
    // the far clip, and the door nobody claimed left open.
    EXPECT_EQ(nmWaterPatches, 40);
    EXPECT_NE(waterPatch, nullptr);
    EXPECT_NE(waterTexture, nullptr);
    EXPECT_EQ(farClip, 1800.0f);
    EXPECT_EQ(worldFindHeight(world, {2, 2, 0}, 4.0f), kNoGround);
    const std::string& text = log.text();
    const size_t clear = text.find("gameclear\n"), qa = text.find("qa\n", clear),
                 lump = text.find("level lump in\n", qa), worldIn = text.find("world in\n", lump),
                 entities = text.find("entities in\n", worldIn);
    EXPECT_NE(entities, std::string::npos) << text;

    // Loading is flagged from the first step to the twenty-eighth: through
    // "preStart", "start" and the post action, not after.
    EXPECT_EQ(scriptGetGameState("atPreStart"), 11);
    EXPECT_EQ(scriptGetGameState("atStart"), 11);
    EXPECT_EQ(scriptGetGameState("inPost"), 11);
    EXPECT_EQ(gameLevelLoading, 0);

    // The row's settings.
    EXPECT_EQ(megatile_ramkmax, 5120);
    EXPECT_EQ(levelFlags, 0x1020000u);
    EXPECT_EQ(groundType, 2);
    EXPECT_FLOAT_EQ(worldDifficulty, 4.0f);
    EXPECT_EQ(numEnvironments, 1);
    EXPECT_EQ(lastMusicState, -1);
    EXPECT_EQ(timeLastTransition, -9999999);
    EXPECT_EQ(gamePlayersPresent, 1);
    EXPECT_EQ(scene.worldAmbient, 128);

    // Music from its "enttag" line, the timer 1,500 + r mod 1,000, r the
    // next value of the cosmetic state, which starts from the synchronised
    // one; ambience.
    uint32_t r = 0x1234;
    randNext(&r);
    EXPECT_EQ(lastRequest(0), kTownMusic);
    EXPECT_EQ(musicTimer, 1500 + static_cast<int>(r >> 16) % 1000);
    EXPECT_EQ(nmAmbientGroups, 1);

    // The world and its box; the dome of the glob; the players' start from the marker.
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(worldBoundingBox.min.x, -100.0f);
    EXPECT_EQ(worldBoundingBox.min.y, -200.0f);
    EXPECT_EQ(worldBoundingBox.min.z, -5.0f);
    EXPECT_EQ(worldBoundingBox.max.x, 300.0f);
    EXPECT_EQ(worldBoundingBox.max.y, 40.0f);
    EXPECT_EQ(worldBoundingBox.max.z, 60.0f);
    EXPECT_NE(gameDomeLump, nullptr);
    EXPECT_NEAR(playerStartPos[0].x, 500.0f, 36.0f);
    EXPECT_NEAR(playerStartPos[0].y, 600.0f, 36.0f);
    EXPECT_NE(objectFindObject("gate"), nullptr);

    // Lock levels: game-wide lumps 10, the player's lump and head parts 5, the level's 0.
    EXPECT_EQ(lockOf("hud.lmp"), 10);
    EXPECT_EQ(lockOf("icons.lmp"), 10);
    EXPECT_EQ(lockOf("mapicons.lmp"), 10);
    EXPECT_EQ(lockOf("fx.lmp"), 10);
    EXPECT_EQ(lockOf("hrovik2.lmp"), 5);
    EXPECT_EQ(lockOf("select.lmp"), 5);
    EXPECT_EQ(lockOf("mossvale1.lmp"), 0);
  });
}

// Re-entering the level just left keeps its lumps and water patches while its
// seed record still holds the layout in use; a changed seed, the card's
// player change or another level loads it whole.
TEST_F(GameSession, ReenteringTheLevelJustLeftKeepsItsLumpsWhileItsSeedHolds) {
  struct Case {
    const char* what;
    std::function<void()> set;
    bool kept;
  } cases[] = {
      {"no record", [] {}, true},
      {"the seed in use", [] { levelSeeds[0] = levelSeedRecord{"mossvale1", "", 2, {}, 77}; megatileSeed = 77;
                                megatileRot = 2; }, true},
      {"another seed", [] { levelSeeds[0] = levelSeedRecord{"mossvale1", "", 0, {}, 78}; megatileSeed = 77; }, false},
      {"another rotation", [] { levelSeeds[0] = levelSeedRecord{"mossvale1", "", 1, {}, 77}; megatileSeed = 77; }, false},
      // Names that fill their fields belong to other levels; the scan goes on.
      {"full fields, then a stale record",
       [] {
         std::memcpy(levelSeeds[0].level, "mossvale1abcdefg", 16);
         std::memcpy(levelSeeds[0].sub, "12345678", 8);
         levelSeeds[1] = levelSeedRecord{"mossvale1", "", 0, {}, 5};
       },
       false},
      {"every record another level's",
       [] {
         for (levelSeedRecord& r : levelSeeds) r = levelSeedRecord{"grass", "", 0, {}, 9};
       },
       true},
      {"card changing players", [] { newMode(7, 0); }, false},
  };
  HostDiscFile level;
  ASSERT_TRUE(hostDiscSearch("\\QV\\DATA\\MOSSVALE1.LMP;1", 0, &level));
  for (const Case& c : cases) {
    bool read = false, kept = false;
    int patches = 0;
    play([&] {
      enter("mossvale1");
      c.set();
      hostDiscResetStats();
      // A mark on the pool that a fresh pool does not carry.
      ASSERT_NE(waterPatch, nullptr);
      waterPatch[0].lastDrawn = 12345;
      enter("mossvale1");
      for (const HostDiscRequest& r : hostDiscStats().requests) read = read || r.sector == level.sector;
      EXPECT_NE(lumpQuery("dome.lmp"), nullptr) << c.what;
      kept = waterPatch && waterPatch[0].lastDrawn == 12345;
      patches = nmWaterPatches;
    });
    EXPECT_EQ(read, !c.kept) << c.what;
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(patches, 40) << c.what;
    endBoot();
    newMode(-1, 0);
    std::memset(levelSeeds, 0, sizeof levelSeeds);
    megatileSeed = 0;
    megatileRot = 0;
  }
}

TEST_F(GameSession, TheMenusLevelAndCharacterSelectionLoadNoPlayers) {
  for (const char* level : {"intro", "varsel"}) {
    play([&] {
      enter("mossvale1");
      ASSERT_NE(lumpQuery("hrovik2.lmp"), nullptr);
      map::iconListCount = 7;
      enter(level);
      EXPECT_EQ(gamePlayersPresent, 0) << level;
      EXPECT_EQ(lumpQuery("hrovik2.lmp"), nullptr) << level;
      EXPECT_EQ(lumpQuery("hud.lmp"), nullptr) << level;
      // A level lump without a world: the steps that read it pass it over.
      EXPECT_EQ(world, nullptr);
      // Character selection takes no water patches; the menus' level the 48
      // of a level without a row.
      EXPECT_EQ(nmWaterPatches, std::strcmp(level, "varsel") == 0 ? 0 : 48) << level;
    });
    EXPECT_EQ(armorCache[0][0].lookPlus1, 0) << level << ": the equipment caches are freed";
    const bool select = std::strcmp(level, "varsel") == 0;
    // The automap's icons are cleared for every level but character selection.
    EXPECT_EQ(map::iconListCount, select ? 7 : 0) << level;
    map::iconListCount = 0;
    endBoot();
  }
}

TEST_F(GameSession, SceneLightsFollowTheLevelsFlags) {
  struct Case {
    const char* level;
    const char* sub;
    int light;
  } cases[] = {{"mossvale1", "", 128}, {"oceanc1", "", 64}, {"dravhune", "katone", 32}};
  for (const Case& c : cases) {
    play([&] {
      enter(c.level, c.sub);
      EXPECT_EQ(scene.worldAmbient, c.light) << c.level;
    });
    endBoot();
  }
}

// Arriving by recall starts no music (the level change's clear has faded
// what played); a level without an "enttag" line fades the music out.
// Ambience must fit its buffer with its end.
TEST_F(GameSession, MusicAndAmbience) {
  play([&] {
    musicTimer = 9;
    playerRecalled = 1;
    enter("mossvale1");
    EXPECT_EQ(lastRequest(0), "");
    playerRecalled = 0;
    recallEnter = 1;
    enter("mossvale1");  // the lumps stay: nothing fades
    EXPECT_EQ(lastRequest(0), "");
    EXPECT_EQ(musicTimer, 9);
    recallEnter = 0;
    enter("mossvale1");
    EXPECT_EQ(lastRequest(0), kTownMusic);
    EXPECT_NE(musicTimer, 9);
    EXPECT_EQ(nmAmbientGroups, 1);
    LogCapture log;
    enter("desert");
    EXPECT_EQ(lastRequest(0), "");  // faded out
    EXPECT_EQ(nmAmbientGroups, 0);
    EXPECT_TRUE(log.contains("ambient.bin of desert: 5120 bytes do not fit 5120 with the end: no ambience"));
    enter("grass");
    EXPECT_EQ(nmAmbientGroups, 1);  // 5,119 bytes and the end fit
    enter("oceanc1");               // no ambience at all
    EXPECT_EQ(nmAmbientGroups, 0);
  });
}

// The sound natives: a sample and a sequence that keeps playing through a
// pause; nothing for what is missing; music, speech and the music's fade.
TEST_F(GameSession, TheSoundNatives) {
  play([&] {
    enter("merivel");
    lumpLoad("sfx.lmp");
    auto* tone = static_cast<_vagHeader*>(lumpFindResource("sfx.lmp", "tone.vag"));
    auto playing = [&] {
      int n = 0;
      for (const channelInfoEntry& c : channelInfo) n += c.sample == tone;
      return n;
    };
    auto unpausable = [] {
      int n = 0;
      for (const auto& q : sequence) n += q.notPausedWithGame;
      return n;
    };
    for (auto& q : sequence) q.notPausedWithGame = 0;
    EXPECT_EQ(scriptStart("noisesAmiss"), 0);
    EXPECT_EQ(playing(), 0);
    EXPECT_EQ(unpausable(), 0);
    EXPECT_EQ(scriptStart("noises"), 0);
    EXPECT_EQ(playing(), 1);
    EXPECT_EQ(unpausable(), 1);

    scriptStart("music");
    EXPECT_EQ(lastRequest(0), "merivel.vat@0");
    scriptStart("speech");
    EXPECT_EQ(lastRequest(2), "merivel.vat@4096");
    scriptStart("quiet");
    EXPECT_EQ(lastRequest(0), "");
    EXPECT_EQ(stream[0].queue[stream[0].queued - 1].flags, kStreamInterrupt);
  });
}

// The level's script is handed its real size: a cut one is refused with a
// line and the level has no script.
TEST_F(GameSession, ACutLevelScriptIsRefused) {
  LogCapture log;
  play([&] {
    enter("merivel");
    EXPECT_NE(curScriptPtr, nullptr);
    enter("battle1");
    EXPECT_EQ(curScriptPtr, nullptr);
    EXPECT_EQ(scriptStart("music"), -1);
  });
  EXPECT_TRUE(log.contains("level script refused")) << log.text();
}

// ---- the players' lumps --------------------------------------------------------------------

TEST_F(GameSession, PlayerLumpsReloadOnlyWhenThePlayersChange) {
  LogCapture log;
  play([&] {
    enter("mossvale1");
    // The game reloads the players' lumps only between levels, with no
    // object left: the clear that goes with them takes the level's lump,
    // which holds the objects' tags.
    gameClear(0);
    // Nothing changed: nothing to do.
    EXPECT_EQ(loadPlayerLumps(), 0);
    armorCache[0][0].lookPlus1 = 5;
    EXPECT_EQ(loadPlayerLumps(), 1) << "the armour caches cover another look";
    EXPECT_EQ(armorCache[0][0].lookPlus1, 1);
    newMode(7, 0);
    EXPECT_EQ(loadPlayerLumps(), 1) << "the card changes players";
    newMode(-1, 0);

    // Two players of one model count it -1: every call reloads.
    nmPlayers = 2;
    look(1, 0, -1);
    EXPECT_EQ(loadPlayerLumps(), 1);
    EXPECT_EQ(loadPlayerLumps(), 1);
    int copies = 0;
    for (int i = 0; i < nmLumps; ++i) copies += std::strcmp(lumps[i].name, "hrovik2.lmp") == 0;
    EXPECT_EQ(copies, 1);

    // Three players: the low-detail lumps under the normal names, heads from "select2.lmp".
    nmPlayers = 3;
    look(1, 1, -1);
    look(2, 0, 0);
    EXPECT_EQ(loadPlayerLumps(), 1);
    EXPECT_NE(lumpFind(lumpQuery("hrovik2.lmp"), "hrovik2l.id").data, nullptr);
    EXPECT_NE(lumpFind(lumpQuery("imsra2.lmp"), "imsra2l.id").data, nullptr);
    EXPECT_EQ(lumpQuery("hrovik2l.lmp"), nullptr);
    EXPECT_NE(lumpFindResource("select2.lmp", "bm_hair1a.vif"), nullptr);
    EXPECT_EQ(armorCache[1][0].lookPlus1, 2);
    EXPECT_EQ(armorCache[1][0].small, 1);
    EXPECT_EQ(lockOf("hrovik2.lmp"), 5);
    EXPECT_EQ(lockOf("select2.lmp"), 5);

    // No players: the lumps go, and nothing comes.
    nmPlayers = 0;
    EXPECT_EQ(loadPlayerLumps(), 1);
    EXPECT_EQ(lumpQuery("hrovik2.lmp"), nullptr);
  });
}

// A head part the lump lacks, or whose name would not be a name, is taken
// off; a model index outside the tables is model 0.
TEST_F(GameSession, MissingHeadPartsAreTakenOffAndBadModelsBecomeModelZero) {
  struct Case {
    int model, hair, colour;
    int8_t hairAfter;
    const char* line;
  } cases[] = {
      {0, 0, 0, 0, nullptr},                           // bm_hair1a: there
      {0, 0, 1, 0, nullptr},                           // bm_hair1a.vif with bm_hair1b.tex
      {0, 0, 2, -1, "player 0 has no hair 0: none worn"},  // bm_hair1c.tex is missing
      {0, 3, 0, -1, "player 0 has no hair 3"},         // bm_hair4a
      {0, 0, 100, -1, "player 0 has no hair 0"},       // no letter
      {1, 0, 0, -1, "player 0 has no hair 0"},         // bf_hair1a
      {12, 0, 0, 0, "player 0 has model 12: model 0 used"},
      {-3, 0, 0, 0, "player 0 has model -3: model 0 used"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    play([&] {
      look(0, c.model, c.hair, c.colour);
      EXPECT_EQ(loadPlayerLumps(), 1);
    });
    EXPECT_EQ(player[0].hairStyle, c.hairAfter) << c.model << " " << c.hair;
    if (c.line) {
      EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
    endBoot();
  }
}

// ---- clearing ------------------------------------------------------------------------------

TEST_F(GameSession, ClearingTakesTheLevelDownInOrder) {
  play([&] {
    enter("mossvale1");
    gameDeathTimer = 3;
    gameDeathTimerSingle[2] = 4;
    gameRecallInhibit = 1;
    bossMeterCurrent = bossMeterMax = bossMeterAlpha = 9;
    gameCameraShake = 2.0f;
    gameHidePlayers = 1;
    gamePause = 1;
    particlesPaused = 1;
    coreClearColor = 5;
    recallOn = 12;
    void* block = blockAlloc(100);
    ASSERT_NE(block, nullptr);
    const int freeBlocks = blockGetNmFree();
    // What the world's reset and clear put back.
    worldSetFarClip(900.0f);
    worldWaterAlpha = 7;
    worldWaterRainTimer = 9;
    worldPlotRouteSetEnable(0);
    infoMessageTimer = 40;
    gameClear(0);
    EXPECT_EQ(infoMessageTimer, 0) << "the info message cleared";
    EXPECT_EQ(farClip, 1800.0f);
    EXPECT_EQ(worldWaterAlpha, 98);
    EXPECT_EQ(worldWaterRainTimer, 0);
    EXPECT_EQ(routeEnable, 1);
    EXPECT_EQ(gameDeathTimer, 200);
    EXPECT_EQ(gameDeathTimerSingle[2], 200);
    EXPECT_EQ(gameRecallInhibit, 0);
    EXPECT_EQ(bossMeterCurrent + bossMeterMax + bossMeterAlpha, 0);
    EXPECT_EQ(gameCameraShake, 0.0f);
    EXPECT_EQ(gameHidePlayers, 0);
    EXPECT_EQ(gamePause, 0);
    EXPECT_EQ(particlesPaused, 0);
    EXPECT_EQ(coreClearColor, 0x80000000u);
    EXPECT_EQ(recallOn, 0);
    EXPECT_EQ(shopActiveFrame, -10000);
    EXPECT_EQ(world, nullptr);
    EXPECT_EQ(objectFindObject("gate"), nullptr);
    // The pools start afresh; the level's lumps stay without full.
    EXPECT_GT(freeBlocks, 0);
    EXPECT_EQ(blockGetNmFree(), kBlockCount0 + kBlockCount1 + kBlockCount2);
    EXPECT_NE(lumpQuery("mossvale1.lmp"), nullptr);
    EXPECT_NE(waterPatch, nullptr) << "the patches stay without full";
    gameClear(1);
    EXPECT_EQ(lumpQuery("mossvale1.lmp"), nullptr);
    EXPECT_NE(lumpQuery("hud.lmp"), nullptr);
    EXPECT_NE(lumpQuery("hrovik2.lmp"), nullptr);
    EXPECT_EQ(waterPatch, nullptr);
    EXPECT_EQ(nmWaterPatches, 0);
  });
}

// ---- the sky dome ----------------------------------------------------------------------------

// The textures the write buffer's draw lists hold.
std::vector<uint32_t> drawnTextures() {
  std::vector<uint32_t> out;
  for (int list = 0; list < kDrawLists; ++list)
    for (uint32_t r = hostMainMemAddress(drawHead[writeBuffer][list]); r;) {
      const _drawRecord* record = hostMainMemAt<_drawRecord>(r);
      if (record->texture) out.push_back(record->texture);
      r = record->next;
    }
  return out;
}

TEST_F(GameSession, TheDomePairsModelIWithTextureIAndTurnsOnlyOnItsLevels) {
  play([&] {
    enter("mossvale1");
    ASSERT_NE(gameDomeLump, nullptr);
    const uint32_t textures[3] = {hostMainMemAddress(lumpFindResource("dome.lmp", "a.tex")),
                                  hostMainMemAddress(lumpFindResource("dome.lmp", "b.tex")),
                                  hostMainMemAddress(lumpFindResource("dome.lmp", "c.tex"))};
    worldCameraPos = {10, 20, 30};
    frameNm = 1000;
    struct Case {
      const char* level;
      bool turns;
    } cases[] = {{"hate1", true}, {"hate3", true}, {"hatecut", true}, {"intro", true}, {"mossvale1", false},
                 {"hate2", false}};
    for (const Case& c : cases) {
      std::strcpy(levelName.current, c.level);
      ++drawFrameNm;
      drawListClear();
      drawDome();
      const std::vector<uint32_t> drawn = drawnTextures();
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), textures[i]) > 0, i < 2) << c.level << " texture " << i;
      EXPECT_EQ(gameDomeMatrix.m[3][0], 10.0f);
      EXPECT_EQ(gameDomeMatrix.m[3][2], 30.0f);
      EXPECT_EQ(gameDomeMatrix.m[0][0] < 0.99f, c.turns) << c.level;  // 3,000 angle units at frame 1,000
    }
    drawListClear();
    std::strcpy(levelName.current, "mossvale1");
  });
}

}  // namespace

// ---- the sample disc -------------------------------------------------------------------------

namespace {

// The README's run: the sample disc headless from start-up (a button pressed
// now and then skips the logos) through the menus' level to the town, until
// the town's loading screen has gone.
TEST_F(BootRun, TheSampleDiscReachesTheTown) {
  mount(sampleDiscFolderPath());
  hostGsSetPicture(false);  // nothing here reads a pixel
  static int fields = 0;
  fields = 0;
  hostHandlerAdd(HostInterrupt::VBlankStart, [](int) {
    ++fields;
    // Settled in the town, the player in it, its music come in after the
    // fades of the level change: the run ends.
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
    for (;;) coreOuterLoopPass(1, argv);  // until the run ends
  });
  const dialogEntry* music = soundFindDialog("enttag_town");
  EXPECT_EQ(hostSessionEnd().kind, HostSessionEndKind::FrameLimit);
  EXPECT_LT(hostSessionFrames(), 4000) << "the town was not reached";
  EXPECT_STREQ(levelName.current, "varnholt");
  EXPECT_STREQ(levelName.previous, "varsel");  // the title chose a new game
  EXPECT_EQ(levelFlags, 0x20000u);
  EXPECT_FLOAT_EQ(worldDifficulty, 3.0f);
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(std::string(stream[0].name), "varnholt.vat");
  EXPECT_EQ(stream[0].start, music->start);
  EXPECT_EQ(nmAmbientGroups, 1);
  EXPECT_EQ(scriptGetGameState("townReady"), 1);
  EXPECT_EQ(scriptGetGameState("townVisits"), 1);
  EXPECT_NEAR(playerStartPos[0].x, 0.0f, 36.0f);
  EXPECT_NEAR(playerStartPos[0].y, 0.0f, 36.0f);
  ASSERT_NE(playerGetObject(0), nullptr);
  int hud = -1, model = -1;
  for (int i = 0; i < nmLumps; ++i) {
    if (std::strcmp(lumps[i].name, "hud.lmp") == 0) hud = lumps[i].lockLevel;
    // The model lump of the character the run made.
    if (std::strcmp(lumps[i].name, playerModelLump[gamePlayerModel(0)]) == 0) model = lumps[i].lockLevel;
  }
  EXPECT_EQ(hud, 10);
  EXPECT_EQ(model, 5);
  EXPECT_NE(lumpQuery("dome.lmp"), nullptr);
  GameObject* flag[2];
  objectFindObjectByClass("CosmeticPropAnim", flag, 2);
  ASSERT_NE(flag[0], nullptr);
  EXPECT_EQ(static_cast<CosmeticPropAnim*>(flag[0])->anim.count, 1);  // the flag waves

  // The town's route points became the lattice, every link a walkable leg.
  EXPECT_EQ(nodecount, 43);
  int linkTotal = 0;
  for (int n = 0; n < nodecount; ++n) {
    for (int k = 0; k < routeNodes[n].linkCount; ++k) {
      ++linkTotal;
      EXPECT_TRUE(worldCanPass(world, routeNodes[n].pos, routeNodes[routeNodes[n].links[k]].pos, 6.0f, 3));
    }
  }
  EXPECT_GT(linkTotal, 2 * nodecount);
  // The road's two pieces are one line; the patrol path, the barrier and the
  // rats' run stand apart.
  const int road = gameLineGet("road");
  ASSERT_GE(road, 0);
  EXPECT_EQ(gameLineGetPtr(road)->pointCount, 5);
  EXPECT_EQ(gameLineCount, 4);
  EXPECT_TRUE(gameLineGetPtr(gameLineGet("barrier"))->flags & kLineBarrier);
  // Outside the gate, east of the wall, a route to the terrace runs around it.
  auto* asker = new RouteRequester({300, 40, 0});
  ASSERT_NE(asker, nullptr);
  worldPlotRouteCloseTo(world, {300, 40, 0}, {160, -160, 48}, 24, asker, asker->buffer, RouteRequester::kCapacity);
  frameNm = 2;
  worldPlotRouteProcess(0);
  ASSERT_EQ(asker->answers, std::vector<int>{1});
  const std::vector<RouteBuffer> route = asker->route();
  ASSERT_GE(route.size(), 3u);
  // Lattice legs are walkable; the legs from the start and into the goal's
  // cluster are lines of sight. None crosses the wall (x 220-236, y -60-100).
  bool aroundTheEnd = false;
  for (size_t i = 0; i + 1 < route.size(); ++i) {
    const float ax = static_cast<float>(route[i].x), ay = static_cast<float>(route[i].y);
    const float bx = static_cast<float>(route[i + 1].x), by = static_cast<float>(route[i + 1].y);
    for (int k = 0; k <= 100; ++k) {
      const float x = ax + (bx - ax) * k / 100.0f, y = ay + (by - ay) * k / 100.0f;
      EXPECT_FALSE(x >= 220 && x <= 236 && y >= -60 && y <= 100) << "leg " << i << " crosses the wall";
    }
    if (by < -60 || by > 100) aroundTheEnd = true;
  }
  EXPECT_TRUE(aroundTheEnd);
  EXPECT_EQ(route.front().x, 300);
  delete asker;
}


// The sample disc run headless to a level (a button pressed now and then
// skips the logos), then a fixed number of fields once its loading screen
// has gone; the picture on screen at the end.
class SampleLevel : public BootRun {
 protected:
  // After the level has settled, script (when given) gives the first
  // controller's input for each field from then on.
  // `width` null: no picture.
  std::vector<uint32_t> runLevel(const char* level, int fieldsAfter, int* width, PadScript script = nullptr,
                                 const char* entrance = nullptr) {
    return runToLevel(sampleDiscFolderPath(), level, fieldsAfter, width, script, entrance);
  }
  // Takes the level's creatures (not the players) away.
  static void removeCreatures() {
    static std::vector<GameObject*> creatures;
    creatures.clear();
    auto collect = [](GameObject* o) {
      if ((o->flags & kObjCreature) && !(o->flags & kObjPlayer) &&
          std::find(creatures.begin(), creatures.end(), o) == creatures.end())
        creatures.push_back(o);
    };
    objectIterateGrid(collect);
    objectIterateRunLists(collect);
    for (GameObject* o : creatures) objectAddToDeleteList(o);
  }
};

// 0xBBGGRR: how near a pixel is to a colour, channel by channel.
bool near(uint32_t px, uint32_t bgr, int tolerance) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(static_cast<int>((px >> s) & 0xFF) - static_cast<int>((bgr >> s) & 0xFF)) > tolerance) return false;
  return true;
}

TEST_F(SampleLevel, VarnholtStandsOnItsWorldAndShowsIt) {
  int w = 0;
  // The town's ghouls bite the standing player: kept alive to look around.
  cheatInvulnerability = 1;
  const std::vector<uint32_t> picture = runLevel("varnholt", 300, &w);
  cheatInvulnerability = 0;
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));
  ASSERT_NE(world, nullptr);
  // Woken (as a player's push wakes them), the crates drop and come to rest
  // on the ground and on the terrace.
  std::vector<PushPhysicsProp*> crates;
  GameObject* found[4] = {};
  objectFindObjectByClass("PushPhysicsProp", found, 4);
  for (GameObject* c : found)
    if (c) crates.push_back(static_cast<PushPhysicsProp*>(c));
  ASSERT_EQ(crates.size(), 2u);
  const Point3 placed = crates[0]->pos;
  run([&] {
    for (PushPhysicsProp* c : crates) c->wakeTimer = kPushPropWakeFrames;
    for (int f = 0; f < kPushPropWakeFrames; ++f)
      for (PushPhysicsProp* c : crates) c->msg_run();
  });
  EXPECT_LT(crates[0]->pos.z, placed.z) << "it fell";
  for (PushPhysicsProp* c : crates) {
    const float ground = worldFindStandHeight(world, c->pos, c->radius);
    EXPECT_NEAR(c->pos.z, ground, 0.5f) << c->pos.x << " " << c->pos.y;  // on its corners
    EXPECT_EQ(ground, c->pos.x > 100 ? 48.0f : 0.0f) << c->pos.x << " " << c->pos.y;
  }
  // The spawner on the eastern grass made its always-made crate and one or
  // two more of its list; nothing else in the town is a crate or a pot.
  static int containers;
  containers = 0;
  objectIterateGrid([](GameObject* o) {
    if (auto* c = dynamic_cast<Container*>(o))
      containers += std::strcmp(c->lumpName, "cratea.lmp") == 0 || std::strcmp(c->lumpName, "pot.lmp") == 0;
  });
  EXPECT_GE(containers, 2);
  EXPECT_LE(containers, 3);
  // The statue plays its idle animation in a world animation slot.
  EXPECT_EQ(worldAnimation[0].active, 1);
  auto at = [&](int x, int y) { return picture[static_cast<size_t>(y * w + x)]; };
  auto r = [](uint32_t px) { return static_cast<int>(px & 0xFF); };
  auto g = [](uint32_t px) { return static_cast<int>((px >> 8) & 0xFF); };
  auto b = [](uint32_t px) { return static_cast<int>((px >> 16) & 0xFF); };
  struct Probe {
    const char* what;
    int x, y;
    std::function<bool(uint32_t)> looks;
    int reach = 0;  // how far from (x, y) the thing may lie: the camera follows the player
  } probes[] = {
      {"grass", 250, 60, [&](uint32_t p) { return g(p) > r(p) + 0x20 && g(p) > b(p) + 0x20; }},
      {"the terrace's pale stone in the blue light", 180, 470,
       [&](uint32_t p) { return r(p) > 0x90 && g(p) > 0x90 && b(p) > r(p) + 0x30; }},
      {"the red brick wall", 485, 430, [&](uint32_t p) { return r(p) > g(p) + 0x30 && r(p) > b(p) + 0x30; }},
      {"the statue", 375, 340, [&](uint32_t p) { return g(p) > r(p) && g(p) > b(p) && g(p) < 0x60; }, 8},
      {"the bog", 335, 150, [&](uint32_t p) { return r(p) < 0x40 && g(p) < 0x40 && b(p) < 0x40; }},
      {"a steel crate", 190, 300,
       [&](uint32_t p) { return std::abs(r(p) - g(p)) < 0x10 && std::abs(g(p) - b(p)) < 0x10 && g(p) < 0x60; }},
      {"the wooden door", 460, 300, [&](uint32_t p) { return r(p) > b(p) + 0x30 && g(p) > b(p); }},
  };
  for (const Probe& p : probes) {
    bool seen = false;
    for (int dy = -p.reach; dy <= p.reach && !seen; ++dy)
      for (int dx = -p.reach; dx <= p.reach && !seen; ++dx) seen = p.looks(at(p.x + dx, p.y + dy));
    EXPECT_TRUE(seen) << p.what << std::hex << " " << at(p.x, p.y);
  }
  // The camera frames the player from behind: settled at the middle zoom,
  // 420 units off at pitch 10,000, the town's own pitches and distances in
  // its tables.
  ASSERT_NE(gameCam, nullptr);
  EXPECT_EQ(gameCam->GetToggle(), 1);
  EXPECT_EQ(gameCam->GetZoomDistance(), 420.0f);
  EXPECT_EQ(gameCam->GetPitch(), 10000);
  EXPECT_EQ(gameCam->GetYaw(), -8192);
  int behind = 0;
  fastestRotDirection(gameCam->GetYaw(), static_cast<short>(16384 - playerGetObject(0)->yaw), &behind);
  EXPECT_LT(behind, 2000) << "the camera looks the way the player faces";
  EXPECT_EQ(gameCam->distanceAtLevel[2], 540.0f);
  EXPECT_EQ(gameCam->pitchAtLevel[0], 8500);
  // The door's push trigger, the jump gate and the storeroom's save crystal
  // put their icons on the automap.
  ASSERT_EQ(map::iconListCount, 3);
  EXPECT_NE(map::iconList[0].texture, nullptr);
  // Beside the town wall the probes toward the camera meet it: the view
  // climbs toward looking straight down.
  run([&] {
    playerGetObject(0)->pos = Point3{212, 20, 0};
    for (int i = 0; i < 200; ++i) gameCam->Update();
  });
  EXPECT_GT(gameCam->GetPitch(), 14000);
  EXPECT_EQ(gameCam->minClearPitch, 16283);
}

// The first pad walks the warrior ahead at full stick, then lets go: it
// walks at full speed from its first step, the camera keeps up, and it stops.
namespace walk {
Point3 at[3];
Point2 midDelta;
}  // namespace walk
TEST_F(SampleLevel, VarnholtsWarriorWalksWithTheStick) {
  runLevel("varnholt", 120, nullptr, [](int f) {
    HostPadInput in;
    if (f >= 10 && f < 60) in.ly = 0;  // full stick ahead
    if (GameObject* o = playerGetObject(0)) {
      if (f == 20) walk::at[0] = o->pos;
      if (f == 30) {
        walk::at[1] = o->pos;
        walk::midDelta = static_cast<Player*>(o)->moveDelta;
      }
      if (f == 100) walk::at[2] = o->pos;
    }
    return in;
  });
  Player* p = playerGetObject(0);
  ASSERT_NE(p, nullptr);
  EXPECT_NEAR(std::hypot(walk::midDelta.x, walk::midDelta.y), 146.5f, 0.1f);
  // Ten fields at 146.5 units a second.
  const float walked = std::hypot(walk::at[1].x - walk::at[0].x, walk::at[1].y - walk::at[0].y);
  EXPECT_NEAR(walked, 29.3f, 1.5f);
  // Ahead is away from the camera, which looks over the player's back.
  const float awayX = walk::at[1].x - worldCameraPos.x, awayY = walk::at[1].y - worldCameraPos.y;
  EXPECT_GT(((walk::at[1].x - walk::at[0].x) * awayX + (walk::at[1].y - walk::at[0].y) * awayY) /
                (walked * std::hypot(awayX, awayY)),
            0.9f);
  // Let go, it stands where it stopped.
  EXPECT_LT(std::hypot(p->pos.x - walk::at[2].x, p->pos.y - walk::at[2].y), 0.01f);
  EXPECT_EQ(p->state, 2);
  // The camera follows: it looks at the player where it stands now.
  ASSERT_NE(gameCam, nullptr);
  const Point3 target = gameCam->GetLastTarget();
  EXPECT_LT(std::hypot(target.x - p->pos.x, target.y - p->pos.y), 5.0f);
}

namespace pickup {
Point3 sword;
int pressedAt = 0;
int promptAlpha = 0;
std::u16string prompt;
bool swordLies(GameObject* o) {
  auto* item = dynamic_cast<ItemProp*>(o);
  return item && item->item.entry() && std::strncmp(item->item.entry()->name, "swordofthepilgrim", 17) == 0;
}
GameObject* findSword() {
  static GameObject* found;
  found = nullptr;
  objectIterateGrid([](GameObject* o) {
    if (swordLies(o)) found = o;
  });
  return found;
}
}  // namespace pickup

// The warrior walks to the unique sword with the stick, its prompt shows,
// and the action button takes it into the weapons list and off the ground.
TEST_F(SampleLevel, VarnholtsWarriorPicksUpTheSword) {
  pickup::pressedAt = 0;
  pickup::prompt.clear();
  runLevel("varnholt", 200, nullptr, [](int f) {
    HostPadInput in;
    if (f == 1) {
      // The town's ghouls would come for the player on its way.
      removeCreatures();
      if (GameObject* sword = pickup::findSword()) pickup::sword = sword->pos;
    }
    Player* p = playerGetObject(0);
    if (!p || f < 10 || pickup::pressedAt) return in;
    const float dx = pickup::sword.x - p->pos.x, dy = pickup::sword.y - p->pos.y;
    if (std::hypot(dx, dy) > 12.0f) {
      // The stick that walks toward the sword from where the camera looks.
      const float a = static_cast<float>(iatan2(dy, dx) + netGetCameraYaw(0) + 16384) * 6.2831853f / 65536.0f;
      in.lx = static_cast<uint8_t>(std::lround(128.0f + 127.0f * std::sin(a)));
      in.ly = static_cast<uint8_t>(std::lround(128.0f + 127.0f * std::cos(a)));
    } else if (pokeMessageAlpha[0] == 128) {
      pickup::promptAlpha = pokeMessageAlpha[0];
      pickup::prompt = reinterpret_cast<const char16_t*>(pokeMessage[0]);
      in.buttons = kHostPadSquare;
      pickup::pressedAt = f;
    }
    return in;
  });
  EXPECT_GT(pickup::pressedAt, 0) << "the warrior reached the sword and its prompt showed fully";
  EXPECT_NE(pickup::prompt.find(u"Sword of the Pilgrim"), std::u16string::npos);
  EXPECT_EQ(pickup::prompt[0], static_cast<char16_t>(gameButtonToIcon(0x80))) << "the action button's glyph first";
  // In the weapons list beside the starting axe (the unique item's name
  // carries its bonus words).
  int swords = 0;
  for (int i = 0; i < player[0].inventory[0].count; ++i) {
    const item::itemTableEntry* e = player[0].inventory[0].entries[i].entry();
    swords += e && std::strncmp(e->name, "swordofthepilgrim", 17) == 0;
  }
  EXPECT_EQ(swords, 1);
  EXPECT_EQ(pickup::findSword(), nullptr) << "the sword no longer lies on the ground";
}

// A scripted right stick turns the view, then zooms it out.
TEST_F(SampleLevel, VarnholtTurnsAndZoomsWithTheRightStick) {
  int w = 0;
  const std::vector<uint32_t> turned = runLevel("varnholt", 120, &w, [](int f) {
    HostPadInput in;
    if (f < 40) in.rx = 255;              // turn
    if (f >= 60 && f < 64) in.ry = 255;  // out one level
    return in;
  });
  ASSERT_NE(gameCam, nullptr);
  EXPECT_NE(gameCam->GetYaw(), -8192);
  EXPECT_EQ(gameCam->GetToggle(), 2);
  EXPECT_NEAR(gameCam->GetZoomDistance(), 540.0f, 0.5f) << "the town's far distance";
  // The statue and the bog have left their places on the still view's screen.
  const uint32_t statue = turned[static_cast<size_t>(340 * w + 375)];
  EXPECT_FALSE(near(statue, 0x002C00u, 12)) << std::hex << statue;
  const uint32_t bog = turned[static_cast<size_t>(150 * w + 335)];
  EXPECT_FALSE(near(bog, 0x0C1414u, 12)) << std::hex << bog;
}

// The automap button brings up the full-screen map: the cells around the
// player shown, the rest of the town hidden.
TEST_F(SampleLevel, TheAutomapButtonShowsTheRevealedTown) {
  int w = 0;
  const std::vector<uint32_t> picture = runLevel("varnholt", 80, &w, [](int f) {
    HostPadInput in;
    if (f >= 20 && f < 24) in.buttons = kHostPadR3;
    return in;
  });
  EXPECT_EQ(gameAutoMapMode, 0);
  const Point2 cell = map::worldToMap(playerGetObject(0)->pos);
  const int cx = static_cast<int>(std::lround(cell.x)), cy = static_cast<int>(std::lround(cell.y));
  EXPECT_EQ(map::revealLevel(cx, cy), 15);
  EXPECT_EQ(map::revealLevel(cx + 12, cy), 0);
  EXPECT_GT(map::mapwidth, 20);
  auto at = [&](int x, int y) { return picture[static_cast<size_t>(y * w + x)]; };
  // The map's centre, the focus's cell: the first player's red marker where
  // the player stands, on the floor's colour, opaque.
  EXPECT_TRUE(near(at(256, 251), 0x3A2FB6u, 24)) << std::hex << at(256, 251);
  EXPECT_TRUE(near(at(256 - 16, 251), 0x608496u, 24)) << std::hex << at(240, 251);
  // Far from the player the map is hidden and the town shows through.
  EXPECT_FALSE(near(at(256 + 130, 251), 0x608496u, 24)) << std::hex << at(386, 251);
  EXPECT_FALSE(near(at(256, 251 - 140), 0x608496u, 24)) << std::hex << at(256, 111);
}

// The items and gold lying before the start, each seen where its position
// falls on the screen, in its own model's colour against the green ground.
TEST_F(SampleLevel, VarnholtsItemsAndGoldShowOnTheGround) {
  int w = 0;
  // The town's creatures are taken away as it settles: they roam over the
  // items on their way to the player, and this picture is of what lies there.
  const std::vector<uint32_t> picture = runLevel("varnholt", 300, &w, [](int f) {
    if (f == 1) removeCreatures();
    return HostPadInput{};
  });
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));
  ASSERT_NE(world, nullptr);
  auto r = [](uint32_t px) { return static_cast<int>(px & 0xFF); };
  auto g = [](uint32_t px) { return static_cast<int>((px >> 8) & 0xFF); };
  auto b = [](uint32_t px) { return static_cast<int>((px >> 16) & 0xFF); };
  struct Look {
    const char* what;
    std::function<bool(uint32_t)> looks;
  };
  const std::map<std::string, Look> looks = {
      {"swordofthepilgrim", {"the sword's pale steel", [&](uint32_t p) {
         return std::max({r(p), g(p), b(p)}) - std::min({r(p), g(p), b(p)}) < 0x20 && r(p) > 0x50;
       }}},
      {"arrows", {"the quiver's brown", [&](uint32_t p) { return r(p) > g(p) + 0x10 && g(p) > b(p) && r(p) < 0x90; }}},
      {"healingpotion", {"the potion's red", [&](uint32_t p) { return r(p) > g(p) + 0x30 && r(p) > b(p) + 0x30; }}},
      {"flawedsoulgem", {"the gem's purple", [&](uint32_t p) { return b(p) > g(p) + 0x30 && r(p) > g(p) + 0x18; }}},
      {"gold", {"the coins' yellow", [&](uint32_t p) { return r(p) >= g(p) && g(p) > b(p) + 0x40; }}},
  };
  static std::vector<GameObject*> lying;
  lying.clear();
  auto collect = [](GameObject* o) {
    if ((dynamic_cast<ItemProp*>(o) || dynamic_cast<Gold*>(o)) &&
        std::find(lying.begin(), lying.end(), o) == lying.end())
      lying.push_back(o);
  };
  objectIterateGrid(collect);
  objectIterateRunLists(collect);
  ASSERT_EQ(lying.size(), 6u);
  std::set<std::string> seen;
  for (GameObject* o : lying) {
    std::string key = "gold";
    if (auto* item = dynamic_cast<ItemProp*>(o)) {
      ASSERT_NE(item->item.entry(), nullptr);
      key = item->item.entry()->name;
      key = key.substr(0, key.find('+'));
    }
    ASSERT_EQ(looks.count(key), 1u) << key;
    const Look& look = looks.at(key);
    seen.insert(key);
    // Samples lie 4 units apart: a radius of 4 always meets one.
    EXPECT_NEAR(o->pos.z, worldFindStandHeight(world, o->pos, 4.0f), 0.5f) << look.what << " lies on the ground";
    // The screen's 640 x 480 units over the 512 x 511 picture; the models
    // stand a few units tall, so the window reaches a little above the spot.
    Point3 at = o->pos, screen;
    worldWorldToScreen(&screen, &at);
    const int cx = static_cast<int>(screen.x * 512.0f / 640.0f), cy = static_cast<int>(screen.y * 511.0f / 480.0f);
    ASSERT_TRUE(cx >= 8 && cx < 504 && cy >= 12 && cy < 503) << look.what << " off screen at " << cx << "," << cy;
    int like = 0, ground = 0;
    for (int y = cy - 12; y <= cy + 4; ++y)
      for (int x = cx - 8; x <= cx + 8; ++x) {
        const uint32_t p = picture[static_cast<size_t>(y * w + x)];
        like += look.looks(p);
        ground += g(p) > r(p) + 0x20 && g(p) > b(p) + 0x20;
      }
    EXPECT_GE(like, 4) << look.what << " at " << cx << "," << cy;
    EXPECT_GE(ground, 20) << "the ground around " << look.what;
  }
  EXPECT_EQ(seen.size(), 5u);
}

TEST_F(SampleLevel, TheLakesidePondRipplesAcrossItsTiles) {
  int w = 0;
  // From the start on the shore, the pond in view.
  const std::vector<uint32_t> picture = runLevel("lakeside", 100, &w, nullptr, "shore");
  ASSERT_EQ(picture.size(), static_cast<size_t>(512 * 511));
  ASSERT_NE(world, nullptr);
  auto at = [&](int x, int y) { return picture[static_cast<size_t>(y * w + x)]; };
  // The shore's sand, and the pond in the lakeside's own water colour (its
  // customVars entity: 40, 150, 120, alpha 110, gentler bumps): greener and
  // with less red than the default's.
  EXPECT_TRUE(near(at(100, 100), 0x6CACC4u, 30)) << std::hex << at(100, 100);
  EXPECT_EQ(worldWaterColor, 0x789628u);
  EXPECT_EQ(worldWaterAlpha, 110);
  EXPECT_EQ(worldWaterBumpAmount, 30.0f);
  const uint32_t water = at(330, 400);
  EXPECT_TRUE(near(water, 0x6C4606u, 24)) << std::hex << water;
  EXPECT_LT(water & 0xFF, 0x10u) << "little red";
  EXPECT_GT((water >> 8) & 0xFF, 0x3Cu) << "more green";
  // A push on the first tile, away from its seam, reaches the tile beyond
  // the seam at higher y (2 x 2 tiles: object 2 of the pond's four).
  PolysetHeader* pond = worldObjects(world);
  int first = 0;
  while (!(pond[first].flags & kPolysetWater)) ++first;
  auto patchOf = [&](int i) {
    return worldWaterPatchOf(reinterpret_cast<WaterPolysetData*>(reinterpret_cast<uint8_t*>(world) + pond[i].data));
  };
  ASSERT_NE(patchOf(first), nullptr);
  ASSERT_NE(patchOf(first + 2), nullptr);
  for (auto& row : patchOf(first + 2)->heights)
    for (int16_t& h : row.h) h = 0;
  for (auto& row : patchOf(first + 2)->velocities)
    for (int16_t& v : row) v = 0;
  run([&] {
    EXPECT_EQ(worldPerturbWater(world, {48, -30, -4}, 20000, 8), 1);
    for (int f = 0; f < 60; ++f) worldRunWater(world);
  });
  int moved = 0;
  for (int r = 1; r <= 32; ++r)
    for (int16_t h : patchOf(first + 2)->heights[r].h) moved += h != 0;
  EXPECT_GT(moved, 0);
}
}  // namespace
