// Moving objects against the level: the world slide that keeps a point off
// the world's collision surfaces, and GameObject::genericMove, the shared step
// of creatures and breakable containers (world slide, grid relink, standing
// on and pushing out of other objects, contact messages, gravity, landing).
#pragma once

#include "gamecore/kernel/emath.h"

// The vector steps that moving objects share.
inline Point3 pointAdd(Point3 a, Point3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Point3 pointScale(Point3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float pointDot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

constexpr float kMoveTimeStep = 0.02f;       // units per second to units per call
constexpr float kMoveGravity = 10.8f;        // taken from zVel every call
constexpr float kMoveMinimumSq = 0.001f;     // a step moves only beyond this squared length
constexpr float kMoveContactTolerance = 0.001f;
constexpr float kMoveBoxHeight = 1000.0f;    // vertical half-size of the contact search
constexpr int kMoveContacts = 64;            // room of the contact search (63 objects)
constexpr float kMoveNoTop = -100000.0f;
constexpr float kMoveStandBand = 5.0f;
constexpr float kMoveBelowBand = 3.0f;
constexpr float kMoveLandingTolerance = 0.01f;
constexpr float kMoveSlideMargin = 0.001f;
constexpr float kMoveRemainingLimit = 0.001f;
constexpr int kMoveSlidePasses = 11;

// genericMove's result bits.
enum : int {
  kMoveBlocked = 1,  // the world stopped the main move
  kMovePushed = 2,   // pushed out of another object
  kMoveLanded = 4,
};

// Moves the point at pos by step against the world, sliding along what it
// hits (at most 11 passes); 1 when anything was hit. normal, when given,
// receives the last collision plane's normal ((0, 0, 0) when none). mode
// selects the world's collision classes: 1, plus 2 for creatures, plus 4 for
// players.
int objectMoveWithWorldCollision(Point3* pos, Point3 step, float radius, int mode, Point3* normal);
