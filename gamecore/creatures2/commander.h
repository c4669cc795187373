// Squads of soldiers: a class keeps N slots of commanders, and its soldiers
// gather round the nearest one. Two rules exist, chosen by the Policy:
//
//   FollowerSquads  any number of followers join a commander, which counts
//                   them (T::m_followers); the follower holds a one-way link.
//   PairSquads      a commander takes one partner; both hold a link to the
//                   other, and a commander with a partner is not offered.
//
// T is the soldier class: a Creature with a `ListHead m_commander` (and, for
// followers, an integer `m_followers`). Slots and links are one-way links
// (see kindLink): a commander that is destroyed leaves its slot and its
// followers' links empty by itself, so every operation tolerates empty
// slots and missing links.
#pragma once

#include "gamecore/creatures1/kinds.h"
#include "gamecore/kernel/list.h"
#include "gamecore/objects/gameobj.h"

// Commanders farther than this (600 units, squared) are not found.
constexpr float kCommanderReach2 = 360000.0f;

struct FollowerSquads {
  template <class T>
  static bool offered(const T*) {
    return true;
  }
  template <class T>
  static void join(T* follower, T* commander) {
    kindLink(&follower->m_commander, commander);
    ++commander->m_followers;
  }
  template <class T>
  static void leave(T* follower, T* commander) {
    if (commander && commander->m_followers > 0) --commander->m_followers;
    listDestroy(&follower->m_commander);
  }
};

struct PairSquads {
  template <class T>
  static bool offered(const T* commander) {
    return commander->m_commander.empty();
  }
  template <class T>
  static void join(T* follower, T* commander) {
    kindLink(&follower->m_commander, commander);
    kindLink(&commander->m_commander, follower);
  }
  template <class T>
  static void leave(T* follower, T* commander) {
    if (commander) listDestroy(&commander->m_commander);
    listDestroy(&follower->m_commander);
  }
};

template <int N, class Policy>
class CommanderRegistry {
 public:
  static constexpr int kSlots = N;

  // Forgets every slot without touching the link pool (a new level, or a
  // test that starts the pool afresh).
  void reset() {
    for (ListHead& h : slots) h.first = nullptr;
  }
  // Destroys every slot's link (a registry that goes before its commanders).
  void clear() {
    for (ListHead& h : slots) listDestroy(&h);
  }
  // Registers a commander in the first empty slot; with every slot taken it
  // stays unregistered and nobody finds it.
  template <class T>
  bool add(T* commander) {
    for (ListHead& h : slots)
      if (h.empty()) {
        kindLink(&h, commander);
        return true;
      }
    return false;
  }
  // Takes a commander out of every slot that holds it.
  template <class T>
  void remove(T* commander) {
    for (ListHead& h : slots)
      if (kindLinked(h) == commander) listDestroy(&h);
  }
  // The commander a soldier follows, or null.
  template <class T>
  static T* commanderOf(const T* soldier) {
    return static_cast<T*>(kindLinked(soldier->m_commander));
  }
  // Whether the soldier has a commander that is not dying (object flag 8).
  template <class T>
  static bool valid(const T* soldier) {
    const T* c = commanderOf(soldier);
    return c && !(c->flags & kObjNeverTarget);
  }
  // Leaves the current commander, when there is one.
  template <class T>
  static void leave(T* soldier) {
    if (soldier->m_commander.empty()) return;
    Policy::leave(soldier, commanderOf(soldier));
  }
  // The nearest commander that is not dying and the policy offers, closer
  // than 600 units in three dimensions; the lower slot wins a tie. The
  // soldier first leaves its current commander.
  template <class T>
  T* find(T* soldier) {
    leave(soldier);
    T* best = nullptr;
    float bestD2 = kCommanderReach2;
    for (ListHead& h : slots) {
      T* c = static_cast<T*>(kindLinked(h));
      if (!c || c == soldier || (c->flags & kObjNeverTarget) || !Policy::offered(c)) continue;
      const float dx = c->pos.x - soldier->pos.x, dy = c->pos.y - soldier->pos.y, dz = c->pos.z - soldier->pos.z;
      const float d2 = dx * dx + dy * dy + dz * dz;
      if (d2 < bestD2) {
        bestD2 = d2;
        best = c;
      }
    }
    return best;
  }
  // Joins the nearest commander; true when it joined.
  template <class T>
  bool join(T* soldier) {
    T* c = find(soldier);
    if (!c) return false;
    Policy::join(soldier, c);
    return true;
  }

  ListHead slots[N];
};
