// The skill-tree view of the inventory's abilities tab: the five class
// layouts with their prerequisites, the description panel, the purchase of
// ranks and the feats' rank texts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/player/invmsg.h"
#include "gamecore/player/itemgrid.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/statsview.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/skills/registry.h"

namespace {

// Skill ids of the registry and feat bits the layouts name.
enum : uint64_t {
  // Skill ids run from 1 to 61 and index the skills registry directly, so they must stay in step
  // with it.
  kWizardBeam = 1, kDodge = 2, kDiseaseBolt = 4, kDiseaseShield = 5, kDiseaseTrail = 6, kFireStorm = 7,
  kFireFlares = 8, kRiposte = 9, kBlessed = 10, kSummonSkeleton = 11, kLightningWeapons = 12, kFireWeapons = 13,
  kColdWeapons = 14, kUndeadShield = 15, kHolyStrike = 16, kHammerOfWrath = 17, kConeOfFire = 18,
  kRegeneration = 19, kBlindingLight = 20, kRepulseUndead = 21, kDismissUndead = 22, kShockOfFrost = 23,
  kClericRoot = 31, kEntangle = 32, kRangerCriticalHit = 33, kShieldBash = 34, kCharge = 35, kDarkness = 36,
  kShock = 37, kGroundPound = 38, kConvertEnemy = 39, kConvertUndead = 40, kCyclone = 41, kHarmTouch = 42,
  kFireArrow = 43, kColdArrow = 44, kPoisonArrow = 45, kMultiFire = 46, kExplodeArrow = 47, kArchery = 48,
  kBash = 49, kMinorHealing = 50, kAncestralCall = 51, kRoot = 52, kCriticalHit = 53, kHolyShield = 54,
  kHealing = 55, kConeOfFrost = 56, kShockOfFire = 57, kFrostStorm = 58, kLifeTap = 59, kBlunt = 60,
  kSlashing = 61,
};
// Feat bits overlap skill ids as numbers: kFeatBindWound is 0x10, the same value as kHolyStrike,
// 16. An id therefore means nothing without the isSkill or prerequisiteKind beside it.
constexpr uint64_t kFeatSlam = 0x20000, kFeatBindWound = 0x10, kFeatEndurance = 0x40, kFeatDualWield = 0x40000,
                   kFeatMeditation = 0x200;
// Markers that stand in for a prerequisite id. Zero is free because skill ids start at 1 and a
// feat has a bit set; skillTreeOpen tests for all three before it looks up a rank.
constexpr uint64_t kNone = kNoPrerequisite, kBluntOrSlashing = 0, kSpecial = kNoPrerequisite - 1;

constexpr int kColumnX[3] = {17, 127, 235};
// Makes a skill node at grid place i, three to a row. Place 7 falls in column 1 and row 2, so x is
// 127 and y is 22 + 95 * 2 = 212.
constexpr skillTreeNode S(int i, int level, uint64_t id, int preKind, uint64_t pre) {
  return {1, static_cast<uint8_t>(level), id, preKind, pre, kColumnX[i % 3], 22 + 95 * (i / 3)};
}
// The same placement for a feat node, where id is a feat bit rather than a registry id.
constexpr skillTreeNode F(int i, int level, uint64_t id, int preKind, uint64_t pre) {
  return {0, static_cast<uint8_t>(level), id, preKind, pre, kColumnX[i % 3], 22 + 95 * (i / 3)};
}
constexpr skillTreeNode kEnd{0xFF, 0xFF, 0, 0, 0, 0, 0};

// Each entry gives grid place, player level for the first rank, id, and then the kind and id of
// the prerequisite (kind 1 skill, 0 feat). The kind is ignored when the prerequisite is one of the
// markers.
const skillTreeNode kWarrior[] = {
    S(0, 1, kBlunt, 1, kNone),          S(1, 1, kSlashing, 1, kNone),       F(2, 3, kFeatSlam, 1, kBlunt),
    F(3, 3, kFeatBindWound, 1, kBluntOrSlashing), S(4, 5, kDodge, 1, kSlashing), F(5, 5, kFeatEndurance, 0, kFeatSlam),
    S(6, 5, kBash, 0, kFeatBindWound),  S(7, 8, kCriticalHit, 1, kDodge),   S(8, 15, kGroundPound, 0, kFeatEndurance),
    F(9, 10, kFeatDualWield, 1, kCriticalHit), S(10, 15, kCharge, 0, kFeatEndurance), S(11, 10, kCyclone, 1, kCriticalHit),
    S(12, 20, kAncestralCall, 1, kBash), S(13, 15, kRiposte, 1, kCyclone),  kEnd};
const skillTreeNode kCleric[] = {
    S(0, 1, kBlunt, 1, kNone),            S(1, 1, kHolyStrike, 1, kBlunt),       F(2, 5, kFeatEndurance, 1, kBlunt),
    S(3, 5, kShieldBash, 1, kHolyStrike), S(4, 8, kHealing, 1, kSpecial),        S(5, 8, kHolyShield, 0, kFeatEndurance),
    S(6, 8, kBlessed, 1, kHealing),       S(7, 10, kUndeadShield, 1, kHolyShield), S(8, 10, kHammerOfWrath, 1, kShieldBash),
    S(9, 10, kBlindingLight, 1, kBlessed), S(10, 15, kRepulseUndead, 1, kUndeadShield),
    S(11, 20, kClericRoot, 1, kBlindingLight), S(12, 15, kConvertEnemy, 1, kBlindingLight),
    S(13, 25, kDismissUndead, 1, kRepulseUndead), kEnd};
const skillTreeNode kShadowKnight[] = {
    S(0, 1, kBlunt, 1, kNone),            S(1, 1, kSlashing, 1, kNone),         S(2, 3, kDiseaseBolt, 1, kBlunt),
    F(3, 5, kFeatBindWound, 1, kBluntOrSlashing), S(4, 5, kLifeTap, 1, kSlashing), S(5, 8, kDiseaseTrail, 1, kDiseaseBolt),
    S(6, 8, kDarkness, 1, kSpecial),      F(7, 10, kFeatEndurance, 1, kLifeTap), S(8, 10, kDiseaseShield, 1, kDiseaseTrail),
    S(9, 15, kRiposte, 1, kDarkness),     S(10, 15, kSummonSkeleton, 0, kFeatEndurance), S(11, 15, kBash, 1, kDiseaseShield),
    S(12, 20, kConvertUndead, 1, kSpecial), S(13, 25, kHarmTouch, 1, kSpecial), kEnd};
const skillTreeNode kRanger[] = {
    S(0, 1, kBlunt, 1, kNone),               S(1, 1, kArchery, 1, kNone),           S(2, 1, kSlashing, 1, kNone),
    S(3, 10, kRangerCriticalHit, 1, kBlunt), S(4, 3, kMultiFire, 1, kArchery),      F(5, 8, kFeatEndurance, 1, kSlashing),
    S(6, 5, kColdArrow, 1, kMultiFire),      S(7, 10, kFireArrow, 1, kMultiFire),   S(8, 15, kRegeneration, 1, kSpecial),
    S(9, 12, kEntangle, 0, kFeatEndurance),  S(10, 15, kPoisonArrow, 1, kColdArrow), S(11, 20, kExplodeArrow, 1, kFireArrow),
    S(12, 20, kMinorHealing, 1, kRangerCriticalHit), F(13, 20, kFeatDualWield, 1, kEntangle), kEnd};
// The longest layout, with 17 nodes. The last sits in row 5 at y = 22 + 95 * 5 = 497, which lies
// below the visible window until the view is scrolled.
const skillTreeNode kWizard[] = {
    S(0, 1, kBlunt, 1, kNone),                  S(1, 1, kShockOfFrost, 1, kBluntOrSlashing),
    F(2, 3, kFeatMeditation, 1, kBluntOrSlashing), S(3, 5, kShock, 1, kBluntOrSlashing),
    S(4, 8, kFrostStorm, 1, kShockOfFrost),     F(5, 8, kFeatEndurance, 0, kFeatMeditation),
    S(6, 10, kWizardBeam, 1, kShock),           F(7, 10, kFeatBindWound, 0, kFeatEndurance),
    S(8, 15, kColdWeapons, 1, kFrostStorm),     S(9, 15, kShockOfFire, 1, kSpecial),
    S(10, 12, kLightningWeapons, 1, kWizardBeam), S(11, 18, kFireFlares, 1, kShockOfFire),
    S(12, 20, kFireStorm, 1, kShockOfFire),     S(13, 25, kConeOfFrost, 1, kColdWeapons),
    S(14, 23, kRoot, 1, kLightningWeapons),     S(15, 20, kFireWeapons, 1, kFireFlares),
    S(16, 28, kConeOfFire, 1, kFireStorm),      kEnd};

bool ended(const skillTreeNode& n) { return n.isSkill == 0xFF && n.level == 0xFF; }
bool valid(int p) { return p >= 0 && p < 4; }
// The one place where the two rank stores are chosen between. It does not check p, so callers test
// valid first.
int rankOf(int p, int isSkill, uint64_t id) {
  return isSkill ? playerGetSkillRank(p, static_cast<int>(id)) : playerGetFeatRank(p, static_cast<long long>(id));
}
_texture* invTexture(const char* name) { return static_cast<_texture*>(lumpQueryResource("inventry.lmp", name)); }

// The class block's first record sharing a bit with a feat node's id.
const skillStruct* featRecord(int p, uint64_t id) {
  const int c = player[p].playerClass;
  if (c < 0 || c > 4) return nullptr;
  for (const skillStruct& s : gSkillTree[c]) {
    if (std::strcmp(s.name, "END") == 0) break;
    if (s.featBit & id) return &s;
  }
  return nullptr;
}

// A class outside 0 to 4 counts as empty too, and skillTreeCanBuy then refuses every purchase.
bool classBlockEmpty(int p) {
  const int c = player[p].playerClass;
  return c < 0 || c > 4 || std::strcmp(gSkillTree[c][0].name, "END") == 0 || gSkillTree[c][0].flag == 255;
}

}  // namespace

// Indexed by playerClass, so the order has to match both gSkillTree and the backgrounds in
// statsRunSkillTree.
const skillTreeNode* const skillTreeLayout[5] = {kWarrior, kCleric, kShadowKnight, kRanger, kWizard};

int skillTreeRank(int p, const skillTreeNode& n) { return valid(p) ? rankOf(p, n.isSkill, n.id) : 0; }

// Tells whether a node's prerequisite is met, apart from level and points. One rank in the
// prerequisite is enough, however many ranks the node itself has.
bool skillTreeOpen(int p, const skillTreeNode& n) {
  if (!valid(p)) return false;
  if (n.prerequisite == kNone) return true;
  if (n.prerequisite == kBluntOrSlashing) return rankOf(p, 1, kBlunt) >= 1 || rankOf(p, 1, kSlashing) >= 1;
  if (n.prerequisite == kSpecial) {
    // Takes two kind and id pairs and is satisfied by a rank in either. A node marked kSpecial
    // needs its own case below, or it stays closed for good.
    auto any = [&](int ka, uint64_t a, int kb, uint64_t b) { return rankOf(p, ka, a) >= 1 || rankOf(p, kb, b) >= 1; };
    switch (n.id) {
      case kShockOfFire: return any(1, kFrostStorm, 1, kWizardBeam);
      case kConvertUndead: return any(1, kRiposte, 1, kSummonSkeleton);
      case kHarmTouch: return any(1, kBash, 1, kConvertUndead);
      case kHealing: return player[p].playerClass == 1 && any(1, kHolyStrike, 0, kFeatEndurance);
      case kRegeneration: return any(1, kBlunt, 1, kArchery);
      case kDarkness: return any(1, kLifeTap, 0, kFeatBindWound);
      default: return false;
    }
  }
  return rankOf(p, n.prerequisiteKind, n.prerequisite) >= 1;
}

// Every rank already held raises the level needed by one: a node of level 10 at rank 3 asks for
// level 13. Rank 20 is the ceiling.
bool skillTreeCanBuy(int p, const skillTreeNode& n) {
  if (!valid(p)) return false;
  const int r = skillTreeRank(p, n);
  return skillTreeOpen(p, n) && !classBlockEmpty(p) && r < 20 && player[p].level >= n.level + r &&
         player[p].skillPoints >= 1;
}

// Finds the node under the pointer, with scroll added to the pointer instead of taken from each
// node. Node 4 at x 127, y 117 with X and scroll 0 covers x 127 to 177 and y 275 to 325, edges
// included; scrolled by 95 it answers to y 180 to 230.
const skillTreeNode* skillTreeNodeAt(int playerClass, int X, float px, float py, int scroll) {
  if (playerClass < 0 || playerClass > 4) return nullptr;
  for (const skillTreeNode* n = skillTreeLayout[playerClass]; !ended(*n); ++n) {
    const float x0 = static_cast<float>(X + n->x), y = py + static_cast<float>(scroll);
    if (x0 <= px && px <= x0 + 50.0f && static_cast<float>(n->y + 158) <= y && y <= static_cast<float>(n->y + 208))
      return n;
  }
  return nullptr;
}

// Writes the text for rank r of a feat into out, which must hold 128 characters. The text set
// first remains when record is null or its bit has no case.
void describeLevel(unsigned short* out, const skillStruct* record, int r, int p) {
  (void)p;
  usprintf(out, 128, "OLD STYLE DESC NEEDED");
  if (!record) return;
  // This compares the whole featBit, so a record carrying more than one bit matches no case.
  switch (record->featBit) {
    case 0x20: usprintf(out, 128, "+1 %u", UsArg(textGetString("ArmorBonus"))); break;
    // Rank 3 reads +45 pounds.
    case 0x40: usprintf(out, 128, "+%d %u", UsArg(15 * r), UsArg(textGetString("Pounds"))); break;
    case 0x80: usprintf(out, 128, "+3 %u", UsArg(textGetString("HitPoints"))); break;
    case 0x100: usprintf(out, 128, "+5 %u", UsArg(textGetString("Mana"))); break;
    // Rank 2 reads 150%; the bind wound line below starts ten lower and climbs by 10, so its rank
    // 2 reads 130%.
    case 0x200: usprintf(out, 128, "%d%% %u", UsArg(15 * r + 120), UsArg(textGetString("ManaRegenRate"))); break;
    case 0x10: usprintf(out, 128, "%d%%%u", UsArg(10 * r + 110), UsArg(textGetString("BindWoundStats"))); break;
    case 0x40000: usprintf(out, 128, textGetString("dualwield_rankdesc"), UsArg(2 * r + 60)); break;
    // The power is cut to a whole number before 5 is added: at rank 1, 5 to the power 1.1 is about
    // 5.87, giving 1-10.
    case 0x8000:
      usprintf(out, 128, "1-%d %u", UsArg(static_cast<int>(std::pow(static_cast<float>(5 * r), 1.1f)) + 5),
               UsArg(textGetString("Dmg")));
      break;
    case 0x20000:
      // The addition is a fraction, shown as a percentage rounded to the nearest whole number.
      usprintf(out, 128, textGetString("slam_rankdesc"),
               UsArg(static_cast<int>(std::lround(playerGetSlamDamageAdd(r) * 100.0f))));
      break;
    default: break;
  }
}

void statsDrawSkillTreeBranch(int p, int x, int y, int originX, int scroll, int isSkill, long long id) {
  (void)p;
  (void)isSkill;
  (void)id;
  // Only the first row, at y 22, is below 30; the next row starts at 117 and takes the middle
  // frame.
  const char* frame = y < 30 ? "spellholdtop.tex" : "spellholdmid.tex";
  if (_texture* t = invTexture(frame))
    textureDrawSuperColor(t, originX + x - 6, y - scroll + 150, 5, 0x80808080u, originX, 151, originX + 320, 478, 0, 0);
}

namespace {

// Set by panel and read once the font block has closed, because the height of the backing
// rectangle is known only after the text has been laid out.
int panelBottom = 0;

// Prints the description of one node from y downwards. It only emits text and opens no font block,
// so the caller must have one open.
void panel(int X, int p, const skillTreeNode& n, int y, bool detail, bool menu) {
  unsigned short name[128], desc[512], rankText[2][128], u[256];
  const int r = skillTreeRank(p, n);
  if (n.isSkill) {
    // The id is range-checked before it indexes the registry, and an empty entry prints nothing.
    Skill* k = n.id >= 1 && n.id <= 61 ? skills[n.id] : nullptr;
    if (!k) return;
    char key[64];
    // Skills look up their texts under the name with _name and _desc added, while feats use the
    // bare name and the name with Desc.
    std::snprintf(key, sizeof key, "%s_name", k->name);
    ustrcpy(name, textGetString(key));
    std::snprintf(key, sizeof key, "%s_desc", k->name);
    ustrcpy(desc, textGetString(key));
    k->getRankDescription(rankText[0], r);
    k->getRankDescription(rankText[1], r + 1);
  } else {
    const skillStruct* rec = featRecord(p, n.id);
    if (!rec) return;
    ustrcpy(name, textGetString(rec->name));
    char key[64];
    std::snprintf(key, sizeof key, "%sDesc", rec->name);
    ustrcpy(desc, textGetString(key));
    describeLevel(rankText[0], rec, r, p);
    describeLevel(rankText[1], rec, r + 1, p);
  }
  int line = y;
  usprintf(u, 256, "%u %u", UsArg(textGetString("FeatName")), UsArg(name));
  fontPrintu(X + 30, line, u, 1000000);
  line += 21;
  // The same sum as in skillTreeCanBuy; the two must change together or the panel will promise a
  // level that does not buy the rank.
  const int needed = n.level + r;
  usprintf(u, 256, "%u %d", UsArg(textGetString("FeatRequiredLevel")), UsArg(needed));
  // The warning colour covers this line only; the normal colour is set again right after it.
  if (player[p].level < needed) fontColor(0x80050A40u, -1, 1);
  fontPrintu(X + 30, line, u, 1000000);
  fontColor(0x80323C3Cu, -1, 0);
  line += 21;
  if (detail && !menu) {
    usprintf(u, 256, "%u", UsArg(textGetString("FeatDescription")));
    fontPrintu(X + 30, line, u, 1000000);
    // Both uses of line see the old value: the text starts 21 below the heading, and line then
    // moves past the heading and the height returned for the wrapped text.
    line += 21 + fontPrintWrapu(X + 30, line + 21, desc, 274, 0, 512, 21);
    if (r >= 1) {
      usprintf(u, 256, "%u %u", UsArg(textGetString("CurrentLevel")), UsArg(rankText[0]));
      fontPrintu(X + 30, line, u, 1000000);
      line += 21;
    }
  } else {
    usprintf(u, 256, textGetString("FeatDescriptionHow"), UsArg(gameButtonToIcon(2)));
    fontPrintu(X + 30, line, u, 1000000);
    line += 21;
  }
  // The text for rank r + 1 was prepared above in any case, but it is left out at rank 20, where
  // nothing more can be bought.
  if (r < 20) {
    usprintf(u, 256, "%u %u", UsArg(textGetString("NextLevel")), UsArg(rankText[1]));
    fontPrintu(X + 30, line, u, 1000000);
    line += 21;
  }
  panelBottom = line + 4;
}

}  // namespace

// Runs one frame of the tree for one half of the screen: rank numbers, frames of learnt nodes, the
// node under the pointer, its panel, then the buttons. Drawing and input share this pass, so an
// early return skips both.
void statsRunSkillTree(int screen) {
  if (screen < 0 || screen > 1) return;
  screenStruct* s = &inventory[screen];
  const int p = s->player;
  // With little room left in the display list the whole frame is skipped rather than drawn in
  // part.
  if (!valid(p) || glistRoom() < 3000) return;
  playerStruct& pl = player[p];
  const int c = pl.playerClass;
  static const char* const backgrounds[5] = {"skilltreebarbarian.tex", "skilltreecleric.tex",
                                             "skilltreeshadowknight.tex", "skilltreeranger.tex",
                                             "skilltreewizard.tex"};
  if (c < 0 || c > 4) return;
  _texture* background = invTexture(backgrounds[c]);
  if (!background) return;
  const int X = 320 * screen, sc = s->scroll;
  const pad& held = gridPad(p);
  // The detailed panel lasts only while the button is held and is not offered while the page is
  // open.
  const bool detail = !s->page && (held.held & 0x2);
  if (!s->page && s->tab == 5) {
    // Written on each such frame, so letting go of the button clears the flag again.
    shopDisableMouse[screen] = detail ? 1 : 0;
    if (detail) shopPromptOK[screen] = 0;
  }
  fontStart(smallFont, 6, 0x80323C3Cu, -1);
  unsigned short u[128];
  usprintf(u, 128, "%d   ", UsArg(pl.skillPoints));
  fontPrintCenteredu(X + 53, 106, u, 1000000);
  fontPrintu(X + 70, 106, textGetString(pl.skillPoints == 1 ? "PointRemaining" : "PointsRemaining"), 1000000);
  // Numbers of nodes scrolled out of the window between 151 and 478 are cut off here. The
  // full-screen scissor must be restored before the block ends, or later text would be clipped as
  // well.
  fontScissor(X, 151, X + 320, 478);
  for (const skillTreeNode* n = skillTreeLayout[c]; !ended(*n); ++n) {
    const int r = skillTreeRank(p, *n);
    usprintf(u, 128, "%d   ", UsArg(r));
    // A node without a rank gets half the alpha, 0x40 against 0x80 in the top byte.
    fontColor(r ? 0x80323C3Cu : 0x40323C3Cu, -1, 0);
    fontPrintCenteredu(X + n->x + 69, n->y - sc + 140, u, 1000000);
  }
  fontScissor(0, 0, 640, 512);
  fontEnd();
  // Pictures go between font blocks, never inside one.
  for (const skillTreeNode* n = skillTreeLayout[c]; !ended(*n); ++n)
    if (skillTreeRank(p, *n) >= 1)
      statsDrawSkillTreeBranch(p, n->x, n->y, X, sc, n->isSkill, static_cast<long long>(n->id));
  const skillTreeNode* selected = skillTreeNodeAt(c, X, s->pointerX, s->pointerY, sc);
  if (selected) {
    // The alpha swings around 128 with the frame number, which makes the glow pulse; it goes into
    // the top byte of the colour.
    const int alpha = 128 + static_cast<int>(16.0f * isin(drawFrameNm * 1024));
    if (_texture* corona = invTexture("spelliconcorona.tex"))
      textureDrawColor(corona, X + selected->x - 18, selected->y - sc + 140,
                       6, static_cast<unsigned int>(alpha) << 24 | 0x808080u);
  }
  fontStart(smallFont, 6, 0x80323C3Cu, -1);
  // The info press reads the simulation's record, empty while controls are held.
  const pad& sim = gridPad(p);
  if (sim.pressed & infoButton) {
    const int r = selected ? skillTreeRank(p, *selected) : 0;
    // Only something that can be put on the quick menu counts: a learnt skill that is not passive,
    // or Slam. Of the feats in these layouts Slam alone has a spellTable row that is not passive.
    const bool active = selected && r >= 1 &&
                        ((selected->isSkill && selected->id <= 61 && skills[selected->id] &&
                          skills[selected->id]->kind != kSkillKindPassive) ||
                         (!selected->isSkill && selected->id == kFeatSlam));
    if (active) {
      // A second press closes the page again. While it is set, the quick spell menu is drawn for
      // the selected node further down.
      s->page = s->page ? 0 : 1;
      gridPlayFx(p, "menu_shop_book.anm");
    } else {
      gridPlayFx(p, "game_butn_cantdo.anm");
      if (!multiHelpMessageOn[p])
        multiHudAddHelpMessage(p, textGetString("NoSpellSelected"), textGetString("NoSpellSelectedDesc"), screen);
    }
  }
  int panelTop = -1;
  if (selected) {
    // An open page pins the panel at 276; otherwise holding the detail button, or a pointer above
    // 260, moves it to 153.
    panelTop = s->page ? 276 : (s->pointerY < 260.0f || detail ? 153 : 276);
    panel(X, p, *selected, panelTop, detail, s->page != 0);
  }
  fontEnd();
  // Drawn after the text but at depth 5, below the text's 6. The 4 units above the panel match the
  // 4 that panel added below its last line.
  if (panelTop >= 0) rectangleDraw(X + 20, panelTop - 4, X + 300, panelBottom, 5, 0x40000000u);
  if (s->page && selected)
    drawNewestQuickSpellMenu(p, screen, 1, static_cast<char>(selected->isSkill),
                             static_cast<long>(selected->id));
  // Prerequisites and level are decided here through skillTreeCanBuy; inventoryAdjustSkill itself
  // looks only for a known skill, a free point and a rank below 20. Holding the detail button
  // blocks buying.
  if ((sim.pressed & padAcceptButton) && !detail && selected && skillTreeCanBuy(p, *selected)) {
    msgInventoryAdjustSkill(p, selected->isSkill, static_cast<long long>(selected->id));
    gridPlayFx(p, "game_lvl_select.anm");
    playerRecomputeAbilityModifiers();
    playerRecomputeWeight(p);
  }
  // Depth 0 puts the background behind everything drawn above despite coming last. It moves with
  // the same scroll and 158 offset as the hit boxes, so the two stay aligned.
  textureDrawSuperColor(background, X, 158 - sc, 0, 0x80808080u, X, 151, X + 320, 478, 0, 0);
}

// Shows a feat's name and description in a bordered box and returns the box height, or 0 when
// there is nothing to show or no font. It opens its own font blocks, so it must not be called
// inside one.
int displaySkillInfo(const skillStruct* record, int screen) {
  if (!record || !record->name[0] || screen < 0 || screen > 1 || !mediumFont) return 0;
  unsigned short name[128], desc[512];
  char key[64];
  ustrcpy(name, textGetString(record->name));
  std::snprintf(key, sizeof key, "%sDesc", record->name);
  ustrcpy(desc, textGetString(key));
  constexpr int kTop = 170, kWidth = 240, kLine = 21, kNameHeight = 26;
  const int x = 320 * screen + 40;
  // The box is sized to the wrapped text first: pictures go between font
  // blocks, never inside one.
  fontStart(mediumFont, 6, 0x80323C3Cu, -1);
  // This first pass is wanted for its returned height; the visible text is printed once the border
  // is down.
  const int textHeight = fontPrintWrapu(x, kTop + kNameHeight, desc, kWidth, 0, 0, kLine);
  fontEnd();
  // A text height of 63 gives 26 + 63 + 12 = 101. The border starts 10 above the name and is 10
  // taller, so its lower edge still matches.
  const int height = kNameHeight + textHeight + 12;
  textureSmoothBorder(x - 14, kTop - 10, kWidth + 28, height + 10, 5, 0x80808080u, 0, 0, 0);
  fontStart(mediumFont, 6, 0x80FFFFFFu, -1);
  fontPrintu(x, kTop, name, 1000000);
  fontColor(0x80323C3Cu, -1, 0);
  fontPrintWrapu(x, kTop + kNameHeight, desc, kWidth, 0, 480, kLine);
  fontEnd();
  return height;
}

// rank is the rank held now; the text describes the one after it. No ceiling is applied, so a
// caller at rank 20 has to leave the line out itself.
void nextLevelText(unsigned short* out, int capacity, const skillStruct* record, int rank, int p) {
  unsigned short next[128];
  describeLevel(next, record, rank + 1, p);
  usprintf(out, capacity, "%u %u", UsArg(textGetString("NextLevel")), UsArg(next));
}

void displayNextLevel(const skillStruct* record, int rank, int x, int y) {
  if (!record || !mediumFont) return;
  unsigned short text[256];
  // The player -1 is harmless because describeLevel ignores that argument; if it ever reads the
  // player, this call needs a real one.
  nextLevelText(text, 256, record, rank, -1);
  fontStart(mediumFont, 6, 0x80323C3Cu, -1);
  fontPrintu(x, y, text, 1000000);
  fontEnd();
}
