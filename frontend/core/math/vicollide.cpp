#include "frontend/core/math/vicollide.h"

#include <new>

#include "frontend/core/base/vimem.h"
#include "frontend/core/math/viquerytrilist.h"
#include "platform/log.h"

// ---------------------------------------------------------------------------
// Walks of one buffer in its own space

// Every triangle of the primitives whose groups and primitives pass
// `keepGroup` and `keepPrim`, decoded with `decode`, in strip order and
// winding; tri(material, last, a, b, c), last being the index of the vertex
// that completes the triangle. Counts are checked against what the buffer
// holds, so a walk never leaves its data block.
template <class Decode, class KeepBox, class Tri>
static void walkBuffer(const VICollBuffer &buf, const Decode &decode, KeepBox &&keep, Tri &&tri) {
  int prim = 0, vertex = 0;
  const int primCount = buf.PrimCount(), vertexCount = buf.VertexCount();
  for (int g = 0; g < buf.GroupCount(); ++g) {
    const VICollGroup &group = buf.Group(g);
    if (!keep(group.bounds)) {
      prim += group.primCount;
      vertex += group.vertexCount;
      continue;
    }
    for (int n = 0; n < group.primCount; ++n, ++prim) {
      if (prim < 0 || prim >= primCount) return;
      const VICollPrim &p = buf.Prim(prim);
      const int count = p.vertexCount;
      if (vertex < 0 || count > vertexCount - vertex) return;
      if (keep(p.bounds)) {
        int last = vertex + 2;
        VICollBuffer::ForEachStripTriangle(
            decode, vertex, count,
            [&](const VIVect3 &a, const VIVect3 &b, const VIVect3 &c) { tri(p.material, last++, a, b, c); });
      }
      vertex += count;
    }
  }
}

template <class Rec>
int VICollide::collideBuffer(Rec &rec, VICollBuffer &buf) {
  if (Cull(rec, buf.Bounds()) || rec.length == 0.0f) return 0;
  return buf.WithDecoder(preTranslations_, [&](const auto &decode) {
    int hit = 0;
    walkBuffer(
        buf, decode, [&](const VIBBox &box) { return !Cull(rec, box); },
        [&](int material, int, const VIVect3 &a, const VIVect3 &b, const VIVect3 &c) {
          hit |= Collide(rec, material, a, b, c);
        });
    return hit;
  });
}

int VICollide::Collide(VICollSphere &s, VICollBuffer &buf) { return collideBuffer(s, buf); }

int VICollide::Collide(VICollRay &r, VICollBuffer &buf) { return collideBuffer(r, buf); }

int VICollide::Query(const VIBBox &, const VIBBox &local, VIQueryTriList &list, VICollBuffer &buf) {
  return buf.WithDecoder(preTranslations_, [&](const auto &decode) {
    auto toWorld = [&](int i) {
      VIVect3 p = decode(i);
      world_.Mul(p, p);
      return p;
    };
    walkBuffer(
        buf, toWorld, [&](const VIBBox &box) { return local.Intersects(box) != 0; },
        // A triangle takes the flora type of the vertex that completes it
        // (-1, no flora, in the layouts without one).
        [&](int, int last, const VIVect3 &a, const VIVect3 &b, const VIVect3 &c) {
          list.Intersect(buf.VertexFloraType(last), a, b, c);
        });
    return 0;
  });
}

// ---------------------------------------------------------------------------
// Placement

int VICollide::SetWorld(const VIMatrix44 &m) {
  world_ = m;
  inverseWorld_.InvertAffine(m);
  return 0;
}

int VICollide::SetPreTranslations(int n, const VIVect3 *t) {
  if (n > kVICollPreTranslations) n = kVICollPreTranslations;
  for (int i = 0; i < n; ++i) preTranslations_[i] = t[i];
  return 0;
}

// The record carried into the buffer's space and the answer carried back:
// only a hit nearer than the caller's current one is accepted there.
template <class Rec, class Test>
static int collideInLocalSpace(Rec &rec, const VIMatrix44 &world, const VIMatrix44 &inverse,
                               Test &&test) {
  Rec local;
  local.Init(rec, inverse);
  if (!test(local)) return 0;
  rec.hitTime = local.hitTime;
  rec.hitMaterial = local.hitMaterial;
  world.SubMatrixMul(local.hitNormal, rec.hitNormal);
  rec.hitNormal.Normalize();
  return 1;
}

int VICollide::CollideObj(VICollSphere &s, const VICapsule &c) {
  return collideInLocalSpace(s, world_, inverseWorld_,
                             [&](VICollSphere &local) { return Collide(local, c); });
}

int VICollide::CollideObj(VICollSphere &s, int h) {
  VICollBuffer &buf = CollBuffer(h);
  return collideInLocalSpace(s, world_, inverseWorld_,
                             [&](VICollSphere &local) { return collideBuffer(local, buf) > 0; });
}

int VICollide::CollideObj(VICollRay &r, int h) {
  VICollBuffer &buf = CollBuffer(h);
  return collideInLocalSpace(r, world_, inverseWorld_,
                             [&](VICollRay &local) { return collideBuffer(local, buf) > 0; });
}

int VICollide::QueryObj(const VIBBox &box, VIQueryTriList &list, int h) {
  VIBBox local;
  box.Transform(inverseWorld_, local);
  return Query(box, local, list, CollBuffer(h));
}

// ---------------------------------------------------------------------------
// Life and the buffers

VICollide::VICollide() = default;

VICollide::~VICollide() { Close(); }

int VICollide::Init() {
  world_.Identity();
  inverseWorld_.Identity();
  return 0;
}

int VICollide::Clear() {
  // Every reference is let go: a buffer shared k times is released k times.
  while (buffers_.Size() > 0) ReleaseCollBuffer(buffers_.Begin());
  return buffers_.Clear();
}

int VICollide::Close() { return Clear(); }

int VICollide::Reset() {
  int r = Clear();
  world_.Identity();
  inverseWorld_.Identity();
  return r;
}

int VICollide::CreateCollBuffer(int shared) {
  void *mem = VIMemAlloc(sizeof(VICollBuffer));
  if (!mem) return -1;
  VICollBuffer *buf = new (mem) VICollBuffer();
  buf->refCount = shared ? 1 : 0;
  int h = buffers_.Add(buf);
  if (h < 0) {
    buf->~VICollBuffer();
    VIMemFree(mem);
    return -1;
  }
  return h;
}

VICollBuffer &VICollide::CollBuffer(int h) { return *buffers_[h]; }

int VICollide::ShareCollBuffer(int h) {
  // A handle whose buffer is gone takes no reference: the caller learns it.
  if (!buffers_.IsUsed(h)) return -1;
  ++buffers_[h]->refCount;
  return 0;
}

int VICollide::ReleaseCollBuffer(int h) {
  VICollBuffer *buf = buffers_[h];
  if (--buf->refCount > 0) return 0;
  buffers_.Erase(h);
  buf->~VICollBuffer();
  VIMemFree(buf);
  return 0;
}

int VICollide::DebugResources() {
  int prims = 0, size = 0;
  for (int h = buffers_.Begin(); h != buffers_.End(); h = buffers_.Next(h)) {
    prims += buffers_[h]->PrimCount();
    size += buffers_[h]->DataSize() + int(sizeof(VICollBuffer));
  }
  hostPrintf("CollBuffers: %d\n", buffers_.Size());
  hostPrintf("CollBuffers Prims: %d\n", prims);
  hostPrintf("CollBuffers Size: %d\n", size);
  return size;
}
