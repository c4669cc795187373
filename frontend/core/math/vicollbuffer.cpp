/*
 * Builds collision strips in one block that holds group records, then primitive records, then
 * vertices. Init sizes the block, after which the writer nests BeginPrimGroup, Begin, Vertex, End
 * and EndPrimGroup, with running counts naming the record being filled. Vertex adds to the open
 * primitive, End adds that primitive to the open group, and EndPrimGroup moves on to the next
 * group. CalcBVolumes walks the finished records in the order they were written, so it belongs
 * after the last EndPrimGroup.
 */
#include "frontend/core/math/vicollbuffer.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "frontend/core/base/vimem.h"

VICollBuffer::VICollBuffer() { Clear(); }

VICollBuffer::~VICollBuffer() { Clear(); }

int VICollBuffer::vertexStride(VICollBufferType type) {
  switch (type) {
    case VICOLLBUFFER_V: return int(sizeof(VIVect3));
    case VICOLLBUFFER_PACKV: return int(sizeof(VIVect3S16));
    case VICOLLBUFFER_PACKVG:
    case VICOLLBUFFER_PACKVGF: return int(sizeof(VICollVertexVGF));
  }
  return -1;
}

// One group, two primitives and eight packed-with-group vertices need 32 + 2 * 28 + 8 * 8 = 152
// bytes.
int VICollBuffer::CalcDataSize(VICollBufferType type, int groups, int primitives, int vertices) {
  int stride = vertexStride(type);
  if (stride < 0 || groups < 0 || primitives < 0 || vertices < 0) return -1;
  // Summed in 64 bits so that large capacities reach the range check below instead of overflowing
  // int.
  int64_t size = int64_t(groups) * int64_t(sizeof(VICollGroup)) +
                 int64_t(primitives) * int64_t(sizeof(VICollPrim)) + int64_t(vertices) * stride;
  if (size > std::numeric_limits<int32_t>::max()) return -1;
  return int(size);
}

// Old contents are released before the new sizes are checked, so a failed call on a filled buffer
// leaves it empty.
int VICollBuffer::Init(VICollBufferType type, int groups, int primitives, int vertices) {
  if (data_) Clear();
  // Both types share one record layout; storing a single value lets later code test only for that
  // one.
  if (type == VICOLLBUFFER_PACKVG) type = VICOLLBUFFER_PACKVGF;
  int size = CalcDataSize(type, groups, primitives, vertices);
  if (size < 0 || Allocate(size) < 0) return -1;
  type_ = type;
  groupCapacity_ = groups;
  primCapacity_ = primitives;
  vertexCapacity_ = vertices;
  // With all capacities 0 there is no block: the pointers stay null and the capacity checks refuse
  // every write.
  if (uint8_t *data = data_) {
    groups_ = reinterpret_cast<VICollGroup *>(data);
    prims_ = reinterpret_cast<VICollPrim *>(data + size_t(groups) * sizeof(VICollGroup));
    vertices_ = data + size_t(groups) * sizeof(VICollGroup) + size_t(primitives) * sizeof(VICollPrim);
  }
  return 0;
}

int VICollBuffer::Allocate(int size) {
  if (size > 0) {
    data_ = static_cast<uint8_t *>(VIMemAlloc(size_t(size)));
    if (!data_) return -1;
    // Records the writer has not reached read as empty.
    std::memset(data_, 0, size_t(size));
  }
  dataSize_ = size;
  return 0;
}

int VICollBuffer::Lock() {
  if (locked_) return -1;
  locked_ = 1;
  return 0;
}

int VICollBuffer::Unlock() {
  if (!locked_) return -1;
  locked_ = 0;
  return 0;
}

// The scale is 2 to the power -n: n = 8 gives 1/256, so a stored 384 decodes to 1.5. Refilling a
// buffer that has a block resets the scale in Init, so set it afterwards.
int VICollBuffer::SetPacking(int n) {
  packingScale_ = std::ldexp(1.0f, -n);
  return 0;
}

// Every writer step checks the record it writes against the capacity the
// buffer was given: a writer that outruns its own counts is refused instead
// of writing past the data block.

int VICollBuffer::BeginPrimGroup() {
  // The count moves only in EndPrimGroup; until then this index is the open group.
  if (groupCount_ >= groupCapacity_) return -1;
  VICollGroup &g = groups_[groupCount_];
  g.primCount = 0;
  g.vertexCount = 0;
  return 0;
}

int VICollBuffer::Begin(int material) {
  if (vertexStride(type_) < 0) return -1;
  if (primCount_ >= primCapacity_) return -1;
  VICollPrim &p = prims_[primCount_];
  p.material = int16_t(material);
  p.vertexCount = 0;
  return 0;
}

int VICollBuffer::VertexGroup(signed char group) {
  // Decoders index the pre-translation table with this byte unchecked, so only 0 to 31 may be
  // stored. A refused value leaves the previous group current.
  if (group < 0 || group >= kVICollPreTranslations) return -1;
  currentGroup_ = group;
  return 0;
}

int VICollBuffer::FloraType(signed char flora) {
  currentFlora_ = flora;
  return 0;
}

// Finds the next free vertex without advancing any count, so a refused vertex leaves the buffer
// unchanged.
void *VICollBuffer::vertexSlot() {
  if (vertexCount_ >= vertexCapacity_ || primCount_ >= primCapacity_) return nullptr;
  // The per-primitive count is 16-bit; one more vertex after 32767 would not fit.
  if (prims_[primCount_].vertexCount == std::numeric_limits<int16_t>::max()) return nullptr;
  return static_cast<uint8_t *>(vertices_) + size_t(vertexCount_) * size_t(vertexStride(type_));
}

int VICollBuffer::appendVertex() {
  ++vertexCount_;
  ++prims_[primCount_].vertexCount;
  return 0;
}

int VICollBuffer::Vertex(const VIVect3 &v) {
  if (type_ != VICOLLBUFFER_V) return -1;
  void *slot = vertexSlot();
  if (!slot) return -1;
  *static_cast<VIVect3 *>(slot) = v;
  return appendVertex();
}

int VICollBuffer::Vertex(const VIVect3S16 &v) {
  void *slot;
  switch (type_) {
    case VICOLLBUFFER_PACKV:
      if (!(slot = vertexSlot())) return -1;
      *static_cast<VIVect3S16 *>(slot) = v;
      return appendVertex();
    case VICOLLBUFFER_PACKVGF:
      if (!(slot = vertexSlot())) return -1;
      *static_cast<VICollVertexVGF *>(slot) = VICollVertexVGF{v, currentGroup_, currentFlora_};
      return appendVertex();
    default:
      return -1;
  }
}

int VICollBuffer::End() {
  if (vertexStride(type_) < 0) return -1;
  // Also refuses to close a primitive once the last group has ended, as there is no group record
  // left to add it to.
  if (primCount_ >= primCapacity_ || groupCount_ >= groupCapacity_) return -1;
  VICollGroup &g = groups_[groupCount_];
  ++g.primCount;
  g.vertexCount += prims_[primCount_].vertexCount;
  ++primCount_;
  return 0;
}

int VICollBuffer::EndPrimGroup() {
  if (groupCount_ >= groupCapacity_) return -1;
  ++groupCount_;
  return 0;
}

int VICollBuffer::CalcBVolumes(int, const VIVect3 *preTranslations) {
  return WithDecoder(preTranslations, [&](const auto &decode) {
    VIBBox groupBox, primBox;
    // Both indices run on across groups because strips lie back to back: strips of 4 and 3
    // vertices start at 0 and 4.
    int prim = 0, vertex = 0;
    for (int g = 0; g < groupCount_; ++g) {
      VICollGroup &group = groups_[g];
      bool groupStarted = false;
      for (int n = 0; n < group.primCount && prim < primCount_; ++n, ++prim) {
        VICollPrim &p = prims_[prim];
        int count = p.vertexCount;
        // Keeps the decoder within the vertices actually written.
        if (count > vertexCount_ - vertex) count = vertexCount_ - vertex;
        for (int v = 0; v < count; ++v) {
          VIVect3 pos = decode(vertex + v);
          primBox.Bound(v == 0, pos);
          // This flag is true only for the group's first vertex, whereas the primitive's is true
          // at the start of each strip.
          groupBox.Bound(!groupStarted, pos);
          groupStarted = true;
        }
        vertex += count;
        p.bounds = primBox;
      }
      group.bounds = groupBox;
      // The first group replaces the old bounds, so a repeated call doesn't merge with earlier
      // results.
      if (g == 0) bounds_ = groupBox;
      else bounds_.Union(groupBox);
    }
    return 0;
  });
}

// Nulling the block pointer keeps a later Clear, such as the destructor's, from freeing it twice.
// The id and refCount are left untouched.
int VICollBuffer::Clear() {
  VIMemFree(data_);
  data_ = nullptr;
  type_ = VICOLLBUFFER_V;
  locked_ = 0;
  packingScale_ = 0.0f;
  currentGroup_ = 0;
  currentFlora_ = -1;
  groupCount_ = groupCapacity_ = 0;
  primCount_ = primCapacity_ = 0;
  vertexCount_ = vertexCapacity_ = 0;
  groups_ = nullptr;
  prims_ = nullptr;
  vertices_ = nullptr;
  dataSize_ = 0;
  return 0;
}

// The index is not checked against the vertex count; callers must pass a written vertex.
int VICollBuffer::VertexFloraType(int i) const {
  if (type_ != VICOLLBUFFER_PACKVGF) return -1;
  return static_cast<const VICollVertexVGF *>(vertices_)[i].flora;
}

int VICollBuffer::VertexGroupOf(int i) const {
  if (type_ != VICOLLBUFFER_PACKVGF) return 0;
  return static_cast<const VICollVertexVGF *>(vertices_)[i].group;
}

VIVect3 VICollBuffer::Position(int i, const VIVect3 *preTranslations) const {
  VIVect3 out;
  // WithDecoder returns an int, so the position leaves the lambda through the captured variable.
  WithDecoder(preTranslations, [&](const auto &decode) {
    out = decode(i);
    return 0;
  });
  return out;
}
