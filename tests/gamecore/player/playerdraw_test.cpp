// The player's draw pass: the attachments' detail by distance and the marker
// ring of a shared game.
#include "gamecore/player/playerdraw.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/core.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/player/playerobj.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"

namespace {

TEST(PlayerDrawing, DetailFallsFromFiveToOneNearTheCamera) {
  struct Case {
    float depth, detail;
  } cases[] = {{400, 5.0f}, {360, 5.0f}, {200, 2.111f}, {-200, 2.111f}, {100, 1.0f}, {0, 1.0f}};
  for (const Case& c : cases) EXPECT_NEAR(playerAttachmentDetail(c.depth), c.detail, 0.001f) << c.depth;
}

class PlayerRing : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    nmPlayers = 4;
    gameMultiPlayerMarkersOn = 1;
    gamePlayersPresent = 1;
    nmSingle = 0;
  }
  void TearDown() override {
    nmSingle = 0;
    nmPlayers = 1;
    CreatureKinds::TearDown();
  }
  Player* body(int n, float health = 100.0f) {
    char name[] = "Hero";
    playerInit(n, 0, name, 0, 1, -1, 0, nullptr);
    player[n].maxHealth = 100.0f;
    player[n].health = health;
    return new Player({100.0f * n, 0, 0}, 0, n, 0);
  }
};

TEST_F(PlayerRing, EachPlayerHasItsColourAndALowOneBlinksBlack) {
  for (int n = 0; n < 4; ++n) {
    Player* p = body(n);
    for (int frame : {0, 2}) {
      frameNm = frame;
      nmSingle = 0;
      p->maybeDrawMultiPlayerMarkers();
      ASSERT_EQ(nmSingle, 45) << n;
      const uint32_t want = playerGetMarkerColor(n, 0);
      const FaceSprite& s = singleBuffer[0];
      EXPECT_EQ(s.r | (s.g << 8) | (s.b << 16), want & 0xFFFFFFu) << n << " " << frame;
      // The ring lies 20 units out (give or take its pulse) round the feet.
      const float r = std::hypot(s.position.x - p->pos.x, s.position.y - p->pos.y);
      EXPECT_NEAR(r, 20.0f, 1.01f);
    }
  }
  // Player 1 at 30 % health: green, green, black, black, green...
  Player* low = playerGetObject(1);
  player[1].maxHealth = 100.0f;
  player[1].health = 30.0f;
  const uint32_t green = playerGetMarkerColor(1, 0) & 0xFFFFFFu;
  const uint32_t expected[6] = {green, green, 0, 0, green, green};
  for (int frame = 0; frame < 6; ++frame) {
    frameNm = frame;
    nmSingle = 0;
    low->maybeDrawMultiPlayerMarkers();
    ASSERT_EQ(nmSingle, 45);
    const FaceSprite& s = singleBuffer[0];
    EXPECT_EQ(static_cast<uint32_t>(s.r | (s.g << 8) | (s.b << 16)), expected[frame]) << frame;
  }
  // No ring alone, with the option off, or dead.
  struct Case {
    const char* what;
    int players, option;
    float health;
  } none[] = {{"alone", 1, 1, 100}, {"option off", 4, 0, 100}, {"dead", 4, 1, 0}};
  for (const Case& c : none) {
    nmPlayers = c.players;
    gameMultiPlayerMarkersOn = c.option;
    player[1].health = c.health;
    nmSingle = 0;
    low->maybeDrawMultiPlayerMarkers();
    EXPECT_EQ(nmSingle, 0) << c.what;
  }
  gameMultiPlayerMarkersOn = 1;
}

}  // namespace
