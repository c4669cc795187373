// The upkeep every kind runs once a frame: spells, fading colours, path
// following, status timers, followers, the clock, burning, shock, chill,
// slowing, poison, the boss meter and the drawn height.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/creatures1/creature.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/game.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/player.h"
#include "gamecore/props/props.h"
#include "gamecore/ui/hud.h"
#include "gamecore/ui/playersel.h"
#include "gamecore/world/line.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"

namespace {
constexpr float CHECKDIST = 800.0f;
// Steps by 2 and snaps to 0 once within 2, so it cannot swing past zero; 128 takes 64 calls to die
// out.
inline void fade(int16_t& v) {
  if (v > 2) v = static_cast<int16_t>(v - 2);
  else if (v < -2) v = static_cast<int16_t>(v + 2);
  else v = 0;
}
// r for a damage tick; a range of no values gives 0.
inline int tickRoll(Creature* c, const int16_t range[2]) {
  // Both ends count: {10, 20} spans 11 and yields 0 to 10, to go on top of range[0].
  const int span = range[1] - range[0] + 1;
  return span > 0 ? c->eRand() % span : 0;
}
bool sameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (objectFoldLower(*a) != objectFoldLower(*b)) return false;
  return *a == *b;
}
}  // namespace

// A follower out of sight is brought back near its leader, out of view.
static void bringFollowerBack(Creature* c) {
  const Point3 h = {c->homePos.x, c->homePos.y, c->homePos.z + 11.0f};
  // The 32 steps of 2048 make one full turn, beginning on the follower's own side of home. A ray
  // that hits nothing within CHECKDIST offers no spot; a hit at t 0.25 gives a place 200 units
  // out.
  int a = iatan2(c->pos.y - c->homePos.y, c->pos.x - c->homePos.x);
  for (int i = 0; i < 32; ++i, a += 2048) {
    const Point3 dir = {icos(a) * CHECKDIST, isin(a) * CHECKDIST, 0.0f};
    const float t = worldHitscan(world, h, dir, 1.2f, 3);
    if (!(t > 0.0f && t < 1.0f)) continue;
    const Point3 q = {c->homePos.x + dir.x * t, c->homePos.y + dir.y * t, c->homePos.z};
    bool unseen;
    if (netNetworkMode) {
      unseen = !netCheckActivation(q, 400.0f);
    } else {
      const float dx = q.x - worldViewCenter.x, dy = q.y - worldViewCenter.y, dz = q.z - worldViewCenter.z;
      unseen = dx * dx + dy * dy + dz * dz >= 400.0f * 400.0f;
    }
    if (!unseen) continue;
    // pos is written directly, so the grid and the route must be brought into line with it. If no
    // bearing serves, the follower stays where it was.
    c->pos = c->destination = q;
    objectUpdateInGrid(c);
    c->resetRouting();
    return;
  }
}

// A nonzero result would make the gnomes skip the rest of their run. They call this before their
// activation check, so it also runs for inactive creatures, and the active it reads is left from
// before that check.
int Creature::everyFrame(_modelHeader* model) {
  if (!(flags & kObjPlayer)) runSpells({pos.x, pos.y, pos.z + height * 0.5f});
  for (int i = 0; i < 4; ++i) {
    fade(flashColour[i]);
    fade(glowColour[i]);
  }
  if (creatureFlags & kCreaturePath) {
    homeRange = 50.0f;
    const char* name = findTagString("PathName", 0);
    const int line = name ? gameLineGet(name) : -1;
    if (line >= 0) {
      gameLinePathState path;
      gameLineInitPathState(&path, name, &pos);
      path.lineIndex = line;
      initPosition(&path);
      if (const LinePoint* n1 = gameLineGetVert(line, path.pointIndex + 1)) {
        if (std::fabs(n1->pos.x - pos.x) < homeRange && std::fabs(n1->pos.y - pos.y) < homeRange) {
          if (const LinePoint* n2 = gameLineGetVert(line, path.pointIndex + 2)) {
            homePos = destination = n2->pos;
            pathTimer = clock + 500;
            pathPointIndex = static_cast<uint8_t>(n2->index);
          }
        } else {
          homePos = destination = n1->pos;
          // Restarting only when the point changes lets the timer measure time without progress.
          // Both sides are cut to 8 bits because the field is: index 300 is kept as 44 and would
          // otherwise never match.
          if (pathPointIndex != static_cast<uint8_t>(n1->index)) {
            pathTimer = clock + 500;
            pathPointIndex = static_cast<uint8_t>(n1->index);
          }
          // Held off its next point for 500 of its own frames: set it there.
          if (pathTimer < clock) {
            pos = n1->pos;
            objectUpdateInGrid(this);
          }
        }
      }
    }
  }
  if (confuseTime) --confuseTime;
  if (rootTime) --rootTime;
  const Point3 over = {pos.x, pos.y, pos.z + height};
  if (clock < stunUntil && (frameNm & 3) == 0) addEffect(16, over);
  if (confuseTime && (frameNm & 3) == 0) addEffect(18, over);
  if (charmTime) {
    // A charm of -1 has no end and is not counted down. When a timed charm runs out, the follow
    // flags go with it, so the block below is skipped at once.
    if (charmTime != -1 && --charmTime == 0) creatureFlags &= ~(kCreatureFollowAhead | kCreatureFollowBehind);
    if (creatureFlags & (kCreatureFollowAhead | kCreatureFollowBehind)) {
      const bool ahead = creatureFlags & kCreatureFollowAhead;
      Creature* leader = followPlayer >= 0 && followPlayer < nmPlayers && followPlayer < 4 ? creaturePlayer[followPlayer] : nullptr;
      // A leader picked here moves homePos from the next frame on; with nobody within 500 units
      // followPlayer becomes -1 and home stays put.
      if (!leader || (leader->flags & kObjNeverTarget)) {
        followPlayer = getClosestLivingPlayer(pos, 500.0f);
      } else {
        const float k = ahead ? 30.0f : -30.0f;
        homePos = {leader->pos.x + icos(leader->yaw) * k, leader->pos.y + isin(leader->yaw) * k, leader->pos.z};
      }
      homeRange = ahead ? 500.0f : 100.0f;
      if (!active && !sameName(levelName.current, "varnholt")) bringFollowerBack(this);
    }
  }
  // A slowAmount of 50 stops the creature's own clock, and with it the timers compared with clock,
  // while those on frameNm go on. Slowing is worked out further down, so this step sees the value
  // from before.
  if (slowAmount != 50) ++clock;
  if (convertLevel > 0.0f) {
    const int16_t v = static_cast<int16_t>((convertLevel < 1.0f ? convertLevel : 1.0f) * 128.0f);
    glowColour[0] = v, glowColour[2] = v, glowColour[3] = 32;
    flashColour[0] = v, flashColour[2] = v;
    convertLevel -= 0.02f;
  }
  if (fireLevel > 0.0f) {
    if (netGetLocalObject(this) == this && !(flags & 0x4000000))
      fxRunCreatureFire(model, &anim, pos, yaw, &fx, fireLevel, scale, modelOffset, cullRadius);
    fireLevel -= 0.02f;
    if ((frameNm & 31) == 0) {
      item::description burn = fxItemWithAttribute(21, 1, 1, 0);
      gameAttackResolver(this, this, 0, 0, 100000, 0, 0, 0x1180c040, &burn, false);
    }
  }
  if (shockLevel > 0.0f) {
    if (netGetLocalObject(this) == this && !(flags & 0x4000000))
      fxRunCreatureShock(model, &anim, pos, yaw, &fx, shockLevel, scale, modelOffset, 0x5e808080);
    shockLevel -= 0.02f;
    // Spent: the bolts start afresh with the next shock.
    if (shockLevel <= 0.0f)
      for (FxCreatureState::Bolt& b : fx.bolt) b = {};
  }
  if (coldLevel > 0.0f) {
    coldLevel -= 0.08f;
    if (coldLevel <= 0.0f) {
      coldLevel = 0.0f;
      slowAmount = 0;
    }
    // Chill tops out at 49, so it cannot reach the 50 that stops the clock. Resistance then caps
    // it, 0.5 giving 25, before the fixed limits: 12 for a boss that is not a player, 25 for the
    // rest.
    slowAmount = (flags & kObjNeverTarget) ? 0 : coldLevel > 50.0f ? 49 : static_cast<int8_t>(coldLevel);
    const int cap = static_cast<int>(50.0f - 50.0f * resistances[1]);
    if (cap < slowAmount) slowAmount = static_cast<int8_t>(cap);
    if (flags & kObjPlayer) {
      if (slowAmount > 25) slowAmount = 25;
      coldLevel -= 0.04f;
    } else if (isBoss(this)) {
      if (slowAmount > 12) slowAmount = 12;
    } else if (slowAmount > 25) {
      slowAmount = 25;
    }
  }
  if (effectMarks[7] != 0) {
    if (effectMarks[7] < 0 || (flags & kObjNeverTarget)) {
      effectMarks[7] = 0;
      slowAmount = 0;
    } else {
      const int t = frameNm - effectStartFrame;
      // Replaces the chill's value. Slowing climbs by 2 a frame to 50 at frame 25; from frame 26 a
      // mark below 26 is used as it is, so 20 drops back to 20, and a higher mark holds 50.
      slowAmount = static_cast<int8_t>(t < 26 ? (2 * t > 50 ? 50 : 2 * t) : (effectMarks[7] < 26 ? effectMarks[7] : 50));
      const int cap = static_cast<int>(50.0f - 50.0f * resistances[4]);
      if (cap < slowAmount) slowAmount = static_cast<int8_t>(cap);
    }
  }
  if (poisonLevel > 0.0f) {
    poisonLevel -= 0.02f;
    if ((frameNm & 31) == 0) {
      // The range is kept in tenths: {30, 50} passes on 3.0 plus a roll of 0 to 2.0.
      const int r = tickRoll(this, poisonDamage);
      gameAttackResolver(this, this, poisonDamage[0] * 0.1f, r * 0.1f, 100000, 0, 0, 0x80c040, nullptr, false);
    }
  }
  if (secondDotLevel > 0.0f) {
    secondDotLevel -= 0.02f;
    if ((frameNm & 31) == 0) {
      const int r = tickRoll(this, secondDotDamage);
      gameAttackResolver(this, this, secondDotDamage[0] * 0.1f, r * 0.1f, 100000, 0, 0, 0x80c040, nullptr, false);
    }
  }
  if (creatureFlags & kCreatureMiniboss) {
    bool near = false;
    // The console's living players are a list of player numbers.
    if (active)
      for (int k = 0; k < localNmPlayersAlive && k < 4 && !near; ++k) {
        const int i = localPlayersAlive[k];
        Creature* p = i >= 0 && i < 4 ? creaturePlayer[i] : nullptr;
        if (!p || (p->flags & kObjNeverTarget)) continue;
        const float dx = p->pos.x - pos.x, dy = p->pos.y - pos.y, dz = p->pos.z - pos.z;
        near = dx * dx + dy * dy + dz * dz < homeRange * homeRange;
      }
    if (near) {
      creatureFlags |= kCreatureOnBossMeter;
      std::snprintf(bossMeterName, sizeof bossMeterName, "%s", getMinibossName());
      bossMeterMax = static_cast<int32_t>(maxHealth);
      bossMeterCurrent = static_cast<int32_t>(health);
    } else if (creatureFlags & kCreatureOnBossMeter) {
      // Only a creature carrying the flag clears the meter, so a distant miniboss does not wipe
      // what another one shows.
      creatureFlags &= ~kCreatureOnBossMeter;
      bossMeterCurrent = bossMeterMax = 0;
    }
  }
  // Comes after the other slowing so that neither resistance nor a boss's limit can bring it below
  // 20.
  if ((levelFlags & 0x100) && slowAmount < 20) slowAmount = 20;
  // A damped spring pulls smoothZ towards pos.z: from rest with a gap of 10, the speed becomes 30,
  // damping leaves 21 and the height moves by 0.42.
  smoothZVel += 3.0f * (pos.z - smoothZ);
  smoothZVel -= 0.3f * smoothZVel;
  smoothZ += smoothZVel * 0.02f;
  return 0;
}
