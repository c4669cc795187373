/*
 * Checks the jump gates from the first visit to the arrival: a gate's prompt adds the current
 * level's name to a fixed table, the menu offers that table, and an accepted row starts a jump
 * that counts frames in jumping and requests the chosen level. A gate made while jumping is still
 * set then places the players around itself. Table, menu and jump live in globals shared by the
 * tests, so the fixture resets them around each one. The menu tests call the task function
 * directly, one call for each frame, and feed it the first pad.
 */
#include "gamecore/creatures2/jumpgate.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamecore/graphics/draw.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/kernel/task.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/save/save.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/playersel.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tools/writers/bytes.h"
#include "tools/writers/sample/character.h"
#include "tools/writers/items/save_writer.h"

namespace {

// Turns the game's 16-bit text into a string that gtest can compare and print. The cast drops the
// high byte, so it suits plain ASCII texts, and a null pointer gives an empty string.
std::string narrow(const unsigned short* t) {
  std::string s;
  for (; t && *t; ++t) s += static_cast<char>(*t);
  return s;
}

class JumpGates : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    // Setting the count to zero would not be enough: entries past the count keep their text, and
    // some tests look at exactly that.
    std::memset(jumpGateEntries, 0, sizeof jumpGateEntries);
    jumpGateDestCount = 0;
    jumping = 0;
    jumpGateHurtDest[0] = 0;
    flareAlpha = 0;
    MC_SavingOrLoading = 0;
    at("varnholt");
    addLump("jumpgate.lmp", toolwriters::LumpWriter());
    addLump("jumphurt.lmp", toolwriters::LumpWriter());
  }
  void TearDown() override {
    // Must come before jumpGateClear, which leaves the task alone while a jump is running; the
    // task would then live on into the next test.
    jumping = 0;
    jumpGateClear();
    gamePause = 0;
    CreatureKinds::TearDown();
  }
  static void at(const char* level, const char* sub = "") {
    std::snprintf(levelName.current, sizeof levelName.current, "%s", level);
    // Written on every call, so the sub-level of an earlier call cannot end up in the next name.
    std::snprintf(levelName.sub, sizeof levelName.sub, "%s", sub);
  }
  JumpGate* gate(Point3 p = {0, 0, 0}, std::vector<std::string> t = {}) {
    return static_cast<JumpGate*>(makeJumpGate(p, 0, tags(std::move(t)).list()));
  }
  // A live player's body at p.
  Creature* alive(int n, Point3 p) {
    player[n].health = 100.0f;
    Creature* c = new Player(p, 0, n, 0);
    // Appends, so the order of the calls is the order of the live list. Tests set nmPlayersAlive
    // to zero first to start from an empty one.
    playersAlive[nmPlayersAlive++] = n;
    return c;
  }
  static std::vector<std::string> table() {
    std::vector<std::string> out;
    // Reads just the rows the count covers; text left behind beyond it does not appear.
    for (int i = 0; i < jumpGateDestCount; ++i) out.emplace_back(jumpGateEntries[i]);
    return out;
  }
};

TEST_F(JumpGates, TheFirstApproachRegistersAndTheTableDecidesThePrompt) {
  nmPlayersAlive = 0;
  Creature* me = alive(0, {0, -50, 0});
  JumpGate* g = gate();
  uint16_t text[kPokeNameChars];
  infoMessage[0] = 0;
  // 0 means the gate cannot be used, yet the text is filled in all the same to say why.
  EXPECT_EQ(g->msg_getPokeName(text, 0), 0);
  EXPECT_EQ(g->activated, 1);
  EXPECT_EQ(table(), std::vector<std::string>{"varnholt"});
  EXPECT_EQ(narrow(infoMessage), narrow(textGetString("JumpGateActivate")));
  EXPECT_EQ(narrow(text), narrow(textGetString("JumpGateVirgin"))) << "a single entry offers no jump";

  std::snprintf(jumpGateEntries[1], kJumpGateNameChars, "lakeside");
  jumpGateDestCount = 2;
  Creature* far = alive(1, {0, 100, 0});
  EXPECT_EQ(g->msg_getPokeName(text, 0), 0);
  EXPECT_EQ(narrow(text), narrow(textGetString("JumpGateNeedPlayers")));
  // At 100 units the second player was too far off for the jump; at 40 both count as gathered.
  far->pos = {0, 40, 0};
  EXPECT_EQ(g->msg_getPokeName(text, 0), 1);
  EXPECT_EQ(narrow(text), narrow(textGetString("JumpGate")));
  EXPECT_EQ(table().size(), 2u) << "an activated gate registers nothing more";
  (void)me;

  // While a gate task runs, and for a hurting gate, there is no prompt.
  jumpGateInit(0, nullptr, 0);
  EXPECT_EQ(g->msg_getPokeName(text, 0), 0);
  // The buffer still held the last prompt, so this also shows that a refusal empties it.
  EXPECT_EQ(text[0], 0);
  jumpGateClear();
  JumpGate* hurting = gate({500, 0, 0}, {"hurt=1"});
  EXPECT_EQ(hurting->msg_getPokeName(text, 0), 0);
  // Asking a hurting gate for its prompt does not register the level. That happens in its msg_run,
  // as a later test shows.
  EXPECT_EQ(hurting->activated, 0);
}

TEST_F(JumpGates, TheTableKeepsFirstVisitsInOrderAndRefusesASixteenth) {
  struct Case {
    const char* level;
    const char* sub;
  } visits[] = {{"varnholt", ""}, {"cavern", "2"}, {"lakeside", ""}, {"varnholt", ""}, {"cavern", "2"}, {"cavern", "3"}};
  for (const Case& v : visits) {
    at(v.level, v.sub);
    jumpGateAddDestination();
  }
  // Six visits leave four entries: the repeats add nothing, and a sub-level is joined with an
  // underscore, so cavern_2 and cavern_3 are two places.
  EXPECT_EQ(table(), (std::vector<std::string>{"varnholt", "cavern_2", "lakeside", "cavern_3"}));
  // Adds eleven names to the four already there, which fills the table to exactly 15.
  for (int i = 4; i < kJumpGateEntries; ++i) {
    at(("level" + std::to_string(i)).c_str());
    EXPECT_TRUE(jumpGateAddDestination());
  }
  ASSERT_EQ(jumpGateDestCount, 15);
  at("onetoomany");
  EXPECT_FALSE(jumpGateAddDestination());
  EXPECT_EQ(jumpGateDestCount, 15);
  at(std::string(40, 'x').c_str());
  // Makes room again, so that the refusal can only come from the name: 40 characters do not fit an
  // entry of 32 bytes with its terminator.
  jumpGateDestCount = 3;
  EXPECT_FALSE(jumpGateAddDestination()) << "a name longer than an entry is not cut into another";
  EXPECT_EQ(jumpGateDestCount, 3);
}

TEST_F(JumpGates, TheBlockHasItsGoldenBytesAndLoadsBackClamped) {
  std::snprintf(jumpGateEntries[0], kJumpGateNameChars, "varnholt");
  std::snprintf(jumpGateEntries[1], kJumpGateNameChars, "lakeside");
  std::snprintf(jumpGateEntries[5], kJumpGateNameChars, "cavern_3");  // beyond the count
  jumpGateDestCount = 2;
  // Eight bytes more than the block needs, filled with a marker that reveals a write past the end.
  std::vector<uint8_t> block(kJumpGateSaveBytes + 8, 0xEE);
  ASSERT_EQ(jumpGateSave(reinterpret_cast<char*>(block.data())), 484);
  EXPECT_EQ(jumpGateSaveFootPrint(), 484);
  EXPECT_EQ(block[484], 0xEE) << "nothing past the block";
  auto hex = [&](int from, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
      std::snprintf(b, sizeof b, "%02x", block[from + i]);
      s += b;
    }
    return s;
  };
  // The layout is a 4-byte count, low byte first, then 15 entries of 32 bytes: 4 + 15 * 32 = 484.
  // Entry 1 therefore starts at 36 and entry 5 at 4 + 5 * 32 = 164.
  EXPECT_EQ(hex(0, 4), "02000000");
  EXPECT_EQ(hex(4, 10), "7661726e686f6c740000");
  EXPECT_EQ(hex(36, 10), "6c616b65736964650000");
  EXPECT_EQ(hex(164, 10), "63617665726e5f330000");
  // The nine entries from 6 on, 9 * 32 = 288 bytes, have to be written as zeros; two hex digits
  // for each byte make 576.
  EXPECT_EQ(hex(196, 288), std::string(576, '0'));
  // The project's fixture writer lays the block out the same way.
  EXPECT_EQ(toolwriters::jumpGateBlockBytes(2, {"varnholt", "lakeside", "", "", "", "cavern_3"}),
            toolwriters::Bytes(block.begin(), block.begin() + 484));

  // Wiped first, so that what is compared below can only have come from the block.
  std::memset(jumpGateEntries, 0, sizeof jumpGateEntries);
  jumpGateDestCount = 0;
  ASSERT_EQ(jumpGateLoad(reinterpret_cast<char*>(block.data())), 484);
  EXPECT_EQ(table(), (std::vector<std::string>{"varnholt", "lakeside"}));
  EXPECT_STREQ(jumpGateEntries[5], "cavern_3") << "the text beyond the count comes back too";

  // A card's block: the count kept to the table, every entry terminated.
  struct Case {
    int32_t count;
    // 200 shows that the limit is applied to the whole 32-bit count. Cut to a signed byte first it
    // would read as -56 and be kept as 0 instead of 15.
    int8_t kept;
  } cases[] = {{200, 15}, {15, 15}, {16, 15}, {-1, 0}, {0, 0}, {7, 7}};
  for (const Case& c : cases) {
    // No entry in this block has an end, so the loader must put a terminator in each last byte,
    // which gives the length of 31 checked below.
    toolwriters::Bytes card(484, 'A');
    toolwriters::setU32(card, 0, static_cast<uint32_t>(c.count));
    jumpGateLoad(reinterpret_cast<char*>(card.data()));
    EXPECT_EQ(jumpGateDestCount, c.kept) << c.count;
    for (const auto& e : jumpGateEntries) EXPECT_EQ(std::strlen(e), 31u);
  }
}

TEST_F(JumpGates, ANewActKeepsOnlyItsHubUnlessTheCardIsBusy) {
  std::snprintf(jumpGateEntries[0], kJumpGateNameChars, "varnholt");
  std::snprintf(jumpGateEntries[1], kJumpGateNameChars, "lakeside");
  jumpGateDestCount = 2;
  MC_SavingOrLoading = 1;
  // Ignored while the card is busy, so the table being saved or loaded does not change underway.
  jumpGateHubReset(1);
  EXPECT_EQ(table(), (std::vector<std::string>{"varnholt", "lakeside"}));
  MC_SavingOrLoading = 0;
  jumpGateHubReset(1);
  EXPECT_EQ(table(), std::vector<std::string>{"gnomehub"});
  EXPECT_STREQ(jumpGateEntries[1], "lakeside") << "the other entries keep their text";
  jumpGateHubReset(4);
  EXPECT_EQ(table(), std::vector<std::string>{"airhub"});
}

TEST_F(JumpGates, TheMenuRefusesTheCurrentLevelAndAcceptsAnother) {
  for (const char* l : {"lakeside", "varnholt", "cavern_2"}) std::snprintf(jumpGateEntries[jumpGateDestCount++], 32, "%s", l);
  at("lakeside");
  netNetworkMode = 0;
  jumpGateInit(0, nullptr, 0);
  EXPECT_TRUE(engineTaskActive("jumpgate"));
  EXPECT_TRUE(engineTaskActive("jumpgatedraw"));
  // Holds the buttons for one run of the task and then lets go, so that a press cannot carry over
  // into the next step.
  auto step = [](uint32_t pressed, uint32_t repeat) {
    pads[0].pressed = pressed;
    pads[0].repeat = repeat;
    jumpGateTaskRun();
    pads[0].pressed = pads[0].repeat = 0;
  };
  // The first run finds the current level's row, 0 for lakeside, and pauses the game.
  step(0, 0);
  EXPECT_EQ(thisLevel, 0);
  EXPECT_EQ(gamePause, 1);
  EXPECT_EQ(gameControlPaused, 1);
  // State 2 is the one in which the menu takes input; the limit of 20 keeps a menu that never
  // opens from hanging the test.
  for (int f = 0; f < 20 && jumpGateState != 2; ++f) step(0, 0);
  ASSERT_EQ(jumpGateState, 2);
  EXPECT_EQ(flareAlpha, 127);
  step(padAcceptButton, 0);
  EXPECT_EQ(jumping, 0) << "the current level's row cannot be accepted";
  EXPECT_EQ(jumpGateState, 2);
  step(0, 0x101000u);
  EXPECT_EQ(curDest, 0) << "nothing above the first row";
  step(0, 0x204000u);
  step(0, 0x204000u);
  step(0, 0x204000u);
  // Three steps down from row 0 with rows 0 to 2: the third one has nowhere to go.
  EXPECT_EQ(curDest, 2) << "nothing below the last row";
  // The row left by the last real move, from 1 to 2. The refused third step must not overwrite it.
  EXPECT_EQ(lastDest, 1);
  step(padAcceptButton, 0);
  EXPECT_EQ(jumping, 1);
  EXPECT_EQ(jumpGateState, 3);
  int frames = 0;
  while (jumpGateState != 6 && frames < 400) {
    step(0, 0);
    ++frames;
  }
  EXPECT_EQ(jumping, kJumpGateLastJumpFrame);
  EXPECT_STREQ(levelName.request, "cavern_2");
  // The cast makes the comparison hold whether the field's char type is signed, where it would
  // read -1, or not.
  EXPECT_EQ(static_cast<uint8_t>(levelName.entry), 255);
  EXPECT_EQ(gamePause, 0);
  // The level change clears the level, but not the running jump.
  jumpGateClear();
  // A jump has to outlive the clearing of the level, because the same task still has to finish on
  // the other side.
  EXPECT_TRUE(engineTaskActive("jumpgate"));
  step(0, 0);
  step(0, 0);
  EXPECT_EQ(jumping, 0);
  // A finished jump leaves a count of 10 here, unlike backing out of the menu, which leaves 0.
  EXPECT_EQ(gameControlPaused, 10);
  EXPECT_FALSE(engineTaskActive("jumpgate"));
  // The set-up does not reset the request, so it is emptied here for the tests that follow.
  levelName.request[0] = 0;
}

TEST_F(JumpGates, BackClosesTheMenuWithoutAJump) {
  for (const char* l : {"varnholt", "lakeside"}) std::snprintf(jumpGateEntries[jumpGateDestCount++], 32, "%s", l);
  jumpGateInit(0, nullptr, 0);
  // Twenty runs are enough for the menu to open and, after the button, enough for it to close and
  // end its task.
  for (int f = 0; f < 20; ++f) jumpGateTaskRun();
  pads[0].pressed = padBackButton;
  jumpGateTaskRun();
  pads[0].pressed = 0;
  for (int f = 0; f < 20; ++f) jumpGateTaskRun();
  EXPECT_EQ(jumping, 0);
  EXPECT_FALSE(engineTaskActive("jumpgate"));
  EXPECT_EQ(gameControlPaused, 0);
  EXPECT_EQ(gamePause, 0);
}

TEST_F(JumpGates, ArrivalPlacesThePlayersAroundTheGateWithSynchronisedYaws) {
  nmPlayers = 3;
  struct Case {
    int32_t jump;
    const char* hurtDest;
    bool placed;
  } cases[] = {{151, "", true}, {151, "lakeside", false}, {0, "", false}};
  // Placing needs both a jump underway and no hurt destination; the second and third row each miss
  // one of the two.
  for (const Case& c : cases) {
    jumping = c.jump;
    std::snprintf(jumpGateHurtDest, sizeof jumpGateHurtDest, "%s", c.hurtDest);
    gotPlayerStartThisLevel = 1;
    // A place no gate here would choose, so a start that was left untouched can be told from one
    // that was set.
    for (Point3& p : playerStartPos) p = {-999, -999, 0};
    // Every console draws the same yaws from the synchronised state.
    int16_t yaws[2][3];
    for (auto& y : yaws) {
      syncRandState = 12345;
      // Making the gate is what places the players; no frame is run. The gate is cleared
      // afterwards so that the second pass starts from the same level and seed.
      gate({300, 200, 0});
      std::memcpy(y, playerStartYaw, sizeof y);
      objectClear();
    }
    for (int i = 0; i < 3; ++i) {
      if (!c.placed) {
        EXPECT_EQ(playerStartPos[i].x, -999.0f);
        continue;
      }
      EXPECT_LT(std::hypot(playerStartPos[i].x - 300.0f, playerStartPos[i].y - 200.0f), 120.0f) << i;
      EXPECT_EQ(yaws[0][i], yaws[1][i]) << i;
    }
    // The shared state has moved on, so the yaws were really drawn from it and not merely
    // constant.
    if (c.placed) { EXPECT_NE(syncRandState, 12345u); }
    if (c.placed) { EXPECT_FALSE(yaws[0][0] == yaws[0][1] && yaws[0][1] == yaws[0][2]); }
    // The count of start places goes from 1 to the number of players, here 3, if the gate placed
    // them.
    EXPECT_EQ(gotPlayerStartThisLevel, c.placed ? 3 : 1);
    objectClear();
  }
  jumping = 0;
  nmPlayers = 1;
}

TEST_F(JumpGates, AHurtingGateSendsEveryoneWithTheFirstLivePlayer) {
  nmPlayersAlive = 0;
  // Players 2 and 3 are used so that a player's number differs from its place in the live list:
  // the first place must give 2, not 0.
  alive(2, {0, 30, 0});
  alive(3, {0, -30, 0});
  JumpGate* g = gate({0, 0, 0}, {"hurt=1"});
  // Set by hand, since msg_run is called here without a frame being drawn.
  g->visible = 1;
  g->msg_run();
  EXPECT_TRUE(engineTaskActive("jumpgate"));
  EXPECT_EQ(jumpGateWho, 2) << "the first live player, never one past the last";
  EXPECT_STREQ(jumpGateHurtDest, "");
  EXPECT_EQ(g->activated, 1);
}

// A body standing in for a player, with the model the test gives it.
struct Body : Creature {
  Body(Point3 p, _modelHeader* m) : Creature(p, 0, nullptr, 10.0f, nullptr), body(m) {}
  _modelHeader* getModel() override { return body; }
  // Not owned by the body: the test allocates the model and frees it after deleting the body.
  _modelHeader* body;
};

TEST_F(JumpGates, TheJumpSparksFollowTheBodysShadowPointsAndNoneWithout) {
  struct Case {
    const char* what;
    toolwriters::ModelWriter model;
    bool shadowSparks;
  };
  const Case cases[] = {{"a character with shadow points", toolwriters::characterModel(), true},
                        {"a body without shadow points", toolwriters::groundModel(), false}};
  drawInit();
  P_Init();
  for (const Case& c : cases) {
    const toolwriters::Bytes bytes = c.model.build();
    // The model is set up in place, so it needs a writable block that lasts as long as the body
    // uses it.
    void* block = memAlloc(static_cast<int>(bytes.size()), "test model");
    std::memcpy(block, bytes.data(), bytes.size());
    modelInitModel(block, static_cast<int>(bytes.size()), "test.vif");
    auto* m = static_cast<_modelHeader*>(block);
    // Makes sure the sample model really has, or lacks, the points its row claims before any
    // sparks are counted.
    ASSERT_EQ(modelGetNmShadowPoints(m) > 0, c.shadowSparks) << c.what;
    Body* b = new Body({0, 40, 0}, m);
    Creature* before = creaturePlayer[1];
    creaturePlayer[1] = b;
    // The live list holds one player, number 1, which leads to the body just put in that slot.
    nmPlayersAlive = 1;
    playersAlive[0] = 1;
    jumping = 30;
    jumpGateTime = 1.0f;
    // Sparks of the case before may still be alive, so the difference is what counts.
    const int live = P_LiveParticles(&jumpParticleJump);
    doJumpEffect(1.0f);
    const int added = P_LiveParticles(&jumpParticleJump) - live;
    // Fifty sparks come with either body; the other 35 need the shadow points.
    EXPECT_EQ(added, c.shadowSparks ? 50 + 35 : 50) << c.what;
    // The slot and the live count are put back before the body is deleted, and the block goes last
    // because the body points to it.
    creaturePlayer[1] = before;
    nmPlayersAlive = 0;
    delete b;
    memFree(block);
  }
}

}  // namespace
