// Taking and handing out damage: hurts are recorded as they come and handled
// once per frame (alert, hit effects by material, reaction or death, body
// effects, experience); melee and zone strikes; stun, charm, confusion;
// attached spells; the death hook and the treasure drops.
#include <cmath>
#include <initializer_list>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/floor.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/gameconfig.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/objects/projectile.h"
#include "gamecore/objects/script.h"
#include "gamecore/sound/sound.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/statsview.h"
#include "gamecore/props/gore.h"
#include "gamecore/props/props.h"
#include "gamecore/skills/registry.h"

namespace {
// hurtForce by the first force bit set, per column: hurt without damage,
// hit with the creature alive, the killing hit.
constexpr uint32_t kForceBits[4] = {0x40000, 0x80000, 0x100000, 0x200000};
// Rows follow kForceBits, columns the column argument of setForce: a killing hit with bit 0x100000
// reads row 2, column 2 and gives 200.
constexpr float kForce[4][3] = {{50, 100, 100}, {75, 150, 150}, {100, 225, 200}, {156.25f, 375, 312.5f}};

// The cosmetic random state: decals and splashes that play does not depend on.
int asyncRand() { return randNext(&asyncRandState); }
// Draws points in a cube and rejects those outside the unit sphere, so directions do not crowd
// toward the cube's corners. The result is not normalized: its length is anything up to 1.
Point3 asyncRandPoint() {
  Point3 r;
  do {
    r = {static_cast<float>(asyncRand()) / 32768.0f - 1.0f, static_cast<float>(asyncRand()) / 32768.0f - 1.0f,
         static_cast<float>(asyncRand()) / 32768.0f - 1.0f};
  } while (r.x * r.x + r.y * r.y + r.z * r.z > 1.0f);
  return r;
}

// In net play the answer ignores g_BloodLevel. The branches it guards draw from eRand and decide
// whether a body bursts, so there they do not vary with that setting.
bool bloodShown() { return g_BloodLevel > 0 || netNetworkMode; }

// A gut chunk from the object pool; skipped when no block is free.
GutChunk* gutChunk(Point3 p, int a, int b) {
  void* block = GameObject::operator new(sizeof(GutChunk));
  return block ? new (block) GutChunk(p, a, b, 1.0f) : nullptr;
}
}  // namespace

// The force column (0, 1, 2) of the hurt kinds; no force bit leaves it.
static void setForce(Creature* c, int column) {
  // The lowest row wins when several bits are set: kinds 0x180000 holds 0x80000 and 0x100000, so
  // row 1 is used and column 1 gives 150.
  for (int i = 0; i < 4; ++i)
    if (c->hurtKinds & kForceBits[i]) {
      c->hurtForce = kForce[i][column];
      return;
    }
}

// Only records the blow; the reaction or death waits for newDamageHandler. Several hurts before
// that call add up in damageTaken and merge their bits in hurtKinds, so they are answered once. A
// non-zero mode ignores the hurt altogether.
void Creature::msg_hurt(float damage, GameObject* attacker, int kinds) {
  if (mode != 0) return;
  hurtKinds |= static_cast<uint32_t>(kinds);
  lastHurtFrame = frameNm;
  // Tested before the damage is subtracted, so the killing blow still names its attacker, while
  // blows landing on a creature already at 0 cannot take over the kill that rewardKill pays for.
  if (attacker && health > 0.0f) {
    // The yaw points from the attacker to the creature, the way the blow travels. showHitEffects
    // adds half a turn to find the struck side, and burst throws the chunks along it.
    hurtYaw = static_cast<int16_t>(16384 - iatan2(pos.x - attacker->pos.x, pos.y - attacker->pos.y));
    rememberAttacker(attacker);
  }
  damageTaken += damage;
  health -= damage;
}

// Hit effects at the hit point, chosen by the creature's material.
static void showHitEffects(Creature* c, _modelHeader* model) {
  Point3 p = c->pos;
  // Wide bodies show the effect three quarters of the radius out, on the side facing the attacker:
  // radius 40 moves it 30 units. Below 25 the centre is close enough.
  if (c->radius >= 25.0f) {
    const int a = c->hurtYaw + 32767;
    p.x += 0.75f * c->radius * icos(a);
    p.y += 0.75f * c->radius * isin(a);
  }
  p.z += 36.0f;
  if (model) {
    int lo[3], hi[3];
    modelGetBoundingBox(model, -1L, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1], &hi[2]);
    const int h = hi[2] - lo[2];
    // For a model whose top is under 36 the default height would float above the body. A box from
    // 0 to 20 gives 10 + 12, so 22 above pos.
    if (hi[2] < 36 && h > 0) p.z = c->pos.z + static_cast<float>(h / 2) + 12.0f;
  }
  const uint64_t f = c->creatureFlags;
  const bool dead = c->health <= 0.0f;
  // One chunk is certain, a second comes one time in three, and a dead body gets another
  // one-in-three roll. The rolls advance the creature's own random state, not the cosmetic one, so
  // their number and order matter to replays.
  auto chunks = [&](int effect, int b) {
    addEffect(effect, p);
    gutChunk(p, 2, b);
    if (c->eRand() % 3 == 0) gutChunk(p, 2, b);
    if (dead && c->eRand() % 3 == 0) gutChunk(p, 2, b);
  };
  // A chilled creature shows ice whatever its material, because coldLevel is tested ahead of the
  // material flags.
  if (c->coldLevel > 0.0f || (f & kCreatureIceHits)) {
    addEffect(10, p);
  } else if (f & kCreatureSpiritHits) {
    addEffect(11, p);
  } else if (f & kCreatureDustHits) {
    addEffect(2, p);
  } else if (f & kCreatureSparkHits) {
    if (auto* s = lumpQuery("fx.lmp") ? static_cast<AnimationHeader*>(lumpFindResource("fx.lmp", "hit_mtlplate_bludg_med.anm")) : nullptr)
      soundPlaySequence(s, c, 1.0f);
    // Sparks start midway between attachment points 0 and 1 of the model, or at the creature's
    // position when there is no model.
    Point3 from = c->pos;
    if (model) {
      Point3 a = c->pos, b = c->pos, dir;
      modelGetCharAttachmentPos(model, c->pos, c->yaw, &c->anim, 0, &a, &dir, c->scale);
      modelGetCharAttachmentPos(model, c->pos, c->yaw, &c->anim, 1, &b, &dir, c->scale);
      from = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
    }
    Point3 v = {10.0f * icos(c->yaw), 10.0f * isin(c->yaw), 10.0f};
    for (int i = 0; i < 50; ++i) {
      // v is not reset between particles: each one adds a random step to the last velocity, so the
      // spray begins near the facing direction and strays further as the loop goes on.
      v = pointAdd(v, pointScale(c->eRandv(), 5.0f));
      P_AddParticle(&trailParticleSpark, &from, &v, 0.0f);
    }
  } else if (f & kCreatureSlimeGore) {
    chunks(3, 5);
  } else if (f & kCreatureInsectGore) {
    chunks(9, 3);
  } else if (bloodShown() && (f & kCreatureBleeds)) {
    addEffect(0, p);
    gutChunk(p, 2, 1);
    // The rolls are nested: a second chunk comes about one time in three and a third only after
    // it, about one time in nine.
    if (c->eRand() % 3 == 0) {
      gutChunk(p, 2, 1);
      if (c->eRand() % 3 == 0) gutChunk(p, 2, 0);
    }
    if (dead && c->eRand() % 3 == 0) gutChunk(p, 1 + c->eRand() % 3, 0);
  }
}

// The body bursts into chunks thrown along the blow.
static void burst(Creature* c) {
  const uint64_t f = c->creatureFlags;
  const Point3 p = c->pos;
  // Everything random in this block uses asyncRand, so skipping the decal and splashes at blood
  // level 0 leaves the creature's eRand sequence unchanged.
  if (g_BloodLevel > 0) {
    const int bit = static_cast<int>(asyncRand() & 1);
    const int kind = (f & kCreatureInsectGore) ? 7 + bit : (f & kCreatureSlimeGore) ? 4 + bit : 1 + bit;
    floorAdd(p, static_cast<short>(asyncRand()), 44.0f, kind, 0);
    const int effect = (f & kCreatureInsectGore) ? 9 : (f & kCreatureSlimeGore) ? 3 : 1;
    for (int i = 0; i < 3; ++i) {
      const Point3 r = asyncRandPoint();
      addEffect(effect, {p.x + 10.0f * r.x, p.y + 10.0f * r.y, p.z + 36.0f + 10.0f * r.z});
    }
  }
  auto throwChunk = [&](int size, int kind, int spread, float base, float extra) {
    GutChunk* g = gutChunk(p, size, kind);
    if (!g) return;
    // The offset runs from -spread to spread - 1 around the blow's direction. With 65536 units to
    // a turn, 8000 is about 44 degrees either way for the large chunks and 20000 about 110 for the
    // small ones.
    const int a = c->hurtYaw + c->eRand() % (2 * spread) - spread;
    const float v = base + extra * static_cast<float>(c->eRand()) / 65536.0f;
    // Keeps 30% of the velocity the chunk was built with and adds the throw: 20 to 100 for the
    // large chunks, 10 to 60 for the small ones.
    g->velocityX = 0.3f * g->velocityX + icos(a) * v;
    g->velocityY = 0.3f * g->velocityY + isin(a) * v;
    g->initStuff(18);
  };
  const int large = (f & kCreatureInsectGore) ? 2 : (f & kCreatureSlimeGore) ? 5 : 0;
  for (int i = 0; i < 2; ++i) throwChunk(c->eRand() % 3, large, 8000, 20.0f, 80.0f);
  const int small = (f & kCreatureInsectGore) ? 2 : (f & kCreatureSlimeGore) ? 5 : 1;
  for (int i = 0; i < 4; ++i) throwChunk(2, small, 20000, 10.0f, 50.0f);
  c->flags |= 0x4002;
  c->creatureFlags |= kCreatureGone;
}

// Experience for the players and the killer's chance of a life orb.
static void rewardKill(Creature* c) {
  // Sums the levels of all players, dead ones included, so a stronger party earns less. Experience
  // 100 over a level sum of 10 gives 10 to the power 1.4, cut to 25; three quarters of that, cut
  // again, is 18.
  int levels = 0;
  for (int i = 0; i < nmPlayers && i < 4; ++i) levels += player[i].level;
  // Experience over a level sum of 0 would divide by zero: it gives none.
  const int base = levels > 0 ? static_cast<int>(std::pow(c->experience / static_cast<float>(levels), 1.4f)) : 0;
  int killer = -1;
  GameObject* attacker = c->lastAttackerObject();
  // killer stays -1 when the last attacker is gone or is no player's creature. A missile kill
  // still counts for the player, since rememberAttacker stores the missile's owner.
  for (int i = 0; i < 4 && attacker; ++i)
    if (creaturePlayer[i] && creaturePlayer[i] == attacker) {
      killer = i;
      break;
    }
  if (killer >= 0) {
    const float chance = SkillLifeTap::getChance(playerGetSkillRank(killer, kSkillLifeTap));
    if (static_cast<float>(c->eRand()) < chance * 65536.0f) {
      void* block = GameObject::operator new(sizeof(OniBall));
      if (block) new (block) OniBall(c->pos, c->yaw, c, nullptr);
    }
  }
  const int xp = static_cast<int>(static_cast<float>(base) * 0.75f);
  // Only character type 0 gains energy, a thirtieth of the victim's full health up to the player's
  // maximum: a 300-point creature gives 10.
  auto energy = [&](int i) {
    if (player[i].characterType == 0) {
      player[i].energy += c->maxHealth / 30.0f;
      if (player[i].energy > player[i].maxEnergy) player[i].energy = player[i].maxEnergy;
    }
  };
  // With two or more alive the killer gets 0.6 and each other living player 0.4: of 18 points, 10
  // and 7 after truncation. Without a player killer each gets half. Energy goes to the killer
  // alone.
  if (gameCheckPlayerAlive() >= 2) {
    for (int i = 0; i < nmPlayers && i < 4; ++i) {
      if (!(player[i].health > 0.0f)) continue;
      const float share = killer < 0 ? 0.5f : i == killer ? 0.6f : 0.4f;
      givePlayerExperience(i, static_cast<int>(static_cast<float>(xp) * share));
    }
    if (killer >= 0) energy(killer);
  } else {
    // With fewer than two alive nothing is split: a living player gets the full amount and the
    // energy, whoever struck last.
    for (int i = 0; i < nmPlayers && i < 4; ++i) {
      if (!(player[i].health > 0.0f)) continue;
      givePlayerExperience(i, xp);
      energy(i);
    }
  }
}

// Settles at once all that msg_hurt gathered since the last call. damageTaken decides whether
// there was a real hit, health whether the creature reacts or dies. A null model only skips the
// effects that need one.
void Creature::newDamageHandler(_modelHeader* model) {
  if (damageTaken <= 0.0f) {
    if (state == kStateDead) return;
    setForce(this, 0);
    // A hurt without damage can stagger only when 0x2000 is the sole kind recorded; any other bit
    // merged in rules it out.
    if (hurtKinds == 0x2000 && eRand() % 3 == 0 && state != kStateHit) setState(kStateHit);
    hurtKinds = 0;
    return;
  }
  if (nmPlayers == 1) sendAlertMessage(0, 600.0f, pos, this);
  // Cleared before the dead test, so damage dealt to a corpse is dropped and not met again on the
  // next call.
  damageTaken = 0.0f;
  if (state == kStateDead) return;
  flags |= kObjHitFlash;
  if (hurtKinds & 0xD) showHitEffects(this, model);
  if (health > 0.0f) {
    setForce(this, 1);
    // This return and the two after a stagger leave hurtKinds set. The next call that finds no new
    // damage clears it.
    if (hurtKinds & 0x400000) return;
    // A miss here still gets the ordinary one-in-three roll below, so a staggering kind reacts to
    // about 7 hits in 9 against 3 in 9 for others. Kind bit 0x4000000 then forces the reaction
    // when both rolls fail.
    if ((creatureFlags & kCreatureStaggers) && eRand() % 3 != 0 && state != kStateHit) {
      setState(kStateHit);
      return;
    }
    if (eRand() % 3 == 0 && state != kStateHit) {
      setState(kStateHit);
      return;
    }
    if ((hurtKinds & 0x4000000) && state != kStateHit) setState(kStateHit);
    hurtKinds = 0;
    return;
  }
  flags |= kObjNeverTarget | kObjPassable;
  // The levels are capped, not cleared, so the coldLevel test below can still turn the body to
  // ice.
  for (float* level : {&fireLevel, &coldLevel, &shockLevel, &poisonLevel, &secondDotLevel})
    if (*level > 1.0f) *level = 1.0f;
  // At most one body effect is chosen, the first that matches. The empty kCreatureNoBodyEffects
  // branch ends the chain there, so such a body neither freezes to ice nor bursts.
  if (hurtKinds & 0x20) {
    flags |= 0x2000000;
  } else if ((hurtKinds & 0x10) && model) {
    disintegrationEffect(this, model, &anim, pos, yaw, scale, modelOffset, 0);
  } else if ((hurtKinds & 0x2000000) && model) {
    disintegrationEffect(this, model, &anim, pos, yaw, scale, modelOffset, 1);
  } else if (creatureFlags & kCreatureNoBodyEffects) {
  } else if (coldLevel > 0.0f && model && eRand() % 8 == 0) {
    fxCreatureToIce(model, &anim, pos, yaw, &fx, radius, scale, modelOffset);
    flags |= 0x4002;
    creatureFlags |= kCreatureGone;
  } else if ((hurtKinds & 0x40800) == 0x40800 &&
             ((creatureFlags & (kCreatureInsectGore | kCreatureSlimeGore)) ||
              (bloodShown() && (creatureFlags & kCreatureBleeds)))) {
    // Needs both 0x40000 and 0x800 among the kinds. Insect and slime bodies then burst at any
    // blood setting, bleeding ones only when blood is shown.
    burst(this);
  }
  // Set ahead of setState, and hurtKinds is cleared only after it, so a kind's own setState can
  // read the force and kinds of the killing blow.
  setForce(this, 2);
  setState(kStateDead);
  flags |= kObjSaveDisposable;
  // A creature tagged dead goes straight to the end of its death animation and pays no experience,
  // energy or life orb.
  if (findTagInt("dead", 0)) {
    animSetToEndFullyBlended(&anim);
    hurtKinds = 0;
    return;
  }
  // Reached once per death as long as setState leaves the creature in kStateDead, since later
  // calls return before this point.
  rewardKill(this);
  hurtKinds = 0;
}

// Only the linked enemy can be hit, and only within 60 of a point reach ahead. With reach 50, an
// enemy 100 straight ahead is 50 from that point and is struck; one at 120 is 70 away and the
// result is 0.
int Creature::produceMeleeDamage(float reach, int minD, int maxD, int rating, int kinds, item::description* weapon) {
  GameObject* e = enemyObject();
  if (!e) return 0;
  const Point3 strike = {pos.x + reach * icos(yaw), pos.y + reach * isin(yaw), pos.z};
  const float dx = e->pos.x - strike.x, dy = e->pos.y - strike.y, dz = e->pos.z - strike.z;
  if (std::sqrt(dx * dx + dy * dy + dz * dz) < 60.0f && !(e->flags & kObjNeverTarget))
    return gameAttackResolver(e, this, static_cast<float>(minD), static_cast<float>(maxD), rating, 0, 0,
                              static_cast<uint32_t>(kinds), weapon, false);
  return 0;
}

// Strikes one target at most, not everyone in the zone: the linked enemy if it stands there,
// otherwise whatever alternateEnemyInZone finds.
void Creature::produceGeneralDamage(float minDistance, float maxDistance, short y, short arc, int minD, int maxD,
                                    int rating, int kinds, item::description* weapon) {
  GameObject* e = enemyObject();
  GameObject* target = e && pointInZone(e->pos, minDistance, maxDistance, y, arc)
                           ? e
                           : alternateEnemyInZone(minDistance, maxDistance, y, arc);
  if (target)
    gameAttackResolver(target, this, static_cast<float>(minD), static_cast<float>(maxD), rating, 0, 0,
                       static_cast<uint32_t>(kinds), weapon, false);
}

void Creature::stun(int frames) {
  if (state == kStateDead) return;
  // An end time on the creature's clock, not a countdown: at clock 500, 60 frames give 560. A new
  // stun replaces the old end, even with an earlier one.
  stunUntil = clock + frames;
  setState(kStateStunned);
}

void Creature::charm(int frames) {
  if (!(flags & kObjCreature)) return;
  // The timer is 16 bits wide, so frames must not exceed 32767. Dropping the enemy makes the
  // creature stop acting on its old target until a new one is linked.
  charmTime = static_cast<int16_t>(frames);
  listDestroy(&enemy);
}

void Creature::confuse(int frames) {
  confuseTime = static_cast<int16_t>(frames);
  listDestroy(&enemy);
}

void Creature::creatureSlamEffect(Creature* target, int row) {
  if (!target) return;
  _modelHeader* own = static_cast<_modelHeader*>(resource(row));
  _modelHeader* theirs = target->getModel();
  const int nOwn = own ? modelGetNmShadowPoints(own) : 0;
  const int nTheirs = theirs ? modelGetNmShadowPoints(theirs) : 0;
  // Without shadow points on either model there is nothing to stream between.
  if (nOwn > 0 && nTheirs > 0) {
    for (int i = 0; i < 100; ++i) {
      Point3 p1, p2;
      float r;
      // Each particle starts at a random shadow point of this creature's model and heads for one
      // on the target's.
      modelGetShadowPos(own, &anim, pos, yaw, eRand() % nOwn, &p1, &r, nullptr, scale);
      modelGetShadowPos(theirs, &target->anim, target->pos, target->yaw, eRand() % nTheirs, &p2, &r, nullptr,
                        target->scale);
      Point3 d = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
      const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      // Scaled to a speed of 30 whatever the distance; coinciding points get no velocity, which
      // avoids dividing by zero.
      Point3 v = l > 0.0f ? pointScale(d, 30.0f / l) : Point3{0, 0, 0};
      P_AddParticle(&slamParticle, &p1, &v, 0.0f);
    }
  }
  // The glow, flash and light come even when the stream was skipped for want of shadow points.
  glowColour[0] = 142, glowColour[1] = 58, glowColour[2] = 82, glowColour[3] = 64;
  flashColour[1] = 58, flashColour[2] = 82;
  void* block = GameObject::operator new(sizeof(LightEffect));
  if (block)
    new (block) LightEffect({pos.x, pos.y, pos.z + 44.0f}, 255, 103, 115, 0, 0, 0, 0, 0, 120, 60, 0.5f, 1.2f, nullptr, 0);
}

void Creature::addSpell(Spell* spell) {
  if (spell) listOnewayLink(&spells, &spell->link, spell);
}

void Creature::runSpells(Point3 centre) {
  // A plain walk along next would break if a spell's run removed that spell from the list.
  for (ListSafeIterator it(&spells, 0); it.current(); it.next())
    static_cast<Spell*>(it.currentObject())->run(centre, yaw);
}

Spell* Creature::checkIfSpellIsRunning(const std::type_info& kind) {
  // Matches the exact class only: a spell of a class derived from kind is not found. With several
  // of a kind, the first in the list is returned.
  for (__listNode* n = spells.first; n; n = n->next)
    if (n->object && typeid(*static_cast<Spell*>(n->object)) == kind) return static_cast<Spell*>(n->object);
  return nullptr;
}

void Creature::terminateSpell(const std::type_info& kind) {
  // Deletes only the first match, so a second spell of the same class keeps running.
  if (Spell* s = checkIfSpellIsRunning(kind)) delete s;
}

// ---- death and treasure ------------------------------------------------------------------
void Creature::death() {
  if (char* s = findTagString("deathScript", 0)) scriptStart(s);
  // A body restored dead from a save already dropped its item when it died.
  if (!loadingDead)
    if (char* item = findTagString("dropitem", 0)) item::dropItem(pos, item);
  if (flags & kObjNoGridDraw) {
    flags |= kObjNeverSaved;
    animSetToEnd(&anim);
    // Queued rather than deleted here, so code further up the call can go on using the creature.
    objectAddToDeleteList(this);
  }
}

void Creature::dropTreasure(Point3 p, int n, float a, float b, float gold, float goldChance, float itemLevel,
                            float itemChance, const char* itemName) {
  if (creatureFlags & kCreatureSpawnedDead) return;
  // The two boss roles return early, so their drops never get the miniboss and glow multipliers
  // below. Each adds two fixed drops and one more per player.
  if (creatureClassHasRole(this, kRoleBossDrops)) {
    item::dropTreasure(p, n, a, b, gold, goldChance, itemLevel, itemChance, itemName, 0);
    item::dropTreasure(p, n, a, b, 4, 1, 6, 1, nullptr, 0);
    item::dropTreasure(p, n, a, b, 5, 1, 7, 1, nullptr, 0);
    for (int i = 0; i < nmPlayers; ++i) item::dropTreasure(p, n, a, b, 0, 0, 8, 1, nullptr, 1);
    return;
  }
  if (creatureClassHasRole(this, kRoleVorthaneDrops)) {
    item::dropTreasure(p, n, a, b, gold, goldChance, itemLevel, itemChance, itemName, 0);
    item::dropTreasure(p, n, a, b, 15, 1, 7, 1, nullptr, 0);
    item::dropTreasure(p, n, a, b, 20, 1, 8, 1, nullptr, 0);
    for (int i = 0; i < nmPlayers; ++i) item::dropTreasure(p, n, a, b, 0, 0, 9, 1, nullptr, 1);
    return;
  }
  // Both multipliers apply to a glowing miniboss: gold 10 becomes 150 and item level 1 becomes 21.
  // The chances stay as passed.
  if (creatureFlags & kCreatureMiniboss) {
    gold *= 5.0f;
    itemLevel *= 7.0f;
  }
  if (glowType != 0) {
    gold *= 3.0f;
    itemLevel *= 3.0f;
  }
  item::dropTreasure(p, n, a, b, gold, goldChance, itemLevel, itemChance, itemName, 0);
}

// The attacker must not be null; msg_hurt tests it first. A projectile with no owner is itself
// remembered.
void Creature::rememberAttacker(GameObject* attacker) {
  GameObject* who = attacker;
  if (attacker->flags & kObjProjectile)
    if (auto* missile = dynamic_cast<Projectile*>(attacker))
      if (GameObject* owner = missile->owner()) who = owner;
  // Emptied first so that the list holds one entry, the one lastAttackerObject reads.
  listDestroy(&lastAttacker);
  listOnewayLink(&lastAttacker, &who->listReference, who);
}
