/*
 * Grows and draws ground plants in a window of swatches that follows the eye. Precalc must run on
 * a zone's tables first, since it fills the intervals and buffers that placement uses. Update
 * shifts the window, then sends each empty slot inside the grid through CreateSwatch and
 * CreateFloraInsts, which scatter plants over collision triangles in a shared scratch array and
 * copy them into the swatch. Render gathers the instances near the camera into one list, sorts it
 * by distance and draws it from the far end. The swatches are owned and freed here.
 */
#include "frontend/core/scene/viradialflora.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "frontend/core/scene/vicamera.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/scene/viscene.h"
#include "frontend/core/sprites/visimplesprite.h"
#include "platform/crand.h"

// ---------------------------------------------------------------------------
// Zone data

int VIZoneRadialFlora::Init() { return Clear(); }

int VIZoneRadialFlora::Clear() {
  models.Clear();
  dists.Clear();
  sets.Clear();
  return 0;
}

int VIZoneRadialFlora::Precalc(VIScene &scene) {
  // What a scene file gives is checked against the tables before anything
  // indexes them.
  for (int i = 0; i < models.Size(); ++i) {
    const int s = models[i].sprite;
    if (s < 0 || !scene.IsSprite(s) || scene.GetSpriteType(s) != VISpriteFlora) return -1;
  }
  for (int i = 0; i < dists.Size(); ++i)
    if (dists[i].model < 0 || dists[i].model >= models.Size()) return -1;
  for (int i = 0; i < sets.Size(); ++i) {
    const VIRadialFloraSet &s = sets[i];
    // Subtracting keeps the test free of the overflow that first + count could cause. With 10
    // entries and first 8, a count of 3 exceeds the 2 left and fails.
    if (s.first < 0 || s.count < 0 || s.count > dists.Size() - s.first) return -1;
  }

  // References are taken only once all checks have passed, so a result of -1 leaves no sprite
  // shared.
  for (int i = 0; i < models.Size(); ++i) scene.ShareSprite(models[i].sprite);
  if (VIRaster *raster = scene.GetRaster()) {
    for (int i = 0; i < models.Size(); ++i) {
      VIRadialFloraModel &m = models[i];
      auto &sprite = *static_cast<VIFloraSprite *>(scene.Sprite(m.sprite));
      sprite.SetMaterialPalDither(0, *raster);
      m.primBuffer = sprite.GetPrimBuffer();
      m.materialPal = sprite.GetMaterialPal();
      m.bounds = sprite.sphere;
    }
  }
  for (int i = 0; i < sets.Size(); ++i) {
    VIRadialFloraSet &s = sets[i];
    s.totalWeight = 0.0f;
    for (int e = s.first; e < s.first + s.count; ++e) s.totalWeight += dists[e].weight;
  }
  for (int i = 0; i < sets.Size(); ++i) {
    VIRadialFloraSet &s = sets[i];
    // A set of no weight places nothing; its entries keep empty intervals.
    const float inverse = s.totalWeight > 0.0f ? 1.0f / s.totalWeight : 0.0f;
    float c = 0.0f, previous = 0.0f;
    // Each interval starts where the last one ended, leaving no gaps: weights 1 and 3 give 0 to
    // 0.25 and 0.25 to 1. The search in pickEntry relies on this order.
    for (int e = s.first; e < s.first + s.count; ++e) {
      VIRadialFloraDist &d = dists[e];
      d.low = previous;
      c += d.weight;
      d.high = c * inverse;
      previous = d.high;
    }
  }
  return 0;
}

int VIRadialFloraFilter::FilterActor(VIScene &, int) { return 1; }

// ---------------------------------------------------------------------------
// The system

VIRadialFloraSystem::~VIRadialFloraSystem() { Clear(); }

int VIRadialFloraSystem::Init(VIScene *s) {
  Clear();
  scene = s;
  raster = s ? s->GetRaster() : nullptr;
  collide = s ? s->GetCollide() : nullptr;
  return 0;
}

// The current location is kept, which does no harm to a later Update: with the window empty, there
// is nothing to shift by it.
int VIRadialFloraSystem::Clear() {
  scene = nullptr;
  raster = nullptr;
  collide = nullptr;
  for (int slot = 0; slot < kWindow; ++slot) ReleaseSwatch(slot);
  drawCount = 0;
  return 0;
}

int VIRadialFloraSystem::ReleaseSwatch(int slot) {
  VIRadialFloraSwatch *s = window[slot];
  if (!s) return 0;
  // The swatch was built by placement new in a VIMemAlloc block, so it needs an explicit
  // destructor call and then VIMemFree, not delete.
  s->~VIRadialFloraSwatch();
  VIMemFree(s);
  window[slot] = nullptr;
  return 0;
}

int VIRadialFloraSystem::CalcRadialLoc(VIVect3 position, VIRadialFloraLoc &loc) {
  int column, row;
  VIVect3 offset;
  scene->CalcWorldGridOffset(position, column, row, offset);
  loc.gridRow = row;
  loc.gridColumn = column;
  // One step below 0.025, so that an offset of exactly 40 stays in swatch 0.
  const float k = 0.024999999f;
  // The cast rounds towards zero, so negative offsets need one less: 50 gives swatch 1, while -10
  // gives 0 - 1 = -1.
  loc.swatchRow = static_cast<int>(offset.z * k) - (offset.z < 0.0f ? 1 : 0);
  loc.swatchColumn = static_cast<int>(offset.x * k) - (offset.x < 0.0f ? 1 : 0);
  const int rows = scene->GetWorldGridNumRows(), columns = scene->GetWorldGridNumCols();
  if (rows > 1 && columns > 1) {
    // A grid cell spans 50 swatches, -25 to 24. A grid with a single row or column skips the
    // clamp, and its swatch numbers may run on past that range.
    auto clamp = [](int v) { return v < -25 ? -25 : (v > 24 ? 24 : v); };
    loc.swatchRow = clamp(loc.swatchRow);
    loc.swatchColumn = clamp(loc.swatchColumn);
  }
  if (column >= 0 && column < columns && row >= 0 && row < rows) return CalcZoneIndex(loc);
  loc.zone = -1;
  return 0;
}

int VIRadialFloraSystem::CalcZoneIndex(VIRadialFloraLoc &loc) {
  int zone, leaf;
  // The lookup uses the centre of the grid cell, so all swatches of a cell share one zone.
  scene->World().FindLeaf(scene->GetWorldGridCenter(loc.gridColumn, loc.gridRow), zone, leaf);
  loc.zone = zone;
  return 0;
}

int VIRadialFloraSystem::Update(const VIVect3 &eye) {
  if (!scene) return -1;
  const int rows = scene->GetWorldGridNumRows(), columns = scene->GetWorldGridNumCols();
  const bool single = rows == 1 || columns == 1;
  VIRadialFloraLoc loc;
  CalcRadialLoc(eye, loc);
  if (!(loc == current)) {
    // Old place minus new, in swatches, with 50 to a grid cell. Going from row 24 of one cell to
    // row -25 of the next gives 49 - 50 = -1, so the swatch in window row 2 moves to row 1.
    const int dr = (current.swatchRow - loc.swatchRow) + 50 * (current.gridRow - loc.gridRow);
    const int dc = (current.swatchColumn - loc.swatchColumn) + 50 * (current.gridColumn - loc.gridColumn);
    // A second array takes the shifted swatches, so that none is overwritten before its own turn
    // to move.
    VIRadialFloraSwatch *moved[kWindow] = {};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        const int slot = 3 * r + c;
        if (!window[slot]) continue;
        const int nr = r + dr, nc = c + dc;
        if (nr >= 0 && nr < 3 && nc >= 0 && nc < 3) {
          moved[3 * nr + nc] = window[slot];
          window[slot] = nullptr;
        } else {
          ReleaseSwatch(slot);
        }
      }
    for (int slot = 0; slot < kWindow; ++slot) window[slot] = moved[slot];
  }
  // The window is where the eye is from here on, even when filling it
  // fails: the next update must not move the swatches a second time.
  current = loc;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int slot = 3 * r + c;
      if (window[slot]) continue;
      VIRadialFloraLoc s;
      s.gridRow = loc.gridRow;
      s.gridColumn = loc.gridColumn;
      // The middle slot, 4, is the eye's own swatch; the others lie one step around it.
      s.swatchRow = loc.swatchRow - 1 + r;
      s.swatchColumn = loc.swatchColumn - 1 + c;
      // Across a grid cell's edge the window continues in the next cell.
      if (!single) {
        // With the eye in row 24, the third window row is 25, which becomes row -25 of the next
        // cell.
        if (s.swatchRow < -25) s.swatchRow += 50, --s.gridRow;
        else if (s.swatchRow >= 25) s.swatchRow -= 50, ++s.gridRow;
        if (s.swatchColumn < -25) s.swatchColumn += 50, --s.gridColumn;
        else if (s.swatchColumn >= 25) s.swatchColumn -= 50, ++s.gridColumn;
      }
      // Slots beyond the grid stay empty and are tested again at each update.
      if (s.gridRow < 0 || s.gridRow >= rows || s.gridColumn < 0 || s.gridColumn >= columns) continue;
      CalcZoneIndex(s);
      if (CreateSwatch(slot, s) < 0) return -1;
    }
  return 0;
}

int VIRadialFloraSystem::CreateSwatch(int slot, VIRadialFloraLoc &loc) {
  void *block = VIMemAlloc(sizeof(VIRadialFloraSwatch));
  if (!block) return -1;
  VIRadialFloraSwatch *s = new (block) VIRadialFloraSwatch();
  // Stored before planting, because CreateFloraInsts finds the swatch through its slot. If
  // planting fails, the window still owns the swatch.
  window[slot] = s;
  s->loc = loc;
  const VIVect3 centre = scene->GetWorldGridCenter(loc.gridColumn, loc.gridRow);
  const VIBBox &world = scene->GetWorldBBox();
  const float x = centre.x + static_cast<float>(loc.swatchColumn) * kSwatchSize;
  const float z = centre.z + static_cast<float>(loc.swatchRow) * kSwatchSize;
  // Spans the full height of the world, so ground at any level inside the square is found.
  s->bounds = VIBBox(VIVect3(x, world.min.y, z), VIVect3(x + kSwatchSize, world.max.y, z + kSwatchSize));
  return CreateFloraInsts(slot);
}

namespace {

// One of 1024 evenly spaced values from 0 to 1, both ends included.
float draw() { return static_cast<float>(hostRand() & 1023) * 0.0009775171f; }

// The entry of the set whose interval holds u, by halving; when none does
// (u = 1) the last entry probed.
int pickEntry(const VIZoneRadialFlora &flora, const VIRadialFloraSet &set, float u) {
  int low = set.first, high = set.first + set.count - 1, probed = set.first;
  // Halving needs the sorted intervals Precalc builds. For intervals 0 to 0.25 and 0.25 to 1 with
  // u = 0.5, the first probe is too low and the second hits.
  while (low <= high) {
    const int mid = (low + high) / 2;
    probed = mid;
    const VIRadialFloraDist &d = flora.dists[mid];
    if (u < d.low) high = mid - 1;
    else if (u >= d.high) low = mid + 1;
    else return mid;
  }
  return probed;
}

// The angle whose sine is s, for an s that rounding may have put beyond 1.
float asinLike(float s) {
  const float c2 = 1.0f - s * s;
  return std::atan2(s, c2 > 0.0f ? std::sqrt(c2) : 0.0f);
}

}  // namespace

int VIRadialFloraSystem::CreateFloraInsts(int slot) {
  VIRadialFloraSwatch &swatch = *window[slot];
  const VIRadialFloraLoc &loc = swatch.loc;
  // The swatch's own sequence: the same place always grows the same plants.
  hostSrand(static_cast<unsigned int>(loc.swatchRow * 100 + loc.swatchColumn));
  if (loc.zone < 0 || loc.zone >= scene->World().NumZones()) return 0;
  const VIZoneRadialFlora &flora = scene->World().Zone(loc.zone).radialFlora;
  if (flora.sets.Size() == 0) return 0;

  const VIVect3 up(0.0f, 1.0f, 0.0f);
  if (scratch.Size() == 0 && scratch.Init(kMaxInstances) < 0) return -1;
  if (!trianglesReady) {
    if (triangles.Init(kMaxTriangles, swatch.bounds, up, 30.0f) < 0) return -1;
    // Set only after Init has succeeded, so a failed first attempt is tried again with the next
    // swatch.
    trianglesReady = true;
  } else {
    triangles.Reset(swatch.bounds, up, 30.0f);
  }
  VIRadialFloraFilter filter;
  if (scene->QueryIntersection(swatch.bounds, filter, triangles) < 0) return -1;

  int placed = 0;
  for (int i = 0; i < triangles.Count() && placed < kMaxInstances; ++i) {
    const VIQueryTri &tri = triangles.Triangle(i);
    // A flora type the zone has no set for grows nothing.
    if (tri.id < 0 || tri.id >= flora.sets.Size()) continue;
    const VIRadialFloraSet &set = flora.sets[tri.id];
    if (set.count <= 0) continue;
    const VIVect3 &p0 = tri.a, &p1 = tri.b, &p2 = tri.c;
    const VIVect3 n = Cross(p2 - p0, p1 - p0);
    VIVect3 m = n;
    m.Normalize();
    // Since m is n at unit length, the dot product is the length of n, and half of that is the
    // triangle's area. An area of 100 with a total weight of 0.05 gives 5 plants.
    const float amount = 0.5f * Dot(n, m) * set.totalWeight;
    // The limit is tested as a float, because casting a value too large for an int is undefined.
    // The cast drops fractions, so a triangle worth 0.9 plants gets none.
    const int count = amount >= static_cast<float>(kMaxInstances) ? kMaxInstances : static_cast<int>(amount);
    for (int k = 0; k < count && placed < kMaxInstances; ++k) {
      VIRadialFloraInst &inst = scratch[placed++];
      // Plants regrow the same only while the random draws below keep their number and order; one
      // extra draw changes everything placed after it.
      const VIRadialFloraDist &d = flora.dists[pickEntry(flora, set, draw())];
      const VIRadialFloraModel &model = flora.models[d.model];
      inst.primBuffer = model.primBuffer;
      inst.materialPal = model.materialPal;
      // A scale of 2 with variance 0.25 runs from 2.5 at draw 0 down to 1.5 at draw 1. A variance
      // above 1 can go below zero, hence the clamp.
      float scale = d.scale * (1.0f + d.scaleVariance - 2.0f * d.scaleVariance * draw());
      if (scale < 0.0f) scale = 0.0f;
      const float heading = static_cast<float>(hostRand() & 1023) * 6.2831850f * 0.0009775171f;
      float pitch = 0.0f, roll = 0.0f;
      if (d.flags & 1u) {
        // Tilts the plant to the slope while keeping its heading: side lies across the heading in
        // the ground plane, and d1 is the heading laid onto that plane. On level ground both have
        // y = 0, so pitch and roll stay 0.
        const VIVect3 d0(std::sin(heading), 0.0f, std::cos(heading));
        VIVect3 side = Cross(m, d0);
        side.Normalize();
        const VIVect3 d1 = Cross(side, m);
        pitch = -asinLike(d1.y);
        roll = asinLike(side.y);
      }
      float u4 = draw(), u5 = draw();
      // Two free draws cover a parallelogram; the half outside the triangle is folded back in. 0.8
      // and 0.6 become 0.2 and 0.4, leaving a weight of 0.4 for p0.
      if (u4 + u5 > 1.0f) {
        u4 = 1.0f - u4;
        u5 = 1.0f - u5;
      }
      const VIVect3 position = p0 * (1.0f - u4 - u5) + p1 * u4 + p2 * u5;
      inst.transform.Transform(VIVect3(heading, pitch, roll), scale, position);
      inst.transform.Mul(model.bounds.centre, inst.bounds.centre);
      inst.bounds.radius = scale * model.bounds.radius;
    }
  }
  // Sized to the number placed, so the scratch array keeps the full capacity for the next swatch.
  if (swatch.instances.Init(placed) < 0) return -1;
  for (int i = 0; i < placed; ++i) swatch.instances[i] = scratch[i];
  // Later users of the generator do not repeat the swatch's sequence.
  hostSrand(static_cast<unsigned int>(scene->GetTime()));
  return 0;
}

int VIRadialFloraSystem::QSortCompare(const void *a, const void *b) {
  const float da = static_cast<const VIRadialFloraDrawElem *>(a)->distance;
  const float db = static_cast<const VIRadialFloraDrawElem *>(b)->distance;
  if (da < db) return -1;
  return da == db ? 0 : 1;
}

int VIRadialFloraSystem::DrawSwatch(int slot, VICamera &camera) {
  const VIRadialFloraSwatch &s = *window[slot];
  if (s.instances.Size() == 0 || drawCount >= kMaxDraw) return 0;
  for (int i = 0; i < s.instances.Size(); ++i) {
    const VIRadialFloraInst &inst = s.instances[i];
    const VIVect4 &t = inst.transform[3];
    const VIVect3 d(camera.eye.x - t.x, camera.eye.y - t.y, camera.eye.z - t.z);
    const float d2 = Dot(d, d);
    // 1600 is 40 squared, so the root is taken only for instances that are kept.
    if (d2 < 1600.0f && !camera.frustum.Cull(inst.bounds)) {
      drawList[drawCount++] = VIRadialFloraDrawElem{std::sqrt(d2), slot, i};
      // All slots share the one list, so the limit is tested after each addition to stay inside
      // drawList.
      if (drawCount >= kMaxDraw) break;
    }
  }
  return 0;
}

int VIRadialFloraSystem::Render(VICamera &camera) {
  drawCount = 0;
  if (!scene) return 0;
  VIMatrix44 identity;
  identity.Identity();
  for (int slot = 0; slot < kWindow; ++slot)
    if (window[slot] && !camera.frustum.Cull(window[slot]->bounds, identity)) DrawSwatch(slot, camera);
  std::qsort(drawList, static_cast<size_t>(drawCount), sizeof(VIRadialFloraDrawElem), QSortCompare);
  // The list is built and sorted even without a raster, so DrawCount and DrawElem still report it.
  if (!raster) return 0;
  for (int i = drawCount - 1; i >= 0; --i) {
    const VIRadialFloraDrawElem &e = drawList[i];
    const VIRadialFloraInst &inst = window[e.slot]->instances[e.instance];
    // The buffers keep their -1 when Precalc ran on a scene that had no raster.
    if (inst.primBuffer < 0 || inst.materialPal < 0) continue;
    modelView.Mul(inst.transform, camera.view);
    raster->SetModelView(modelView);
    // Falls from 1 at 10 units to 0 at 40, where DrawSwatch stops taking instances, so plants do
    // not pop in. At 25 units it is 1 - 15 / 30 = 0.5.
    const float fade = e.distance <= 10.0f ? 1.0f : 1.0f - (e.distance - 10.0f) * 0.033333331f;
    raster->DrawPrimBuffer(inst.primBuffer, inst.materialPal, fade, 3);
  }
  return 0;
}
