/*
 * Moves a spider's web line and the traps it can leave behind, and draws both as fans of white
 * strands. webShotFrame starts the line; run then flies its head to the target and drags a caught
 * creature back through hurtForce and hurtYaw, or strings a WebTrap between spider and head when
 * the line strikes the ground. A WebTrap can also be placed by itself. It scans its span for a
 * victim, holds it through the same two fields, and deletes itself once it has torn and faded. A
 * player wears away the strands of either by walking.
 */
#include "gamecore/creatures1/insects/web.h"

#include <cmath>
#include <new>
#include <typeinfo>

#include "gamecore/creatures1/creature.h"
#include "gamecore/creatures1/kinds.h"
#include "gamecore/creatures1/insects/spiders.h"
#include "gamecore/creatures1/insects/spiderqueen.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/objects/object.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/world/route.h"
#include "gamecore/world/world.h"

namespace {

float flatDistance(Point3 a, Point3 b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

Point3 midpoint(Point3 a, Point3 b) { return kindScale(kindAdd(a, b), 0.5f); }

void whiteLine(Point3 a, Point3 b, int alphaA, int alphaB) {
  P_Line(a, b, 255, 255, 255, static_cast<uint8_t>(alphaA), 255, 255, 255, static_cast<uint8_t>(alphaB), 0.0f);
}

// Whether a player's creature struggles: in its state 1, or walking under
// its own stick in the free state (2), which is how a player walks in play.
bool walkingPlayer(GameObject* o) {
  if (!(o->flags & kObjPlayer)) return false;
  const int state = static_cast<Creature*>(o)->state;
  if (state == 1) return true;
  auto* p = dynamic_cast<Player*>(o);
  return p && state == 2 && p->moveAmount > 0.0f;
}

_texture* webTexture() { return static_cast<_texture*>(lumpFindResource("fx.lmp", "spiderweb.tex")); }

// A trap catches at most this many objects deep along its span before it
// gives up the scan: objects standing inside one another could otherwise
// hand the trace back and forth for ever.
constexpr int kTrapScanSteps = 16;

}  // namespace

// ---- the line --------------------------------------------------------------------------

Web::Web(int flight, int hold) {
  flightTime = flight;
  holdTime = hold;
  fade = 0;
  endTime = 0;
}

Web::~Web() { listDestroy(&targetLink); }

GameObject* Web::target() const { return kindLinked(targetLink); }

void Web::start(Point3 from, Creature* t, float speed, int now) {
  kindLink(&targetLink, t);
  // Aims a quarter of the way up the body. At speed 300 the 0.02 in run makes steps of 6 units, so
  // three steps make 18 in a frame.
  const Point3 aim = {t->pos.x, t->pos.y, t->pos.z + t->height * 0.25f};
  start(from, kindScale(kindNormalise(kindSub(aim, from)), speed), now);
}

void Web::start(Point3 from, Point3 v, int now) {
  head = from;
  velocity = v;
  fade = 40;
  strands = 1;
  endTime = flightTime + now;
  nextStruggleTime = 0;
  caught = 0;
}

void Web::breakWeb() {
  GameObject* t = target();
  // The force is cleared for a caught target alone, since before the catch it is not this web's
  // pull.
  if (caught && t && (t->flags & kObjCreature)) static_cast<Creature*>(t)->hurtForce = 0.0f;
  endTime = 0;
}

void Web::leaveTrap(Point3 anchor) {
  creatureNew<WebTrap>(anchor, head);
  breakWeb();
}

void Web::run(Point3 anchor, int now) {
  if (now < endTime) {
    if (!caught) {
      // Small steps keep the head from jumping over the ground or a narrow body. The ground is
      // tested before the target, so a line that lands leaves a trap even when its target has
      // gone.
      for (int step = 0; step < 3; ++step) {
        head = kindAdd(head, kindScale(velocity, 0.02f));
        GameObject* t = target();
        if (head.z <= worldFindHeight(world, head, 5.0f)) {
          leaveTrap(anchor);
          return;
        }
        if (!t) {
          breakWeb();
        } else if (!(t->flags & kObjCreature)) {
          leaveTrap(anchor);
          return;
        } else if (static_cast<Creature*>(t)->hurtForce > 0.0f || (t->flags & kObjNeverTarget)) {
          breakWeb();
        } else if (flatDistance(head, t->pos) < t->radius) {
          caught = 1;
          // From here endTime measures the hold in place of the flight: a hold of 150 that starts
          // at 1000 lasts to 1150.
          endTime = now + holdTime;
          strands = 5;
          wrap = 1.0f;
        }
      }
    }
    if (caught) {
      GameObject* t = target();
      if (!t || !(t->flags & kObjCreature)) {
        breakWeb();
        return;
      }
      auto* c = static_cast<Creature*>(t);
      if (wrap < t->radius) wrap += 0.5f;
      // Set anew in each frame of the hold and aimed from the victim at the spider, so the pull
      // follows both as they move.
      c->hurtForce = kWebPull;
      c->hurtYaw = iatan2(anchor.y - t->pos.y, anchor.x - t->pos.x);
      head = {t->pos.x, t->pos.y, t->pos.z + t->height * 0.5f};
      if (nextStruggleTime < now && walkingPlayer(t)) {
        // The first struggle counts at once and later ones after a gap. With five strands the
        // fifth struggle breaks the web and clears the force set just above.
        if (--strands == 0) breakWeb();
        nextStruggleTime = now + kWebStruggleGap;
      }
    }
    return;
  }
  // The tick on which the time runs out releases the victim; later frames leave its hurtForce
  // alone so that other knocks can use it.
  if (endTime == now) {
    breakWeb();
    return;
  }
  if (endTime != 1) endTime = 0;
  caught = 0;
  // Losing 3 a frame, a line at 40 is gone after 14 frames.
  fade = fade > 3 ? fade - 3 : 0;
  listDestroy(&targetLink);
}

// The strands keep to the same points of one body from frame to frame and
// differ from body to body: the seed is the body's place in the object
// pool, which the play's order of events decides alike on every console.
static uint32_t strandSeedOf(const GameObject* body) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(body);
  if (!body || p < dataBlock || p >= dataBlock + sizeof dataBlock) return 0;
  return static_cast<uint32_t>(p - dataBlock);
}

void Web::draw(Point3 anchor) {
  if (fade <= 0) return;
  const Point3 mid = midpoint(anchor, head);
  whiteLine(anchor, mid, fade, 0);
  GameObject* t = caught ? target() : nullptr;
  _modelHeader* model = t ? t->getModel() : nullptr;
  AnimationState* anim = t && (t->flags & kObjCreature) ? &static_cast<Creature*>(t)->anim : nullptr;
  DrawWebSplay(mid, 0, head, fade, strands, 5, wrap, t, model, anim, strandSeedOf(t));
}

void webShotFrame(Creature* spider, Web& web, Point3 anchor, bool loosed, int holdingState) {
  GameObject* e = spider->enemyObject();
  if (loosed && e && (e->flags & kObjCreature)) web.start(anchor, static_cast<Creature*>(e), 300.0f, spider->clock);
  if (!web.bActive()) spider->setState(kStatePursue);
  else if (web.caught) spider->setState(holdingState);
}

void webHoldFrame(Creature* spider, Web& web, float reach, int attackState) {
  if (!web.bActive()) spider->setState(kStatePursue);
  if (!spider->enemyObject()) return;
  if (spider->enemyInZone(reach, 2000)) {
    // The web is let go first so that its pull doesn't go on through the attack.
    web.breakWeb();
    spider->setState(attackState);
  }
  spider->turnToFaceEnemy();
}

// ---- the fan ---------------------------------------------------------------------------

void DrawWebSplay(Point3 from, int alphaFrom, Point3 to, int alphaTo, int strands, int rungs, float spread,
                  GameObject* target, _modelHeader* model, AnimationState* anim, uint32_t seed) {
  if ((alphaFrom == 0 && alphaTo == 0) || strands == 0) return;
  Point3 step = {0, 0, 0};
  if (strands >= 2) {
    const Point3 d = kindSub(to, from);
    // The strands spread across the line. Five strands with a spread of 8 give a step of 2, and
    // the loop places their ends at 0, 2, -2, 4 and -4.
    step = kindScale(kindNormalise({-d.y, d.x, d.z}), spread / static_cast<float>(strands - 1));
  }
  const int points = target && model ? modelGetNmShadowPoints(model) : 0;
  const int crossAlpha = (alphaFrom > alphaTo ? alphaFrom : alphaTo) / 4;
  // The end of the last strand on each side; strand 0 starts both sides.
  Point3 last[2] = {to, to};
  for (int s = 0; s < strands; ++s) {
    Point3 e;
    if (points > 0) {
      float r;
      // A caught body lends its own points as strand ends. The index comes from the high half of
      // the seed because the low bits of such a generator repeat in short cycles. The same seed
      // finds the same points again in the next frame.
      modelGetShadowPos(model, anim, target->pos, target->yaw, static_cast<int>((seed >> 16) % points), &e, &r,
                        nullptr, 1.0f);
      seed = seed * 1664525u + 1013904223u;
    } else {
      const float k = static_cast<float>((s + 1) / 2) * ((s & 1) ? 1.0f : -1.0f);
      e = kindAdd(to, kindScale(step, k));
    }
    whiteLine(from, e, alphaFrom, alphaTo);
    if (s > 0 && rungs > 0) {
      // Cross threads join this strand to the previous one on its side, and their gaps shrink by a
      // fifth towards the root. Five rungs sit at about 0.79, 0.66, 0.56, 0.48 and 0.41 of the
      // length.
      const Point3 p = last[s & 1];
      Point3 u = kindScale(kindSub(e, from), 1.0f / static_cast<float>(rungs));
      Point3 w = kindScale(kindSub(p, from), 1.0f / static_cast<float>(rungs));
      Point3 a = kindSub(e, kindScale(u, 0.25f));
      Point3 b = kindSub(p, kindScale(w, 0.25f));
      for (int i = 0; i < rungs; ++i) {
        u = kindScale(u, 0.8f);
        w = kindScale(w, 0.8f);
        a = kindSub(a, u);
        b = kindSub(b, w);
        whiteLine(a, b, crossAlpha, crossAlpha);
      }
    }
    if (s == 0) last[0] = last[1] = e;
    else last[s & 1] = e;
  }
}

// ---- the trap --------------------------------------------------------------------------

bool WebTrap::frameNmBefore(int32_t frame) { return frameNm < frame; }

void WebTrap::setUp(Point3 farPoint) {
  farAnchor = farPoint;
  flags |= kObjPassable;
  strands = 1;
  nextStruggleFrame = 0;
  cullRadius = 255;
  cullHeight = 255;
  removalCountdown = kWebTrapRemoval;
  wrap = 0.0f;
  nearCentre = farCentre = midpoint(pos, farAnchor);
  texture = webTexture();
  opacity = 0;
  const uint32_t lowHalf = static_cast<uint32_t>(eRand());
  look = lowHalf | (static_cast<uint32_t>(eRand()) << 16);
  objectAddToRunList(this);
}

WebTrap::WebTrap(Point3 position, short y, char** tagList) : GameObject(position, nullptr, tagList) {
  holding = 0;
  yaw = y;
  const Point3 start = {position.x, position.y, position.z + kWebTrapRaise};
  const Point3 span = {kWebTrapReach * isin(y), kWebTrapReach * icos(y), 0.0f};
  // The trap needs something within reach to hold its far end. Without a hit it is queued for
  // deletion and setUp never puts it on the run list.
  const float t = worldHitscan(world, start, span, 1200.0f, 0);
  if (t > 0.0f && t <= 1.0f) {
    endFrame = -1;
    setUp(kindAdd(start, kindScale(span, t)));
  } else {
    objectAddToDeleteList(this);
  }
}

WebTrap::WebTrap(Point3 nearAnchor, Point3 far) : GameObject(nearAnchor, nullptr, nullptr) {
  holding = 0;
  endFrame = frameNm + kWebTrapHold;
  setUp(far);
}

WebTrap::~WebTrap() { listDestroy(&caughtLink); }

GameObject* WebTrap::clone() { return objectCopyOf(*this); }

GameObject* WebTrap::caughtObject() const { return kindLinked(caughtLink); }

void WebTrap::msg_run() {
  if (!holding) {
    Point3 start = {pos.x, pos.y, pos.z + kWebTrapRaise};
    Point3 span = kindSub(farAnchor, pos);
    GameObject* ignored = this;
    for (int i = 0; i < kTrapScanSteps; ++i) {
      GameObject* hit = nullptr;
      const float t = worldHitscanWithObjects(world, start, span, 1200.0f, ignored, &hit, 0, 0);
      // Only what stands between the anchors is in the web: the trace runs
      // on past the far anchor.
      if (!hit || t < 0.0f || t > 1.0f) break;
      // typeid compares the exact type, so widows and the queen don't get stuck; the trace goes on
      // past them.
      const std::type_info& kind = typeid(*hit);
      if ((hit->flags & (kObjCreature | kObjPlayer)) && kind != typeid(BlackWidow) && kind != typeid(SpiderQueen)) {
        holding = 1;
        catchPoint = kindAdd(start, kindScale(span, t));
        strands = 4;
        kindLink(&caughtLink, hit);
        break;
      }
      start = kindAdd(start, kindScale(span, t));
      span = kindSub(farAnchor, start);
      ignored = hit;
    }
  }
  GameObject* caught = caughtObject();
  if (holding && !caught) endFrame = 0;
  if (caught) {
    if (wrap < caught->radius) wrap += 0.5f;
    if (caught->flags & kObjCreature) {
      auto* c = static_cast<Creature*>(caught);
      // The countdown stays full while the trap is whole, and the pull is three times the distance
      // from the catch point: 10 units give 30. In the frame after the tear it is one lower, and
      // the force is cleared that once.
      if (removalCountdown == kWebTrapRemoval) {
        c->hurtForce = 3.0f * flatDistance(caught->pos, catchPoint);
        c->hurtYaw = iatan2(catchPoint.y - caught->pos.y, catchPoint.x - caught->pos.x);
      } else if (removalCountdown == kWebTrapRemoval - 1) {
        c->hurtForce = 0.0f;
      }
    }
    if (nextStruggleFrame < frameNm && walkingPlayer(caught)) {
      // Four strands take four struggles: three wear them down to one and the next ends the trap.
      if (strands < 2) endFrame = 0;
      else --strands;
      nextStruggleFrame = frameNm + kWebTrapStruggleGap;
    }
  }
  const bool whole = intact();
  if (whole) {
    nearCentre = holding && caught ? caught->pos : midpoint(pos, farAnchor);
    farCentre = nearCentre;
  } else {
    // Once torn, the two halves shrink back to their own anchors by 18 units a frame.
    nearCentre = kindSub(nearCentre, kindScale(kindNormalise(kindSub(nearCentre, pos)), 18.0f));
    farCentre = kindSub(farCentre, kindScale(kindNormalise(kindSub(farCentre, farAnchor)), 18.0f));
  }
  if (removalCountdown > 0) --removalCountdown;
  if (whole) {
    removalCountdown = kWebTrapRemoval;
    if (opacity < 70) opacity += 2;
  } else if (opacity > 0) {
    opacity = opacity > 2 ? opacity - 2 : 0;
  }
  // Must stay last, since no member may be touched after the delete.
  if (removalCountdown <= 0) delete this;
}

void WebTrap::msg_draw() {
  GameObject* caught = caughtObject();
  GameObject* target = caught && (caught->flags & kObjCreature) ? caught : nullptr;
  _modelHeader* model = target ? target->getModel() : nullptr;
  AnimationState* anim = target ? &static_cast<Creature*>(target)->anim : nullptr;
  // Both fans get the same seed, so they fasten to the same points of the victim. The countdown
  // doubles as the opacity at the anchors, which fades a torn web as it runs down.
  DrawWebSplay(pos, removalCountdown, nearCentre, 0, strands, 10, wrap, target, model, anim, look);
  DrawWebSplay(farAnchor, removalCountdown, farCentre, 0, strands, 10, wrap, target, model, anim, look);
  const short turn = static_cast<short>(look);
  P_FaceSprite(pos, 0.0f, 9000.0f, 255, 255, 255, opacity, texture, turn, 1);
  P_FaceSprite(farAnchor, 0.0f, 9000.0f, 255, 255, 255, opacity, texture, static_cast<short>(turn + 16384), 1);
}

GameObject* makeWebTrap(Point3 pos, short yaw, char** tags) { return creatureNew<WebTrap>(pos, yaw, tags); }
