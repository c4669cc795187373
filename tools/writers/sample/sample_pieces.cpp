#include "tools/writers/sample/sample_pieces.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "tools/writers/sample/character.h"
#include "tools/writers/sample/fx_pieces.h"
#include "tools/writers/sample/hazard_pieces.h"
#include "tools/writers/sample/prop_pieces.h"
#include "tools/writers/sample/vehicle_pieces.h"

namespace toolwriters {

namespace {

constexpr int kPole = 0;
constexpr int kCloth = 1;
constexpr float kPoleHeight = 80.0f;
constexpr int kWaveFrames = 60;

}  // namespace

ModelWriter domeModel() {
  // Rings of latitude from below the horizon to the top, cut into sectors:
  // the vector unit drops a triangle with a corner behind the eye or far
  // off the screen, so the dome around the camera is made of pieces small
  // enough that those on screen are whole. It lies beyond the far clip, at
  // the farthest depth, so that everything the world draws stands in front
  // of it. The texture's rows run from the top of the sky (t = 0) down to
  // its pale band, which lies along the horizon, and on below it.
  constexpr float kRadius = 3000.0f;
  constexpr int kSectors = 24;
  constexpr float kRingDegrees[] = {-30.0f, -10.0f, 0.0f, 10.0f, 25.0f, 45.0f, 70.0f, 90.0f};
  constexpr float kRingT[] = {1.0f, 0.85f, 0.75f, 0.58f, 0.45f, 0.3f, 0.15f, 0.0f};
  static_assert(std::size(kRingT) == std::size(kRingDegrees));
  constexpr int kRings = static_cast<int>(std::size(kRingDegrees));
  auto vertex = [&](int sector, int ring) {
    const double yaw = 2.0 * M_PI * sector / kSectors, pitch = kRingDegrees[ring] * M_PI / 180.0;
    ModelVertex v;
    v.p = {static_cast<float>(kRadius * std::cos(pitch) * std::cos(yaw)),
           static_cast<float>(kRadius * std::cos(pitch) * std::sin(yaw)), static_cast<float>(kRadius * std::sin(pitch))};
    v.n = {-v.p[0] / kRadius, -v.p[1] / kRadius, -v.p[2] / kRadius};  // facing the camera inside
    v.s = static_cast<float>(sector) / kSectors * 4.0f;
    v.t = kRingT[ring];
    return v;
  };
  std::vector<ModelTriangle> triangles;
  for (int ring = 0; ring + 1 < kRings; ++ring)
    for (int sector = 0; sector < kSectors; ++sector) {
      const ModelVertex a = vertex(sector, ring), b = vertex(sector + 1, ring), c = vertex(sector + 1, ring + 1),
                        d = vertex(sector, ring + 1);
      triangles.push_back({a, b, c});
      if (ring + 2 < kRings) triangles.push_back({a, c, d});  // the top ring closes on one point
    }
  ModelWriter w(1);
  w.setChunk(0, 0, triangles);
  return w;
}

ModelWriter flagModel() {
  ModelWriter w(2);
  w.setChunk(0, 0, modelBox({0.0f, 0.0f, kPoleHeight / 2}, {1.0f, 1.0f, kPoleHeight / 2}, kPole));
  w.setChunk(0, 1, modelBox({20.0f, 0.0f, kPoleHeight - 12.0f}, {20.0f, 0.5f, 12.0f}, kCloth));
  return w;
}

AnimWriter flagWave() {
  AnimWriter w(2, kWaveFrames);
  w.setBone(kPole, 0);
  w.setBone(kCloth, 1, 0, 0, static_cast<int16_t>(-kPoleHeight * 64));
  addSampledTrack(w, kPole, {TrackSample{0, {0, 0, 0}, {0, 0, 0, 1}}});
  std::vector<TrackSample> swing;
  for (int f = 0; f <= kWaveFrames; f += 15) {
    const double angle = 0.35 * std::sin(2.0 * M_PI * f / kWaveFrames);
    swing.push_back(TrackSample{f, {0, 0, kPoleHeight}, axisAngle(0, 0, 1, angle)});
  }
  addSampledTrack(w, kCloth, swing);
  return w;
}

ModelWriter hairModel() {
  const CharacterBoneDef& head = characterBone(kCharHead);
  ModelWriter w(1);
  const float top = static_cast<float>(head.bindPosition[2] + head.meshCentre[2] + head.extent[2]);
  w.setChunk(0, 0, modelBox({0.0f, -0.5f, top}, {4.5f, 4.5f, 1.5f}, kCharHead));
  return w;
}

ModelWriter crateModel(float halfSize) {
  ModelWriter w(1);
  w.setChunk(0, 0, modelBox({0.0f, 0.0f, 0.0f}, {halfSize, halfSize, halfSize}, 0));
  return w;
}

ModelWriter goldPileModel() {
  // Chunk n shows from an amount of n: a mound first, then coins around it.
  constexpr int kChunks = 16;
  ModelWriter w(kChunks);
  w.setChunk(0, 0, modelBox({0.0f, 0.0f, 1.5f}, {4.0f, 4.0f, 1.5f}, 0));
  for (int c = 1; c < kChunks; ++c) {
    const double a = c * 2.39996;  // the golden angle: coins spread evenly
    const float r = 3.0f + 0.45f * c;
    w.setChunk(0, c, modelBox({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a)), 0.4f + 0.1f * (c % 3)},
                              {1.6f, 1.6f, 0.4f}, 0));
  }
  return w;
}

AnimWriter goldPileFall() {
  // The pile drops 12 units and settles over 20 frames.
  AnimWriter w(1, 20);
  w.setBone(0, 0);
  addSampledTrack(w, 0, {TrackSample{0, {0, 0, 12}, {0, 0, 0, 1}}, TrackSample{10, {0, 0, 0}, {0, 0, 0, 1}},
                         TrackSample{15, {0, 0, 2}, {0, 0, 0, 1}}, TrackSample{20, {0, 0, 0}, {0, 0, 0, 1}}});
  return w;
}

ModelWriter shipModel() {
  // Bow toward +x: the hull, its raised prow, the mast and the sail, in
  // chunks of their own.
  ModelWriter w(4);
  w.setChunk(0, 0, modelBox({0.0f, 0.0f, -3.0f}, {40.0f, 14.0f, 6.0f}, 0));
  w.setChunk(0, 1, modelBox({46.0f, 0.0f, -1.0f}, {6.0f, 8.0f, 6.0f}, 0));
  w.setChunk(0, 2, modelBox({0.0f, 0.0f, 24.0f}, {1.5f, 1.5f, 24.0f}, 0));
  w.setChunk(0, 3, modelBox({2.0f, 0.0f, 28.0f}, {1.0f, 18.0f, 14.0f}, 0));
  return w;
}

ModelWriter compassModel() {
  // The HUD's compass arrow, pointing along +x: a thin needle, its head and
  // the hub it turns on. Small: it is drawn just in front of the camera.
  ModelWriter w(3);
  w.setChunk(0, 0, modelBox({0.0f, 0.0f, 0.0f}, {0.30f, 0.04f, 0.02f}, 0));
  w.setChunk(0, 1, modelBox({0.32f, 0.0f, 0.0f}, {0.08f, 0.10f, 0.02f}, 0));
  w.setChunk(0, 2, modelBox({0.0f, 0.0f, 0.0f}, {0.06f, 0.06f, 0.03f}, 0));
  return w;
}

ModelWriter standModel() {
  // A stepped plinth whose top is at 0: the doll's feet rest on it.
  ModelWriter w(3);
  w.setChunk(0, 0, modelBox({0.0f, 0.0f, -1.0f}, {13.0f, 13.0f, 1.0f}, 0));
  w.setChunk(0, 1, modelBox({0.0f, 0.0f, -3.0f}, {11.0f, 11.0f, 1.0f}, 0));
  w.setChunk(0, 2, modelBox({0.0f, 0.0f, -5.5f}, {14.5f, 14.5f, 1.5f}, 0));
  return w;
}

Bytes samplePieceResource(const std::string& piece) {
  if (piece == "goldpile") return goldPileModel().build();
  if (piece == "goldpilefall") return goldPileFall().build();
  if (piece == "dome") return domeModel().build();
  if (piece == "flag") return flagModel().build();
  if (piece == "flagwave") return flagWave().build();
  if (piece == "hair") return hairModel().build();
  if (piece == "crate_small") return crateModel(15.0f).build();
  if (piece == "crate_large") return crateModel(24.0f).build();
  if (piece == "ship") return shipModel().build();
  if (std::optional<Bytes> fx = fxPieceResource(piece)) return *fx;
  if (std::optional<Bytes> hazard = hazardPieceResource(piece)) return *hazard;
  if (std::optional<Bytes> prop = propPieceResource(piece)) return *prop;
  if (std::optional<Bytes> vehicle = vehiclePieceResource(piece)) return *vehicle;
  if (piece == "compass") return compassModel().build();
  if (piece == "stand") return standModel().build();
  throw WriterError("the sample disc has no piece '" + piece + "'");
}

}  // namespace toolwriters
