// Raising a fallen player: a fresh Player object near the crystal with half
// its maximum health, a short protection, a light, a sound and particles
// gathering on the body.
#include <cmath>

#include "gamecore/graphics/model.h"
#include "gamecore/graphics/particle.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/net/net.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/player/player.h"
#include "gamecore/player/playerfight.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/player/recall.h"
#include "gamecore/props/fxobjects.h"

namespace {

ParticleDef resurectParticle;
bool resurectParticleBuilt = false;

// The body's share of the particle budget per emitted particle.
constexpr float kParticleCost = 8.09e10f;

}  // namespace

void playerRaisePlayer(int n, Point3 where) {
  if (n < 0 || n > 3) return;
  if (netPlayerIsLocal(n)) gameNetKick(1);
  // The new object's block first: without one the fallen body stays.
  void* block = blockAlloc(sizeof(Player));
  if (!block) return;
  if (Player* old = playerGetObject(n)) delete old;
  const Point3 spot = objectFindEmptySpot(where, 96, 24, nullptr);
  const short yaw = static_cast<short>(randNext(&syncRandState));
  Player* body = new (block) Player(spot, yaw, n, 0);
  player[n].health = player[n].maxHealth * 0.5f;
  body->resurectEffect();
}

void Player::resurectEffect() {
  noControlCountdown = static_cast<int16_t>(recallOn ? 1 : netNetworkMode ? 75 : 50);
  flags |= kObjNoGridDraw;
  new LightEffect(Point3{pos.x, pos.y, pos.z + 36.0f}, 128, 128, 256, -50, 0, 0, 0, 0, 240, 120, 0,
                  static_cast<float>(noControlCountdown) * 0.02f, nullptr, 0);
  playerPlayFx("spel_cas_curelw.anm", this);
  if (!resurectParticleBuilt) {
    setParticleDef(&resurectParticle, 70, 83, 74, 35, 31, 43, 75, 55, 0.0f, 19.6f, 0.0f, 3, 1, 8, nullptr);
    resurectParticleBuilt = true;
  }
  if (!bodyModel) return;
  auto u = [this] { return static_cast<float>(eRand()) / 65536.0f; };
  const int points = modelGetNmShadowPoints(bodyModel);
  float budget = 0.0f;
  for (int i = 0; i < points; ++i) {
    Point3 p{};
    float s = 0.0f;
    modelGetShadowPos(bodyModel, &anim, pos, yaw, i, &p, &s, nullptr, 1.0f);
    // A size from the model that is not a number would make the budget
    // endless; a huge one is held to a few particles per point.
    if (!std::isfinite(s)) continue;
    budget += s * s * s;
    for (int emitted = 0; budget > 0.0f && emitted < kResurrectParticlesPerPoint; ++emitted) {
      budget -= kParticleCost;
      const float j = s * 0.00001f * 35.35f;
      Point3 b{p.x + (u() - 0.5f) * j, p.y + (u() - 0.5f) * j, p.z + (u() - 0.5f) * j};
      Point3 r{};
      do {
        r = Point3{2.0f * u() - 1.0f, 2.0f * u() - 1.0f, 2.0f * u() - 1.0f};
      } while (r.x * r.x + r.y * r.y + r.z * r.z > 1.0f);
      Point3 start{b.x + 40.963f * r.x, b.y + 40.963f * r.y, b.z + 40.963f * r.z};
      const float k = -0.5f * 0.2808989f * 40.963f;
      Point3 velocity{k * r.x, k * r.y, k * r.z};
      P_AddParticle(&resurectParticle, &start, &velocity, u() * 0.4f);
    }
    if (budget > 0.0f) budget = 0.0f;
  }
}
