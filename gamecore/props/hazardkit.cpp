/*
 * Shared helpers for things that burn or hurt: an area attack that hands the objects it finds to
 * the combat resolver, light set-up, bursts of smoke, flames and sparks, and script actions with
 * one-way tags. Apart from one static fire item they keep no state of their own between calls.
 * fxFlyingFire takes its particle counts from the two small functions above it, and
 * hazardFireLight fills in the light through the colour and radius helpers before adding it.
 */
#include "gamecore/props/hazardkit.h"

#include <cmath>

#include "gamecore/graphics/particle.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objmove.h"
#include "gamecore/props/fxkit.h"
#include "gamecore/world/camera.h"
#include "gamecore/world/world.h"

int attackObjectsInBox(Box box, int max, HazardFilter filter, GameObject* attacker, float minDamage,
                       float maxDamage, int rating, uint32_t kind, item::description* item) {
  GameObject* found[256];
  // The finder is given max + 1 slots, so the cap of 255 keeps the request within the 256 entries
  // of found.
  if (max > 255) max = 255;
  if (max < 1) return 0;
  objectFindInBox(box.min, box.max, found, max + 1);
  int n = 0;
  for (int i = 0; i < max && found[i]; ++i) {
    GameObject* o = found[i];
    // Skipped objects still use up their place: with max 4 and two of four found objects filtered
    // out, two are attacked and 2 is returned.
    if (o == attacker || (filter && !filter(o, attacker))) continue;
    gameAttackResolver(o, attacker, minDamage, maxDamage, rating, 0, 0, kind, item, false);
    ++n;
  }
  return n;
}

item::description* hazardFireItem() {
  static item::description fire = fxItemWithAttribute(21, 1, 1, 0);
  return &fire;
}

item::description hazardEmptyItem() {
  item::description d;
  d.prefix = d.suffix = 255;
  return d;
}

void hazardLightRadius(Light* light, float radius) {
  light->radius = light->worldRadius = radius;
  // A zero radius gets falloff 0 instead of a division by zero.
  light->falloff = light->worldFalloff = radius != 0.0f ? 1.0f / (radius * radius) : 0.0f;
}

void hazardLightColour(Light* light, int r, int g, int b, int fourth) {
  const int c[4] = {r, g, b, fourth};
  for (int i = 0; i < 4; ++i) {
    light->colour[i] = static_cast<int16_t>(c[i]);
    light->worldColour[i] = static_cast<uint16_t>(c[i]);
  }
}

void hazardFireLight(Light* light, Point3 at, int fourth, float radius, float worldKind) {
  hazardLightColour(light, 255, 128, 0, fourth);
  hazardLightRadius(light, radius);
  light->worldKind = worldKind;
  light->position = at;
  lightAdd(light);
}

// An amount of 2 gives 6 smoke and 20 flame particles; zero or less gives none, though
// fxFlyingFire still adds its two sparks.
int fxFlyingFireSmoke(float amount) { return amount <= 0.0f ? 0 : fxNearest(amount * 3.0f); }
int fxFlyingFireFlames(float amount) { return amount <= 0.0f ? 0 : fxNearest(amount * 10.0f); }

void fxFlyingFire(Point3* position, Point3* velocity, float spread, float amount, bool trailBack) {
  if (!gameCloseToCamera(position)) return;
  const float dx = position->x - worldCameraPos.x, dy = position->y - worldCameraPos.y;
  // 209764 is 458 squared: the small smoke is for fires within 458 units of the camera, height
  // ignored.
  const bool near = (!gameCam || gameCam->GetToggle() == 0) && dx * dx + dy * dy < 209764.0f;
  FxRand r = fxRand(eRandState);
  const Point3 p = *position, v = *velocity;
  const Point3 s = trailBack ? pointAdd(p, pointScale(v, -2.0f)) : p;
  ParticleDef* smoke = near ? &smokeParticleSmall : &smokeParticle;
  for (int i = fxFlyingFireSmoke(amount); i > 0; --i) {
    // Named draws fix the order in which random numbers are used; two calls inside one expression
    // could run in either order.
    const Point3 bv = fxBall(r), bp = fxBall(r);
    Point3 at = pointAdd(s, pointScale(bp, spread)), vel = pointAdd(pointScale(v, 0.75f), pointScale(bv, 4.0f));
    P_AddParticle(smoke, &at, &vel, 0.0f);
  }
  for (int i = fxFlyingFireFlames(amount); i > 0; --i) {
    Point3 at = pointAdd(p, pointScale(fxBall(r), spread)), vel = pointScale(v, 0.5f);
    P_AddParticle(&flameParticle, &at, &vel, 0.0f);
  }
  for (int i = 0; i < 2; ++i) {
    const Point3 bv = fxBall(r), bp = fxBall(r);
    Point3 at = pointAdd(p, pointScale(bp, spread + 2.0f)), vel = pointAdd(pointScale(v, 0.5f), pointScale(bv, 4.0f));
    P_AddParticle(&sparkParticle, &at, &vel, 0.0f);
  }
}

bool hazardOneWay(GameObject* o) { return o->findTagInt("onOnly", 0) != 0 || o->findTagInt("offOnly", 0) != 0; }

int fireActions(GameObject* object, int on) {
  if (object->findTagInt("onOnly", 0) != 0) on = 1;
  if (object->findTagInt("offOnly", 0) != 0) on = 0;
  objectDoMyActions(object, on);
  return on;
}
