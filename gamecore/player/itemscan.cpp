// The pick-up prompt: finding the usable object in reach, fading its text in
// and out, handing the button press to it, and drawing the prompt.
#include "gamecore/player/itemscan.h"

#include "gamecore/graphics/draw2d.h"
#include "gamecore/graphics/font.h"
#include "gamecore/kernel/core.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/itemprop.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/phprop.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/objects/scriptnatives.h"
#include "gamecore/player/player.h"

// Finds the nearest usable object around a player's body, asks it for its text and turns that into
// a prompt with a button icon, held per player in these arrays between calls. The same scan serves
// two passes: the logic pass moves the opacity and hands a button press to the object, while the
// draw pass rebuilds the text and paints it without moving the fade. Text and colour outlive the
// object's leaving reach until the opacity is back at 0.
int32_t pokeMessageAlpha[4];
int32_t pokeItemMagic[4];
uint16_t pokeMessage[4][kPokeNameChars];

namespace {

// The search box is thus 96 wide on both horizontal axes and starts at the feet, reaching nothing
// below them.
constexpr float kReach = 48.0f;        // each way, horizontally
constexpr float kReachAbove = 60.0f;   // above the feet
// Compared with squared distances: a corner of the box is only 48² + 48² + 60² = 8208 away.
constexpr float kFarthest = 10000000.0f;
constexpr int kFoundMax = 256;
// A full fade takes 15 logic steps either way: 14 reach 126 and the next is held at 128.
constexpr int kFadeStep = 9;
constexpr int kOpaque = 128;
constexpr uint32_t kSecondUseButton = 0x10;

// The item an object lying in the world shows, or null.
item::description* shownItem(GameObject* o) {
  // The pointer leads into the object itself and must not be kept beyond its life.
  if (auto* p = dynamic_cast<ItemProp*>(o)) return &p->item;
  if (auto* p = dynamic_cast<PhProp*>(o)) return p->hasItem ? &p->item : nullptr;
  return nullptr;
}

// The usable object nearest p (the first found of equals), or null.
GameObject* nearestUsable(Point3 p) {
  // One buffer serves all calls, and the walk below relies on the search ending its list with a
  // null.
  static GameObject* found[kFoundMax];
  objectFindInBox({p.x - kReach, p.y - kReach, p.z}, {p.x + kReach, p.y + kReach, p.z + kReachAbove}, found,
                  kFoundMax);
  GameObject* best = nullptr;
  float bestDistance = kFarthest;
  for (int i = 0; found[i]; ++i) {
    GameObject* o = found[i];
    if (!(o->flags & kObjPokeable)) continue;
    const float dx = o->pos.x - p.x, dy = o->pos.y - p.y, dz = o->pos.z - p.z;
    const float d = dx * dx + dy * dy + dz * dz;
    if (d < bestDistance) {
      bestDistance = d;
      best = o;
    }
  }
  return best;
}

int length(const uint16_t* s) {
  int n = 0;
  while (n < kPokeNameChars && s[n]) ++n;
  return n;
}

// Cuts the prompt to the widest the screen takes; a cut one ends in "...".
void fitPrompt(uint16_t* text) {
  int n = length(text);
  bool cut = false;
  while (n > 0 && fontStringSizeu(mediumFont, text, -1) > kPokePromptWidth) {
    text[--n] = 0;
    cut = true;
  }
  if (!cut) return;
  // A text cut to 40 characters resumes at 36, takes dots at 36 to 38 and ends at 39. Below four
  // characters only the dots remain.
  n = n >= 4 ? n - 4 : 0;
  for (int i = 0; i < 3; ++i) text[n++] = '.';
  text[n] = 0;
}

// Centre x of each player's prompt on a shared screen, by the player count.
constexpr int kSharedPromptX[3][4] = {{88, 549, 0, 0}, {88, 549, 238, 0}, {88, 549, 238, 396}};

void drawPrompt(int n) {
  // The opacity becomes the top byte of each colour; the border behind the text gets half of it.
  const uint32_t alpha = static_cast<uint32_t>(pokeMessageAlpha[n]);
  uint16_t* text = pokeMessage[n];
  fontStart(smallFont, 7, (alpha << 24) | 0x464646u, -1);
  if (nmPlayers <= 1 || netNetworkMode) {
    const int w = fontStringSizeu(smallFont, text, -1);
    if (pokeItemMagic[n] == 1) fontColor((alpha << 24) | 0x5C2913u, -1, 0);
    if (pokeItemMagic[n] == 2) fontColor((alpha << 24) | 0x004444u, -1, 0);
    fontPrintCenteredu(320, 380, text, -1);
    fontEnd();
    // Leaves 20 on either side of the text: a width of 200 gives a box from x 200, 240 wide.
    textureSmoothBorder(320 - w / 2 - 20, 379, w + 40, 33, 7, (alpha / 2) << 24, 0, 0, 0);
    return;
  }
  const int players = nmPlayers > 4 ? 4 : nmPlayers;
  // More than one player is certain here, so the row index is 0 to 2. With three players, the
  // third one's prompt centres on 238.
  const int x = kSharedPromptX[players - 2][n];
  // The first call supplies the height that lets the second end the text at 422. A height of 40
  // starts it at 382, over a box from 380 that is 54 high.
  const int h = fontPrintWrapCenteredu(x, 422, text, 110, -100, -200, 0x11);
  fontPrintWrapCenteredu(x, 422 - h, text, 110, -100, 580, 0x11);
  fontEnd();
  textureSmoothBorder(x - 77, 420 - h, 155, h + 14 > 32 ? h + 14 : 32, 7, (alpha / 2) << 24, 0, 0, 0);
}

}  // namespace

void Player::playerItemScan(pad* in, int draw) {
  const int n = playerNumber;
  if (n < 0 || n >= 4) return;
  playerStruct& rec = player[n];
  Player* body = playerGetObject(n);
  // Leaving here freezes the prompt state, opacity included, until a later call gets past this
  // test.
  if (vehicle || rec.health <= 0.0f || !body) return;
  bool shown = false;
  static uint16_t text[kPokeNameChars];
  if (GameObject* o = nearestUsable(body->pos)) {
    text[0] = 0;
    const int kind = o->msg_getPokeName(text, n);
    text[kPokeNameChars - 1] = 0;
    // A lone space marks an object that shows no prompt but still answers its button.
    const bool silent = text[0] == ' ' && text[1] == 0;
    if (text[0] && !silent) {
      shown = true;
      pokeItemMagic[n] = 0;
      uint16_t* prompt = pokeMessage[n];
      prompt[0] = 0;
      if (kind >= 1) {
        if (const item::description* d = shownItem(o)) {
          // The suffix is tested first, so a named item that also has a suffix word gets colour 1.
          if (d->suffix < item::kSuffixRows)
            pokeItemMagic[n] = 1;
          else if (d->bits & item::kBitNamed)
            pokeItemMagic[n] = 2;
        }
        const int icon = gameButtonToIcon(kind == 1 ? static_cast<uint32_t>(actionButton[n]) : kSecondUseButton);
        if (icon >= 0) {
          prompt[0] = static_cast<uint16_t>(icon);
          prompt[1] = 0;
        }
      }
      pokeNameAppend(prompt, text);
      // Fitted after the icon and name are joined, so the icon counts towards the width.
      fitPrompt(prompt);
      if (!draw) pokeMessageAlpha[n] = pokeMessageAlpha[n] + kFadeStep > kOpaque ? kOpaque : pokeMessageAlpha[n] + kFadeStep;
    }
    if (!draw && in && (text[0] || silent)) {
      // Kinds other than 1 and 2 get no button: their text shows, but a press does nothing.
      const uint32_t button = kind == 1 ? static_cast<uint32_t>(actionButton[n]) : kind == 2 ? kSecondUseButton : 0;
      if (button && (in->pressed & button)) {
        // Set before the call, so code run by the poke finds this player there.
        activePlayer = n;
        o->msg_poke(n);
      }
    }
  }
  if (draw) {
    if (pokeMessageAlpha[n] != 0 && rec.health > 0.0f) drawPrompt(n);
    return;
  }
  // The old text stays while it fades and is cleared only at 0.
  if (!shown) {
    pokeMessageAlpha[n] -= kFadeStep;
    if (pokeMessageAlpha[n] <= 0) {
      pokeMessageAlpha[n] = 0;
      pokeItemMagic[n] = 0;
      pokeMessage[n][0] = 0;
    }
  }
}
