// The quick-spell ring: the eight spell-book entries around the book, a
// direction highlights one, a spell button takes it; the skill-tree screen
// uses the same ring to place a skill or feat into an entry. Assignments
// change the player record only when their HUD message is handled.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/save/mcfiles.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/menu.h"
#include "gamecore/ui/pausemenu.h"
#include "gamecore/world/camera.h"
#include "gamecore/save/save.h"
#include "gamecore/skills/skill.h"
#include "gamecore/skills/registry.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/frontend.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/netpages.h"

// The entry highlighted at each player's last drawn frame, -1 for none. The ring compares against
// it so that the highlight sound plays on a change and not on each frame a direction is held.
int32_t curBoxOld[4] = {-1, -1, -1, -1};
// Each player's ring opacity, 0 to 128. It carries the fade from frame to frame, and at 0 the ring
// draws nothing.
int32_t quickSpellAlpha[4] = {};

namespace {

constexpr int kRingX[4] = {0 + 67, 471 + 67, 156 + 67, 316 + 67};
constexpr int kRingY = 145;
// The order matters: a button's index here plus 123 is its character in the font, so 0x20 gives
// 123 and 0x4 gives 131. The first four agree with hudGetButtonIcon.
constexpr uint32_t kGlyphButtons[12] = {0x20, 0x10, 0x80, 0x40, 0x8000, 0x2000, 0x1000, 0x4000, 0x4, 0x1, 0x8, 0x2};
constexpr int kEntries = 8;

_texture* hudTex(const char* name) { return static_cast<_texture*>(lumpQueryResource("hud.lmp", name)); }

// With interfaceOn set the ring takes input whatever else is going on. Otherwise any one of the
// states below shuts it off.
bool ringAllowed() {
  if (interfaceOn) return true;
  const bool cameraNormal = !gameCam || gameCam->GetMode() == 1;
  return !gameControlPaused && !DLG_Active() && cameraNormal && !gameIsPaused() && !startMenuState && !MC_Busy() &&
         !engineTaskActive("jumpgate") && !hudNetWaiting;
}

// An entry's type is a skill id or an index into globalIcons, and the number alone doesn't tell
// which. The name "newstyle" marks a skill; type -1 is an empty entry.
bool isSkillEntry(const spellStruct& s) { return s.type != -1 && std::strcmp(s.name, "newstyle") == 0; }

// A registry skill's icon, from the skill itself (null: no such skill).
_texture* skillIcon(int id) {
  Skill* k = skillById(id);
  return k ? k->getIcon() : nullptr;
}

_texture* entryIcon(const spellStruct& s) {
  _texture* icon = nullptr;
  if (isSkillEntry(s))
    icon = skillIcon(s.type);
  else if (s.type >= 0 && s.type < kGlobalIcons)
    icon = globalIcons[s.type];
  // Empty entries, types out of range and icons that are null all end here, so the ring keeps
  // eight drawn places.
  if (!icon) icon = static_cast<_texture*>(lumpQueryResource("icons.lmp", "icblank.tex"));
  return icon;
}

void playFx(int p, const char* name) {
  if (netPlayerIsLocal(p)) menuPlayFx(name);
}

unsigned int grey(int i) {
  // The clamp keeps a value above 255 from spilling into the neighbouring colour bytes.
  const unsigned int v = static_cast<unsigned int>(std::clamp(i, 0, 255));
  return v | v << 8 | v << 16;
}

}  // namespace

// Turns held directions into an entry number, clockwise from 0 at the top, or -1 when none is
// held. Up with right gives sy -1 and sx 1, hence entry 1. If opposite directions are held
// together, the later test wins: left over right and down over up.
int hudRingEntry(uint32_t held) {
  int sx = 0, sy = 0;
  if (held & PAD_RIGHT) sx = 1;
  if (held & PAD_LEFT) sx = -1;
  if (held & PAD_UP) sy = -1;
  if (held & PAD_DOWN) sy = 1;
  static constexpr int kTable[3][3] = {{7, 0, 1}, {6, -1, 2}, {5, 4, 3}};  // [sy + 1][sx + 1]
  return kTable[sy + 1][sx + 1];
}

int hudGetButtonIcon(int bit) {
  switch (bit) {
    case 0x10: return 124;
    case 0x20: return 123;
    case 0x40: return 126;
    case 0x80: return 125;
    default: return 0;
  }
}

int hudGetRemappedButtonIcon(int p, int action) {
  if (p < 0 || p > 3 || action < 0 || action >= kConfigButtonsPerPlayer) return 0;
  // Each player has a block of kConfigButtonsPerPlayer words, one per action. The whole word must
  // equal a single button's bit; anything else yields 0, which the ring prints as an empty string.
  const uint32_t word = static_cast<uint32_t>(MC_GameConfig[kConfigButtonsFirst + kConfigButtonsPerPlayer * p + action]);
  for (int i = 0; i < 12; ++i)
    if (kGlyphButtons[i] == word) return 123 + i;
  return 0;
}

// Keeps the two spell buttons on different entries by swapping. With quickSpell {2, 5}, giving
// entry 2 to button 1 first moves 5 to button 0, leaving {5, 2}.
void hudAssignQuickSpell(int p, int button, int entry) {
  if (p < 0 || p > 3 || entry < 0 || entry >= kEntries) return;
  playFx(p, "menu_spell_assign.anm");
  uint8_t* q = player[p].quickSpell;
  const uint8_t e = static_cast<uint8_t>(entry);
  if (button) {
    if (q[0] == e) q[0] = q[1];
    q[1] = e;
  } else {
    if (q[1] == e) q[1] = q[0];
    q[0] = e;
  }
}

// Places a skill (kind 1, value is its id) or a feat (other kinds, value is its bit) into entry t.
// If the book already holds the value, that entry first takes over what t held, so this must
// happen before T is overwritten.
void hudAssignSpellBookSpell(int p, int t, int kind, long value) {
  if (p < 0 || p > 3 || t < 0 || t >= kEntries) return;
  spellStruct* book = player[p].spellBook;
  spellStruct& T = book[t];
  int found = -1;
  for (int i = 0; i < kEntries; ++i) {
    const bool holds = kind == 1 ? book[i].type == value : static_cast<long>(book[i].featBit) == value;
    if (holds) found = i;
  }
  if (found >= 0) {
    spellStruct& E = book[found];
    E.featBit = ~uint64_t{0};
    E.type = T.type;
    if (E.type != -1) {
      if (std::strstr(T.name, "newstyle")) {
        std::snprintf(E.name, sizeof E.name, "%s", "newstyle");
        E.byte1 = E.type >= 0 && E.type < kSkillCount && skills[E.type] ? static_cast<uint8_t>(skills[E.type]->kind) : 0;
        E.byte0 = static_cast<uint8_t>(playerGetSkillRank(p, E.type));
      } else {
        givePlayerFeat(0x20000, p, found);
      }
    }
  }
  if (kind == 1) {
    std::snprintf(T.name, sizeof T.name, "%s", "newstyle");
    // Clears the id from entries that still carry it. It has to run before T.type is set, or it
    // would wipe the new assignment as well.
    for (int i = 0; i < kEntries; ++i)
      if (book[i].type == value) book[i].type = 0;
    T.type = static_cast<int16_t>(value);
    T.byte1 = value >= 0 && value < kSkillCount && skills[value] ? static_cast<uint8_t>(skills[value]->kind) : 0;
    T.byte0 = static_cast<uint8_t>(playerGetSkillRank(p, static_cast<int>(value)));
  } else {
    givePlayerFeat(value, p, t);
  }
  playFx(p, "menu_spell_assign.anm");
}

void drawNewestQuickSpellMenu(int p, int side, int assign, char kind, long value) {
  if (p < 0 || p > 3 || !netPlayerIsLocal(p)) return;
  const pad& c = netNetworkMode ? netLocalPad[p] : pads[p];
  // When the ring isn't allowed the input reads as zero, so an open ring fades out instead of
  // vanishing at once.
  const uint32_t held = ringAllowed() ? c.held : 0;
  const uint32_t pressed = ringAllowed() ? c.pressed : 0;
  const bool direction = (held & (PAD_UP | PAD_DOWN | PAD_LEFT | PAD_RIGHT)) != 0;
  // The pressed bits were copied above, so the assignment test further down still sees a spell
  // button after this call.
  if (direction) netBlankControllerButtons(p, 3, spellButton1[p] | spellButton2[p]);

  playerStruct& rec = player[p];
  if (direction || assign) {
    hudQuickSpellOn[p] = 1;
    // Restarted on each frame with a direction held, then lowered by 1 per frame. Step 4 adds 16
    // to alpha each frame, so the ring is fully shown after 8 frames. After release it stays up
    // until the count reads exactly 0, 25 frames later, and then loses 4 per frame for 32 frames.
    // Whole numbers this small are exact in a float, so the equality test holds.
    rec.quickMenuValue = 25.0f;
    rec.quickSpellStep = 4;
  } else {
    hudQuickSpellOn[p] = 0;
  }
  if (rec.quickMenuValue == 0.0f) rec.quickSpellStep = -1;
  int& alpha = quickSpellAlpha[p];
  alpha = std::clamp(alpha + 4 * rec.quickSpellStep, 0, 128);
  rec.quickMenuValue -= 1.0f;
  if (alpha > 64 && nmPlayers == 4 && p >= 2) hudBustCovered = 1;
  if (alpha <= 0) {
    hudQuickSpellOn[p] = 0;
    return;
  }

  const int h = direction ? hudRingEntry(held) : -1;
  if (h != curBoxOld[p]) {
    playFx(p, "menu_spell_high.anm");
    curBoxOld[p] = h;
  }
  const int X = (assign ? 141 : kRingX[p]) + 320 * side, Y = assign ? 249 : kRingY;
  const unsigned int A = static_cast<unsigned int>(alpha) << 24;
  char name[40];
  if (!assign && h != -1) {
    std::snprintf(name, sizeof name, "spellbookarrow%d.tex", h);
    textureDrawColor(hudTex(name), X - 24, Y - 24, 7, A | 0x808080u);
  }
  if (!assign) textureDrawColor(hudTex("spellbook.tex"), X - 68, Y - 65, 6, A | 0x808080u);

  // The ring opens as it fades in: both radii follow alpha along an eased curve, reaching 60 for
  // the icons and 33 for the button glyphs at full alpha.
  const float r = evalHermite(static_cast<float>(alpha) / 128.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  const int R = static_cast<int>(60.0f * r), G = static_cast<int>(33.0f * r);
  // 65536 units make a full turn, so 1024 per frame gives a pulse of 64 frames.
  const float wave = isin((drawFrameNm * 1024) & 0xFFFF);
  for (int k = 0; k < kEntries; ++k) {
    // Starts a quarter turn back, which is the top since y grows downwards, and goes on by
    // eighths. Entry 2 lands at angle 0, on the right, matching the numbering of hudRingEntry.
    const int a = (-16384 + 8192 * k) & 0xFFFF;
    const int x = X + static_cast<int>(R * icos(a)), y = Y + static_cast<int>(R * isin(a));
    _texture* icon = entryIcon(rec.spellBook[k]);
    if (k == h) {
      textureDrawColor(hudTex("smallspelliconcorona.tex"), x - 6, y - 6, 7,
                       static_cast<unsigned int>(std::clamp(static_cast<int>(16.0f * wave + 128.0f), 0, 255)) << 24 |
                           0x808080u);
      textureDrawColor(icon, x, y, 6, A | grey(static_cast<int>(16.0f * wave + 239.0f)));
    } else {
      textureDrawColor(icon, x, y, 6, A | 0x808080u);
    }
    if (!assign && smallFont) {
      for (int b = 0; b < 2; ++b) {
        if (rec.quickSpell[b] != k) continue;
        char glyph[4];
        // Actions 1 and 2 are the two spell buttons, so the glyph follows the player's own button
        // layout.
        std::snprintf(glyph, sizeof glyph, "%c", hudGetRemappedButtonIcon(p, b + 1));
        fontStart(smallFont, 7, A | 0x323C3Cu, -1);
        fontPrint(X + static_cast<int>(G * icos(a)) + 5, Y + static_cast<int>(G * isin(a)), glyph, 1000000);
        fontEnd();
      }
    }
  }

  if (h != -1) {
    if (!assign) {
      // If both spell buttons go down in the same frame, the first one wins.
      if (pressed & static_cast<uint32_t>(spellButton1[p]))
        msgHudAssignQuickSpell(p, 0, h);
      else if (pressed & static_cast<uint32_t>(spellButton2[p]))
        msgHudAssignQuickSpell(p, 1, h);
    } else if (pressed & equipButton) {
      msgHudAssignSpellBookSpell(p, h, kind, value);
    }
    const spellStruct& s = rec.spellBook[h];
    unsigned short* title;
    if (s.type == -1) {
      title = textGetString("EmptySpellSlot");
    } else {
      // A registry skill is named by its own text stem, not the entry's.
      const Skill* k = isSkillEntry(s) ? skillById(s.type) : nullptr;
      char key[48];
      std::snprintf(key, sizeof key, "%s_name", k ? k->name : s.name);
      title = textGetString(key);
    }
    if (smallFont) {
      fontStart(smallFont, 7, static_cast<unsigned int>(alpha / 2) << 24 | 0x808080u, -1);
      fontPrintCenteredu(X + 24, Y + 87, title, 1000000);
      fontEnd();
    }
  }
  // While placing, the skill or feat to be placed is drawn apart from the ring, with the blank
  // icon standing in if it has none.
  if (assign) {
    _texture* placing = kind == 1 ? skillIcon(static_cast<int>(value)) : globalIcons[37];
    if (!placing) placing = static_cast<_texture*>(lumpQueryResource("icons.lmp", "icblank.tex"));
    textureDrawColor(placing, 320 * side + 142, 248, 6, A | 0x808080u);
    if (h != -1) {
      std::snprintf(name, sizeof name, "spellbookarrow%d.tex", h);
      textureDrawColor(hudTex(name), X - 24, Y - 24, 6, A | 0x808080u);
    }
    textureDrawColor(static_cast<_texture*>(lumpQueryResource("inventry.lmp", "spellbookparch.tex")), 320 * side + 57,
                     165, 6, A | 0x808080u);
  }
}
