/*
 * Writes the lobby's scenery in two passes: resource records for a character, a mist volume, a
 * smoke emitter and a bell, then actors that place them, and the world at the end. A record and
 * its actor are linked by the name string alone, so both must spell it the same.
 */
#include "tools/writers/frontend/fe_lobby_stage.h"

#include "tools/writers/frontend/scene_samples.h"
#include "tools/writers/sound/adpcm.h"

namespace toolwriters {

const VIVect3 kLobbyStageAt(0.0f, 0.0f, 60.0f);
const VIVect3 kLobbyStageCharacterAt(-4.0f, -1.0f, 56.0f);

void writeLobbyStage(ObjFileWriter &w) {
  using namespace samples;
  const VIVect3 at = kLobbyStageAt;
  CharacterRecord hero = character("LobbyHero");
  hero.animations[0].second = frontEndSwing(hero.skeleton, hero.skeleton.Names(), 8, VIVect3(0, 0, 1), 0.3f);
  writeCharacter(w, hero, characterParts, characterSounds);

  EffectVolumeRecord mist;
  mist.nameHash = sceneResourceId("LobbyMist");
  mist.box = box(-10.0f, 10.0f);
  mist.type = 3;
  mist.p[4] = 0.5f;
  writeEffectVolumeSprite(w, mist);
  writeParticleSprite(w, static_cast<int32_t>(sceneResourceId("LobbySmoke")), 0,
                      puffDefinition(static_cast<int32_t>(sceneResourceId("LobbyPuff"))));
  writeSoundSprite(w, sceneResourceId("LobbyBell"), 8.0f, 0.6f, [](ObjFileWriter &s) {
    writeAdpcmSound(s, adpcmSoundRecord(sceneResourceId("LobbyChime"), sineTone(880.0, 24000, 4800, 6000), nullptr,
                                        24000));
  });
  // This position is absolute, while the other actors are offsets from the stage origin, so moving
  // kLobbyStageAt alone leaves the character behind. With the origin at (0, 0, 60) the mist lands
  // at (0, 4, 56).
  writeActor(w, sceneResourceId("LobbyHero"), kLobbyStageCharacterAt, VIVect3(), 1.0f);
  writeActor(w, sceneResourceId("LobbyMist"), at + VIVect3(0, 4, -4), VIVect3(), 1.0f);
  writeActor(w, sceneResourceId("LobbySmoke"), at + VIVect3(4, -1, -4), VIVect3(), 1.0f);
  writeActor(w, sceneResourceId("LobbyBell"), at + VIVect3(0, 0, 6), VIVect3(), 1.0f);
  writeWorld(w, sampleBuiltWorld(at), sampleZoneContents(at));
}

}  // namespace toolwriters
