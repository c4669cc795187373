// The character renderer of vector unit 1: the microprogram entries that model
// packets call by number, written in C++ and run by the host's vector unit.
//
//   2   view matrix: 4 rows (V4-32) at the buffer top; ITOP carries the
//       clipping flag
//   12  skinned meshes follow (the loaded bones move the vertices)
//   16  character light directions: 3 rows, row k holding component k of
//       local light 0, local light 1, the secondary and the primary light
//   26  attachment matrix: S-32 bone index x 4 at the top, then the entry's
//       matrix as 3 rows (column form) after it
//   30  rigid meshes: every bone becomes the identity
//   36  character light colours: 5 rows of s16 (local 0, local 1, secondary,
//       primary, ambient)
//   42  halo pass: S-32 {1, size} and a V4-8 colour switch it on, S-32 {0} off
//   44  shadow silhouette of a skinned model, 46 of a rigid one: ITOP names
//       the set-up (4 matrix rows, the GIF tag template, the radius factor)
//   58  bone loading: the bone packet of the animation code
//
// Mesh data (a model's chunk streams, documented in tools/writers/
// model_writer.h) and shadow points come in batches that end with MSCNT; the
// entries above leave the program ready to continue with the batch that fits.
#pragma once

#include <cstdint>

namespace vu1 {

// Depth arrives scaled by 2^46 (see matMakeCharViewMatrix).
constexpr float kDepthUnscale = 1.0f / 70368744177664.0f;

// std::lround (halves away from zero) of a float already bounded to well
// inside +-2^23, as the int32 it is stored as, without the library call: the
// truncated integer and the fraction left are both exact there. NaN gives 0,
// the low half of what the library returns for it.
inline int32_t roundBounded(float f) {
  if (!(f == f)) return 0;
  const int32_t i = static_cast<int32_t>(f);
  const float fraction = f - static_cast<float>(i);
  return i + (fraction >= 0.5f) - (fraction <= -0.5f);
}

// Data memory map, in quadwords.
constexpr uint32_t kInputBase = 0x000;   // BASE: batches double-buffer here
constexpr uint32_t kInputOffset = 0x080; // OFFSET: the second half
constexpr uint32_t kOutput = 0x100;      // GIF packets built for XGKICK (192)
constexpr uint32_t kBones = 0x1C0;       // 64 bones x 3 rows {R[k][0..2], T[k]}
constexpr uint32_t kView = 0x280;        // 4 rows
constexpr uint32_t kCamera = 0x284;      // 3 rows: the view's axes, unscaled
constexpr uint32_t kState = 0x287;       // ints: clipping, attachment, halo, shadow mode
constexpr uint32_t kLightDir = 0x288;    // 3 rows
constexpr uint32_t kLightColour = 0x28B; // 5 rows as floats
constexpr uint32_t kAttachment = 0x290;  // 3 rows {R[k][0..2], T[k]}
constexpr uint32_t kHalo = 0x293;        // {size, r, g, b}, alpha in the next row's x
constexpr uint32_t kShadowSetup = 0x295; // {set-up address, factor}
constexpr uint32_t kShadowArea = 0x300;  // where shadow packets put their set-up

// Vertices per mesh batch (a triangle list) and points per shadow group.
constexpr int kBatchVertices = 42;
constexpr int kShadowGroup = 45;

// Entries the packets call.
enum : int {
  kEntryViewMatrix = 2,
  kEntrySkinned = 12,
  kEntryLightDirections = 16,
  kEntryAttachment = 26,
  kEntryRigid = 30,
  kEntryLightColours = 36,
  kEntryHalo = 42,
  kEntryShadowSkinned = 44,
  kEntryShadowRigid = 46,
  kEntryLoadBones = 58,
};

// The mesh batch's primitive: triangles, Gouraud, textured, blended.
constexpr uint64_t kMeshPrim = 0x5B;

// Binds the entries to the host's vector unit 1 and sets up VIF1 as the
// batches expect it (write cycle 1:1, the double buffer's base and offset).
void vu1Start();

// The mesh batch works its vertices eight at a time where the processor has
// AVX, four at a time where the compiler offers four-lane vectors, else one
// at a time, all with the same results. Sets the width to the widest there is
// of at most `lanes` and returns the one before: tests compare the forms.
int vu1SetMeshLanes(int lanes);

}  // namespace vu1
