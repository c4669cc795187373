// The NPC dialogue: the node resource as the writer makes it and the reader
// takes it (golden bytes, clamps), the start message's bytes and its checks,
// the start node, the answers offered, the typewriter, pages and answers,
// the cursor's glide or jump, the fade out and the end, and the lip sync.
#include "gamecore/ui/dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gamecore/creatures2/npc.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/net/netmsg.h"
#include "gamecore/objects/script.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hud.h"
#include "gamecore/objects/scriptnatives.h"
#include "tests/gamecore/creatures1/kinds_fixture.h"
#include "tools/writers/level/amx_writer.h"
#include "tools/writers/graphics/anim_writer.h"
#include "tools/writers/level/dialog_writer.h"
#include "tools/writers/graphics/font_writer.h"
#include "tools/writers/level/uni_writer.h"

namespace {

using toolwriters::DialogNodeSource;
using toolwriters::DialogOptionSource;

// An option starts at 88 and its last field, a 4-byte next at 168, ends at 172, so an option takes
// 84 bytes. Room for twelve gives 88 + 12 * 84 = 1096, the size of a node whatever number of
// options it uses.
TEST(DialogNodes, WriterAndReaderAgreeOnTheGoldenBytes) {
  DialogNodeSource n;
  n.condition = "cond";
  n.text = "key";
  n.voice = "vo";
  n.speaker = "Sp";
  n.options = {{"yes", "c", "act", 2}};
  const toolwriters::Bytes b = toolwriters::dialogResource({n, DialogNodeSource{}});
  ASSERT_EQ(b.size(), 2u * 1096);
  // Count byte, condition at 1, text at 33, voice at 49, speaker at 65,
  // option count at 84, the first option at 88 (text, condition at 104,
  // action at 136, next at 168).
  EXPECT_EQ(toolwriters::toHex(b, 0, 5), "02636f6e64");
  EXPECT_EQ(toolwriters::toHex(b, 33, 3), "6b6579");
  EXPECT_EQ(toolwriters::toHex(b, 49, 2), "766f");
  EXPECT_EQ(toolwriters::toHex(b, 65, 2), "5370");
  // Integers are little-endian, so one option reads 01000000 and the option's next node, 2, reads
  // 02000000.
  EXPECT_EQ(toolwriters::toHex(b, 84, 4), "01000000");
  EXPECT_EQ(toolwriters::toHex(b, 88, 3), "796573");
  EXPECT_EQ(toolwriters::toHex(b, 104, 1), "63");
  EXPECT_EQ(toolwriters::toHex(b, 136, 3), "616374");
  EXPECT_EQ(toolwriters::toHex(b, 168, 4), "02000000");
  // The number of nodes stands in the first node's leading byte alone; the same byte of the second
  // node stays 0.
  EXPECT_EQ(toolwriters::toHex(b, 1096, 1), "00");

  // The last argument makes the reader go by the count byte instead of by the size alone; the next
  // test runs both ways.
  const DlgNodes nodes = dlgNodesOf(b.data(), static_cast<int>(b.size()), true);
  ASSERT_EQ(nodes.count, 2);
  EXPECT_EQ(dlgField(nodes.at(0)->voice, kDlgKeyChars), "vo");
  EXPECT_EQ(dlgOptionCount(nodes.at(0)), 1);
  EXPECT_EQ(dlgOptionNext(&nodes.at(0)->options[0]), 2);
  // Two nodes give the indexes 0 and 1. An index outside them yields null, which lets an answer
  // name a node that does not exist.
  EXPECT_EQ(nodes.at(2), nullptr);
  EXPECT_EQ(nodes.at(-1), nullptr);
}

TEST(DialogNodes, CountsAndFieldsStayInsideTheResource) {
  toolwriters::Bytes b = toolwriters::dialogResource({DialogNodeSource{}, DialogNodeSource{}});
  struct Case {
    int countByte, size, byCount, nodes;
  } cases[] = {
      {2, 2 * 1096, 1, 2},    {100, 2 * 1096, 1, 2},  // more than the size holds: what it holds
      {1, 2 * 1096, 1, 1},    {-5, 2 * 1096, 1, 0},   // a negative count: none
      {100, 2 * 1096, 0, 2},  {2, 1096 + 500, 1, 1},  // cut scenes count by size; a partial node is none
      {2, 1000, 1, 0},
  };
  // The count byte is signed: -5 is stored as 251 and has to come back as no nodes. The size caps
  // the count in whole nodes, so 1096 + 500 = 1596 bytes hold one and 1000 hold none. The buffer
  // itself keeps its 2192 bytes throughout; just the size passed in changes.
  for (const Case& c : cases) {
    b[0] = static_cast<uint8_t>(c.countByte);
    EXPECT_EQ(dlgNodesOf(b.data(), c.size, c.byCount).count, c.nodes) << c.countByte << " " << c.size;
  }
  // Option counts beyond twelve or below zero are clamped; a field without
  // its NUL ends at its own last byte.
  DlgPacket p{};
  // The count is four bytes in little-endian order, so setting the first one makes it 40, and
  // filling all four with 0xFF makes it -1.
  p.optionCount[0] = 40;
  EXPECT_EQ(dlgOptionCount(&p), 12);
  std::memset(p.optionCount, 0xFF, 4);
  EXPECT_EQ(dlgOptionCount(&p), 0);
  // The voice field follows the text directly (33 + 16 = 49). With no NUL in either, a read that
  // ran on past the text would bring b's into the result.
  std::memset(p.text, 'a', sizeof p.text);
  std::memset(p.voice, 'b', sizeof p.voice);
  EXPECT_EQ(dlgField(p.text, kDlgKeyChars), std::string(16, 'a'));
  // The writer refuses what the reader could not keep.
  DialogNodeSource tooLong;
  // The field has 16 bytes and one must be left for the NUL, so 15 characters is the longest key
  // and 16 has to throw.
  tooLong.text = std::string(16, 'x');
  EXPECT_THROW(toolwriters::dialogResource({tooLong}), toolwriters::WriterError);
  DialogNodeSource tooMany;
  tooMany.options.resize(13);
  EXPECT_THROW(toolwriters::dialogResource({tooMany}), toolwriters::WriterError);
}

TEST(DialogMessages, TheStartMessageHasItsGoldenBytes) {
  uint8_t m[255];
  // The two angles go out as 16-bit little-endian values: -8192 is 0xE000, sent as 00 E0, and
  // 10000 is 0x2710, sent as 10 27. With the name padded to offset 8, the message comes to 32
  // bytes.
  const int n = dlgBuildStartMessage(m, sizeof m, "Mil", 1, 2, 1, {1.0f, -2.0f, 0.5f}, -8192, 10000);
  // opcode, length, "Mil", 0xFF up to 8, address 0, player, swoop, side, 0,
  // three floats, yaw, pitch.
  const std::vector<uint8_t> want = {0x00, 0x03, 'M',  'i',  'l',  0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                     0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0,
                                     0x00, 0x00, 0x00, 0x3F, 0x00, 0xE0, 0x10, 0x27};
  ASSERT_EQ(n, static_cast<int>(want.size()));
  EXPECT_EQ(std::vector<uint8_t>(m, m + n), want);
  // A return of 0 means that no message was built. The length check has to come from the name,
  // since 128 characters and the fixed fields would still fit in the 255 bytes of the buffer.
  EXPECT_EQ(dlgBuildStartMessage(m, sizeof m, std::string(128, 'x').c_str(), 0, 0, 0, {}, 0, 0), 0)
      << "a name beyond 127 characters is not sent";
}

// A town lump with the miller's dialogue, the script's hooks, a font and the
// texts; the miller stands near player 0.
class Dialogue : public CreatureKinds {
 protected:
  void SetUp() override {
    CreatureKinds::SetUp();
    toolwriters::LumpWriter fonts;
    fonts.add("gamefonta.fnt", toolwriters::fontResource(toolwriters::bitmapFont(1, 2)));
    const toolwriters::Bytes image = fonts.build();
    // The lump needs a block that outlives this method. The image vector is destroyed when SetUp
    // returns, while mediumFont is used by the drawing in the tests.
    void* block = memAlloc(static_cast<int>(image.size()), "font lump");
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.data(), image.size());
    lumpAdd(block, "pfont.lmp", static_cast<int>(image.size()));
    savedMedium = mediumFont;
    mediumFont = static_cast<Font*>(lumpFindResource("pfont.lmp", "gamefonta.fnt"));
    textAddText(texts.data());
    toolwriters::LumpWriter idle;
    idle.add("idle.anm", toolwriters::AnimWriter(1, 40).build());
    idle.add("talk.anm", toolwriters::AnimWriter(1, 30).build());
    addLump("mill.lmp", idle);
    netNetworkMode = 0;
    netResetHandlers();
    DLG_InitNet();
    DLG_Clear();
    // The dialogue is looked up in the lump of the current level, so this name must match the
    // town.lmp that level() adds.
    std::strcpy(levelName.current, "town");
    levelName.request[0] = 0;
    // The answers' action counts its runs from none, whatever ran before.
    scriptClearAllGameState();
    script();
    hero = playerAt({0, 0, 0});
    miller = static_cast<NPC*>(makeNPC({40, 0, 0}, 0, tags({"name=Miller", "lumpname=mill", "showname=MillerName"}).list()));
    coreInterfaceFadeUpVal[0] = 1.0f;
    DLG_ShowDialogText = 1;
  }
  // A test may finish with its talk still open and the HUD hidden, so both are reset here. The
  // talk is cleared first, while its texts, font and script still exist. The script must be
  // detached before the fixture goes, because it was set from the scriptImage member.
  void TearDown() override {
    DLG_Clear();
    hudNoDraw = 0;
    textRemoveText(texts.data());
    mediumFont = savedMedium;
    scriptSetScript(nullptr, 0);
    netResetHandlers();
    CreatureKinds::TearDown();
  }
  // The script: "yes" holds, "no" does not, "act" counts its runs in the
  // game state "acted".
  void script() {
    toolwriters::AmxWriter w;
    w.publicFunction("yes").op(OP_PROC).op(OP_CONST_PRI, {1}).op(OP_RETN);
    w.publicFunction("no").op(OP_PROC).op(OP_CONST_PRI, {0}).op(OP_RETN);
    const cell name = w.string("acted", false);
    // Arguments are pushed last to first: the amount 1, the address of the name, then their size
    // in bytes, 8 for two cells. After the native call the caller drops all three cells, hence the
    // 12.
    w.publicFunction("act").op(OP_PROC).op(OP_PUSH_C, {1}).op(OP_PUSH_C, {name}).op(OP_PUSH_C, {8});
    w.native("addv").op(OP_STACK, {12}).op(OP_CONST_PRI, {0}).op(OP_RETN);
    // The program sits behind a zeroed control block in one buffer, and the script is set by
    // pointer to that buffer. It is a member for that reason, and must not be resized while the
    // script is set.
    scriptImage.assign(kScriptControlBlockSize, 0);
    const toolwriters::Bytes program = w.build();
    scriptImage.insert(scriptImage.end(), program.begin(), program.end());
    scriptSetScript(scriptImage.data(), static_cast<int>(scriptImage.size()));
  }
  void level(const std::vector<DialogNodeSource>& nodes) {
    // A test may call this once per case. The old lump is unloaded first so that Miller.dbin is
    // found in the new town.lmp and not in an earlier one.
    if (void* old = lumpQuery("town.lmp")) lumpUnload(old);
    toolwriters::LumpWriter w;
    w.add("Miller.dbin", toolwriters::dialogResource(nodes));
    addLump("town.lmp", w);
  }
  void start(int swoop = 0) {
    activePlayer = 0;
    DLG_StartDialog("Miller", nullptr, swoop, 0);
  }
  // Hands the bytes straight to the message handler, as if they had arrived from the network. The
  // vector is taken by value, so the handler gets a writable copy and a test can alter and resend
  // its own.
  void send(std::vector<uint8_t> m) { dialogMsgCallback(m.data(), static_cast<int>(m.size())); }
  // The key counts as pressed in the first step alone, so steps(n, key) is one press followed by n
  // - 1 steps without keys. It is cleared at the end as well, so that no later step sees it.
  void steps(int n, uint32_t pressed = 0) {
    for (int i = 0; i < n; ++i) {
      pads[0].pressed = i == 0 ? pressed : 0;
      runDialog();
      drawDialog();
    }
    pads[0].pressed = 0;
  }
  // Runs until the answers show (or the steps run out).
  void untilAnswers(int limit = 2000) {
    // This also stops when the talk ends or the limit is reached, so callers check optionsShowing
    // afterwards rather than rely on it.
    for (int i = 0; i < limit && DLG_Active() && !dialogView().optionsShowing; ++i) steps(1);
  }
  // This is the whole line as laid out, not the part typed so far, which is textBodyChars. It can
  // therefore be compared right after the start.
  std::u16string box() const { return std::u16string(reinterpret_cast<const char16_t*>(textBody)); }

  toolwriters::Bytes texts = toolwriters::buildTextTable({{"MillerName", u"Miller Aldous"},
                                                          {"hello", u"Good day^to you"},
                                                          {"short", u"Hi"},
                                                          {"long", std::u16string(1500, u'w')},
                                                          {"ans", u"Yes"}});
  toolwriters::Bytes scriptImage;
  Font* savedMedium = nullptr;
  Creature* hero = nullptr;
  NPC* miller = nullptr;
};

DialogNodeSource node(const char* text, std::vector<DialogOptionSource> options = {}, const char* condition = "") {
  DialogNodeSource n;
  n.text = text;
  n.condition = condition;
  n.options = std::move(options);
  return n;
}

TEST_F(Dialogue, TheStartNodeIsTheFirstWhoseConditionHolds) {
  // An empty condition does not count as one that holds: in the first case node 0 is passed over
  // for node 2. Node 0 is the fallback when no condition holds, as in the second case.
  struct Case {
    std::vector<std::string> conditions;
    int start;
  } cases[] = {
      {{"", "no", "yes", "yes"}, 2},
      {{"", "no", "no"}, 0},
      {{"", "", "missing"}, 2},  // a function the script lacks answers -1: it holds
      {{"yes", "yes"}, 0},
  };
  for (const Case& c : cases) {
    std::vector<DialogNodeSource> nodes;
    for (const std::string& cond : c.conditions) nodes.push_back(node("short", {}, cond.c_str()));
    level(nodes);
    start();
    ASSERT_TRUE(DLG_Active());
    EXPECT_EQ(dialogView().dlgPos, c.start) << c.conditions.size();
    // Without this the next case could not begin, since a start is ignored while a talk is
    // running.
    DLG_Clear();
  }
}

TEST_F(Dialogue, StartsWithTheCreaturesNameHudHiddenAndTheLineInTheBox) {
  level({node("hello")});
  start();
  ASSERT_TRUE(DLG_Active());
  EXPECT_EQ(DLG_GetDialogCreature(), miller);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(dialogView().dlgName)), u"Miller Aldous");
  EXPECT_EQ(box(), u"  Good day\nto you") << "two spaces before the line, '^' a line break";
  EXPECT_EQ(hudNoDraw, 1);
  EXPECT_FALSE(dialogView().sceneTransitionOK) << "the talking console shows no switch effect";
  // A second start while one runs sends nothing.
  start();
  EXPECT_EQ(dialogView().dlgPos, 0);
}

TEST_F(Dialogue, AcceptCompletesTheTypedPageThenActsOnTheAnswers) {
  level({node("hello", {{"ans", "", "act", 1}, {"ans", "no", "", -1}, {"ans", "missing", "", -1}}), node("short")});
  start();
  EXPECT_EQ(dialogView().optionCount, 2) << "the answer whose condition fails is not offered, a missing one is";
  // The offered answers are packed together and optTbl leads back to the node's own options.
  // Option 1 is dropped, so the second row on screen is option 2.
  EXPECT_EQ(dialogView().optTbl[1], 2);
  steps(3);
  EXPECT_FALSE(dialogView().textPageDone);
  EXPECT_GT(dialogView().textBodyChars, 0);
  // The same key has two uses: while the page is typing it completes the page, and once the
  // answers show it takes the highlighted one. No action may run on this first press.
  steps(1, PAD_CROSS);
  EXPECT_TRUE(dialogView().textPageDone) << "accept completes the page";
  EXPECT_FALSE(dialogView().letterAtATime);
  untilAnswers();
  ASSERT_TRUE(dialogView().optionsShowing);
  steps(1, PAD_CROSS);
  EXPECT_EQ(scriptGetGameState("acted"), 1) << "the answer's action ran";
  EXPECT_EQ(dialogView().dlgPos, 1) << "and its next node plays";
  EXPECT_EQ(box(), u"  Hi");
}

TEST_F(Dialogue, AnswersEndingTheTalkFadeOutAndEndIt) {
  struct Case {
    const char* what;
    std::vector<DialogOptionSource> options;
    int acted;
  } cases[] = {
      {"no answers: Affirmation", {}, 0},
      {"next -1 runs the action", {{"ans", "", "act", -1}}, 1},
      {"a next node beyond the resource ends it", {{"ans", "", "act", 7}}, 1},
  };
  for (const Case& c : cases) {
    // The action adds to the state, so each case starts it from 0 to see its own run.
    scriptSetGameState("acted", 0);
    level({node("short", c.options)});
    start();
    std::snprintf(DLG_NewWorld, sizeof DLG_NewWorld, "lakeside");
    untilAnswers();
    ASSERT_TRUE(dialogView().optionsShowing) << c.what;
    steps(1, PAD_CROSS);
    EXPECT_EQ(scriptGetGameState("acted"), c.acted) << c.what;
    EXPECT_TRUE(dialogView().flaredOut) << c.what;
    EXPECT_TRUE(DLG_Active()) << c.what << ": the box fades first";
    // A value of 1 stands for a finished fade, so the single step that follows can close the talk.
    // The level asked for in DLG_NewWorld reaches levelName.request by then.
    coreInterfaceFadeUpVal[0] = 1.0f;
    steps(1);
    EXPECT_FALSE(DLG_Active()) << c.what;
    EXPECT_EQ(DLG_CheckMutex(), 0);
    EXPECT_EQ(hudNoDraw, 0);
    EXPECT_STREQ(levelName.request, "lakeside") << c.what << ": the level change asked for";
    // Otherwise a case that requested nothing would still pass on the name left by the one before
    // it.
    levelName.request[0] = 0;
  }
}

TEST_F(Dialogue, TwelveAnswersOfferTen) {
  std::vector<DialogOptionSource> twelve(12, DialogOptionSource{"ans", "", "", -1});
  level({node("short", twelve)});
  start();
  EXPECT_EQ(dialogView().optionCount, 10);
  // Rows are 18 apart and are stacked upward from 416, so ten of them run from 236 to 398. The
  // spacing follows the ten answers offered, not the twelve in the resource.
  EXPECT_EQ(dialogView().optionLinePos[0], 416 - 10 * 18);
  EXPECT_EQ(dialogView().optionLinePos[9], 416 - 18);
}

TEST_F(Dialogue, TheCursorGlidesInSinglePlayAndJumpsInNetworkPlay) {
  level({node("short", {{"ans", "", "", -1}, {"ans", "", "", -1}})});
  start();
  untilAnswers();
  steps(1, PAD_DOWN);
  // nextIndex is where the cursor is heading and optionIndex where it has arrived; they differ
  // while it glides.
  EXPECT_EQ(dialogView().nextIndex, 1);
  EXPECT_EQ(dialogView().optionIndex, 0) << "single play glides";
  int glide = 1;  // the step that sent the move glides too
  while (dialogView().optionIndex != 1 && glide < 20) steps(1), ++glide;
  // The step with the key press counts as the first, so six more bring the cursor to the second
  // answer. The limit of 20 in the loop keeps a cursor that never arrives from hanging the test.
  EXPECT_EQ(glide, 7);
  netNetworkMode = 1;
  // The second byte is a signed move, so 0xFF is one answer up: from 1 to 0 here, then held at 0
  // when it is sent again.
  send({kDlgMsgCursor, 0xFF});
  EXPECT_EQ(dialogView().optionIndex, 0) << "a delivered move lands at once";
  EXPECT_EQ(dialogView().cursorTween, 1.0f);
  send({kDlgMsgCursor, 0xFF});
  EXPECT_EQ(dialogView().optionIndex, 0) << "not beyond the first answer";
  netNetworkMode = 0;
}

TEST_F(Dialogue, WithTextOffPagesScrollAloneAndTheBoxShowsNoText) {
  DLG_ShowDialogText = 0;
  level({node("long")});
  start();
  // The 1,500 characters are cut to kDlgLineChars, and the two leading spaces come on top of that.
  EXPECT_EQ(textBodyLen, 2 + kDlgLineChars) << "a line over 1,021 characters is cut";
  EXPECT_GT(dialogView().scrollEnd, 72);
  // No key is pressed here, so the pages must get through by their own scrolling, which needs far
  // more steps than the usual limit.
  untilAnswers(20000);
  EXPECT_TRUE(dialogView().showOptions) << "the pages scrolled by themselves";
  EXPECT_EQ(dialogView().scrollY, dialogView().scrollEnd);
  DLG_ShowDialogText = 1;
}

TEST_F(Dialogue, WithTextOffNoKeyCountsBeforeTheVoiceEnds) {
  DLG_ShowDialogText = 0;
  scriptSetGameState("acted", 0);
  level({node("short", {{"ans", "", "act", -1}})});
  soundResetStream(2);
  start();
  // A non-zero left is what marks the voice as still streaming. It is set after the start, so that
  // the start cannot overwrite it.
  stream[2].left = 4096;  // the line's voice still streams
  // Accept is pressed on the even steps and released on the odd ones, giving 100 separate presses,
  // none of which may count.
  for (int i = 0; i < 200; ++i) steps(1, i % 2 ? 0u : uint32_t{PAD_CROSS});
  // The results are read while the voice is still running, and the stream is put back before they
  // are checked. showOptions says that the page is through, optionsShowing that the answers are
  // really on screen; the voice holds back the second.
  const bool answersShown = dialogView().optionsShowing, fading = dialogView().flaredOut;
  const int acted = scriptGetGameState("acted");
  stream[2].left = 0;
  EXPECT_TRUE(dialogView().showOptions) << "the page is through";
  EXPECT_FALSE(answersShown) << "the answers wait for the voice";
  EXPECT_EQ(acted, 0) << "accept was not taken";
  EXPECT_FALSE(fading);
  untilAnswers();
  ASSERT_TRUE(dialogView().optionsShowing) << "the voice has ended";
  steps(1, PAD_CROSS);
  EXPECT_EQ(scriptGetGameState("acted"), 1);
  EXPECT_TRUE(dialogView().flaredOut);
  DLG_ShowDialogText = 1;
}

TEST_F(Dialogue, StartMessagesAreCheckedBeforeUse) {
  level({node("short")});
  std::vector<uint8_t> m(255);
  const int n = dlgBuildStartMessage(m.data(), 255, "Miller", 0, 0, 0, {}, 0, 0);
  // One byte short of the full message is enough for it to be refused, though the name itself is
  // complete.
  send(std::vector<uint8_t>(m.begin(), m.begin() + n - 1));
  EXPECT_FALSE(DLG_Active()) << "a message short of its fields is refused";
  // The length byte now claims 250 characters in a message that is far shorter, so reading the
  // name would run past its end.
  m[1] = 250;
  send(std::vector<uint8_t>(m.begin(), m.begin() + n));
  EXPECT_FALSE(DLG_Active()) << "a name running past the message is refused";
  // A name of 200 characters in a message that holds it is cut at 127: no
  // resource of that name, no dialogue, and nothing overruns.
  std::vector<uint8_t> big = {0, 200};
  // The size is the opcode and length, 200 characters, 2 bytes of padding to reach 204, and the 24
  // bytes of fixed fields: 228 in all. The message is long enough for its stated name, so the cut
  // at 127 is what gets tested.
  big.resize(2 + 200 + 2 + 24, 'x');
  send(big);
  EXPECT_FALSE(DLG_Active());
  // The length byte still holds 250 here; the 6 restored after it makes the same bytes a valid
  // message.
  send(std::vector<uint8_t>(m.begin(), m.begin() + n));
  m[1] = 6;
  send(std::vector<uint8_t>(m.begin(), m.begin() + n));
  EXPECT_TRUE(DLG_Active()) << "the name resolves in this console's own level lump";
}

TEST(LipSync, CorrectsByATenthOfAFrameTowardTheVoice) {
  AnimationState8 s;
  AnimationHeader* a = nullptr;
  s.count = 2;
  s.slots[0] = animComponent{a, nullptr, 1, 0, 1, 0, 100.0f, 0, 0};
  // The component with flag 0x20 carries the time that is compared with the voice; the other one
  // shows that the correction reaches the rest of the state too.
  s.slots[1] = animComponent{a, nullptr, 1, 0, 1, 0, 0.0f, 0x20, 0};
  // Times compare in seconds: frames / 60 less 0.07 against (played - 1024) / 13714. In the first
  // case 34.2 frames give 0.57 - 0.07 = 0.5 and 6857 bytes give 0.5, so nothing moves. In the
  // second, 30 frames give 0.43 against 1.0, so the animation is pushed forward by 0.1 of a frame.
  struct Case {
    float animFrames;
    int played;
    float correction;
  } cases[] = {
      {60.0f * (0.5f + 0.07f), 1024 + 6857, 0.0f},   // in step (0.5 s both)
      {30.0f, 1024 + 13714, 0.1f},                   // the animation behind the voice
      {120.0f, 1024 + 2000, -0.1f},                  // ahead
      {10.0f, 500, -0.1f},                           // 1,024 bytes or fewer: a negative voice time
  };
  for (const Case& c : cases) {
    // The corrector keeps its correction between runs, so each case gets a new one. Both times are
    // set again too, because a run moves them.
    LipSync l;
    s.slots[1].time = c.animFrames;
    s.slots[0].time = 100.0f;
    l.run(&s, c.played);
    EXPECT_FLOAT_EQ(l.correction, c.correction) << c.animFrames;
    EXPECT_FLOAT_EQ(s.slots[0].time, 100.0f + c.correction) << "every component moves";
    l.run(&s, c.played);
    EXPECT_FLOAT_EQ(s.slots[0].time, 100.0f + 2 * c.correction) << "the correction keeps applying";
  }
  // The slots hold a null animation header, so none of them is left counted when the state goes
  // out of scope.
  s.count = 0;
}

}  // namespace
