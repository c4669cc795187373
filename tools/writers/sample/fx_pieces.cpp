/*
 * Builds the effect pieces from axis-aligned boxes on bone 0 and hands them out by name as
 * finished bytes. fxPieceResource picks a builder, which fills a ModelWriter or an AnimWriter, and
 * calls build() on the result. The models go through boxChunk, so a box and its contact points
 * come from the same centre and half sizes. Nothing is kept between calls.
 */
#include "tools/writers/sample/fx_pieces.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/writers/sample/character.h"

namespace toolwriters {

// Bits 0, 1 and 2 of n pick the high side in x, y and z: corner 0 is low on all three axes, corner
// 5 is high in x and z and low in y.
std::array<uint8_t, 24> boxContacts(const std::array<float, 3>& centre, const std::array<float, 3>& half) {
  std::array<uint8_t, 24> e{};
  for (int n = 0; n < 8; ++n)
    for (int axis = 0; axis < 3; ++axis) {
      const float v = centre[axis] + ((n >> axis) & 1 ? half[axis] : -half[axis]);
      // The clamp comes before the cast because a signed byte ends at 127. Halves round away from
      // zero: the skull's jaw, at z -5 with half height 2.5, gives -8 and -3, while a splat's 0
      // and 0.2 both give 0.
      e[3 * n + axis] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(std::max(-127.0f, std::min(127.0f, v)))));
    }
  return e;
}

// addCollision takes no chunk number, so callers add chunks in rising order to keep points and
// chunks in step.
void boxChunk(ModelWriter& w, int chunk, const std::array<float, 3>& centre, const std::array<float, 3>& half) {
  w.setChunk(0, chunk, modelBox(centre, half, 0));
  w.addCollision(boxContacts(centre, half));
}

namespace {

ModelWriter oneBox(const std::array<float, 3>& centre, const std::array<float, 3>& half) {
  ModelWriter w(1);
  boxChunk(w, 0, centre, half);
  return w;
}

constexpr float kSheetWidth = 160.0f, kSheetThick = 12.0f, kSheetHeight = 120.0f;
constexpr int kSheetAcross = 3, kSheetUp = 2;
constexpr float kEyeRadius = 12.0f;

}  // namespace

ModelWriter skullModel() {
  ModelWriter w(2);
  boxChunk(w, 0, {2.0f, 0.0f, 4.0f}, {8.0f, 7.0f, 7.0f});
  // The jaw ends at x 10, flush with the cranium's front, and its top at -2.5 overlaps the
  // cranium's underside at -3.
  boxChunk(w, 1, {6.0f, 0.0f, -5.0f}, {4.0f, 5.0f, 2.5f});
  return w;
}

ModelWriter gutChunksModel() {
  constexpr int kChunks = 6;
  ModelWriter w(kChunks);
  for (int c = 0; c < kChunks; ++c) {
    const double a = c * 2.0 * M_PI / kChunks;
    // Half sizes run 1.5, 1.9, 2.3 and repeat; the centre's height equals the half height, so each
    // lump rests on 0.
    const float size = 1.5f + 0.4f * static_cast<float>(c % 3);
    boxChunk(w, c, {static_cast<float>(2.0 * std::cos(a)), static_cast<float>(2.0 * std::sin(a)), size},
             {size, size * 0.8f, size});
  }
  return w;
}

ModelWriter iceShardModel() {
  // The long shard a bolt draws whole, and three chips that break off as
  // tumbling debris, one chunk each.
  ModelWriter w(4);
  boxChunk(w, 0, {0.0f, 0.0f, 0.0f}, {0.8f, 0.8f, 4.0f});
  boxChunk(w, 1, {0.0f, 1.2f, 2.0f}, {0.6f, 0.5f, 1.6f});
  boxChunk(w, 2, {0.0f, -1.2f, -1.0f}, {0.5f, 0.6f, 1.4f});
  boxChunk(w, 3, {1.0f, 0.0f, -2.5f}, {0.5f, 0.5f, 1.2f});
  return w;
}

ModelWriter iceSheetModel() {
  // Drawn a quarter turn past its yaw: the slab's width lies along y.
  return oneBox({0.0f, 0.0f, kSheetHeight / 2}, {kSheetThick / 2, kSheetWidth / 2, kSheetHeight / 2});
}

ModelWriter iceSheetChunksModel() {
  ModelWriter w(kSheetAcross * kSheetUp);
  const float cw = kSheetWidth / kSheetAcross, ch = kSheetHeight / kSheetUp;
  // Row by row from the foot: columns are centred at y -53.3, 0 and 53.3, rows at z 30 and 90, so
  // chunk 4 is the middle of the upper row.
  for (int up = 0; up < kSheetUp; ++up)
    for (int across = 0; across < kSheetAcross; ++across)
      boxChunk(w, up * kSheetAcross + across,
               {0.0f, -kSheetWidth / 2 + cw * (static_cast<float>(across) + 0.5f), ch * (static_cast<float>(up) + 0.5f)},
               {kSheetThick / 2, cw / 2, ch / 2});
  return w;
}

ModelWriter eyeModel(int part) {
  switch (part) {
    case 0:  // the ball
      return oneBox({0.0f, 0.0f, kEyeRadius}, {kEyeRadius, kEyeRadius, kEyeRadius});
    case 1:  // the lens: a disc in front of the ball, along +x
      // The lens is 2 thick and starts at x 12, just touching the ball's front.
      return oneBox({kEyeRadius + 1.0f, 0.0f, kEyeRadius}, {1.0f, kEyeRadius * 0.5f, kEyeRadius * 0.5f});
    default:  // the lid over the top half
      return oneBox({0.0f, 0.0f, kEyeRadius * 1.6f}, {kEyeRadius + 1.0f, kEyeRadius + 1.0f, kEyeRadius * 0.45f});
  }
}

AnimWriter eyeIdle(double radians) {
  AnimWriter w(1, 60);
  w.setBone(0, 0);
  std::vector<TrackSample> roll;
  // Samples at 0, 15, 30, 45 and 60 give the angles 0, +radians, 0, -radians and 0, so the last
  // frame meets the first.
  for (int f = 0; f <= 60; f += 15)
    roll.push_back(TrackSample{f, {0, 0, 0}, axisAngle(0, 0, 1, radians * std::sin(2.0 * M_PI * f / 60))});
  addSampledTrack(w, 0, roll);
  return w;
}

std::optional<Bytes> fxPieceResource(const std::string& piece) {
  if (piece == "gutchunks") return gutChunksModel().build();
  if (piece == "blood") return oneBox({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.5f}).build();
  // Splats and pools lie flat on the ground.
  if (piece == "bloodsplat1") return oneBox({0.0f, 0.0f, 0.1f}, {6.0f, 4.0f, 0.1f}).build();
  if (piece == "bloodsplat2") return oneBox({0.0f, 0.0f, 0.1f}, {4.0f, 7.0f, 0.1f}).build();
  if (piece == "bloodpool") {
    // A pool spreading: its bone grows out of the ground over 40 frames.
    AnimWriter w(1, 40);
    // The rise is 0.2, the full thickness of a splat, so a splat's box starts with its top level
    // with the ground.
    w.setBone(0, 0);
    addSampledTrack(w, 0, {TrackSample{0, {0, 0, -0.2}, {0, 0, 0, 1}}, TrackSample{40, {0, 0, 0}, {0, 0, 0, 1}}});
    return w.build();
  }
  // A unit column the glowing cylinder scales to its size.
  if (piece == "cylinder") return oneBox({0.0f, 0.0f, 0.5f}, {0.5f, 0.5f, 0.5f}).build();
  if (piece == "icechunk") return oneBox({0.0f, 0.0f, 6.0f}, {6.0f, 6.0f, 6.0f}).build();
  if (piece == "iceshard") return iceShardModel().build();
  if (piece == "boulder") return oneBox({0.0f, 0.0f, 0.0f}, {12.0f, 11.0f, 10.0f}).build();
  if (piece == "skull") return skullModel().build();
  if (piece == "icesheet") return iceSheetModel().build();
  if (piece == "icesheetchunks") return iceSheetChunksModel().build();
  if (piece == "bigeye") return eyeModel(0).build();
  if (piece == "biglens") return eyeModel(1).build();
  if (piece == "biglid") return eyeModel(2).build();
  if (piece == "bigeyeidle") return eyeIdle(0.15).build();
  if (piece == "biglididle") return eyeIdle(0.0).build();
  return std::nullopt;
}

}  // namespace toolwriters
