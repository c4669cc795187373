// The two attack states of the player's step: a melee stroke (with the
// target chosen in an arc ahead, the blow on its frame, the two-handed axe's
// sweep and the chaining of strokes into a combo) and a shot (an arrow from
// the bow, or a thrown weapon or potion). Everything that decides what is
// hit uses positions and the synchronised random state only; the swing
// sounds are cosmetic.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/model.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/list.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/missile.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/script.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/playerprojectile.h"
#include "gamecore/sound/sound.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/skills/registry.h"

spellStruct* playerCurrentSpell(int n);

namespace {

constexpr int kAttributeAttackSpeed = 20;
// Modes 0 and 1 have no name here and appear as plain numbers below.
constexpr int kWieldAxe = 2, kWieldStaff = 3, kWieldBow = 4, kWieldNone = 5, kWieldThrown = 6, kWieldDual = 7;
constexpr int kFeatSlamCode = 37;
constexpr long long kFeatLeadTarget = 0x200000;

bool predictedCopy(const Player* p) { return (p->flags & kObjPredictionCopy) != 0; }

float attackSpeedOf(const item::description* d) {
  const item::description::Attribute* a = d ? item::findAttribute(d, kAttributeAttackSpeed) : nullptr;
  return a ? static_cast<float>(a->value[0]) : 0.0f;
}

// The attack-speed bonus of the active set's weapon (and, for a stroke, of
// the second hand's), halved when dual wielding.
float attackSpeedBonus(playerStruct& rec, bool stroke) {
  const item::description* w = rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]);
  // Without a usable weapon in the active set there is no bonus at all, whatever the second hand
  // holds.
  if (!w || !w->entry()) return 0.0f;
  float v = attackSpeedOf(w);
  if (stroke) v = std::max(v, attackSpeedOf(rec.equipped(item::kSlotSecondWeapon)));
  // Each point is worth 0.09 and the two hands don't add up, the better one counts: values 3 and 2
  // give 0.27, or 0.135 when dual wielding.
  float b = 0.09f * v;
  if (stroke && rec.wieldMode == kWieldDual) b *= 0.5f;
  return b;
}

// Strokes a combo may chain in a wield mode.
int strokesPerCombo(int wieldMode, int attackRequest) {
  // With one stroke allowed, runStroke caps comboStep at 0, so this request doesn't advance a
  // combo.
  if (attackRequest == 2) return 1;
  switch (wieldMode) {
    // Four strokes make 3 the highest comboStep, the step at which strokeChooseTarget fills the
    // sweep list.
    case kWieldAxe: return 4;
    case kWieldStaff: return 9;
    case kWieldNone: return 2;
    default: return 7;
  }
}

void swingSound(Player* p, const playerStruct& rec) {
  // Drawn from the local random state, because runStroke calls this on some consoles or objects
  // only; a synchronised draw here would make them diverge.
  const int k = (randNext(&eRandState) & 3) + 1;
  const item::description* w = rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]);
  const item::itemTableEntry* row = w ? w->entry() : nullptr;
  char name[32];
  if (!row) {
    std::snprintf(name, sizeof name, "swsh_melee%d.anm", k);
  } else {
    const bool small = (w->bits & item::kBitSmallWeapon) != 0;
    const bool metal = (row->damageType & 8) != 0;
    std::snprintf(name, sizeof name, "swsh_%s_%s%d.anm", metal ? "mtl" : "wood", small ? "small" : "large", k);
  }
  playerPlayFx(name, p);
}

// Gives -1 for the bow, thrown and dual modes, which runStroke takes as no voice.
int strokeVoice(int wieldMode) {
  switch (wieldMode) {
    case 5: return 16;
    case 0: return 18;
    case 2: return 14;
    case 1: return 15;
    case 3: return 17;
    default: return -1;
  }
}

// The result is either a literal or the caller's buffer, so the buffer must live as long as the
// name is used. Mode 2 with animation 3 gives "dha_atakseq3.anm"; an unknown mode gives null,
// which ownAnimation accepts.
const char* comboAnimation(int wieldMode, int anim, char* out, int size) {
  const char* prefix;
  switch (wieldMode) {
    case 0: prefix = "ohw"; break;
    case 5: prefix = "nw"; break;
    case 2: prefix = "dha"; break;
    case 1: prefix = "dhs"; break;
    case 3: prefix = "l"; break;
    case 7: prefix = "dw"; break;
    case 4: return "b_attackb.anm";
    case 6: return "nw_atakseq3.anm";
    default: return nullptr;
  }
  std::snprintf(out, size, "%s_atakseq%d.anm", prefix, anim);
  return out;
}

GameObject* linkedTarget(const ListHead& link) {
  return link.first ? static_cast<GameObject*>(link.first->object) : nullptr;
}

}  // namespace

// The target of a stroke: the best-placed object within reach and 60 degrees
// of the facing; with the axe's last combo step every object ahead also goes
// on the sweep list.
void Player::strokeChooseTarget(int reach) {
  const float r = static_cast<float>(reach);
  const float fx = icos(yaw), fy = isin(yaw);
  GameObject* found[256];
  objectFindInBox({pos.x - r, pos.y - r, pos.z - 72.0f}, {pos.x + r, pos.y + r, pos.z + 72.0f}, found, 256);
  // Emptied on every search, so targets from an earlier sweep don't carry over into a stroke that
  // doesn't sweep.
  listDestroy(&sweepList);
  const bool sweeps = player[playerNumber & 3].wieldMode == kWieldAxe && comboStep == 3;
  GameObject* best = nullptr;
  float bestScore = 0.0f;
  for (int i = 0; i < 256 && found[i]; ++i) {
    GameObject* o = found[i];
    if (o == this || (o->flags & (kObjPassable | kObjNeverTarget | kObjPlayer))) continue;
    if (o->flags & kObjCreature) {
      // Charmed and friendly creatures are spared, both as target and in the sweep.
      const Creature* c = static_cast<Creature*>(o);
      if (c->charmTime != 0 || (c->creatureFlags & kCreatureFriendly)) continue;
    }
    if (o->flags & kObjFriendly) continue;
    const float dx = o->pos.x - pos.x, dy = o->pos.y - pos.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // The cosine of the angle between the facing and the object, height ignored. An object at the
    // very same spot counts as dead ahead, which also avoids dividing by zero.
    const float c = d > 0.0f ? (dx * fx + dy * fy) / d : 1.0f;
    if (c < 0.0f) continue;
    // Linked before the reach and 60 degree tests, so the sweep takes in the whole half circle
    // ahead within the search box.
    if (sweeps) listOnewayLink(&sweepList, &o->listReference, o);
    // A cosine of 0.5 is 60 degrees. Reach is measured to the object's edge, so a large one can be
    // struck from further off.
    if (c < 0.5f || d - o->radius >= r) continue;
    // The lower score wins, and facing is worth up to 32 units of distance: an edge 40 away dead
    // ahead scores 8 and beats one 30 away at 60 degrees, which scores 14.
    const float score = d - o->radius - 32.0f * c;
    if (!best || score < bestScore) {
      best = o;
      bestScore = score;
    }
  }
  // The enemy list holds one target at most. If none was found it stays empty, and runStroke
  // searches again on the next frame.
  listDestroy(&enemy);
  if (best) listOnewayLink(&enemy, &best->listReference, best);
}

void Player::runAttackState(pad* in, int castButton) {
  if (state == 1)
    runStroke(in, castButton);
  else
    runShot(in);
}

// Runs one frame of a stroke, with its timing counted in frames from stateFrame. Chaining a stroke
// resets stateFrame, so the next call starts again at frame 1 with a new target search and a new
// blow.
void Player::runStroke(pad* in, int castButton) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  const int now = frameNm;
  const int f = now - stateFrame;
  const float frames = static_cast<float>(f);
  const int w = rec.wieldMode;
  const int combo = strokesPerCombo(w, attackRequest);

  const float b = attackSpeedBonus(rec, true);
  float s = 1.0f;
  // A nonzero aura value replaces the base speed of 1; the weapon bonus and the war cry's 0.25 are
  // then added to it.
  if (const float a = playerAncestralAura(this, 1); a != 0.0f) s = a;
  s += b + (warCryTime != 0 ? 0.25f : 0.0f);
  playerAdvanceAnimation(s);
  const int slow = static_cast<uint8_t>(slowAmount);
  // playerAdvanceAnimation applies the slowing itself, so it is multiplied in only after that
  // call; earlier, it would count twice. Here it serves the sweep's timing. A slow of 25 halves
  // the speed, 50 stops it.
  if (slow >= 1 && slow <= 50) s *= static_cast<float>(50 - slow) * 0.02f;

  // Modes 1 and 3 reach 58, the others 48.
  if (f == 1 || enemy.empty()) strokeChooseTarget(w == 1 || w == kWieldStaff ? 58 : 48);
  GameObject* target = linkedTarget(enemy);
  if (frames <= 24.7f && target) turnToFace(0, target->pos);
  // Movement mode 4 lasts through frame 21, or frame 28 when attackRequest is 2; after that it is
  // mode 3.
  playerMove(frames <= 50.0f * (attackRequest == 2 ? 0.567f : 0.433f) ? 4 : 3, in, nullptr);

  const bool network = netNetworkMode != 0;
  const int blowFrame = network ? 1 : 13;
  // Faster strokes sweep earlier: a speed of 2 gives frame 53. A speed of zero or less gives a
  // frame that isn't reached, and avoids the division.
  const int sweepFrame = s > 0.0f ? static_cast<int>(106.0f / s) : 0x7FFFFFFF;
  const bool sweeping = w == kWieldAxe && f >= sweepFrame;
  if (sweeping) {
    // Nodes are removed during the walk, hence the safe iterator.
    for (ListSafeIterator it(&sweepList, 0); it.current(); it.next()) {
      GameObject* o = static_cast<GameObject*>(it.current()->object);
      if (!o || !(o->flags & kObjCreature)) continue;
      const short dir = static_cast<short>(16384 - iatan2(o->pos.x - pos.x, o->pos.y - pos.y) - yaw);
      const short edge = static_cast<short>(16384 - 1800 * (f - sweepFrame));
      if (dir < edge) {
        playerAttackEnemy(o, 0, 0.0f, 0);
        // Taken off so that the next frame doesn't strike the same object again, unless a new
        // search has refilled the list.
        listRemove(it.current());
      }
    }
    attackRequest = 0;
  } else if (f == blowFrame) {
    // The target may have been lost since it was chosen; the request is used up all the same.
    if (target) playerAttackEnemy(target, network ? 0 : 1, 0.0f, 0);
    attackRequest = 0;
  }
  // In a network game a local player's sounds come from the predicted copy and a remote player's
  // from the real object, so the local player's real object stays silent and nothing is heard
  // twice.
  const bool sounds = !network || predictedCopy(this) || !netPlayerIsLocal(n);
  if (sounds && f == 3) swingSound(this, rec);
  if (sounds && f == 6 && strokeVoice(w) >= 0) playerPlaySound(n, strokeVoice(w));

  // The frame after which a press chains the next stroke. A bonus of 0.27 takes 6.75 off 18.35 and
  // leaves 11.6; the cap of 14.5 keeps the window above 0 even when dual wielding.
  const float window = (w == kWieldDual ? 14.68f : 18.35f) - std::min(25.0f * b, 14.5f);
  const bool fightLevel = (levelFlags & kLevelNoFight) == 0;
  if ((in->pressed & static_cast<uint32_t>(attackButton[n])) || castButton) {
    if (castButton) {
      const int button = castButton == spellButton1[n] ? 0 : 1;
      const int slot = rec.quickSpell[button];
      if (slot < 15 && std::strcmp(rec.spellBook[slot].name, "newstyle") == 0) castNewStyle(&rec.spellBook[slot]);
    }
    if (frames > window) {
      // The step stops at the last stroke instead of wrapping round: with the axe it goes 0, 1, 2,
      // 3 and stays at 3.
      comboStep = static_cast<uint8_t>(std::min<int>(comboStep + 1, combo - 1));
      if (attackRequest != 2) attackRequest = 1;
      blockRequest = 0;
      playerFindRandomAttackAnim(w);
      char buf[32];
      const char* name = comboAnimation(w, attackAnim, buf, sizeof buf);
      bool start = true;
      if (w == kWieldBow || w == kWieldThrown) {
        // Bow and thrown modes chain a melee blow only from frame 33 on and with a target found
        // within 60; otherwise the present stroke runs on.
        start = f >= 33 && playerFindTarget(60.0f) != nullptr;
        if (start && w == kWieldBow) attackDuration = 0.9f;
      } else {
        attackDuration = 1.6f;
      }
      if (start) {
        if (AnimationHeader* a = ownAnimation(name)) animAddTransitionTo(&anim, a, 0.1f, 0x802);
        // Reset even if the animation wasn't found, so the timing of the combo doesn't depend on
        // the resource.
        stateFrame = now;
      }
    }
  } else if (blockRequest == 1 || ((in->held & static_cast<uint32_t>(blockButton[n])) && fightLevel)) {
    if (playerCanBlock(n, state))
      state = 8;
    else
      hudSetInfoMessage(textGetString("ErrorBlocking"), 150, n, 0);
  }
  // The block above, or a spell just cast, may have changed the state; the ending below must not
  // overwrite it with 2.
  if (state != 1) return;
  const spellStruct* current = playerCurrentSpell(n);
  if (frames >= window && current && current->type == kFeatSlamCode && (in->held & rec.spellButtonHeld))
    spellRepeat = 1;
  const float stick = std::sqrt(in->leftX * in->leftX + in->leftY * in->leftY);
  // Counted afresh instead of using f: a stroke chained a moment ago has 0 frames here and isn't
  // ended by the age of the one before.
  const float since = static_cast<float>(now - stateFrame);
  // A pushed stick breaks off from frame 33; otherwise a duration of 1.6 ends the stroke at frame
  // 80.
  if ((stick > 0.8f && since >= 32.75f) || since >= attackDuration * 50.0f || spellRepeat) {
    attackRequest = 0;
    turnSpeed = 1.4f;
    // Only the layers from slot 4 on are faded out; the first four stay, the same count
    // playerPlayRandomIdle waits for.
    for (int i = 4; i < anim.count; ++i) {
      anim.slots[i].outWeight = 1.0f;
      anim.slots[i].outRate = -0.1f;
    }
    state = 2;
    stateFrame = now;
  }
  playerEvadeHandler(in);
}

// Runs one frame of a shot: the animation goes on, the missile leaves on a single release frame,
// and the state returns to 2 once the animation flag has cleared and the recovery time is over.
void Player::runShot(pad* in) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  const int now = frameNm;
  const int f = now - stateFrame;
  const bool copy = predictedCopy(this);
  const bool network = netNetworkMode != 0;

  int release = shotKind == 7 ? 14 : 19;
  // Halved in a network game, to frame 7 or 9.
  if (network) release /= 2;
  playerDrawTargettingLine(n);
  float s = 1.0f + attackSpeedBonus(rec, false);
  playerAdvanceAnimation(s);
  const int slow = static_cast<uint8_t>(slowAmount);
  if (slow >= 1 && slow <= 50) s *= static_cast<float>(50 - slow) * 0.02f;
  // A stopped or backward attack speed never reaches its release.
  const bool releases = s > 0.0f;
  // Higher speed brings the release forward: 19 at a speed of 1.27 becomes frame 14.
  if (releases) release = static_cast<int>(static_cast<float>(release) / s);

  item::description* held = rec.itemAt(rec.weaponSet[rec.activeWeaponSet & 1]);
  if (held && !held->entry()) held = nullptr;
  if (shotKind == 7) {
    // Called on every frame so that the player keeps turning to the target; only the release frame
    // throws, and a predicted copy doesn't throw at all.
    if (held) throwHeld(held, releases && f == release && !copy);
  } else if (releases && f == release) {
    // The copy comes in here too; shootArrow itself holds back the missile and the ammunition for
    // it.
    shootArrow(held);
  }

  playerRecomputeWeight(n);
  if ((in->pressed & static_cast<uint32_t>(attackButton[n])) && f >= 15) attackRequest = 1;
  playerMove(network ? 6 : 1, in, nullptr);
  if (!(anim.flags & 0x10)) {
    shotReleased = 0;
    if (static_cast<float>(f) >= attackRecovery * 50.0f) state = 2;
  }
}

void Player::throwHeld(item::description* w, bool now) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  const bool potion = (w->bits & item::kBitPotion) != 0;
  const float g = potion ? 350.0f : 500.0f;
  GameObject* target = playerFindTarget(300.0f);
  Point3 aim = {0, 0, 0};
  if (target) {
    turnToFace(0, target->pos);
    aim = target->pos;
    if (playerGetFeatRank(n, kFeatLeadTarget)) {
      const Point2 v = (target->flags & kObjCreature) ? static_cast<Creature*>(target)->lastStep : Point2{0, 0};
      const float d = std::hypot(target->pos.x - pos.x, target->pos.y - pos.y);
      aim.x += v.x * d / g;
      aim.y += v.y * d / g;
    }
  }
  // Frames before the release stop here, ahead of the random draws and with nothing used up.
  if (!now) return;
  shotReleased = 1;
  const Point3 hand = playerAttachmentPoint(this, 0);
  // Both draws are taken with or without a target, so the number of draws doesn't depend on the
  // aim. Without one the direction strays by up to 1300, about 7 degrees, to either side.
  const int r1 = randNext(&syncRandState);
  int y = yaw + r1 % 2600 - 1300;
  if (target) y = 16384 - iatan2(aim.x - hand.x, aim.y - hand.y);
  const int r2 = randNext(&syncRandState);
  Point3 v = {icos(y) * g, isin(y) * g, static_cast<float>(r2 % 40 + 40)};
  // The upward speed grows with the distance, so far throws arc higher: 200 away gives 80, and 100
  // away gives -20, a throw downward.
  if (target) v.z = std::sqrt((aim.x - pos.x) * (aim.x - pos.x) + (aim.y - pos.y) * (aim.y - pos.y) +
                              (aim.z - pos.z) * (aim.z - pos.z)) - 120.0f;
  item::description* both = rec.equipped(item::kSlotBothHands);
  item::description* proxy = both ? both : w;
  const int mesh = item::getProxyMeshId(proxy);
  _modelHeader* model = mesh >= 0 && mesh <= item::kProxyRows ? item::globalItem[mesh].resolvedModel : nullptr;
  _texture* texture = mesh >= 0 && mesh <= item::kProxyRows ? item::globalItem[mesh].resolvedTexture : nullptr;
  int lo = 0, hi = 0;
  item::getDamageRange(w, &lo, &hi);
  const int c = attackRating;
  if (potion) {
    const char* key = w->entry()->name;
    int kind = 0;
    if (key && std::strstr("firepotion", key)) kind = 1;
    else if (key && std::strstr("gaspotion", key)) kind = 2;
    else if (key && std::strstr("explodingpotion", key)) kind = 3;
    if (kind) playerProjectileMake(model, texture, hand, v, y - 16384, this, lo, hi, c, static_cast<char>(kind), nullptr);
  } else {
    playerProjectileMake(model, texture, hand, v, y + 16384, this, lo, hi, c + 100, 0, w);
  }
  // Only an item equipped in the both-hands slot is used up by the throw.
  if (!both) return;
  --both->quantity;
  if (both->quantity >= 1) return;
  for (int i = 0; i < rec.inventory[0].count && i < 64; ++i)
    if (&rec.inventory[0].entries[i] == both) {
      // Removal goes by index, hence the search by address; the loop ends at once because the
      // entries may have changed.
      removeItemFromInventory(n, i, 0, 0);
      break;
    }
}

void Player::shootArrow(item::description* bow) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  const bool copy = predictedCopy(this);
  item::description* ammo = rec.equipped(item::kSlotAmmunition);
  if (!ammo || !ammo->entry()) return;
  const Point3 muzzle = playerAttachmentPoint(this, 0);
  // Turning comes before the yaw is read for the two directions below.
  if (GameObject* t = playerFindTarget(300.0f)) turnToFace(0, t->pos);
  const int r1 = randNext(&syncRandState);
  // This yaw only orients the arrow; the flight direction is y2, which has its own draw.
  const int y1 = yaw + r1 % 500 - 250;
  ListHead list;
  objectGetSortedCreatureList(pos, yaw, 340.0f, 20.0f, &list, nullptr);
  Creature* aimed = nullptr;
  for (__listNode* node = list.first; node && !aimed; node = node->next)
    if (GameObject* o = static_cast<GameObject*>(node->object))
      if (isEnemy(o)) aimed = static_cast<Creature*>(o);
  const int r2 = randNext(&syncRandState);
  int y2 = yaw + r2 % 500 - 250;
  if (aimed) y2 = 16384 - iatan2(aimed->pos.x - pos.x, aimed->pos.y - pos.y) + 200 + r2 % 500;
  Point3 v = {icos(y2) * 1000.0f, isin(y2) * 1000.0f, 0.0f};
  const int r3 = randNext(&syncRandState);
  v.z = static_cast<float>(r3 % 60 - 30);
  if (aimed) {
    const Point3 mid = {aimed->pos.x - muzzle.x, aimed->pos.y - muzzle.y, aimed->pos.z + aimed->height * 0.5f - muzzle.z};
    const float len = std::sqrt(mid.x * mid.x + mid.y * mid.y + mid.z * mid.z);
    const int r4 = randNext(&syncRandState);
    // Aims at half the target's height: 30 up over a length of 100 gives 300, the limit. The limit
    // is applied after the random spread, so the spread can't exceed it.
    v.z = std::clamp(1000.0f * (len > 0.0f ? mid.z / len : 0.0f) + static_cast<float>(r4 % 60 - 30), -300.0f, 300.0f);
    // Only the real object alerts the target.
    if (!copy) aimed->msg_alert(2, 0.0f, pos, this);
  }
  listDestroy(&list);

  spellStruct* slot = playerCurrentSpell(n);
  if (slot && slot->type == -1) {
    slot = nullptr;
    spellArrow = nullptr;
  }
  int q = ammo->quantity - 1;
  if (spellArrow && slot && slot->type == kSkillMultiFire) {
    Skill* k = skills[kSkillMultiFire];
    // A multiple shot takes its whole number of arrows at once: 10 with a ramp value of 3 leaves
    // 7. Too few arrows leave 0, by the clamp below.
    q = ammo->quantity - static_cast<int>(k->evaluateRampAtRank(2, getSkillRank(kSkillMultiFire), this));
  }
  if (copy) q = ammo->quantity;
  q = std::max(q, 0);
  if (!bow) return;
  scriptStart("*arrowShootNotify");
  char name[32];
  std::snprintf(name, sizeof name, "swsh_arrow%d.anm", randNext(&syncRandState) % 5 + 1);
  playerPlayFx(name, this);
  if (spellArrow) {
    // The spell takes the place of the plain arrow, and castNewStyle charges its energy. The
    // recast delay is cleared so that it doesn't hold up the next spell arrow.
    castNewStyle(spellArrow);
    recastDelay = 0;
  } else {
    if (!copy) {
      // Kind 0 shoots with the record's damage and rating, kind 3 with the bow's own range and an
      // ability bonus. Other kinds take the range from the spell slot, if there is one, and drop
      // damage bit 4.
      int lo = rec.minDamage, hi = rec.maxDamage, rating = rec.attackRating;
      uint32_t types = bow->entry()->damageType;
      if (shotKind == 3) {
        item::getDamageRange(bow, &lo, &hi);
        rating = rec.attackRating + abilityBonus[2];
      } else if (shotKind != 0 && slot) {
        lo = slot->pair[0];
        hi = slot->pair[1];
        types &= ~4u;
      }
      if (void* block = GameObject::operator new(sizeof(MissileWeapon)))
        new (block) MissileWeapon(shotKind, item::globalItem[0].resolvedModel, item::globalItem[0].resolvedTexture,
                                  muzzle, v, y1 - 16384, this, nullptr, nullptr, lo, hi, item::getAttackBonus(bow),
                                  static_cast<int>(static_cast<uint32_t>(bow->bits)), rating,
                                  static_cast<int>(types), bow);
    }
    if (shotKind == 1 || shotKind == 2 || shotKind == 3 || shotKind == 5 || shotKind == 6)
      if (slot) rec.energy -= slot->value;
    shotKind = 0;
  }
  // The predicted copy leaves before the inventory is touched, so an arrow isn't counted twice.
  if (copy) return;
  if (q > 0) {
    ammo->quantity = static_cast<uint16_t>(q);
    return;
  }
  for (int i = 0; i < rec.inventory[0].count && i < 64; ++i)
    if (&rec.inventory[0].entries[i] == ammo) {
      removeItemFromInventory(n, i, 0, 0);
      break;
    }
  // The slot is cleared along with the last arrow, so it doesn't go on naming the removed entry.
  rec.equipment[item::kSlotAmmunition] = 0;
}
