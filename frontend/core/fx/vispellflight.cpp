// Spell events that travel to the targets: projectiles in four flight
// patterns, handed to the target's list on arrival, and lightning strikes
// drawn while the target's list runs.
#include <cmath>
#include <new>

#include "frontend/core/sprites/vicsprite.h"
#include "frontend/core/fx/vilightningfx.h"
#include "frontend/core/fx/viparticlesystem.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/fx/vispellfx.h"
#include "frontend/core/fx/vispellfxbits.h"
#include "platform/crand.h"

using vispellfx::since;
using vispellfx::spriteOf;
using vispellfx::translation;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kArrivalDistance = 3.0f;

// A zero or non-finite length gives the default vector instead of a division by zero. flightFrame
// compares against that value to detect a missing direction, so it has to stay the failure result.
VIVect3 unit(const VIVect3 &v) {
  float m = v.Magnitude();
  return m > 0.0f && std::isfinite(m) ? v * (1.0f / m) : VIVect3();
}

// The frame whose third row points along f: right = (0, 1, 0) x f and
// up = f x right. A flight straight up or down takes its right from the z
// axis instead; no direction at all gives the identity.
void flightFrame(const VIVect3 &f, const VIVect3 &position, VIMatrix44 &m) {
  VIVect3 forward = unit(f);
  m.Identity();
  if (forward == VIVect3()) {
    m[3] = VIVect4(position.x, position.y, position.z, 1.0f);
    return;
  }
  // For f = (0, 0, 1) this gives right = (1, 0, 0) and up = (0, 1, 0). A vertical f is parallel to
  // the y axis, so the product vanishes and the z axis has to step in.
  VIVect3 right = unit(Cross(VIVect3(0.0f, 1.0f, 0.0f), forward));
  if (right == VIVect3()) right = unit(Cross(VIVect3(0.0f, 0.0f, 1.0f), forward));
  VIVect3 up = unit(Cross(forward, right));
  m[0] = VIVect4(right.x, right.y, right.z, 0.0f);
  m[1] = VIVect4(up.x, up.y, up.z, 0.0f);
  m[2] = VIVect4(forward.x, forward.y, forward.z, 0.0f);
  m[3] = VIVect4(position.x, position.y, position.z, 1.0f);
}

VIVect3 apply(const VIMatrix44 &m, const VIVect3 &v) {
  VIVect3 out;
  m.Mul(v, out);
  return out;
}

// The arc's height at a distance along a flight of length D: none for a
// flight of no length or no speed.
float arcHeight(float along, float d, float speed) {
  if (!(d > 0.0f) || !(speed != 0.0f)) return 0.0f;
  // Zero at both ends and highest halfway: d = 10, speed = 10 and along = 5 give 1 * 100 / 100 =
  // 1. Doubling the speed quarters the height.
  float h = std::sin(kPi * along / d) * d * d / (speed * speed);
  return std::isfinite(h) ? h : 0.0f;
}

// The draws sit in separate statements because C++ fixes no evaluation order for the operands of a
// subtraction; swapped draws would flip the sign for the same random sequence.
float jitter(float a) {
  int first = hostRand();
  int second = hostRand();
  return static_cast<float>(first - second) * (1.0f / 2147483648.0f) * a;
}

}  // namespace

// --- projectiles ---

void VISpellEventDriver::NewPlayTargetProjectile(VISpellEvent *e) {
  // Bits 0 to 7 hold the start point, bits 8 to 11 the flight pattern and bit 12 the weapon-copy
  // flag: 0x1203 is point 3, pattern 2, with a weapon copy.
  uint32_t launch = static_cast<uint32_t>(e->param3);
  int point = static_cast<int>(launch & 0xFF);
  int pattern = static_cast<int>((launch >> 8) & 15);
  bool weapon = (launch & (1u << 12)) != 0;
  VIParticleSystem &ps = scene->GetParticleSystem();
  bool particles = e->param2 >= 0 && ps.IsParticleDefinition(e->param2);
  // Runs secondaryCount + 1 times, so two secondaries give i = 0, 1 and 2. A pass that succeeds
  // makes its own event for that target's driver.
  for (int i = 0; i <= owner->secondaryCount; ++i) {
    bool made;
    VISpellEventDriver *d = startTargetList(static_cast<uint32_t>(e->param1), i, &made);
    if (!made || d == nullptr || actor == -1) continue;
    auto *ev = new (std::nothrow) VISpellActiveEvent(scene, e, now());
    if (ev == nullptr) continue;
    VISprite *c = spriteOf(*scene, actor);
    VICSprite *character = c != nullptr && c->type == VISpriteCharacter ? static_cast<VICSprite *>(c) : nullptr;
    int weaponSprite = -1;
    if (character != nullptr && weapon) {
      // Attachment 1 is tried only when attachment 0 yields no sprite. If both fail, weaponSprite
      // stays negative and makeCopy does nothing.
      weaponSprite = character->GetAttachSprite(character->GetItemAttachment(0));
      if (weaponSprite < 0) weaponSprite = character->GetAttachSprite(character->GetItemAttachment(1));
    }
    auto makeCopy = [&](int k) {
      if (weaponSprite < 0) return;
      // Parked at y = -8000 until ProcessProjectileEvent gives the copy its first transform.
      int a = scene->CreateActor(VIVect3(0.0f, -8000.0f, 0.0f), VIVect3(), 1.0f, weaponSprite);
      if (a < 0) return;
      scene->SetActorCollideable(a, 0);
      ev->actors[k] = a;
    };
    auto makeEmitter = [&](int k) {
      if (!particles) return;
      ev->emitters[k] = new (std::nothrow) VIParticleEmitter;
      if (ev->emitters[k] != nullptr) ev->emitters[k]->Create(&ps, ps.ParticleDefinition(e->param2));
    };
    makeCopy(0);
    makeEmitter(0);
    if (pattern == 1) {
      ev->phase = point == 3 ? 0.0f : static_cast<float>(hostRand()) * 0.000187020749f;
      ev->radius = 0.0f;
    } else if (pattern == 2) {
      // A full phase makes the first ProcessProjectileEvent call pick a jitter goal at once.
      ev->phase = 1.0f;
    }
    // Anything but a character launches from its actor location whatever the start point says, and
    // gets no second copy or emitter.
    if (character == nullptr) {
      ev->position = scene->GetActorLocation(actor);
    } else {
      VIMatrix44 m0, m1;
      GetNodeTransform(actor, 0, m0);
      GetNodeTransform(actor, 1, m1);
      VIVect3 p0 = translation(m0), p1 = translation(m1);
      if (point == 0) {
        ev->position = p0;
      } else if (point == 1) {
        ev->position = p1;
      } else if (point == 2 || point == 3) {
        ev->position = (p0 + p1) * 0.5f;
      }
      if (point == 3) {
        // The two nodes relative to the launch point, in the caster's frame
        // (its rotation undone).
        VIMatrix44 t;
        scene->GetActorTransform(actor, t);
        VIVect3 rows[3] = {VIVect3(t[0].x, t[0].y, t[0].z), VIVect3(t[1].x, t[1].y, t[1].z),
                           VIVect3(t[2].x, t[2].y, t[2].z)};
        VIVect3 d0 = p0 - ev->position, d1 = p1 - ev->position;
        // Dotting with the rows undoes the rotation: if row 0 is (0, 0, -1), a node at (0, 0, -2)
        // from the launch point gets x = 2. The offsets can then be replayed in the flight's own
        // frame.
        ev->offsets[0] = VIVect3(Dot(d0, rows[0]), Dot(d0, rows[1]), Dot(d0, rows[2]));
        ev->offsets[1] = VIVect3(Dot(d1, rows[0]), Dot(d1, rows[1]), Dot(d1, rows[2]));
        // A second copy or emitter is what makes ProcessProjectileEvent treat the flight as a
        // pair, so slot 1 is filled for point 3 alone.
        makeCopy(1);
        makeEmitter(1);
        // Pattern 2 first moves nextJitter into previousJitter, so this seed makes a pair start
        // out from the two nodes.
        ev->nextJitter[0] = ev->offsets[0];
        ev->nextJitter[1] = ev->offsets[1];
      }
    }
    // Stays fixed while position moves; the flight length and the arc are measured from it.
    ev->origin = ev->position;
    // A driver holds one projectile, so one still in flight to this target is replaced by the new
    // one.
    delete d->projectileEvent;
    d->projectileEvent = ev;
  }
}

// Runs on the target's driver, so actor is the target here, whereas in NewPlayTargetProjectile it
// is the launcher. Returns 1 while in flight and 0 once the event has moved to inactiveEvents.
// projectileEvent must be set. A destroyed target (actor == -1) counts as an arrival, which lets
// the event retire.
int VISpellEventDriver::ProcessProjectileEvent() {
  VISpellActiveEvent *ev = projectileEvent;
  bool arrived = actor == -1;
  if (!arrived) {
    if (spriteOf(*scene, actor) == nullptr) return 1;
    const VISpellEvent &e = *ev->event;
    int pattern = static_cast<int>((static_cast<uint32_t>(e.param3) >> 8) & 15);
    float dt = scene->GetParticleSystem().DeltaTime();
    VIMatrix44 aim;
    // The aim point is read again on each call, so the projectile follows a moving target.
    GetNodeTransform(actor, 4, aim);
    VIVect3 target = translation(aim);
    float flight = (target - ev->origin).Magnitude();
    float r = (ev->position - target).Magnitude();
    VIMatrix44 m;
    flightFrame(target - ev->position, ev->position, m);
    // Shrinks the offsets over the last 1 / 0.6, about 1.67, units so that the points converge on
    // the target: r = 1 gives 0.6, r = 0 gives 0.
    float s = 0.6f * r < 1.0f ? 0.6f * r : 1.0f;
    bool two = ev->emitters[1] != nullptr || ev->actors[1] != -1;
    int points = two ? 2 : 1;
    VIVect3 p[2] = {ev->position, ev->position};
    if (pattern == 1) {
      VIMatrix44 n;
      n.RotateHPR(VIVect3(0.0f, 0.0f, ev->phase));
      ev->phase += e.value3 * 5.0f * dt;
      if (two) {
        for (int i = 0; i < 2; ++i) p[i] = apply(m, apply(n, ev->offsets[i] * s));
      } else {
        // Grows by 3 a second up to value2: with value2 = 1.5 the spiral is at full width after
        // half a second.
        ev->radius += 3.0f * dt;
        if (ev->radius > e.value2) ev->radius = e.value2;
        p[0] = apply(m, apply(n, VIVect3(ev->radius * s, 0.0f, 0.0f)));
      }
    } else if (pattern == 2) {
      // The points glide from the previous goal to the next as phase runs from 0 to 1 at 15 a
      // second. With dt = 1/30 it takes the values 0 and 0.5, then a new goal is drawn.
      if (ev->phase >= 1.0f) {
        for (int i = 0; i < points; ++i) {
          ev->previousJitter[i] = ev->nextJitter[i];
          float jx = jitter(0.2f);
          float jy = jitter(0.2f);
          float jz = jitter(0.05f);
          VIVect3 j(jx, jy, jz);
          ev->nextJitter[i] = (two ? ev->offsets[i] + j : j) * e.value2;
        }
        ev->phase = 0.0f;
      }
      for (int i = 0; i < points; ++i) {
        VIVect3 local = ev->previousJitter[i] + (ev->nextJitter[i] - ev->previousJitter[i]) * ev->phase;
        p[i] = apply(m, local * s);
      }
      ev->phase += 15.0f * dt;
    } else {
      // Straight, the arc's base, and the patterns that must not be authored.
      if (two)
        for (int i = 0; i < 2; ++i) p[i] = apply(m, ev->offsets[i] * s);
      if (pattern == 3) {
        // Only the drawn points are lifted. ev->position stays on the straight line, so the arc
        // does not disturb the arrival test.
        float h = arcHeight((ev->position - ev->origin).Magnitude(), flight, e.value1);
        for (VIVect3 &q : p) q.y += h;
      }
    }
    VIVect3 toward = target - ev->position;
    for (int i = 0; i < 2; ++i) {
      if (ev->emitters[i] == nullptr) continue;
      ev->emitters[i]->SetLocation(p[i]);
      ev->emitters[i]->SetDirection(toward);
      ev->emitters[i]->Update();
    }
    // value1 is the speed in units a second. Exactly at the target the direction is zero, so the
    // step is zero too and the test below reports arrival.
    VIVect3 step = unit(toward) * (e.value1 * dt);
    if (ev->actors[0] != -1 || ev->actors[1] != -1) {
      VIVect3 g = toward;
      if (pattern == 3) {
        // On an arc the copy points along the curve: the raised point two steps ahead minus the
        // point drawn now.
        VIVect3 ahead = ev->position + step * 2.0f;
        ahead.y += arcHeight((ahead - ev->origin).Magnitude(), flight, e.value1);
        g = ahead - p[0];
      }
      VIMatrix44 frame;
      flightFrame(g, VIVect3(), frame);
      VIVect3 hpr;
      frame.ConvertToEulerZXY(hpr);
      for (int i = 0; i < 2; ++i)
        if (ev->actors[i] != -1) scene->SetActorTransform(ev->actors[i], hpr, 1.0f, p[i]);
    }
    // A non-finite step is dropped, since adding it would spoil position for the rest of the
    // flight.
    if (std::isfinite(step.x) && std::isfinite(step.y) && std::isfinite(step.z)) ev->position += step;
    float after = (ev->position - target).Magnitude();
    // Arrival means the distance has stopped shrinking and is below 3. From r = 0.4 a step of 1
    // overshoots to 0.6 and arrives; from r = 2 a step of 0.5 leaves 1.5, so the flight goes on.
    arrived = !(after < r) && after < kArrivalDistance;
  }
  if (!arrived) return 1;
  // The event changes owner here; leaving the pointer set would have the driver process a retired
  // event again.
  projectileEvent = nullptr;
  inactiveEvents.AddTail(ev);
  return 0;
}

// --- lightning ---

void VISpellEventDriver::NewPlayTargetLightning(VISpellEvent *e) {
  for (int i = 0; i <= owner->secondaryCount; ++i) {
    bool made;
    VISpellEventDriver *d = startTargetList(static_cast<uint32_t>(e->param1), i, &made);
    // Unlike a projectile, a strike already running on this target is kept and the new one is
    // skipped.
    if (!made || actor == -1 || d == nullptr || d->lightningEvent != nullptr) continue;
    auto *ev = new (std::nothrow) VISpellActiveEvent(scene, e, now());
    if (ev == nullptr) continue;
    ev->actors[0] = actor;  // the source, not owned
    d->lightningEvent = ev;
  }
}

void VISpellEventDriver::ProcessLightningEvent() {
  VISpellActiveEvent *ev = lightningEvent;
  const VISpellEvent &e = *ev->event;
  int source = ev->actors[0];
  int32_t elapsed = since(now(), ev->startTime);
  // A slot without a bolt keeps its flag true, so in the single-bolt modes bolt 0 alone decides
  // when the strike ends.
  bool alive[2] = {true, true};
  if (actor == -1 || source == -1 || !scene->IsActor(source)) {
    alive[0] = alive[1] = false;
  } else {
    if (spriteOf(*scene, actor) == nullptr) return;
    auto nodePosition = [&](int a, int node) {
      VIMatrix44 m;
      // An actor that lacks the node strikes from its own transform.
      if (GetNodeTransform(a, node, m) < 0) scene->GetActorTransform(a, m);
      return translation(m);
    };
    // Source points 4 to 255 must not be authored; they strike from node 0.
    int mode = e.param2 & 0xFF;
    VIVect3 n0 = nodePosition(source, 0), n1 = nodePosition(source, 1);
    // Mode 3 keeps both points and draws a bolt from each; the other modes create only bolt 0,
    // from node 0, node 1 or the midpoint.
    VIVect3 from[2] = {n0, n1};
    if (mode == 1) from[0] = n1;
    if (mode == 2) from[0] = (n0 + n1) * 0.5f;
    VIMatrix44 t0, t1;
    GetNodeTransform(actor, 0, t0);
    GetNodeTransform(actor, 1, t1);
    VIVect3 to = (translation(t0) + translation(t1)) * 0.5f;
    if (bolts[0] == nullptr) bolts[0] = new (std::nothrow) VILightning;
    if (mode == 3 && bolts[1] == nullptr) bolts[1] = new (std::nothrow) VILightning;
    // Seconds become whole milliseconds, so 0.0335 gives 33. The range check comes first because
    // converting an out-of-range double to int is undefined; such a frame counts as 0.
    double ms = static_cast<double>(scene->GetParticleSystem().DeltaTime()) * 1000.0;
    int step = std::isfinite(ms) && ms > 0.0 && ms < 2147483647.0 ? static_cast<int>(ms) : 0;
    for (int i = 0; i < 2; ++i) {
      VILightning *b = bolts[i];
      if (b == nullptr) continue;
      // The charge is refilled until param3 milliseconds have passed. After that the bolt lives on
      // only while its own charge stays above 0.
      if (elapsed <= e.param3) b->SetCharge(1.0f);
      b->SetColor(VIColor32F(e.value1, e.value2, e.value3, 1.0f));
      b->SetLocation(from[i], to);
      b->SetMaxBranchCount(e.param4);
      b->Update(step);
      // Without the lightning material there is nothing to draw with.
      if (scene->GetRaster() != nullptr && VILightningFxMaterial() >= 0) b->Render(*scene->GetRaster());
      alive[i] = b->Charge() > 0.0f;
    }
  }
  // Both conditions are needed: with param3 = 500, a strike whose source vanishes at 200 is kept
  // until elapsed passes 500.
  if (elapsed > e.param3 && (!alive[0] || !alive[1])) deleteStrike();
}
