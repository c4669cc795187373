// Stand-in for the level props, effects and vehicles: effects, explosions,
// light flashes, knocks on containers and the ball lightning are recorded,
// nothing is shown.
#include "standins/props.h"

#include <cstdio>
#include <string>

#include "standins/calls.h"

void addEffect(int id, Point3 pos) {
  char line[96];
  std::snprintf(line, sizeof line, "addEffect %d %g %g %g", id, pos.x, pos.y, pos.z);
  standinRecord(line);
}

void makeExplosion(Point3 pos, float size) {
  char line[96];
  std::snprintf(line, sizeof line, "makeExplosion %g %g %g %g", pos.x, pos.y, pos.z, size);
  standinRecord(line);
}

AutoContainer::AutoContainer(char*, Point3 pos, short y, char** tagList) : GameObject(pos, nullptr, tagList) {
  yaw = y;
}
void AutoContainer::msg_hurt(float damage, GameObject* attacker, int kinds) {
  char line[96];
  std::snprintf(line, sizeof line, "AutoContainer::msg_hurt %g %s %d", damage, attacker ? "attacker" : "null", kinds);
  standinRecord(line);
}

LightEffect::LightEffect(Point3 position, float r0, float g0, float b0, float a0, float, float, float, float,
                         float radius0, float radius1, float, float seconds, GameObject*, int)
    : GameObject(position, nullptr, nullptr) {
  flags |= kObjNeverSaved;
  char line[128];
  std::snprintf(line, sizeof line, "LightEffect %g %g %g %g %g %g %g", r0, g0, b0, a0, radius0, radius1, seconds);
  standinRecord(line);
}

StaticFire::StaticFire(Point3 pos, float, int density, float) : GameObject(pos, nullptr, nullptr) {
  flags |= kObjNeverSaved;
  standinRecord("StaticFire " + std::to_string(density));
}

void fxFlyingFire(Point3*, Point3*, float size, float, bool) {
  char line[64];
  std::snprintf(line, sizeof line, "fxFlyingFire %g", size);
  standinRecord(line);
}

void fxRunBallLightning(fxBallLightningState*, GameObject*, GameObject*, Point3, float, int, int) {
  standinRecord("fxRunBallLightning");
}

FlyingText::FlyingText(Point3 at, char* text, int critical, int, int style, int, unsigned short*)
    : GameObject(at, nullptr, nullptr) {
  flags |= kObjNeverSaved;
  char line[96];
  std::snprintf(line, sizeof line, "FlyingText %s %d %d", text, critical, style);
  standinRecord(line);
}

poisonGasSpell::poisonGasSpell(Point3 at, int frames, int size, int c, GameObject*, int damage)
    : GameObject(at, nullptr, nullptr) {
  flags |= kObjNeverSaved;
  char line[96];
  std::snprintf(line, sizeof line, "poisonGasSpell %d %d %d %d", frames, size, c, damage);
  standinRecord(line);
}

Vehicle::Vehicle(Point3 pos) : GameObject(pos, nullptr, nullptr) {}
void Vehicle::Kick() { standinRecord("Vehicle::Kick"); }
