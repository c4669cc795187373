// The wizard beam.
#include "gamecore/skills/wizard/wizardbeam.h"

#include <algorithm>
#include <cmath>

#include "gamecore/creatures1/creature.h"
#include "gamecore/graphics/model.h"
#include "gamecore/graphics/trail.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/text.h"
#include "gamecore/objects/attack.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/objmove.h"

namespace {
constexpr int kBoxRoom = 64;
constexpr int kStrikePeriod = 16;
// runPulses() multiplies a pulse's age by 0.04, which is 1/25, to place it along the beam, so the
// two must change together.
constexpr int kPulseFrames = 25;
constexpr int kOutlinePoints = 10;
// The share of the remaining gap closed on each run: a length of 10 heading for 20 becomes 10.5,
// then 10.975.
constexpr float kEase = 0.049999997f;
constexpr int kTrailSteps = 120;

Point3 sub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float flat(Point3 a, Point3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }
float squared(Point3 a, Point3 b) {
  const Point3 d = sub(a, b);
  return d.x * d.x + d.y * d.y + d.z * d.z;
}
Point3 centreOf(GameObject* o) { return {o->pos.x, o->pos.y, o->pos.z + o->height * 0.5f}; }
// The colour is unpacked from its low byte upwards, the same order glow() uses.
int trailOfColour(int style, int width, unsigned c, int alpha) {
  return P_StartTrail(style, width, 2.0f, 5, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, alpha);
}
// Without a caster nothing counts as an enemy, so the beam is still drawn but finds no target.
bool enemyOf(Creature* caster, GameObject* o) { return caster && o && caster->isEnemy(o) != 0; }
// Point k of a wavy copy: pushed sideways by amp x sin b and up by cos b.
Point3 wave(Point3 p, Point3 side, float amp, int b) {
  const float s = amp * isin(b);
  return {p.x + side.x * s, p.y + side.y * s, p.z + icos(b)};
}
}  // namespace

// ---- the skill ----------------------------------------------------------------------------

SkillWizardBeam::SkillWizardBeam() : Skill("wizardbeam", 0, kSkillKindHeld) {}

void SkillWizardBeam::initRamps() {
  // Ramp 0 is the damage, ramp 1 sets the beam's length, ramp 2 the number of branches and ramp 3
  // their length.
  setRamp(0, 1, 38, 2.0f);
  setRamp(1, 1, 6, 0.33299997f);
  setRamp(2, 5, 1, 0.33299997f);
  setRamp(3, 5, 4, 0.19999999f);
}

// The cast point and yaw go unused because run() is given them anew as the beam is held.
Spell* SkillWizardBeam::cast(int rank, Creature* caster, Point3, short) {
  return new SpellWizardBeam(rank, caster, this);
}

void SkillWizardBeam::getRankDescription(unsigned short* buf, int rank) {
  const int d = evaluateRampAtRank(0, rank), s1 = evaluateRampAtRank(1, rank), n = evaluateRampAtRank(2, rank),
            s3 = evaluateRampAtRank(3, rank);
  const float h = static_cast<float>(upperBound(d));
  // A rank whose ramp 2 is still 0 has no branches, so its text leaves out their number and
  // length.
  if (n != 0)
    describe(buf, "wizardbeam_rankdesc2", static_cast<float>(d), h, static_cast<float>(s1), static_cast<float>(n),
             static_cast<float>(s3));
  else
    describe(buf, "wizardbeam_rankdesc1", static_cast<float>(d), h, static_cast<float>(s1));
}

int SkillWizardBeam::getSkillPointCost(int) { return 1; }
int SkillWizardBeam::getLevelRequirement(int) { return 10; }
float SkillWizardBeam::getEnergyCost(int rank) { return 22.0f + 2.0000079f * static_cast<float>(rank - 1); }
_texture* SkillWizardBeam::getIcon() { return icon("icwizardbeam.tex"); }

// ---- the spell ----------------------------------------------------------------------------

SpellWizardBeam::SpellWizardBeam(int r, Creature* c, Skill* s) : Spell(r, c, s) {
  const float hue = eRandf();
  const unsigned c0 = hsv(hue, 0.79999995f, 1.0f);
  // Half a turn round the colour wheel from the core, wrapped into 0 to 1: a hue of 0.75 gives
  // 0.25. The second braid takes the same hue, paler.
  const unsigned c1 = hsv(std::fmod(hue + 0.5f, 1.0f), 0.9f, 1.0f);
  const unsigned c2 = hsv(std::fmod(hue + 0.5f, 1.0f), 0.59999996f, 1.0f);
  const int s1 = s ? s->evaluateRampAtRank(1, r) : 0;
  const int s3 = s ? s->evaluateRampAtRank(3, r) : 0;
  // Capped because the branch arrays have a fixed size. The destructor frees trails by this count,
  // so it must not change after construction.
  branchCount = std::min(s ? s->evaluateRampAtRank(2, r) : 0, kBeamBranches);
  coreTrail = trailOfColour(1, 200, c0, 128);
  braidTrailA = trailOfColour(1, 100, c1, 128);
  braidTrailB = trailOfColour(1, 100, c2, 128);
  for (Pulse& p : pulses) {
    p.trail = trailOfColour(6, 4000, c0, 32);
    // A start this far in the past makes the pulse count as long finished, so it stays hidden
    // until runPulses() restarts it.
    p.start = -100000;
  }
  outlineTrail = trailOfColour(1, 300, c0, 128);
  for (int j = 0; j < branchCount; ++j) {
    branchTrailsA[j] = trailOfColour(1, 100, c0, 128);
    branchTrailsB[j] = trailOfColour(1, 100, c1, 128);
  }
  // The shapes need a direction, which is not known yet, so run() lays the beam on its first call
  // and the branches at the first target.
  beamStarted = branchesStarted = 0;
  // The length of one segment at rest. findTarget() takes five of these as the beam's flat reach:
  // a ramp value of 3 gives segments of 6 and a reach of 30.
  segmentLength = restSegmentLength = 2.0f * static_cast<float>(s1);
  branchRestLength = 3.0f * static_cast<float>(s3);
  for (float& l : branchLengths) l = branchRestLength;
  beamColour = c0;
  if (c) skillPlayFxAt("spel_ew_wbeam.anm", c->pos);
}

SpellWizardBeam::~SpellWizardBeam() {
  P_DeleteTrail(coreTrail);
  P_DeleteTrail(braidTrailA);
  P_DeleteTrail(braidTrailB);
  for (Pulse& p : pulses) P_DeleteTrail(p.trail);
  P_DeleteTrail(outlineTrail);
  for (int j = 0; j < branchCount; ++j) {
    P_DeleteTrail(branchTrailsA[j]);
    P_DeleteTrail(branchTrailsB[j]);
  }
}

// Picks the enemy nearest the beam's tip, measured in three dimensions, that also lies within the
// beam's flat reach of the cast point. On a tie the first found stays. h is written only when
// something is picked, so the caller must set it beforehand.
GameObject* SpellWizardBeam::findTarget(Point3 castPoint, Point3 tip, float* h) {
  const float reach = 12.0f * scale1();
  GameObject* found[kBoxRoom];
  objectFindInBox({tip.x - reach, tip.y - reach, tip.z - 100000.0f}, {tip.x + reach, tip.y + reach, tip.z + 100000.0f},
                  found, kBoxRoom);
  GameObject* best = nullptr;
  float bestSquared = reach * reach;
  // Uses the resting length, not the current one, so a beam drawn in by a close target keeps its
  // full reach.
  const float flatReach = 5.0f * restSegmentLength;
  for (int i = 0; i < kBoxRoom && found[i]; ++i) {
    GameObject* o = found[i];
    if (!enemyOf(caster, o)) continue;
    const float d = squared(o->pos, tip);
    const float f = flat(o->pos, castPoint);
    if (d < bestSquared && f < flatReach) {
      bestSquared = d;
      best = o;
      *h = f;
    }
  }
  return best;
}

// Takes enemy creatures in the order the box search lists them, not by distance, and stops at
// branchCount, which keeps out and dist within their bounds. The main target is skipped so that it
// isn't struck twice.
int SpellWizardBeam::findBranchTargets(Point3 tip, GameObject* main, GameObject** out, float* dist) {
  const float reach = 12.0f * scale3();
  GameObject* found[kBoxRoom];
  objectFindInBox({tip.x - reach, tip.y - reach, tip.z - 100.0f}, {tip.x + reach, tip.y + reach, tip.z + 100.0f}, found,
                  kBoxRoom);
  int n = 0;
  for (int i = 0; i < kBoxRoom && found[i] && n < branchCount; ++i) {
    GameObject* o = found[i];
    if (o == caster || o == main || !(o->flags & kObjCreature) || !enemyOf(caster, o)) continue;
    if (squared(o->pos, tip) >= reach * reach) continue;
    dist[n] = flat(o->pos, tip);
    out[n++] = o;
  }
  return n;
}

void SpellWizardBeam::glow(GameObject* target) {
  // The glow fields belong to Creature, so anything else must be turned away before the cast.
  if (!(target->flags & kObjCreature)) return;
  auto* c = static_cast<Creature*>(target);
  const float pulse = isin(frameAngle(8192));
  // The sine runs from -1 to 1, so the glow swings between 0.8 and 1.3 times the beam's colour and
  // the flash between 0.8 and 2.8.
  const unsigned g = colorScale(0.79999995f + (pulse + 1.0f) * 0.25f, beamColour);
  const unsigned a = colorScale(1.8f + pulse, beamColour);
  for (int i = 0; i < 3; ++i) {
    c->glowColour[i] = static_cast<int16_t>((g >> (8 * i)) & 0xFF);
    c->flashColour[i] = static_cast<int16_t>((a >> (8 * i)) & 0xFF);
  }
  c->glowColour[3] = 16;
  c->flashColour[3] = 16;
}

void SpellWizardBeam::outline(GameObject* target) {
  if (!(target->flags & kObjCreature)) return;
  auto* c = static_cast<Creature*>(target);
  _modelHeader* model = c->getModel();
  const int n = skillShadowPointCount(model);
  // Also keeps the modulo below from dividing by zero.
  if (n <= 0) return;
  Point3 points[kOutlinePoints];
  // Fresh random points are drawn on each call, so the line jumps about the target's body instead
  // of tracing a steady shape.
  for (Point3& p : points) p = skillShadowPoint(c, model, eRand() % n);
  P_SplineTrail(outlineTrail, points, kOutlinePoints, 0.0f, 1.0f, kTrailSteps);
}

void SpellWizardBeam::strike(GameObject* target, float base) {
  // Truncated before the spread is added. With ramp 0 at 20 the main target's base is 6, with an
  // upper figure of at most 7.2, and a branch's base is 1.
  const float b = static_cast<float>(static_cast<int>(base));
  const float u = eRandf();
  gameAttackResolver(target, caster, b, b + b * u * 0.19999999f, 100000, 0, 0, 0x100, nullptr, false);
}

// Finds a target from the tip, pulls the beam and branches towards their victims, draws them, and
// relaxes them last. The drawn shape is thus the pulled one, and the relaxed one is what the next
// call starts from.
void SpellWizardBeam::run(Point3 castPoint, short yaw) {
  const Point3 F = {icos(yaw), isin(yaw), 0.0f};
  const Point3 R = {isin(yaw), -icos(yaw), 0.0f};
  if (!beamStarted) {
    beamStarted = 1;
    beam.lay(F, segmentLength);
  }
  // The beam's points are relative to the cast point. This tip comes from the shape the last call
  // left, so aiming follows the beam as it trails behind the caster's turn.
  const Point3 tip = pointAdd(castPoint, beam.points[kBeamPoints - 1]);
  float h = 0.0f;
  GameObject* target = findTarget(castPoint, tip, &h);
  if (target) {
    if (caster) skillPlayFxAt("spel_ew_wbeam_hit.anm", caster->pos);
    // Without branches there is nothing to spread round the circle.
    const int step = branchCount > 0 ? static_cast<short>(65534 / branchCount) : 0;
    Point3 dir[kBeamBranches], side[kBeamBranches];
    for (int j = 0; j < branchCount; ++j) {
      // Spreads the branches evenly round the target, turning with time and with its yaw; three
      // branches stand 21844 angle units apart, a third of a circle.
      const int a = frameAngle(600) + j * step + target->yaw;
      dir[j] = {icos(a), isin(a), 0.0f};
      side[j] = {isin(a), -icos(a), 0.0f};
    }
    if (!branchesStarted && branchCount > 0) {
      branchesStarted = 1;
      for (int j = 0; j < branchCount; ++j) branches[j].lay(dir[j], segmentLength);
    }
    GameObject* held[kBeamBranches] = {};
    float dist[kBeamBranches] = {};
    const int found = findBranchTargets(tip, target, held, dist);
    const Point3 Q = centreOf(target);
    beam.pull(sub(Q, castPoint), 0.19999999f);
    // Eases one segment towards a fifth of the target's distance plus a tenth for slack. With
    // scale1() at 3 and the target 20 away the goal is 4.4, so a length of 6 becomes 5.92.
    segmentLength += (0.19999999f * std::min(10.0f * scale1(), 1.0999999f * h) - segmentLength) * kEase;
    glow(target);
    outline(target);
    for (int j = 0; j < branchCount; ++j) {
      // Branches past the number of enemies found have nothing to hold and ease back to their
      // resting length.
      if (j < found) {
        branches[j].pull(sub(centreOf(held[j]), Q), 0.3333333f);
        const float d = std::min(9.0f * scale3(), 1.0999999f * dist[j]);
        branchLengths[j] += (d * 0.3333333f - branchLengths[j]) * kEase;
        glow(held[j]);
      } else {
        branchLengths[j] += (branchRestLength - branchLengths[j]) * kEase;
      }
    }
    for (int j = 0; j < branchCount; ++j) {
      Point3 B[kBranchPoints], W[kBranchPoints];
      // The sideways swing fades to nothing at the last point, so the two strands of a branch draw
      // together at its end.
      static const float amp[kBranchPoints] = {9, 8, 4, 0};
      for (int k = 0; k < kBranchPoints; ++k) {
        B[k] = pointAdd(Q, branches[j].points[k]);
        W[k] = wave(B[k], side[j], amp[k], frameAngle(-2324) + k * 17910);
      }
      P_SplineTrail(branchTrailsA[j], B, kBranchPoints, 0.0f, 1.0f, kTrailSteps);
      P_SplineTrail(branchTrailsB[j], W, kBranchPoints, 0.0f, 1.0f, kTrailSteps);
    }
    // A third of ramp 0 lands every 16 frames, so three strikes over 48 frames come to about the
    // full value; each branch deals a quarter of that.
    if (frameNm % kStrikePeriod == 0) {
      const float d = static_cast<float>(skill ? skill->evaluateRampAtRank(0, rank) : 0);
      strike(target, d * 0.3333333f);
      for (int j = 0; j < found; ++j) strike(held[j], d * 0.25f * 0.3333333f);
    }
    for (int j = 0; j < branchCount; ++j) branches[j].relax(pointScale(dir[j], branchLengths[j]), branchLengths[j]);
  } else {
    // With no target the beam eases back to full length. The branches are hidden but keep their
    // shape for the next target.
    segmentLength += (restSegmentLength - segmentLength) * kEase;
    P_HideTrail(outlineTrail);
    for (int j = 0; j < branchCount; ++j) {
      P_HideTrail(branchTrailsA[j]);
      P_HideTrail(branchTrailsB[j]);
    }
  }
  drawBeam(castPoint, R);
  beam.relax(pointScale(F, segmentLength), segmentLength);
}

void SpellWizardBeam::drawBeam(Point3 castPoint, Point3 R) {
  Point3 W[kBeamPoints], A[kBeamPoints], B[kBeamPoints];
  for (int k = 0; k < kBeamPoints; ++k) {
    W[k] = pointAdd(castPoint, beam.points[k]);
    // Counting back from the tip the swing is 0, 4, 8 and then 9, so the braids close on the core
    // at its end.
    const float amp = static_cast<float>(std::min(9, 4 * (kBeamPoints - 1 - k)));
    A[k] = wave(W[k], R, amp, frameAngle(-2324) + k * 17910);
    const Point3 b = wave({0, 0, 0}, R, amp, frameAngle(-3224) + k * 17910);
    // Subtracting the offset puts this strand on the opposite side of the core from where adding
    // would. Its phase also runs at another speed, so the two braids slide past each other.
    B[k] = sub(W[k], b);
  }
  P_SplineTrail(coreTrail, W, kBeamPoints, 0.0f, 1.0f, kTrailSteps);
  P_SplineTrail(braidTrailA, A, kBeamPoints, 0.0f, 1.0f, kTrailSteps);
  P_SplineTrail(braidTrailB, B, kBeamPoints, 0.0f, 1.0f, kTrailSteps);
  runPulses(W);
}

void SpellWizardBeam::runPulses(Point3* W) {
  for (Pulse& p : pulses) {
    const int age = frameNm - p.start;
    // A pulse travels from the start of the beam at age 0 to 0.96 of its length at age 24. Its
    // ring keeps a radius of 5 up to age 8, then shrinks to 0.3.
    if (age >= 0 && age < kPulseFrames) {
      Point3 at{}, dir{};
      P_GetSplineTrailPos(W, kBeamPoints, static_cast<float>(age) * 0.04f, &at, &dir);
      P_CircleTrail(p.trail, at, dir, std::min(5.0f, static_cast<float>(kPulseFrames - age) * 0.29999998f), 32);
    } else {
      P_HideTrail(p.trail);
    }
  }
  // Restarts the pulses in turn, one every 8 frames: frame 16 gives index 2 before the wrap. This
  // comes after the drawing, so a restarted pulse first shows on a later run.
  if (frameNm % 8 == 0) pulses[(static_cast<uint32_t>(frameNm) >> 3) % kBeamPulses].start = frameNm;
}
