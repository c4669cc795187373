/*
 * Builds the breakable containers, strongbox, gate, weapon rack and crystal as box models, with
 * the short animations that go with some of them. propPieceResource maps a name to a builder and
 * its measurements and returns the built bytes. Whole and broken containers are separate models
 * that share the same radius and height figures, while the strongbox and crystal change their look
 * through hidden chunks and chunk groups. Moving pieces shift their one bone, so the whole model
 * moves together.
 */
#include "tools/writers/sample/prop_pieces.h"

#include <cmath>
#include <vector>

#include "tools/writers/sample/character.h"
#include "tools/writers/sample/fx_pieces.h"

namespace toolwriters {

ModelWriter containerModel(float radius, float height) {
  ModelWriter w(1);
  // The square's half side is 0.8 of the radius: for radius 16 the faces are 12.8 out and the
  // corners about 18.1.
  boxChunk(w, 0, {0.0f, 0.0f, height / 2}, {radius * 0.8f, radius * 0.8f, height / 2});
  ModelAttachment fuse;
  fuse.m[3] = {0.0f, 0.0f, height + 2.0f};
  w.addAttachment(fuse);
  w.setShadowPoints({ModelShadowPoint{{0.0f, 0.0f, height}}});
  return w;
}

ModelWriter containerBrokenModel(float radius, float height, int chunks) {
  ModelWriter w(chunks);
  for (int c = 0; c < chunks; ++c) {
    // Pieces stand at even angles around the axis but are not turned themselves. For a barrel
    // their centres are 9.6 out with half width 4.8, and each keeps the full height.
    const double a = c * 2.0 * M_PI / chunks;
    boxChunk(w, c,
             {static_cast<float>(radius * 0.6 * std::cos(a)), static_cast<float>(radius * 0.6 * std::sin(a)),
              height / 2},
             {radius * 0.3f, radius * 0.3f, height / 2});
  }
  return w;
}

ModelWriter strongboxModel() {
  ModelWriter w(5);
  boxChunk(w, 0, {0.0f, 0.0f, 10.0f}, {20.0f, 12.0f, 10.0f});
  boxChunk(w, 1, {-8.0f, 0.0f, 21.0f}, {5.0f, 5.0f, 2.0f});
  boxChunk(w, 2, {0.0f, 0.0f, 22.0f}, {6.0f, 6.0f, 3.0f});
  boxChunk(w, 3, {8.0f, 0.0f, 23.0f}, {7.0f, 7.0f, 4.0f});
  boxChunk(w, 4, {0.0f, 0.0f, 24.0f}, {6.0f, 6.0f, 6.0f});
  // Bits 1 to 4 are hidden, leaving the box itself in view. The groups, numbered by the order they
  // are added, show chunk 1, then 1 and 2, then 1 to 3, and last chunk 4 alone, so reordering them
  // changes what an index shows.
  w.setHiddenMask(0x1e);
  w.addChunkGroup(0x2, 0);
  w.addChunkGroup(0x6, 0);
  w.addChunkGroup(0xe, 0);
  w.addChunkGroup(0x10, 0);
  ModelAttachment fuse;
  fuse.m[3] = {0.0f, 0.0f, 30.0f};
  w.addAttachment(fuse);
  return w;
}

AnimWriter strongboxOpen() {
  AnimWriter w(1, kStrongboxOpenFrames);
  w.setBone(0, 0);
  // Both keys hold the rest pose, so the bone stays still for the whole length.
  addSampledTrack(w, 0, {TrackSample{0, {0, 0, 0}, {0, 0, 0, 1}}, TrackSample{kStrongboxOpenFrames, {0, 0, 0}, {0, 0, 0, 1}}});
  return w;
}

ModelWriter gateModel() {
  ModelWriter w(1);
  boxChunk(w, 0, {0.0f, 0.0f, 40.0f}, {4.0f, 24.0f, 40.0f});
  return w;
}

ModelWriter weaponRackModel() {
  ModelWriter w(3);
  boxChunk(w, 0, {0.0f, -20.0f, 26.0f}, {3.0f, 3.0f, 26.0f});
  boxChunk(w, 1, {0.0f, 20.0f, 26.0f}, {3.0f, 3.0f, 26.0f});
  // The rail reaches y 23 on both sides, level with the outer faces of the posts.
  boxChunk(w, 2, {0.0f, 0.0f, 40.0f}, {2.5f, 23.0f, 2.0f});
  return w;
}

AnimWriter gateAnim() {
  AnimWriter w(1, 40);
  w.setBone(0, 0);
  // The gate is 80 high and sinks 78, so its top 2 units still show at the end.
  addSampledTrack(w, 0, {TrackSample{0, {0, 0, 0}, {0, 0, 0, 1}}, TrackSample{40, {0, 0, -78}, {0, 0, 0, 1}}});
  return w;
}

ModelWriter crystalModel() {
  ModelWriter w(3);
  boxChunk(w, 0, {0.0f, 0.0f, 4.0f}, {14.0f, 14.0f, 4.0f});
  boxChunk(w, 1, {0.0f, 0.0f, 30.0f}, {5.0f, 5.0f, 22.0f});
  boxChunk(w, 2, {0.0f, 0.0f, 34.0f}, {2.5f, 2.5f, 14.0f});
  // Chunk 2 lies wholly inside chunk 1 and starts hidden. Group 0 changes nothing, which gives the
  // plain state an index of its own; group 1 shows the inner chunk.
  w.setHiddenMask(0x4);
  w.addChunkGroup(0, 0);
  w.addChunkGroup(0x4, 0);
  w.setShadowPoints({ModelShadowPoint{{0.0f, 0.0f, 8.0f}}, ModelShadowPoint{{0.0f, 0.0f, 54.0f}}});
  return w;
}

AnimWriter crystalAnim(int frames) {
  AnimWriter w(1, frames);
  w.setBone(0, 0);
  // The move ends 6 up and does not come back to the rest place within the animation.
  addSampledTrack(w, 0, {TrackSample{0, {0, 0, 0}, {0, 0, 0, 1}}, TrackSample{frames, {0, 0, 6}, {0, 0, 0, 1}}});
  return w;
}

std::optional<Bytes> propPieceResource(const std::string& piece) {
  if (piece == "barrel") return containerModel(16.0f, 42.0f).build();
  if (piece == "barrel_explode") return containerBrokenModel(16.0f, 42.0f, 6).build();
  if (piece == "powderkeg") return containerModel(11.0f, 29.0f).build();
  if (piece == "powderkeg_explode") return containerBrokenModel(11.0f, 29.0f, 4).build();
  if (piece == "cratea") return containerModel(16.0f, 20.0f).build();
  if (piece == "cratea_explode") return containerBrokenModel(16.0f, 20.0f, 4).build();
  if (piece == "stonejar") return containerModel(17.0f, 40.0f).build();
  if (piece == "stonejar_explode") return containerBrokenModel(17.0f, 40.0f, 4).build();
  if (piece == "pota") return containerModel(10.0f, 33.0f).build();
  if (piece == "potb" || piece == "potc") return containerModel(10.0f, 19.0f).build();
  // The pieces have the size of potb and potc.
  if (piece == "pot_explode") return containerBrokenModel(10.0f, 19.0f, 4).build();
  if (piece == "strongbox") return strongboxModel().build();
  if (piece == "strongbox_open") return strongboxOpen().build();
  if (piece == "gate") return gateModel().build();
  if (piece == "gate_open") return gateAnim().build();
  if (piece == "weaprack") return weaponRackModel().build();
  if (piece == "savepoint") return crystalModel().build();
  // Both names share one movement and differ only in how long it takes.
  if (piece == "rise") return crystalAnim(30).build();
  if (piece == "float") return crystalAnim(100).build();
  return std::nullopt;
}

}  // namespace toolwriters
