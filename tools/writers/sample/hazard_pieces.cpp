#include "tools/writers/sample/hazard_pieces.h"

#include <cmath>
#include <vector>

#include "tools/writers/sample/character.h"
#include "tools/writers/sample/fx_pieces.h"

namespace toolwriters {

namespace {
// The arm turns about a pivot over the frame; its bucket reaches out along
// +y at rest (the model is drawn a quarter turn past the catapult's yaw, so
// -y is where it throws).
constexpr float kPivot = 40.0f, kArm = 60.0f;
constexpr int kFrameBone = 0, kArmBone = 1;
}  // namespace

ModelWriter fireBombModel() {
  ModelWriter w(4);
  for (int c = 0; c < 4; ++c) {
    const float sx = (c & 1) ? 3.0f : -3.0f, sy = (c & 2) ? 3.0f : -3.0f;
    boxChunk(w, c, {sx, sy, 0.0f}, {3.5f, 3.5f, 6.0f});
  }
  return w;
}

ModelWriter catapultModel() {
  ModelWriter w(3);
  // The frame: a sled with an upright over the pivot.
  std::vector<ModelTriangle> frame = modelBox({0.0f, 0.0f, 6.0f}, {24.0f, 60.0f, 6.0f}, kFrameBone);
  const std::vector<ModelTriangle> upright = modelBox({0.0f, 0.0f, kPivot / 2}, {18.0f, 5.0f, kPivot / 2}, kFrameBone);
  frame.insert(frame.end(), upright.begin(), upright.end());
  w.setChunk(0, 0, frame);
  w.setChunk(0, 1, modelBox({0.0f, kArm / 2, kPivot}, {3.0f, kArm / 2, 3.0f}, kArmBone));
  w.setChunk(0, 2, modelBox({0.0f, kArm, kPivot + 4.0f}, {9.0f, 9.0f, 5.0f}, kArmBone));
  w.setPrimaryBone(1, kArmBone);
  w.setPrimaryBone(2, kArmBone);
  ModelAttachment bucket;
  bucket.bone = kArmBone;
  bucket.m[3] = {0.0f, kArm, kPivot + 10.0f};
  w.addAttachment(bucket);
  return w;
}

ModelWriter catapultBrokenModel() {
  ModelWriter w(6);
  for (int c = 0; c < 6; ++c) {
    const float y = -50.0f + 20.0f * static_cast<float>(c);
    boxChunk(w, c, {(c & 1) ? 12.0f : -12.0f, y, 5.0f}, {8.0f, 9.0f, 4.0f});
  }
  return w;
}

AnimWriter catapultSwing() {
  AnimWriter w(2, kCatapultSwingFrames);
  w.setBone(kFrameBone, 0);
  w.setBone(kArmBone, 1, 0, 0, static_cast<int16_t>(-kPivot * 64));
  addSampledTrack(w, kFrameBone, {TrackSample{0, {0, 0, 0}, {0, 0, 0, 1}}});
  // Wound back slowly, flung over the top, brought back down.
  std::vector<TrackSample> arm;
  const std::vector<std::pair<int, double>> keys = {{0, 0.0},    {60, -0.25}, {140, -0.35}, {150, 1.0},
                                                    {160, 2.3},  {180, 1.2},  {kCatapultSwingFrames, 0.0}};
  for (const auto& [frame, angle] : keys) arm.push_back(TrackSample{frame, {0, 0, kPivot}, axisAngle(1, 0, 0, angle)});
  addSampledTrack(w, kArmBone, arm);
  return w;
}

ModelWriter leverModel() {
  ModelWriter w(2);
  boxChunk(w, 0, {0.0f, 0.0f, 4.0f}, {10.0f, 6.0f, 4.0f});
  w.setChunk(0, 1, modelBox({0.0f, 0.0f, 20.0f}, {1.5f, 1.5f, 14.0f}, 0));
  return w;
}

std::optional<Bytes> hazardPieceResource(const std::string& piece) {
  if (piece == "firebomb") return fireBombModel().build();
  if (piece == "catapult") return catapultModel().build();
  if (piece == "catapult_broken") return catapultBrokenModel().build();
  if (piece == "catapultswing") return catapultSwing().build();
  if (piece == "lever") return leverModel().build();
  return std::nullopt;
}

}  // namespace toolwriters
