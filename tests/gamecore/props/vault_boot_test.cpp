// The sample disc's vault, booted headless: its goods, chests, lights,
// strange works, doors, shooters, portal and boat of bones all stand once it
// has loaded, each with its looks from the disc; the plate before the secret
// door opens it, the switch by the rolling door opens that, a blow breaks a
// crate, and the picture shows a crate of the dark stone on the grey floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "gamecore/creatures2/jumpgate.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/prop.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/autoobject.h"
#include "gamecore/props/containers.h"
#include "gamecore/props/lightprops.h"
#include "gamecore/props/logic.h"
#include "gamecore/props/missiletrap.h"
#include "gamecore/props/props.h"
#include "gamecore/props/vehicle.h"
#include "gamecore/props/worldparts.h"
#include "tests/gamecore/creatures1/level_boot.h"

namespace {

using namespace creaturetests;

struct VaultWatch {
  std::vector<std::string> missing;  // kinds not made, or made without their looks
  bool plateDown = false;
  bool secretOpened = false;
  bool rollOpened = false;
  bool crateBroken = false;
  std::pair<int, int> crateOnScreen;
};
VaultWatch& vault() {
  static VaultWatch w;
  return w;
}

template <class T>
void need(const char* what, size_t atLeast = 1) {
  if (levelObjectsOf<T>().size() < atLeast) vault().missing.push_back(what);
}

// The level's object of the class nearest a point of the floor.
template <class T>
T* nearest(float x, float y) {
  T* best = nullptr;
  float bestD = 1e30f;
  for (T* o : levelObjectsOf<T>()) {
    const float d = (o->pos.x - x) * (o->pos.x - x) + (o->pos.y - y) * (o->pos.y - y);
    if (d < bestD) bestD = d, best = o;
  }
  return best;
}

void standAt(float x, float y) {
  Player* p = playerGetObject(0);
  p->pos = {x, y, 0.0f};
  p->yaw = 16384;
  objectUpdateInGrid(p);
}

void watchVault(int field) {
  VaultWatch& w = vault();
  if (field == 0) {
    need<Container>("goods", 15);
    need<CosmeticProp>("spilled sack");
    need<Chest>("chests", 4);
    need<Torch>("fires, fire pots and the oil lamp", 5);
    need<Candle>("candles", 2);
    need<Candle2>("third candle");
    need<Lamp>("lamp");
    need<HateHole>("hateful hole");
    need<HateBridge>("hateful bridge");
    need<HateGate>("hateful gate");
    need<HateInto>("hateful flame");
    need<GothTrap>("crumbling wall");
    need<HackDoor>("arena door");
    need<SkulBoat>("boat of bones");
    need<RollDoor>("rolling door");
    need<DoorSecret>("secret door");
    need<Switch>("switch");
    need<FloorSwitch>("floor plate");
    need<PokeReflector>("reflector");
    need<Shooter>("shooters", 2);
    need<JumpGate>("hurting portal");
    for (Container* c : levelObjectsOf<Container>())
      if (!c->model) w.missing.push_back(std::string("the looks of ") + c->modelName);
    for (AutoProp* a : levelObjectsOf<AutoProp>())
      if (!a->model) w.missing.push_back(std::string("the looks of ") + a->name);
    for (Chest* c : levelObjectsOf<Chest>())
      if (!c->resMap || !c->resMap[1].resource) w.missing.push_back("a chest's looks");
  }
  // Onto the plate before the secret door.
  if (field >= 5 && field < 60) standAt(200.0f, 330.0f);
  if (FloorSwitch* plate = nearest<FloorSwitch>(200.0f, 330.0f)) w.plateDown |= plate->state == 1;
  if (DoorSecret* door = nearest<DoorSecret>(200.0f, 408.0f)) w.secretOpened |= door->opened != 0;
  // Beside the switch, which the player uses.
  if (field >= 60 && field < 80) standAt(-320.0f, 340.0f);
  if (field == 70)
    if (Switch* s = nearest<Switch>(-300.0f, 370.0f)) s->msg_poke(0);
  if (RollDoor* door = nearest<RollDoor>(-240.0f, 400.0f)) w.rollOpened |= door->opened != 0;
  // Back at the start, a blow to the ice crate.
  if (field >= 80 && field < 85) standAt(0.0f, -620.0f);
  Container* crate = nearest<Container>(-430.0f, -380.0f);
  const bool crateThere = crate && crate->state == 0 && std::fabs(crate->pos.x + 430.0f) < 20.0f;
  if (field == 90 && crateThere) crate->msg_hurt(100.0f, playerGetObject(0), 0);
  if (field > 90) w.crateBroken |= !crateThere;
  if (Container* dark = nearest<Container>(-160.0f, -380.0f)) w.crateOnScreen = pictureOf({dark->pos.x, dark->pos.y, 10.0f});
}

class VaultBoot : public LevelBoot {};

TEST_F(VaultBoot, EveryPieceStandsThePlateAndTheSwitchOpenTheDoorsAndABlowBreaksACrate) {
  vault() = VaultWatch{};
  const std::vector<uint32_t> picture = runLevel("vault", 140, "vault.png", watchVault);
  const VaultWatch& w = vault();
  EXPECT_TRUE(w.missing.empty()) << "missing: " << w.missing.front();
  EXPECT_TRUE(w.plateDown);
  EXPECT_TRUE(w.secretOpened);
  EXPECT_TRUE(w.rollOpened);
  EXPECT_TRUE(w.crateBroken);
  const int dark = pixelsNear(picture, w.crateOnScreen, 16,
                              [](int r, int g, int b) { return std::max({r, g, b}) < 70; });
  EXPECT_GT(dark, 40);
}

}  // namespace
