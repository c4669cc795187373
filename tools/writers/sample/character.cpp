/*
 * Makes a sample character in code: a skeleton of boxes, its model and moves, and a sword and a
 * ground to go with it. One bone table feeds both model and animations through functions that fit
 * it to a CharacterBuild, so mesh and motion keep the same proportions. A move is a few timed
 * samples per bone, which addSampledTrack turns into a start pose and rate keys. playerAnimations
 * only lists which move stands behind which file name and leaves the building to its caller.
 */
#include "tools/writers/sample/character.h"

#include <cmath>

#include "gamecore/player/playerobj.h"

namespace toolwriters {

namespace {

// Name, depth in the skeleton, joint position, half sizes of the box, and box centre relative to
// the joint. A leg's joint is at 34 with the box centred 17 below, so it spans 0 to 34. Row order
// must match the kChar constants, with parents before children.
const CharacterBoneDef kBones[kCharacterBones] = {
    {"hips", 0, {0, 0, 35}, {7, 4, 4}, {0, 0, 0}},
    {"spine", 1, {0, 0, 40}, {8, 4, 8}, {0, 0, 8}},
    {"head", 2, {0, 0, 58}, {4, 4, 5}, {0, 0, 5}},
    {"arm_l", 2, {-11, 0, 54}, {2, 2, 5}, {0, 0, -5}},
    {"forearm_l", 3, {-11, 0, 44}, {2, 2, 5}, {0, 0, -5}},
    {"arm_r", 2, {11, 0, 54}, {2, 2, 5}, {0, 0, -5}},
    {"forearm_r", 3, {11, 0, 44}, {2, 2, 5}, {0, 0, -5}},
    {"leg_l", 1, {-5, 0, 34}, {2.5, 2.5, 17}, {0, 0, -17}},
    {"leg_r", 1, {5, 0, 34}, {2.5, 2.5, 17}, {0, 0, -17}},
};

// The parent is the nearest earlier row one level up. For arm_r (level 2) the search passes
// forearm_l, arm_l and head and stops at spine. The root gets -1.
int parentOf(int bone) {
  for (int b = bone - 1; b >= 0; --b)
    if (kBones[b].level == kBones[bone].level - 1) return b;
  return -1;
}

const std::array<double, 4> kIdentity{0, 0, 0, 1};

std::array<double, 4> aboutX(double radians) { return axisAngle(1, 0, 0, radians); }

int32_t roundTo(double v) { return static_cast<int32_t>(std::lround(v)); }

// Builds samples for a bone that keeps its rest offset and swings about x
// through the given (frame, angle) points.
std::vector<TrackSample> swingAboutX(int bone, const CharacterBuild& build,
                                    const std::vector<std::pair<int, double>>& points) {
  std::vector<TrackSample> out;
  for (const auto& p : points) out.push_back(TrackSample{p.first, characterRestOffset(bone, build), aboutX(p.second)});
  return out;
}

}  // namespace

// Hands out the table row without a range check; bone must be from 0 to kCharacterBones - 1.
const CharacterBoneDef& characterBone(int bone) { return kBones[bone]; }

CharacterBoneDef characterBone(int bone, const CharacterBuild& build) {
  CharacterBoneDef d = kBones[bone];
  const double scale[3] = {build.breadth, build.breadth, build.height};
  for (int k = 0; k < 3; ++k) {
    // Turned about the vertical: x and y change sign, sizes stay.
    const double turn = build.turned && k < 2 ? -1.0 : 1.0;
    d.bindPosition[k] *= scale[k] * turn;
    // The head's box has its own scale, while its joint follows the body. With height 1.1 and head
    // 1.0 the joint rises from 58 to 63.8, but the half height stays 5.
    if (bone == kCharHead) {
      d.extent[k] *= build.head;
      d.meshCentre[k] *= build.head * turn;
    } else {
      d.extent[k] *= scale[k];
      d.meshCentre[k] *= scale[k] * turn;
    }
  }
  return d;
}

std::array<double, 3> characterRestOffset(int bone) { return characterRestOffset(bone, CharacterBuild{}); }

// Offset from the parent's joint: arm_l at (-11, 0, 54) less spine at (0, 0, 40) gives (-11, 0,
// 14). The hips have no parent and keep their place.
std::array<double, 3> characterRestOffset(int bone, const CharacterBuild& build) {
  std::array<double, 3> t = characterBone(bone, build).bindPosition;
  int parent = parentOf(bone);
  if (parent >= 0) {
    const std::array<double, 3> p = characterBone(parent, build).bindPosition;
    for (int k = 0; k < 3; ++k) t[k] -= p[k];
  }
  return t;
}

// For points written in the sample's own measure. On a turned build of scale 1, (11, 0, 34)
// becomes (-11, 0, 34).
std::array<float, 3> characterScaled(const std::array<float, 3>& p, const CharacterBuild& build) {
  const double turn = build.turned ? -1.0 : 1.0;
  return {static_cast<float>(p[0] * build.breadth * turn), static_cast<float>(p[1] * build.breadth * turn),
          static_cast<float>(p[2] * build.height)};
}

namespace {

// Half sizes of a box of the sample character on a build (never turned).
std::array<float, 3> sized(const std::array<float, 3>& h, const CharacterBuild& build) {
  return {static_cast<float>(h[0] * build.breadth), static_cast<float>(h[1] * build.breadth),
          static_cast<float>(h[2] * build.height)};
}

}  // namespace

// The result is x, y, z, w. The axis must have unit length; a quarter turn about z gives roughly
// (0, 0, 0.707, 0.707).
std::array<double, 4> axisAngle(double ax, double ay, double az, double radians) {
  double s = std::sin(radians / 2);
  return {ax * s, ay * s, az * s, std::cos(radians / 2)};
}

// The order matters: as a rotation of vectors the product applies b first, then a.
std::array<double, 4> quatProduct(const std::array<double, 4>& a, const std::array<double, 4>& b) {
  return {a[3] * b[0] + b[3] * a[0] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] + b[3] * a[1] + a[2] * b[0] - a[0] * b[2],
          a[3] * b[2] + b[3] * a[2] + a[0] * b[1] - a[1] * b[0], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// Samples become the speeds needed to reach the next one, and a key is written only where a speed
// changes. A track with one sample gives just the pose.
void addSampledTrack(AnimWriter& w, int bone, const std::vector<TrackSample>& samples) {
  if (samples.empty() || samples.front().frame != 0) throw WriterError("a track starts at frame 0");
  AnimPose pose;
  const TrackSample& first = samples.front();
  // Positions are stored in 64ths and rotations in 4096ths, with w first, while samples carry w
  // last.
  for (int k = 0; k < 3; ++k) pose.t[k] = roundTo(first.t[k] * 64);
  pose.q = {roundTo(first.q[3] * 4096), roundTo(first.q[0] * 4096), roundTo(first.q[1] * 4096),
            roundTo(first.q[2] * 4096)};
  w.setPose(bone, pose);

  // What the game will hold, in its own single precision.
  float t[3], q[4];
  // Later rates start from these rounded values and not from the exact samples, so rounding errors
  // are made good in the next stretch and don't build up.
  for (int k = 0; k < 3; ++k) t[k] = static_cast<float>(pose.t[k]) * (1.0f / 64.0f);
  const int order[4] = {1, 2, 3, 0};  // x, y, z, w from the pose's w, x, y, z
  for (int k = 0; k < 4; ++k) q[k] = static_cast<float>(pose.q[order[k]]) * (1.0f / 4096.0f);
  std::array<int32_t, 4> tv{0, 0, 0, 0}, qv{0, 0, 0, 0};
  for (size_t i = 0; i + 1 < samples.size(); ++i) {
    int from = samples[i].frame, to = samples[i + 1].frame;
    // Also keeps span above zero for the divisions below.
    if (to <= from) throw WriterError("track samples go forward in time");
    float span = static_cast<float>(to - from);
    std::array<int32_t, 4> ntv{0, 0, 0, 0}, nqv{0, 0, 0, 0};
    // Rate per frame in 256ths. From 35 to 36 in 15 frames is 17.07, stored as 17, which reaches
    // 35.996; the way back to 35 starts from there and gives -17.
    for (int k = 0; k < 3; ++k) ntv[k] = roundTo((samples[i + 1].t[k] - t[k]) / span * 256);
    for (int k = 0; k < 4; ++k) nqv[k] = roundTo((samples[i + 1].q[k] - q[k]) / span * 131072);
    if (ntv != tv) w.addKey(AnimKey{from, true, bone, ntv});
    if (nqv != qv) w.addKey(AnimKey{from, false, bone, nqv});
    tv = ntv;
    qv = nqv;
    for (int k = 0; k < 3; ++k) t[k] += static_cast<float>(tv[k]) * (1.0f / 256.0f) * span;
    for (int k = 0; k < 4; ++k) q[k] += static_cast<float>(qv[k]) * (1.0f / 131072.0f) * span;
  }
  int last = samples.back().frame;
  // A rate holds until another replaces it, so a bone still moving at the last sample needs a zero
  // key.
  if (tv != std::array<int32_t, 4>{0, 0, 0, 0}) w.addKey(AnimKey{last, true, bone, {0, 0, 0, 0}});
  if (qv != std::array<int32_t, 4>{0, 0, 0, 0}) w.addKey(AnimKey{last, false, bone, {0, 0, 0, 0}});
}

// characterResource compares piece names with these before it tries 'model', 'sword' and 'ground',
// so a new move must avoid those words.
const char* characterMoveName(CharacterMove move) {
  switch (move) {
    case CharacterMove::Idle: return "idle";
    case CharacterMove::Walk: return "walk";
    case CharacterMove::Swing: return "swing";
    case CharacterMove::Turn: return "turn";
    case CharacterMove::Spin: return "spin";
  }
  return "";
}

// Bones are set from the build as given, but tracks are made from an upright copy and turned
// together at the end, so the moves are written for one facing only.
AnimWriter characterAnimation(CharacterMove move, const CharacterBuild& build) {
  int length = move == CharacterMove::Idle    ? 120
               : move == CharacterMove::Swing ? kCharacterSwingFrames
                                              : kCharacterWalkFrames;
  AnimWriter w(kCharacterBones, length);
  // The moves are made facing +y and turned at the end.
  CharacterBuild upright = build;
  upright.turned = false;
  std::vector<std::vector<TrackSample>> tracks(kCharacterBones);
  for (int b = 0; b < kCharacterBones; ++b) {
    const CharacterBoneDef d = characterBone(b, build);
    // The bind position goes in negated, in 64ths: the spine's 40 becomes -2560. int16_t limits a
    // coordinate to about 512 units.
    w.setBone(b, d.level, static_cast<int16_t>(roundTo(-d.bindPosition[0] * 64)),
              static_cast<int16_t>(roundTo(-d.bindPosition[1] * 64)), static_cast<int16_t>(roundTo(-d.bindPosition[2] * 64)));
    // A still track at rest for each bone, which a move replaces where needed. addSampledTrack
    // refuses an empty one.
    tracks[b] = {TrackSample{0, characterRestOffset(b, upright), kIdentity}};
  }
  auto swingX = [&](int bone, const std::vector<std::pair<int, double>>& points) {
    return swingAboutX(bone, upright, points);
  };
  switch (move) {
    case CharacterMove::Idle:
      tracks[kCharSpine] = swingX(kCharSpine, {{0, 0.0}, {60, 0.06}, {120, 0.0}});
      tracks[kCharArmL] = swingX(kCharArmL, {{0, 0.0}, {60, -0.08}, {120, 0.0}});
      tracks[kCharArmR] = swingX(kCharArmR, {{0, 0.0}, {60, -0.08}, {120, 0.0}});
      break;
    case CharacterMove::Walk: {
      // The rest sample must be removed, as a second sample at frame 0 would make addSampledTrack
      // throw.
      tracks[kCharHips].clear();
      // The hips carry the body along y and are highest on frames 15 and 45, when both legs pass
      // upright. The walk's length must be a multiple of 15 for a sample to fall on its last
      // frame.
      for (int f = 0; f <= kCharacterWalkFrames; f += 15)
        tracks[kCharHips].push_back(TrackSample{
            f, {0.0, kCharacterWalkSpeed * f, (f % 30 == 15 ? 36.0 : 35.0) * upright.height}, kIdentity});
      tracks[kCharLegL] = swingX(kCharLegL, {{0, 0.4}, {15, 0.0}, {30, -0.4}, {45, 0.0}, {60, 0.4}});
      tracks[kCharLegR] = swingX(kCharLegR, {{0, -0.4}, {15, 0.0}, {30, 0.4}, {45, 0.0}, {60, -0.4}});
      tracks[kCharArmL] = swingX(kCharArmL, {{0, -0.3}, {30, 0.3}, {60, -0.3}});
      tracks[kCharArmR] = swingX(kCharArmR, {{0, 0.3}, {30, -0.3}, {60, 0.3}});
      int step = w.addSoundName("step");
      w.addSoundEvent(AnimSoundEvent{0, static_cast<int16_t>(step), 0, 0, 1, 0, 1, 0});
      w.addSoundEvent(AnimSoundEvent{30, static_cast<int16_t>(step), 0, 0, 1, 0, 1, 0});
      w.setSoundGroup(5);
      break;
    }
    case CharacterMove::Swing: {
      // The arm rises to 2.2 radians by frame 15, comes down past rest to -0.6 by 25 and settles
      // at 40. Forearm and spine use the same frames.
      tracks[kCharArmR] = swingX(kCharArmR, {{0, 0.0}, {15, 2.2}, {25, -0.6}, {40, 0.0}});
      tracks[kCharForearmR] = swingX(kCharForearmR, {{0, 0.0}, {15, 0.5}, {25, 0.0}, {40, 0.0}});
      tracks[kCharSpine] = swingX(kCharSpine, {{0, 0.0}, {15, -0.1}, {25, 0.15}, {40, 0.0}});
      // Divided by 60 to turn frames into seconds.
      w.setMarker(0, kCharacterSwingStrikeFrame / 60.0f, 0x01);
      int swish = w.addSoundName("swish");
      int grunt1 = w.addSoundName("grunt1");
      int grunt2 = w.addSoundName("grunt2");
      w.addSoundEvent(AnimSoundEvent{5, static_cast<int16_t>(grunt1), 1, 0, 0, 0, 0, 0});
      w.addSoundEvent(AnimSoundEvent{5, static_cast<int16_t>(grunt2), 1, 0, 0, 0, 0, 0});
      w.addSoundEvent(AnimSoundEvent{18, static_cast<int16_t>(swish), 0, 0, 2, 0, 1, 2});
      break;
    }
    case CharacterMove::Spin:
      // One whole turn about the hips a loop, the weapon arm held out ahead,
      // so that what the right hand holds sweeps a circle round the body.
      tracks[kCharHips].clear();
      // The last sample is a full turn, nearly (0, 0, 0, -1), the same attitude as the first one's
      // (0, 0, 0, 1). Tracks move in straight lines between samples, so a single stretch would
      // pass through zero instead of turning.
      for (int f = 0; f <= kCharacterWalkFrames; f += 10)
        tracks[kCharHips].push_back(TrackSample{f, characterRestOffset(kCharHips, upright),
                                                axisAngle(0, 0, 1, 2 * M_PI * f / kCharacterWalkFrames)});
      tracks[kCharArmR] = swingX(kCharArmR, {{0, 1.4}, {kCharacterWalkFrames, 1.4}});
      break;
    case CharacterMove::Turn:
      tracks[kCharHips].clear();
      for (int f = 0; f <= kCharacterWalkFrames; f += 15)
        tracks[kCharHips].push_back(TrackSample{f, characterRestOffset(kCharHips, upright),
                                                axisAngle(0, 0, 1, M_PI / 2 * f / kCharacterWalkFrames)});
      break;
  }
  if (build.turned)
    for (std::vector<TrackSample>& track : tracks)
      for (TrackSample& t : track) {
        // Half a turn about z: places and rotation axes change sign in x and y.
        t.t[0] = -t.t[0];
        t.t[1] = -t.t[1];
        // z and w keep their sign, so turns about the vertical go the same way round.
        t.q[0] = -t.q[0];
        t.q[1] = -t.q[1];
      }
  for (int b = 0; b < kCharacterBones; ++b) addSampledTrack(w, b, tracks[b]);
  return w;
}

namespace {

// Quarters of an atlas body texture, kept a little inside their edges so that
// filtering never reaches the next quarter.
enum AtlasPart { kAtlasSkin, kAtlasTunic, kAtlasTrousers, kAtlasBoots };

// Squeezes coordinates from 0..1 into one quarter, in place, so it must run once per box. For the
// tunic, s of 0 becomes 0.5625 and 1 becomes 0.9375. The t0 test relies on trousers and boots
// coming last in the enum.
void toAtlas(std::vector<ModelTriangle>& tris, AtlasPart part) {
  const float s0 = (part == kAtlasTunic || part == kAtlasBoots) ? 0.5f : 0.0f;
  const float t0 = part >= kAtlasTrousers ? 0.5f : 0.0f;
  constexpr float kInset = 0.0625f;
  for (ModelTriangle& t : tris)
    for (ModelVertex& v : t) {
      v.s = s0 + kInset + v.s * (0.5f - 2 * kInset);
      v.t = t0 + kInset + v.t * (0.5f - 2 * kInset);
    }
}

// Legs don't get here, as boneBoxes splits them itself; spine and upper arms take the default.
AtlasPart atlasPartOf(int bone) {
  switch (bone) {
    case kCharHead:
    case kCharForearmL:
    case kCharForearmR: return kAtlasSkin;
    case kCharHips: return kAtlasTrousers;
    default: return kAtlasTunic;
  }
}

// Below this height (times the build's) a leg of an atlas body is boot.
constexpr double kBootTop = 8.0;

std::vector<ModelTriangle> boneBoxes(std::initializer_list<int> bones, int divisions, const CharacterBuild& build) {
  std::vector<ModelTriangle> out;
  for (int b : bones) {
    const CharacterBoneDef d = characterBone(b, build);
    std::array<float, 3> centre, half;
    for (int k = 0; k < 3; ++k) {
      centre[k] = static_cast<float>(d.bindPosition[k] + d.meshCentre[k]);
      half[k] = static_cast<float>(d.extent[k]);
    }
    const bool leg = b == kCharLegL || b == kCharLegR;
    if (build.atlas && leg) {
      // Trousers down to the boots' top, boots to the ground.
      const float bottom = centre[2] - half[2], bootTop = static_cast<float>(kBootTop * build.height);
      const float top = centre[2] + half[2];
      std::vector<ModelTriangle> trousers =
          modelBox({centre[0], centre[1], (top + bootTop) / 2}, {half[0], half[1], (top - bootTop) / 2}, b, divisions);
      // Boots are slightly larger than the leg and set forward, toward -y in a turned build. These
      // amounts don't scale with the build.
      std::vector<ModelTriangle> boots =
          modelBox({centre[0], centre[1] + (build.turned ? -0.5f : 0.5f), (bootTop + bottom) / 2},
                   {half[0] + 0.3f, half[1] + 0.8f, (bootTop - bottom) / 2}, b,
                   divisions);
      toAtlas(trousers, kAtlasTrousers);
      toAtlas(boots, kAtlasBoots);
      out.insert(out.end(), trousers.begin(), trousers.end());
      out.insert(out.end(), boots.begin(), boots.end());
      continue;
    }
    std::vector<ModelTriangle> box = modelBox(centre, half, b, divisions);
    if (build.atlas) toAtlas(box, atlasPartOf(b));
    out.insert(out.end(), box.begin(), box.end());
  }
  return out;
}

}  // namespace

ModelWriter characterModel(const CharacterBuild& build, int lods) {
  if (lods < 1 || lods > 2) throw WriterError("a character has one or two levels of detail");
  ModelWriter w(kCharacterChunks, lods);
  for (int lod = 0; lod < lods; ++lod) {
    // With two levels, lod 0 gets 2 divisions and lod 1 gets 1; a single level uses 1.
    int div = lod == 0 && lods == 2 ? 2 : 1;
    w.setChunk(lod, kChunkBody, boneBoxes({kCharHips, kCharSpine, kCharHead}, div, build));
    w.setChunk(lod, kChunkArmL, boneBoxes({kCharArmL, kCharForearmL}, div, build));
    w.setChunk(lod, kChunkArmR, boneBoxes({kCharArmR, kCharForearmR}, div, build));
    w.setChunk(lod, kChunkLegs, boneBoxes({kCharLegL, kCharLegR}, div, build));
    // At y -5 with half depth 0.5 the cape spans -5.5 to -4.5, clear of the spine's box, which
    // ends at -4.
    std::vector<ModelTriangle> cape =
        modelBox(characterScaled({0.0f, -5.0f, 46.0f}, build), sized({7.0f, 0.5f, 10.0f}, build), kCharSpine, div);
    if (build.atlas) toAtlas(cape, kAtlasTunic);
    w.setChunk(lod, kChunkCape, cape);
  }
  w.setPrimaryBone(kChunkBody, kCharSpine);
  // One bit per chunk; the 1 is widened before the shift so that chunk numbers above 31 would
  // still work.
  w.setHiddenMask(uint64_t{1} << kChunkCape);
  w.addChunkGroup(uint64_t{1} << kChunkCape, 0);
  w.addChunkGroup(0, uint64_t{1} << kChunkArmL);
  // A turned character holds what it carries turned with it.
  const float turn = build.turned ? -1.0f : 1.0f;
  ModelAttachment hand;
  hand.bone = kCharForearmR;
  hand.m[0] = {turn, 0.0f, 0.0f};
  hand.m[1] = {0.0f, turn, 0.0f};
  // The lower end of the right forearm's box, whose joint is at 44 and which reaches 10 down.
  hand.m[3] = characterScaled({11.0f, 0.0f, 34.0f}, build);
  w.addAttachment(hand);
  ModelAttachment back;
  back.bone = kCharSpine;
  back.m[0] = hand.m[0];
  back.m[1] = hand.m[1];
  back.m[3] = characterScaled({0.0f, -5.0f, 50.0f}, build);
  w.addAttachment(back);
  // Written in the sample's measure and scaled below, so the points follow the build.
  const struct {
    int bone;
    std::array<float, 3> p;
  } blobs[] = {{kCharHips, {0, 0, 35}},   {kCharSpine, {0, 0, 48}},     {kCharHead, {0, 0, 63}},
               {kCharForearmL, {-11, 0, 35}}, {kCharForearmR, {11, 0, 35}}, {kCharLegL, {-5, 0, 18}},
               {kCharLegR, {5, 0, 18}},   {kCharLegL, {-5, 0, 2}},      {kCharLegR, {5, 0, 2}}};
  std::vector<ModelShadowPoint> points;
  for (const auto& b : blobs) points.push_back(ModelShadowPoint{characterScaled(b.p, build), 0x0A00, b.bone});
  w.setShadowPoints(points);
  std::array<uint8_t, 24> collision{};
  collision[0] = 1;
  collision[23] = 0x5A;
  w.addCollision(collision);
  return w;
}

ModelWriter characterSword() {
  ModelWriter w(1);
  // The blade runs from 4.5 to 38. The trail points and glow below repeat these numbers and must
  // change with its length.
  std::vector<ModelTriangle> tris = modelBox({0.0f, 0.0f, 21.25f}, {0.5f, 1.5f, 16.75f}, 0);
  std::vector<ModelTriangle> hilt = modelBox({0.0f, 0.0f, 3.0f}, {1.0f, 4.0f, 1.0f}, 0);
  tris.insert(tris.end(), hilt.begin(), hilt.end());
  w.setChunk(0, 0, tris);
  w.setAttachPoint(0);
  w.setFlags(0x20);
  w.setTrailPoints({0.0f, 0.0f, 4.5f}, {0.0f, 0.0f, 38.0f});
  w.addGlow(ModelGlow{{0.0f, 0.0f, 38.0f}, {0.0f, 0.0f, 1.0f}, 0});
  return w;
}

ModelWriter groundModel() {
  ModelWriter w(1);
  // A square 400 units wide at height 0, split from a to c. Both triangles run anticlockwise seen
  // from above.
  ModelVertex a, b, c, d;
  a.p = {-200, -200, 0};
  b.p = {200, -200, 0};
  c.p = {200, 200, 0};
  d.p = {-200, 200, 0};
  b.s = c.s = 1.0f;
  c.t = d.t = 1.0f;
  w.setChunk(0, 0, {{a, b, c}, {a, c, d}});
  return w;
}

std::vector<PlayerAnimation> playerAnimations(int type) {
  if (type < 0 || type > 9) throw WriterError("no character type " + std::to_string(type));
  std::vector<PlayerAnimation> out;
  auto add = [&](const std::string& name) {
    // The length is tested first because size() - 4 would wrap round on a shorter name.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".anm") != 0) return;
    for (const PlayerAnimation& a : out)
      if (a.name == name) return;
    CharacterMove move = CharacterMove::Idle;
    // Walk and jog are tested first, so a name with both 'walk' and 'attack' becomes a walk. A
    // name without these words stays idle.
    if (name.find("walk") != std::string::npos || name.find("jog") != std::string::npos)
      move = CharacterMove::Walk;
    else if (name.find("atak") != std::string::npos || name.find("attack") != std::string::npos ||
             name.find("slam") != std::string::npos || name.find("throw") != std::string::npos)
      move = CharacterMove::Swing;
    out.push_back({name, move});
  };
  for (int row = 1; row < kPlayerMapRows; ++row) add(playerResourceName(type, row));
  for (const char* idle : {"ohw_idled.anm", "dhs_idled.anm", "dha_idled.anm", "l_idled.anm", "b_idled.anm", "dw_idled.anm"})
    add(idle);
  // The warrior's abilities, whose event slots the game writes: the bash's
  // strike in a swing, the pound's four events in a move long enough for them
  // (the idle's two seconds), the cyclone's loop in a whole turn (its blade
  // must sweep round the warrior to reach what stands at its sides), the
  // spin's close in a swing.
  const std::pair<const char*, CharacterMove> abilities[] = {{"bash.anm", CharacterMove::Swing},
                                                             {"dha_quake.anm", CharacterMove::Idle},
                                                             {"cyclone1.anm", CharacterMove::Spin},
                                                             {"cyclone2.anm", CharacterMove::Swing}};
  for (const auto& ability : abilities) {
    const char* name = ability.first;
    // The table may have listed the name already: 'bash.anm' holds none of the words above and
    // would be idle. The old element goes, so the name appears once, with ownBytes set.
    std::erase_if(out, [name](const PlayerAnimation& a) { return a.name == name; });
    out.push_back({name, ability.second, true});
  }
  return out;
}

// A name that matches nothing throws, so a misspelled piece in a manifest is reported.
Bytes characterResource(const std::string& piece) {
  for (CharacterMove m :
       {CharacterMove::Idle, CharacterMove::Walk, CharacterMove::Swing, CharacterMove::Turn, CharacterMove::Spin})
    if (piece == characterMoveName(m)) return characterAnimation(m).build();
  if (piece == "model") return characterModel().build();
  if (piece == "sword") return characterSword().build();
  if (piece == "ground") return groundModel().build();
  throw WriterError("the sample character has no piece '" + piece + "'");
}

}  // namespace toolwriters
