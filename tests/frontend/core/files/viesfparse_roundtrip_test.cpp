// A tool-written scene file of a world with every sprite kind, a character,
// particle definitions and a spell effect, parsed and drawn into the host GS;
// then one zone let go and streamed in again through the loader from the
// same file on the disc, drawn again. And the sample disc's pre-game scene
// of the lobby, whose little stage is drawn alone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <memory>

#include "frontend/core/files/vicsffile.h"
#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/files/viesfparse.h"
#include "frontend/core/files/viloader.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/fx/vispellfx.h"
#include "frontend/core/scene/viworld.h"
#include "tests/frontend/core/fixtures/picture_fixture.h"
#include "tests/frontend/core/files/scene_world_records.h"
#include "tests/support/disc_fixture.h"
#include "tools/writers/frontend/fe_lobby_stage.h"

namespace {

using namespace scenerecords;
using toolwriters::Bytes;

// The camera starts here and faces along +z in the world test, so what is placed at a larger z
// lies ahead. The same point is later given to StreamFillCache as the place to stream around.
const VIVect3 kEye(0, 0, -8);
// A second wall in room B, in the camera's view but not the window's.
const VIVect3 kHiddenWall(7, 0, 10);
const VIVect3 kCharacterAt(-4, -1, -4);

// The character of the file: its idle sways the whole body, and its spark
// emitter (for every character) rides the right hand.
toolwriters::CharacterRecord roundTripCharacter() {
  toolwriters::CharacterRecord c = character("Hero");
  c.animations[0].second = toolwriters::frontEndSwing(c.skeleton, c.skeleton.Names(), 8, VIVect3(0, 0, 1), 0.5f);
  c.emitters[0].flags = 0;
  return c;
}

// Puff is written ahead of Fx, whose event names it by hash, because the test expects that event
// to hold Puff's slot once parsed. The world record, with its zones and their contents, closes the
// file. The returned bytes serve twice: parsed from memory, and put on the disc for the loader.
Bytes roundTripFile() {
  toolwriters::BuiltWorld world = sampleBuiltWorld();
  std::vector<toolwriters::ZoneContents> contents = sampleZoneContents();
  toolwriters::ZoneActorRecord hidden;
  hidden.sprite = sceneResourceId("Wall");
  hidden.location = kHiddenWall;
  // Goes into room 1 of zone 0, the room the window should hide from kEye.
  contents[0].roomActors[1].push_back(hidden);
  toolwriters::StaticLightingRecord green;
  green.slot = 1;
  // Four vertex colours, one per corner. 0xFF00FF00 read through channel() is red 0, green 255,
  // blue 0, so the hidden wall would betray itself in the green channel if it were drawn.
  green.buffers = {{sceneResourceId("WallPrim"), std::vector<uint32_t>(4, 0xFF00FF00u)}};
  contents[0].roomLightings[1].push_back(green);

  toolwriters::ObjFileWriter w(toolwriters::kSceneFileType);
  const auto puff = toolwriters::puffDefinition(static_cast<int32_t>(sceneResourceId("Puff")));
  writeParticleDefinition(w, puff);
  toolwriters::SpellEffectRecord fx;
  fx.nameHash = static_cast<int32_t>(sceneResourceId("Fx"));
  toolwriters::SpellEventRecord emit;
  emit.kind = 3;
  emit.resource = static_cast<int32_t>(sceneResourceId("Puff"));
  fx.lists[0] = {emit};
  writeSpellEffect(w, fx);
  writePointLight(w, sceneResourceId("Lamp"), 6.0f, {1, 0.8f, 0.6f, 1});
  writePointSprite(w, sceneResourceId("Spot"), 1);
  writeStreamAudioSprite(w, sceneResourceId("River"), box(-5, 5), "river.vag", 1, 0);
  // Bell's sound is an empty 0xB000 object with no header or data. The test asks only that the
  // sprite itself gets registered.
  writeSoundSprite(w, sceneResourceId("Bell"), 4.0f, 1.0f, [](ObjFileWriter &s) { s.begin(0xB000, 0).end(); });
  writeParticleSprite(w, static_cast<int32_t>(sceneResourceId("Smoke")), 0, puff);
  toolwriters::EffectVolumeRecord rain;
  rain.nameHash = sceneResourceId("Rain");
  rain.box = box(-20, 20);
  writeEffectVolumeSprite(w, rain);
  toolwriters::LodSpriteRecord lod;
  lod.nameHash = sceneResourceId("Tree");
  lod.levels = {{sceneResourceId("TreeNear"), 50.0f}};
  writeLODSprite(w, lod, [](ObjFileWriter &p) { writeSimpleSprite(p, simpleSprite("TreeNear")); });
  toolwriters::GroupSpriteRecord group;
  group.nameHash = sceneResourceId("Pair");
  // Both members name sprites written above, so the group needs no nested sprite records and
  // passes nullptr.
  group.members = {{sceneResourceId("Spot")}, {sceneResourceId("Lamp")}};
  writeGroupSprite(w, group, nullptr);
  writeHSprite(w, hsprite("Chain"), nullptr);
  writeCharacter(w, roundTripCharacter(), characterParts);
  writeActor(w, sceneResourceId("Hero"), kCharacterAt, VIVect3(), 1.0f);
  // At z = 60 these stand 68 units straight ahead of kEye, so drawing the scene has actors of
  // these kinds to deal with, although no pixel of theirs is checked.
  for (const char *n : {"Tree", "Pair", "Chain", "Smoke", "Rain"}) writeActor(w, sceneResourceId(n), VIVect3(0, 0, 60), VIVect3(), 1.0f);
  writeWorld(w, world, contents);
  return w.finish();
}

class RoundTripTest : public ScenePictureBase {
 protected:
  // Channel 0 is the lowest byte, read as red. The shift binds tighter than the mask: for
  // 0xFF00FF00 and i = 1 the value is moved down 8 bits and then cut to 0xFF.
  static int channel(uint32_t c, int i) { return static_cast<int>(c >> (8 * i) & 0xFF); }

  // Renders two frames at one scene time and then reads the display. A failed ASSERT leaves only
  // the lambda, so the picture is still read and returned. The time stays set in the scene
  // afterwards, and the character checks that follow the first picture rely on the pose it left.
  HostImage draw(long time) {
    run([&] {
      scene.SetTime(time);
      for (int f = 0; f < 2; ++f) {
        raster->EnableAmbient(1);
        raster->BeginScene();
        ASSERT_EQ(scene.Render(camera), 0);
        raster->EndScene();
      }
    });
    return hostGsReadDisplay();
  }
  // Gives -1 both for a name that is not there and for one registered under another type.
  int registered(const char *name, VIResourceType type) const {
    int index;
    return dictionary.FindTyped(sceneResourceId(name), type, index) ? index : -1;
  }
  // A placed actor may draw the registered sprite itself or a sprite of its own that remembers the
  // registered one in sourceSprite, so both are compared. The first match wins, and -1 means no
  // such name or no such actor.
  int actorOf(const char *name) {
    int sprite = -1;
    VIResourceType type;
    if (!dictionary.Find(sceneResourceId(name), type, sprite)) return -1;
    for (int a = scene.GetFirstActor(); a != -1; a = scene.GetNextActor(a))
      if (scene.GetActorSprite(a) == sprite || scene.Sprite(scene.GetActorSprite(a))->sourceSprite == sprite) return a;
    return -1;
  }
};

}  // namespace

TEST_F(RoundTripTest, AWorldFileDrawsAndAZoneStreamsBack) {
  // The first parse below uses its own parser object, but the loader is handed none, so the parser
  // has to be installed before zones are streamed.
  VIESFParseInstall();
  const Bytes file = roundTripFile();
  toolwriters::DiscFolderWriter disc;
  // Stored in upper case and later opened as "data/world.esf", so the lookup must not depend on
  // case.
  disc.addFile("DATA/WORLD.ESF", file);
  MountedDisc mounted(disc);

  VIESFParse parser;
  run([&] {
    raster->SetClearColor(VIColor32F(0, 0, 0, 1));
    raster->EnableSunLight(0);
    raster->SetAmbient(VIColor32F(0.3f, 0.3f, 0.3f, 0));
    ASSERT_EQ(camera.Init(*raster, kEye, VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
    VIObjFile f;
    // The file object reads straight from these bytes, so they must outlive the parse. The
    // const_cast only satisfies the signature, as the mode is reading.
    ASSERT_EQ(f.Open(const_cast<uint8_t *>(file.data()), static_cast<long>(file.size()), static_cast<long>(file.size()),
                     VIObjFile::FileModeRead),
              0);
    ASSERT_EQ(parser.Parse(f, scene), 0);
  });
  for (const auto &[name, type] : std::initializer_list<std::pair<const char *, VIResourceType>>{
           {"Lamp", VIResourcePointLight}, {"Spot", VIResourcePointSprite}, {"River", VIResourceStreamAudioSprite},
           {"Bell", VIResourceSoundSprite}, {"Smoke", VIResourceParticleSprite}, {"Rain", VIResourceEffectVolumeSprite},
           {"Tree", VIResourceLODSprite}, {"Pair", VIResourceGroupSprite}, {"Chain", VIResourceHierSprite},
           {"Hero", VIResourceCharacterSprite}, {"Grass", VIResourceFloraSprite}, {"Wall", VIResourceSimpleSprite},
           {"Fx", VIResourceSpellEffect}}) {
    int index;
    EXPECT_TRUE(dictionary.FindTyped(sceneResourceId(name), type, index)) << name;
  }
  const VISpellEffect &fx = *scene.SpellEffects().SpellEffect(registered("Fx", VIResourceSpellEffect));
  // The record named Puff by hash; after parsing, the event must hold the index of the registered
  // definition instead.
  EXPECT_EQ(fx.casterEvents.events[0].param2, registered("Puff", VIResourceParticleDefinition));
  // The flora's model took its geometry when the zone's flora was worked out.
  EXPECT_GE(scene.World().Zone(0).radialFlora.models[0].primBuffer, 0);

  const HostImage first = draw(1000);
  hostWritePng(::testing::TempDir() + "scene_file_world.png", first);
  // The red-lit wall through the window; the green-lit one beside it out of
  // the window's view is not drawn.
  const uint32_t seen = pixel(first, kWallAt), hidden = pixel(first, kHiddenWall);
  // Lit red means channel 0 above 192 and channel 1 below 112. The hidden wall's spot must stay
  // below 32 in green, where its full green vertices would show over the black clear colour.
  EXPECT_GT(channel(seen, 0), 0xC0) << std::hex << seen;
  EXPECT_LT(channel(seen, 1), 0x70) << std::hex << seen;
  EXPECT_LT(channel(hidden, 1), 0x20) << std::hex << hidden;

  // The character's right hand moves between two scene times (the pose of
  // the character the file made), and the emitter of the placed character
  // rides its hand.
  const int hero = actorOf("Hero");
  ASSERT_GE(hero, 0);
  // Two different objects are looked at: the sprite of the placed actor, which draw() has posed,
  // and the registered one, which is posed by hand further down.
  auto &placed = static_cast<VICSprite &>(*scene.GetActorSpritePtr(hero));
  auto &source = static_cast<VICSprite &>(*scene.Sprite(registered("Hero", VIResourceCharacterSprite)));
  // The translation sits in the fourth row of the matrix. It is returned by value, so a position
  // taken from one pose survives the next Process.
  auto translation = [](const VIMatrix44 &m) { return VIVect3(m[3].x, m[3].y, m[3].z); };
  VIMatrix44 m;
  placed.CalcSlotWorldTransform(7, hero, scene, m);
  const VIVect3 placedHand = translation(m);
  const VIVect3 emitterAt = placed.GetEmitter(0)->emitter.Location();
  EXPECT_LT((emitterAt - placedHand).Magnitude(), 0.3f) << emitterAt.x << " " << emitterAt.y << " " << emitterAt.z;
  // Slot 7 is the hand here as in the world transform above, turned into a node index for reading
  // the posed matrix.
  const int hand = source.GetNodeID(7);
  scene.SetTime(1000);
  ASSERT_EQ(source.Process(-1, scene), 0);
  const VIVect3 handAt1 = translation(source.GetNodeMatrix(hand));
  scene.SetTime(1200);
  ASSERT_EQ(source.Process(-1, scene), 0);
  const VIVect3 handAt2 = translation(source.GetNodeMatrix(hand));
  EXPECT_GT((handAt2 - handAt1).Magnitude(), 0.05f) << handAt1.x << " " << handAt1.y << " / " << handAt2.x << " " << handAt2.y;

  // Zone 0 let go and streamed back through the loader and its tables.
  VILoader loader;
  ASSERT_EQ(loader.Init(65536, 1), 0);
  ASSERT_EQ(loader.Open(0, "data/world.esf"), 0);
  run([&] {
    VIZone &zone = scene.World().Zone(0);
    VIArray<int32_t> removed;
    // The order matters: the actors taken out are gathered in removed, the zone becomes a proxy,
    // and UpdateActors then works through that list. Checking IsProxy before streaming proves that
    // the contents seen afterwards came from the disc.
    ASSERT_EQ(scene.ReleaseStatic(zone, loader), 0);
    ASSERT_EQ(scene.RemoveActorsFromZone(zone, removed), 0);
    ASSERT_EQ(zone.ResetToProxy(scene), 0);
    ASSERT_EQ(scene.UpdateActors(removed), 0);
    ASSERT_TRUE(zone.IsProxy());
    ASSERT_EQ(scene.StreamFillCache(kEye, loader, 0), 0);
  });
  EXPECT_FALSE(scene.World().Zone(0).IsProxy());
  // Drawn at 1200 where the first picture was at 1000. The walls do not move, so their two pixels
  // must match exactly even though the character's pose differs.
  const HostImage again = draw(1200);
  hostWritePng(::testing::TempDir() + "scene_file_world_streamed.png", again);
  EXPECT_EQ(pixel(again, kWallAt), seen);
  EXPECT_EQ(pixel(again, kHiddenWall), hidden);
  loader.Close(0);
}

TEST_F(RoundTripTest, TheLobbysPreGameSceneShowsItsStage) {
  // Four steps up from tests/frontend/core/files is the root of the source tree, where data lies.
  const std::filesystem::path data = std::filesystem::path(__FILE__).parent_path() / "../../../../data";
  const Bytes source = toolwriters::readHostFile((data / "frontend/lobby/pregame.scene").string());
  toolwriters::DiscFolderWriter disc;
  // The text source is turned into a scene file and packed in a container, which VICSFFile opens
  // and hands to the parser. The path is given below with a backslash and in lower case.
  disc.addFile("DATA2/PREGAME.CSF",
               toolwriters::csfContainer(toolwriters::sceneFromSource(std::string(source.begin(), source.end()), data.string())));
  MountedDisc mounted(disc);
  VIESFParseInstall();
  // The camera stands 18 units in front of the stage, so the picture is framed on the stage
  // wherever the lobby puts it.
  const VIVect3 eye = toolwriters::kLobbyStageAt + VIVect3(0, 0, -18);
  run([&] {
    raster->SetClearColor(VIColor32F(0, 0, 0, 1));
    raster->EnableSunLight(0);
    raster->SetAmbient(VIColor32F(0.3f, 0.3f, 0.3f, 0));
    ASSERT_EQ(camera.Init(*raster, eye, VIVect3(0, 0, 1), 55.0f, 1.25f, 0.1f, 1000.0f), 0);
    VIESFParse parser;
    VICSFFile container;
    ASSERT_EQ(container.Parse("data2\\pregame.csf", parser, scene), 0);
  });
  EXPECT_EQ(scene.World().NumZones(), 2);
  EXPECT_GE(registered("LobbyHero", VIResourceCharacterSprite), 0);
  const HostImage picture = draw(500);
  hostWritePng(::testing::TempDir() + "lobby_stage.png", picture);
  // The world's red-lit wall through its window, and the character in
  // front of it.
  const uint32_t wall = pixel(picture, toolwriters::kLobbyStageAt + kWallAt);
  // The same limits as for the red wall in the world test, since the stage shows that wall at the
  // same offset from its own origin.
  EXPECT_GT(channel(wall, 0), 0xC0) << std::hex << wall;
  EXPECT_LT(channel(wall, 1), 0x70) << std::hex << wall;
  const uint32_t hero = pixel(picture, toolwriters::kLobbyStageCharacterAt);
  // The clear colour is black, so green above 48 at this point means that something was drawn
  // where the character stands.
  EXPECT_GT(channel(hero, 1), 0x30) << std::hex << hero;
}
