// A level for the vehicle tests: the hazard fixture's flat ground at height 0
// (-1600 to 1600), the tractor's and the boat's lumps built by our own
// writers, and helpers that make vehicles and players and run frames.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gamecore/creatures2/npc.h"
#include "gamecore/kernel/pad.h"
#include "gamecore/objects/gametasks.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/props/vehicle.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/ui/hudmsg.h"
#include "platform/log.h"
#include "gamecore/player/player.h"
#include "gamecore/kernel/emath.h"
#include "gamecore/ui/cutscene.h"
#include "tests/gamecore/props/hazard_fixture.h"
#include "tools/writers/sample/vehicle_pieces.h"

namespace vehicletests {

class VehicleTest : public hazardtests::HazardTest {
 protected:
  void SetUp() override {
    HazardTest::SetUp();
    using namespace toolwriters;
    LumpWriter tractorLump;
    for (const char* piece : {"tractor", "wheelfrnt", "wheelbk", "turret"})
      tractorLump.add(std::string(piece) + ".vif", *vehiclePieceResource(piece));
    for (const char* name : {"lavatractor_idle.anm", "lavatractor_move.anm"})
      tractorLump.add(name, AnimWriter(1, 30).build());
    for (const char* kind : {"accelerate", "decelerate", "wheel_turn", "coll_metal"})
      for (int i = 1; i <= 3; ++i)
        tractorLump.add("lavatractor_" + std::string(kind) + std::to_string(i) + ".anm", AnimWriter(1, 30).build());
    addMemoryLump("tractor.lmp", tractorLump);
    LumpWriter boatLump;
    boatLump.add("boat.vif", *vehiclePieceResource("boat"));
    addMemoryLump("boat.lmp", boatLump);
    LumpWriter millerLump;  // the NPC drivers' files
    millerLump.add("idle.anm", AnimWriter(1, 40).build());
    addMemoryLump("miller.lmp", millerLump);
    for (pad& p : pads) p = pad{};
    for (playerStruct& p : player) p = playerStruct{};
    gameControlPaused = 0;
    localNmPlayersAlive = 1;
    activePlayer = -1;
    std::strcpy(levelName.current, "varnholt");
    hudClearInfoMessage();
    log.clear();
    previousSink = hostSetLogSink([this](std::string_view t) { log += t; });
  }
  void TearDown() override {
    hostSetLogSink(previousSink);
    cutMode = 0;
    HazardTest::TearDown();
  }

  LavaTractor* tractor(Point3 at = {0, 0, 0}, short yaw = 0, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "lump=tractor");
    return static_cast<LavaTractor*>(makeLavaTractor(at, yaw, tags(extra).list()));
  }
  Boat* boat(Point3 at = {0, 0, 0}, short yaw = 0, bool skull = false) {
    char** t = tags({"lump=boat"}).list();
    return static_cast<Boat*>(skull ? makeSkulBoat(at, yaw, t) : makeBoat(at, yaw, t));
  }
  // An NPC named "miller" to take a wheel.
  NPC* miller(Point3 at = {0, 0, 0}) { return static_cast<NPC*>(makeNPC(at, 0, tags({"name=miller"}).list())); }
  // Player n standing at p, alive.
  Player* hero(int n, Point3 p) {
    Player* o = playerBody(n, p);
    player[n].health = 100.0f;
    return o;
  }
  // A barrier line through the points.
  void barrier(std::vector<Point3> points, bool closed = false) {
    std::vector<std::string> t = {"name=barrier", closed ? "continous=1" : "continous=0",
                                  "pcount=" + std::to_string(points.size())};
    for (const Point3& p : points)
      t.push_back("p=" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z));
    gameLineAdd({0, 0, 0}, 0, tags(t).list());
  }
  // The closed "path" square of the given half size about the origin, driven
  // anticlockwise.
  void pathSquare(float half) {
    std::vector<std::string> t = {"name=path", "pcount=4"};
    for (Point3 p : {Point3{-half, -half, 0}, Point3{half, -half, 0}, Point3{half, half, 0}, Point3{-half, half, 0}})
      t.push_back("p=" + std::to_string(p.x) + "," + std::to_string(p.y) + ",0");
    gameLineAdd({0, 0, 0}, 0, tags(t).list());
  }
  // A closed "path" ring of n vertices about the origin, driven anticlockwise.
  void pathRing(float radius, int n) {
    std::vector<std::string> t = {"name=path", "pcount=" + std::to_string(n)};
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * 3.14159265358979 * i / n;
      t.push_back("p=" + std::to_string(radius * std::cos(a)) + "," + std::to_string(radius * std::sin(a)) + ",0");
    }
    gameLineAdd({0, 0, 0}, 0, tags(t).list());
  }
  // A closed "path" line through the points, in order.
  void pathThrough(const std::vector<Point3>& points) {
    std::vector<std::string> t = {"name=path", "pcount=" + std::to_string(points.size())};
    for (const Point3& p : points)
      t.push_back("p=" + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z));
    gameLineAdd({0, 0, 0}, 0, tags(t).list());
  }
  static bool finite(const Vehicle* v) {
    const float values[] = {v->pos.x, v->pos.y, v->pos.z, v->vel.x, v->vel.y, v->vel.z, v->angVel.x,
                            v->angVel.y, v->angVel.z, v->steerAngle, v->rpm, v->throttle, v->quat.w};
    for (float f : values)
      if (!std::isfinite(f)) return false;
    return true;
  }
  static std::string info() {
    std::string s;
    for (int i = 0; infoMessage[i]; ++i) s += static_cast<char>(infoMessage[i] & 0xFF);
    return s;
  }

  std::string log;
  HostLogSink previousSink;
};

}  // namespace vehicletests
