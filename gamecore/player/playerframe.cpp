// The player's step of a logic frame: it reads the pad (or nothing while
// control is taken away), keeps the timers and glows, lets health and energy
// regenerate, and then acts on the player's state; in the free state button
// presses become spells, strokes, shots and blocks and the stick walks.
#include <cmath>
#include <cstring>

#include "gamecore/graphics/anim.h"
#include "gamecore/graphics/light.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/kernel/task.h"
#include "gamecore/kernel/text.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/playerframe.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/sound/sound.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/recall.h"
#include "gamecore/props/props.h"
#include "gamecore/skills/registry.h"
#include "gamecore/ui/hudmsg.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/dialog.h"
#include "gamecore/ui/cutscene.h"

// Runs one player through one logic frame. msg_run first refreshes lights, countdowns and the idle
// voice, then picks the real pad or a blank one and hands it to the later steps, which therefore
// need no control check of their own. castButton and blockRequest are worked out before the branch
// on state. In state 2 freeStateSpell goes first and may claim the frame; otherwise freeState
// turns the pad into strokes, shots, blocks or walking. frameEnd closes the frame with the spell
// light, the running spells and the cooldowns. The arrays here are indexed by playerNumber & 3.
float lightIntensity[4];
float lightInc[4];
int32_t spellAlpha[4];
int32_t spellAlphaInc[4];
int32_t castLightColor[4][4];
int32_t haloColor[4][3];
int32_t hudQuickSpellOn[4];
int32_t cheatInvulnerability = 0;
uint8_t debugPlayerSlots = 0;

namespace {

// The pad of a player who has no control this frame.
pad zeroPad;

constexpr uint32_t kDirectionPad = 0x1000 | 0x2000 | 0x4000 | 0x8000;
constexpr int kClipIdle = 1, kClipNoEnergy = 4, kClipNoArrows = 5, kClipNotHere = 6, kClipCasting = 11;
constexpr int kFeatGroundPound = 12, kFeatWarCry = 14, kFeatSlam = 37;
// The slam has two identities: 37 is compared with a spell record's type, while this bit is what
// playerGetFeatRank takes. They are not interchangeable.
constexpr long long kFeatSlamBit = 0x20000;
constexpr int kSlotAmmunition = 8;
constexpr int kWieldBow = 4, kWieldThrown = 6;

// The name decides how the record's type is read: for "newstyle" it is an index into the skill
// registry, otherwise a built-in number such as 37 for the slam. Test this before comparing type
// with a kFeat constant.
bool isNewStyle(const spellStruct& s) { return std::strcmp(s.name, "newstyle") == 0; }

// Wield modes 4 (bow) and 6 (thrown) have no clip here and give null, as does a mode out of range.
const char* warCryName(int wieldMode) {
  switch (wieldMode) {
    case 0: return "ohw_warcry.anm";
    case 1: return "dhs_warcry.anm";
    case 2: return "dha_warcry.anm";
    case 3: return "l_warcry.anm";
    case 5: return "nw_warcry.anm";
    case 7: return "dw_warcry.anm";
    default: return nullptr;
  }
}

bool noFightLevel() { return (levelFlags & kLevelNoFight) != 0; }

// A type outside the registry gives null, and the callers then take the energy cost as 0.
Skill* registrySkill(int id) { return id >= 0 && id < kSkillCount ? skills[id] : nullptr; }

// Counts only the stack equipped in slot 8; ammunition lying in the inventory does not count until
// it is equipped.
int ammunitionLeft(const playerStruct& rec) {
  const item::description* a = rec.equipped(kSlotAmmunition);
  return a ? a->quantity : 0;
}

void showFadeIcon(int n, int icon, int frames) {
  fadeTimer[n][icon] = frames;
  fadeIconY[n][icon] = hudGetFadeIconPos(n, icon);
}

}  // namespace

// The spell-book slot the last pressed spell button chose, or null.
spellStruct* playerCurrentSpell(int n) {
  // activeSpellButton indexes the two quickSpell entries, so other values are refused before the
  // lookup. An entry of 15 or more names no spell-book slot and also gives null, which callers
  // must check.
  playerStruct& rec = player[n & 3];
  if (rec.activeSpellButton != 0 && rec.activeSpellButton != 1) return nullptr;
  const int slot = rec.quickSpell[rec.activeSpellButton];
  return slot < 15 ? &rec.spellBook[slot] : nullptr;
}

// A paused game takes control away only outside network mode, since the others play on there. The
// remaining conditions apply in both modes.
bool playerHasControl(const Player* p) {
  const int n = p->playerNumber & 3;
  if (gameControlPaused && !netNetworkMode) return false;
  if (DLG_Active()) return false;
  if (p->noControlCountdown || recallOn) return false;
  if (netGetCameraCustomControl(n) || engineTaskActive("jumpgate")) return false;
  if (!netPlayerIsConnected(n)) return false;
  return !(p->flags & kPlayerBusy) && !hudNetWaiting;
}

void Player::msg_run() {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  // A prediction copy runs this same step against the same player record, so several steps that
  // change equipment, count cooldowns or spawn lights are skipped for it.
  const bool copy = (flags & kObjPredictionCopy) != 0;
  const int now = frameNm;

  // Bits 5 to 7 of the frame number must match those of thinkSlot, which opens a window of 32
  // frames in every 256. With thinkSlot 0x25 that is frames 0x20 to 0x3F, and half of those frames
  // make a bubble.
  if ((levelFlags & kLevelBubbles) && ((now ^ thinkSlot) & 0xE0) == 0 && (eRand() & 1) == 0) {
    Point3 p;
    // Draws points in a cube until one falls inside the unit sphere, which spreads the bubbles
    // evenly instead of crowding the cube's corners.
    do {
      p.x = 2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f;
      p.y = 2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f;
      p.z = 2.0f * static_cast<float>(eRand()) / 65536.0f - 1.0f;
    } while (p.x * p.x + p.y * p.y + p.z * p.z > 1.0f);
    const float rise = height + 12.0f * static_cast<float>(eRand()) / 65536.0f;
    addEffect(17, {pos.x + 2.0f * p.x, pos.y + 2.0f * p.y, pos.z + 2.0f * p.z + rise});
  }
  everyFrame(bodyModel);
  slideBack(1.0f);
  // The record holds the true health; the object's field is a mirror renewed here, so a change
  // made only to the object is lost on the next frame.
  health = rec.health;

  float reach = gamePlayerLightAttenuate * 240.0f;
  if (nmPlayersAlive == 2) reach *= 0.66f;
  playerLight.radius = playerLight.worldRadius = reach;
  // The falloff is the inverse square of the radius and must be recomputed with it. At an
  // attenuation of 1 the reach is 240, or 158.4 with two players alive.
  playerLight.falloff = playerLight.worldFalloff = 1.0f / (reach * reach);

  spellLight.position = {pos.x, pos.y, pos.z + 64.0f};
  lightUpdatePosition(&spellLight);
  // The spell light is put out every frame and lit again only in frameEnd while lightIntensity is
  // above 0. A path that returns before frameEnd leaves it dark.
  lightDeactivate(&spellLight);

  if (noControlCountdown) {
    --noControlCountdown;
    // The fall flag is dropped during the last 20 frames of the countdown, before control comes
    // back.
    if (noControlCountdown < 20) flags &= ~kPlayerBelowDeathHeight;
  }
  if (rec.health > 0.0f) {
    if (netGetCameraCustomControl(n) || cutMode || gameIsPaused() || pads[n].held) {
      idleVoiceCounter = 0;
    } else if (++idleVoiceCounter > idleVoiceDelay) {
      playerPlaySound(n, kClipIdle);
      idleVoiceCounter = 0;
      const int r = randNext(&syncRandState);
      // The term 45 * n keeps the players' delays apart so that they don't speak together. With r
      // % 30 at 10, player 0 waits 3500 frames and player 1 waits 5750. The largest result, 11200,
      // fits the 16-bit field.
      idleVoiceDelay = static_cast<int16_t>(3000 + 50 * (r % 30 + 45 * n));
    }
  }
  if (recastDelay > 0) --recastDelay;
  if (rec.health > 0.0f && rec.health / rec.maxHealth < 0.4f) {
    // Below 40% health the pad beats in pairs: a stronger pulse at frame 0 of every 64 and a
    // weaker one at frame 20.
    if (now % 64 == 0) padBigRumble(n, 0.12f, 1.0f);
    if (now % 64 == 20) padBigRumble(n, 0.09f, 1.0f);
  }
  if (mode) {
    // Held by a script or a cut scene.
    if (state == 0) {
      playerAdvanceAnimation(1.0f);
    } else if (state == 1) {
      if (playerAdvanceAnimation(1.0f) & 1) footFallSound();
      smartWander();
    }
    // A held player skips all that follows, including regeneration, damage and the cooldowns in
    // frameEnd. The countdowns above this point still run.
    return;
  }
  playerPlayRandomIdle();
  if (!culled && !(flags & kObjNeverTarget)) playerDrawWeaponEffects();

  // The blank pad is cleared anew each time because callees may write to the pad they get;
  // playerMove, for one, zeroes its stick.
  pad* in = playerHasControl(this) ? &pads[n] : &(zeroPad = pad{});
  if (DLG_Active() && rec.health > 0.0f) yaw = lerpShortRot(yaw, DLG_GetPlayerYaw(pos), 0.125f, -1.0f, -1.0f);

  lightIntensity[n] = std::fmin(std::fmax(lightIntensity[n] + lightInc[n], 0.0f), 1.0f);
  // The change is applied three times per frame and the glow held to 0-80. A change of 5 adds 15 a
  // frame, so a glow starting at 0 is full on the sixth frame.
  spellAlpha[n] += 3 * spellAlphaInc[n];
  if (spellAlpha[n] < 0) spellAlpha[n] = 0;
  if (spellAlpha[n] > 80) spellAlpha[n] = 80;

  // Cleared here because only playerMove's mode 0 sets it; in other modes a step would otherwise
  // report the last walking speed.
  moveDelta = {0, 0};
  const int set = rec.activeWeaponSet & 1;
  const item::description* weapon = rec.itemAt(rec.weaponSet[set]);
  const bool bow = weapon && weapon->entry() && weapon->entry()->weaponClass == kWieldBow;
  // In seconds, at 50 frames each: bare hands need 17 frames between strokes (16.5 rounded up by
  // the test in freeState) and other melee weapons 8.
  attackRecovery = !weapon || bow ? 0.33f : 0.15f;

  if (rec.health > 0.0f) {
    if (in->pressed & healthPotionButton[n]) drinkPotion(0, 0, 0, -1);
    if (in->pressed & energyPotionButton[n]) drinkPotion(1, 0, 0, -1);
  }
  if (!copy) {
    // If the spell buttons were reassigned while one was down, the remembered button matches
    // neither and is forgotten.
    if (rec.spellButtonHeld && rec.spellButtonHeld != spellButton1[n] && rec.spellButtonHeld != spellButton2[n])
      rec.spellButtonHeld = 0;
    // In state 5 a cast is under way, and playerCurrentSpell reads activeSpellButton, so a press
    // must not swap the spell in the middle of it.
    if (state != 5) {
      if (in->pressed & spellButton1[n]) {
        rec.spellButtonHeld = spellButton1[n];
        rec.activeSpellButton = 0;
      } else if (in->pressed & spellButton2[n]) {
        rec.spellButtonHeld = spellButton2[n];
        rec.activeSpellButton = 1;
      }
    }
  }
  if (rec.playerClass == 0 && warCryTime != 0 && state != 15) {
    // The war cry drains 0.2% of maximum energy per frame, so a full bar lasts 500 frames without
    // regeneration. Running dry ends the cry. The drain does not run in state 15, the shout
    // itself.
    rec.energy -= rec.maxEnergy * 0.002f;
    if (rec.energy <= 0.0f) {
      rec.energy = 0.0f;
      warCryTime = 0;
    }
  }
  if (!(flags & kObjNeverTarget)) {
    playerRegenerateHealth();
    playerRegenerateEnergy();
    playerProcessEffectTimers();
    // A death height of -90000 or lower switches the check off. The huge damage must be set before
    // playerDamageHandler, which deals with it in this same frame.
    if (gameDeathHeight > -90000.0f && pos.z < gameDeathHeight) {
      if (!cheatInvulnerability) flags |= kPlayerBelowDeathHeight;
      hurtKinds = 0;
      damageTaken = 1000000.0f;
    }
    playerDamageHandler();
    if (!gamePause && !gameControlPaused && !DLG_Active() && !netGetCameraCustomControl(n) && !copy) {
      playerNewQuickToggle(in);
      playerItemScan(in, 0);
    }
  }

  int castButton = 0;
  // Finds a pressed button whose spell is a new-style one of kind 7, so that freeState can treat
  // it like an attack press. The first such button wins, and the search ends there even if its
  // cost can't be paid.
  if (!(in->held & kDirectionPad) && recastDelay == 0) {
    const int buttons[2] = {spellButton1[n], spellButton2[n]};
    for (int b = 0; b < 2; ++b) {
      if (!(in->pressed & buttons[b])) continue;
      const int slot = rec.quickSpell[b];
      if (slot >= 15) continue;
      const spellStruct& s = rec.spellBook[slot];
      if (s.byte1 != 7 || !isNewStyle(s)) continue;
      Skill* skill = registrySkill(s.type);
      const float cost = skill ? skill->getEnergyCost(getSkillRank(s.type)) : 0.0f;
      if (cost <= rec.energy)
        castButton = buttons[b];
      else
        playerPlaySound(n, kClipNoEnergy);
      break;
    }
  }
  // Cleared every frame, so a block request lasts only as long as the button is held and
  // playerCanBlock agrees.
  blockRequest = 0;
  if ((in->held & blockButton[n]) && !noFightLevel() && playerCanBlock(n, state)) blockRequest = 1;

  switch (state) {
    case 2: {
      bool endFrame = false, toEnd = false;
      freeStateSpell(in, castButton, &endFrame, &toEnd);
      // This return leaves out frameEnd as well, whereas toEnd skips only freeState and still
      // reaches it.
      if (endFrame) return;
      if (!toEnd) freeState(in, castButton);
      break;
    }
    case 0:
    case 1:
      runAttackState(in, castButton);
      break;
    case 3: case 4: case 5: case 6: case 8: case 9: case 10: case 15: case 16:
      runActionState(in);
      break;
    default:
      break;
  }
  frameEnd(in);
}

// The spells of the free state; sets *endFrame when the frame stops at once
// and *toEnd when it goes straight to its end.
void Player::freeStateSpell(pad* in, int castButton, bool* endFrame, bool* toEnd) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  const bool copy = (flags & kObjPredictionCopy) != 0;
  spellArrow = nullptr;
  // playerMove sets groundGrace to 15 on ground contact and counts it down in the air. Spells are
  // thus refused only after 15 steps without ground, not on a small bump.
  if (groundGrace == 0) return;
  spellStruct* s = playerCurrentSpell(n);
  if (!s) return;
  bool go = false;
  // Kind 2 needs a fresh press; the other kinds go on while the button is held or when spellRepeat
  // asks for one more.
  if (s->byte1 == 2) {
    if ((in->pressed & rec.spellButtonHeld) && anim.count >= 4 && recastDelay == 0) {
      if (noFightLevel())
        playerPlaySound(n, kClipNotHere);
      else
        go = true;
    }
  } else if (((in->held & rec.spellButtonHeld) || spellRepeat) && rec.energy > 1.0f) {
    // Holding the button during the recast delay ends the frame here, so the player neither walks
    // nor strikes until the delay has run out.
    if (recastDelay != 0) {
      *endFrame = true;
      return;
    }
    if (noFightLevel())
      playerPlaySound(n, kClipNotHere);
    else
      go = true;
  }
  if (!netNetworkMode && hudQuickSpellOn[n]) go = false;
  if (s->type == -1 || rec.vehicleCooldown) go = false;
  const bool newStyle = isNewStyle(*s);
  if (go && !newStyle && s->type == kFeatSlam && (rec.wieldMode == kWieldBow || rec.wieldMode == kWieldThrown)) {
    hudSetInfoMessage(textGetString("slam_warn"), 150, n, 0);
    go = false;
  }
  // A value of 999 is no price but a demand for a full energy bar. That is why the cost check
  // below lets 999 pass.
  if (go && !newStyle && s->value == 999.0f && rec.energy < rec.maxEnergy) go = false;
  // The repeat request is spent whether or not a cast follows, so one request gives at most one
  // cast.
  spellRepeat = 0;
  if (!go || !s->byte0) return;

  float cost = s->value;
  if (newStyle) {
    Skill* skill = registrySkill(s->type);
    cost = skill ? skill->getEnergyCost(getSkillRank(s->type)) : 0.0f;
  } else if (s->type == kFeatSlam) {
    // The slam costs 13 at rank 1 and nearly 4 more for each further rank; rank 3 comes to about
    // 21.
    cost = 13.0f + 3.99998f * static_cast<float>(playerGetFeatRank(n, kFeatSlamBit) - 1);
  }
  if (cost > rec.energy && cost != 999.0f) {
    playerPlaySound(n, kClipNoEnergy);
    return;
  }
  const int now = frameNm;
  if (newStyle && s->byte1 == 7) {
    castNewStyle(s);
  } else if (newStyle && s->byte1 == 8) {
    // Nothing is cast yet: a set spellArrow makes freeState take the spell button as the trigger
    // of the shot.
    spellArrow = s;
  } else if (!newStyle && s->type == kFeatWarCry) {
    // A cry still running is not started again; the press then has no effect and the frame goes on
    // to freeState.
    if (warCryTime == 0) {
      if (AnimationHeader* a = ownAnimation(warCryName(rec.wieldMode))) animAddOneShot(&anim, a, 0.1f, 0.1f, 0x22);
      warCryTime = 650;
      state = 15;
      effectStartFrame = now;
      *toEnd = true;
    }
  } else if (!newStyle && s->type == kFeatSlam) {
    if (attackRequest == 0 && anim.count < 6) {
      if (AnimationHeader* seq =
              lumpQuery("fx.lmp") ? static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", "spel_bw_slam.anm")) : nullptr)
        soundPlaySequence(seq, this, 1.0f);
      turnSpeed = 2.8f;
      attackDuration = 0.857f;
      comboStep = 0;
      locomotionWeight = 0.0f;
      stateFrame = now;
      // The value 2 marks the stroke of state 1 as a slam. playerMove reads it to pick the slam's
      // stop window and to hold the player after a contact.
      attackRequest = 2;
      rec.energy -= cost;
      // Silences all layers but the base layer in slot 0, so that the new clip isn't blended with
      // walking or an older stroke.
      for (int i = 1; i < anim.capacity && i < anim.count; ++i) anim.slots[i].inWeight = anim.slots[i].outWeight = 0.0f;
      if (AnimationHeader* a = wieldAnimation(4)) animAddOneShot(&anim, a, 0.1f, 0.1f, 0x812);
      if (!copy)
        if (void* block = GameObject::operator new(sizeof(LightEffect)))
          new (block) LightEffect({pos.x, pos.y, pos.z + 44.0f}, 255.0f, 103.0f, 115.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  120.0f, 60.0f, 0.5f, 1.188f, nullptr, 0);
      state = 1;
    }
  } else if (!newStyle && s->type == kFeatGroundPound) {
    state = 10;
    stateFrame = now;
    if (AnimationHeader* a = ownAnimation("dha_quake.anm")) animAddOneShot(&anim, a, 0.1f, 0.1f, 0xA);
    // The pound is under way: no stroke may take its place this frame.
    *toEnd = true;
  } else if (!newStyle && (s->type == 4 || s->type == 5 || s->type == 6 || s->type == 18 || s->type == 19)) {
    // Without a bow in hand the press only switches to the second weapon set, if that holds an
    // item. The shot itself is asked for only when wieldMode is already the bow's.
    if (rec.wieldMode != kWieldBow && rec.itemAt(rec.weaponSet[1])) rec.activeWeaponSet = 1;
    if (rec.wieldMode == kWieldBow) {
      const int left = ammunitionLeft(rec);
      if (left > 0) {
        attackRequest = 1;
        shotKind = static_cast<uint8_t>(s->type == 4 ? 1 : s->type == 5 ? 2 : s->type == 6 ? 3 : s->type == 18 ? 6 : 4);
        if (left <= 20) showFadeIcon(n, 6, 200);
      } else if (!copy) {
        playerPlaySound(n, kClipNoArrows);
        showFadeIcon(n, 3, 100);
      }
    }
    // Set even when no arrow was left or only the weapon set changed, so the warning does not
    // repeat on every frame of a held button.
    recastDelay = s->value2;
  } else {
    recastDelay = s->value2;
    playerPlaySound(n, kClipCasting);
    state = 5;
    stateFrame = now;
    *toEnd = true;
  }
}

void Player::freeState(pad* in, int castButton) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  const bool copy = (flags & kObjPredictionCopy) != 0;
  const int now = frameNm;
  // t is the button that counts as fire: the attack button normally, the spell button while a
  // special shot or spell arrow is pending.
  int t = attackButton[n];
  if (shotKind || spellArrow) t = rec.spellButtonHeld;
  // Letting go of the spell button cancels the special shot, and the next arrow is an ordinary
  // one.
  if (!(in->held & rec.spellButtonHeld) || !rec.spellButtonHeld) shotKind = 0;

  bool strike = false;
  if (noFightLevel()) {
    if ((in->held & t) || (in->pressed & blockButton[n])) playerPlaySound(n, kClipNotHere);
  } else if ((in->held & t) || castButton) {
    const int w = rec.wieldMode;
    const bool hasAmmunition = ammunitionLeft(rec) >= 1;
    // With a bow or thrown weapon these classes sometimes hit a close enemy instead of shooting:
    // on a roll of 0.1 or less, or whenever ammunition is out. The target is sought within 72
    // units but must be within 60 to be struck; between the two the player only turns towards it.
    if ((rec.playerClass == 0 || rec.playerClass == 2 || rec.playerClass == 3) && (w == kWieldBow || w == kWieldThrown) &&
        (static_cast<float>(eRand()) / 65536.0f <= 0.1f || !hasAmmunition)) {
      GameObject* target = playerFindTarget(72.0f);
      if (target) turnToFace(0, target->pos);
      if (!playerIsAnimPlaying("b_attackb.anm") && !playerIsAnimPlaying("nw_atakseq3.anm") && target) {
        const float dx = target->pos.x - pos.x, dy = target->pos.y - pos.y, dz = target->pos.z - pos.z;
        if (dx * dx + dy * dy + dz * dz <= 60.0f * 60.0f) {
          stateFrame = now;
          state = 1;
          const bool bowBash = w == kWieldBow;
          if (bowBash) attackDuration = 0.9f;
          if (AnimationHeader* a = ownAnimation(bowBash ? "b_attackb.anm" : "nw_atakseq3.anm"))
            animAddOneShot(&anim, a, 0.1f, 0.1f, 0x802);
          // Returns before the common stroke setup below, which would replace the bash clip and
          // its duration.
          return;
        }
      }
    }
    if (w == kWieldThrown && (in->held & t)) {
      state = 0;
      shotKind = 7;
    } else if (w == kWieldBow) {
      if (attackRequest || (in->held & t) || castButton) {
        attackRequest = 0;
        if (hasAmmunition) {
          playerDrawTargettingLine(n);
          // With both buttons pressed more lightly than 0.13 the player only aims: move mode 1
          // turns the body but gives no walking velocity, and no shot starts.
          if (padGetAnalogButton(in, attackButton[n]) < 0.13f && padGetAnalogButton(in, rec.spellButtonHeld) < 0.13f) {
            for (int i = 1; i < anim.capacity && i < anim.count; ++i) anim.slots[i].outRate = -0.14f;
            playerMove(1, in, nullptr);
            playerAdvanceAnimation(1.0f);
            return;
          }
          if (in->held & attackButton[n]) {
            shotKind = 0;
            state = 0;
            const int left = ammunitionLeft(rec);
            if (left >= 1 && left <= 20) showFadeIcon(n, 6, 200);
          }
        } else if (!copy) {
          const item::list& weapons = rec.inventory[0];
          // Out of arrows: the search runs from the end of the list, so the last matching stack is
          // equipped. The state is left alone, so this frame fires nothing and a later one shoots.
          for (int i = weapons.count - 1; i >= 0; --i) {
            const item::description& d = weapons.entries[i];
            if (d.entry() && d.entry()->slot == kSlotAmmunition) {
              rec.equipment[kSlotAmmunition] = rec.refOf(&d);
              break;
            }
          }
          const int left = ammunitionLeft(rec);
          if (left >= 1 && left <= 20) {
            showFadeIcon(n, 6, 200);
          } else if (!rec.equipped(kSlotAmmunition)) {
            playerPlaySound(n, kClipNoArrows);
            showFadeIcon(n, 3, 100);
          }
        }
      }
    } else if (w != kWieldThrown) {
      if (static_cast<float>(now - stateFrame) >= attackRecovery * 50.0f &&
          (attackRequest || (in->pressed & attackButton[n]) || castButton))
        state = 1;
    }
    // The branches above speak through state: 0 is a shot or throw, 1 a stroke. If neither was
    // set, the player goes on to block or walk.
    strike = state == 0 || state == 1;
  }
  if (strike) {
    stateFrame = now;
    attackDuration = 1.6f;
    attackAnim = 1;
    attackRequest = 0;
    comboStep = 0;
    locomotionWeight = 0.0f;
    for (int i = 1; i < anim.capacity && i < anim.count; ++i) anim.slots[i].inWeight = anim.slots[i].outWeight = 0.0f;
    if (AnimationHeader* a = wieldAnimation(6)) animAddOneShot(&anim, a, 0.1f, 0.1f, state == 0 ? 0x12 : 0x802);
    return;
  }
  // The second test also lets in a held button that blockRequest refused, so that the player is
  // told why no block was raised.
  if (!noFightLevel() && (blockRequest == 1 || (in->held & blockButton[n]))) {
    if (playerCanBlock(n, state))
      state = 8;
    else
      hudSetInfoMessage(textGetString("ErrorBlocking"), 150, n, 0);
  }
  playerEvadeHandler(in);
  rec.blockMeter += 0.02f;
  if (rec.blockMeter >= 0.25f) rec.blockMeter = 0.5f;
  // playerMove returns 1 for a footfall at walking pace and 4 at running pace; either one makes a
  // sound.
  if (playerMove(0, in, nullptr) & 5) footFallSound();
}

void Player::frameEnd(pad* in) {
  const int n = playerNumber & 3;
  playerStruct& rec = player[n];
  if (lightIntensity[n] > 0.0f) {
    lightActivate(&spellLight);
    Point3 at = pos;
    const spellStruct* s = playerCurrentSpell(n);
    // Burning hands throws its light from 40 units in front of the player; other spells light the
    // player's own position.
    if (s && std::strcmp(s->name, "burninghands") == 0 && !recallOn) {
      at.x += 40.0f * icos(yaw);
      at.y += 40.0f * isin(yaw);
    }
    spellLight.position = {at.x, at.y, pos.z + 36.0f};
    lightUpdatePosition(&spellLight);
    // The radius flickers in whole units between 176 and 184, and the falloff is rebuilt to match
    // it.
    const float r = 180.0f + static_cast<float>(static_cast<int>(4.0f * isin(frameAngle(6000))));
    spellLight.radius = spellLight.worldRadius = r;
    spellLight.falloff = spellLight.worldFalloff = 1.0f / (r * r);
    for (int c = 0; c < 4; ++c) {
      // The colour is scaled by the glow, so the light fades with lightIntensity: a channel of 200
      // at 0.5 gives 100.
      const int v = static_cast<int>(static_cast<float>(castLightColor[n][c]) * lightIntensity[n]);
      spellLight.colour[c] = static_cast<int16_t>(v);
      spellLight.worldColour[c] = static_cast<uint16_t>(v);
    }
  }
  if (rec.health > 0.0f) runNewStyleSpells(in);
  if (!(flags & kObjPredictionCopy)) {
    if (rec.zoneCooldown) --rec.zoneCooldown;
    // When the countdown reaches 0 the busy flag goes, and with it one of the conditions by which
    // playerHasControl withholds the pad.
    if (rec.busyCountdown && --rec.busyCountdown == 0) flags &= ~kPlayerBusy;
    if (rec.vehicleCooldown) --rec.vehicleCooldown;
  }
}
