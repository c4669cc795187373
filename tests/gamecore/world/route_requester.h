// A test object that asks for routes and records what it is answered: each
// msg_route outcome in order and the route buffer it handed over.
#pragma once

#include <vector>

#include "gamecore/objects/gameobj.h"
#include "gamecore/world/route.h"

class RouteRequester : public GameObject {
 public:
  static constexpr int kCapacity = 16;
  explicit RouteRequester(Point3 p = {0, 0, 0}) : GameObject(p, nullptr, nullptr) {
    for (RouteBuffer& b : buffer) b = {7777, 7777};
  }
  void msg_route(int found) override { answers.push_back(found); }
  // The route as delivered: the points up to the {-1, -1} or the capacity.
  std::vector<RouteBuffer> route() const {
    std::vector<RouteBuffer> r;
    for (const RouteBuffer& b : buffer) {
      if (b.x == -1 && b.y == -1) break;
      r.push_back(b);
    }
    return r;
  }
  RouteBuffer buffer[kCapacity];
  std::vector<int> answers;
};
