// The renderer's transform and lighting state: model-view and projection,
// the viewport and its mapping to GS coordinates and depth, ambient, sun and
// point light, static lighting and depth fog; and the matrix block that
// carries the derived values to vector unit 1.
#include <bit>
#include <cmath>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/render/viraster.h"
#include "platform/dma.h"
#include "platform/gsregs.h"

namespace {

constexpr uint32_t kVifFlushA = 0x13000000;
constexpr uint32_t kVifUnpackV4_32 = 0x6C000000;
constexpr uint32_t kVifMscal = 0x14000000;
// Must equal what UploadMatrices writes: three matrices of four quadwords and nine single ones.
constexpr int kMatrixBlockQuadwords = 21;

// The default lights' values, as the floats the system uses.
const float kDefaultAmbient = std::bit_cast<float>(0x3ECCCCCCu);  // 0.4
const float kDefaultSun = std::bit_cast<float>(0x3F4CCCCCu);      // 0.8
const float kDefaultSunAxis = std::bit_cast<float>(0x3F13B645u);  // 0.577

uint8_t colourByte(float ch) { return static_cast<uint8_t>(static_cast<unsigned int>(ch * 255.0f + 0.5f)); }

// A light that is off is written as zeros, not left out, so the quadwords after it keep their
// places in the block.
void putColour(unsigned char *&p, const VIColor32F &c, bool on) {
  if (on) {
    VIPutQuadF(p, c.r, c.g, c.b, c.a);
  } else {
    VIPutQuadF(p, 0, 0, 0, 0);
  }
}

// The fog ramp between two distances that leave no room for one: full fog
// from the far distance, reached over this many units before it.
constexpr float kShortestFogRamp = 1.0f;

}  // namespace

// Stores the matrix and marks what depends on it as out of date; CalcMatrices has to run before
// UploadMatrices for the derived values to follow.
int VIRaster::SetModelView(const VIMatrix44 &m) {
  State().modelView = m;
  matrixBlockDirty = 1;
  billboardDirty = 1;
  return 0;
}

int VIRaster::SetProjection(const VIMatrix44 &m) {
  State().projection = m;
  matrixBlockDirty = 1;
  billboardDirty = 1;
  return 0;
}

// Vectors are rows, so products read left to right from object space to screen. The order matters:
// the full product needs the model-view-projection, and both lights need the inverse.
int VIRaster::CalcMatrices() {
  VIRasterRenderState &rs = State();
  rs.modelViewProjection.Mul(rs.modelView, rs.projection);
  rs.fullProduct.Mul(rs.modelViewProjection, rs.clipToScreen);
  rs.inverseModelView.InvertAffine(rs.modelView);
  rs.inverseModelView.SubMatrixMul(rs.sunWorldDirection, rs.sunObjectDirection);
  rs.sunObjectDirection.Normalize();
  if (rs.pointOn) rs.inverseModelView.Mul(rs.pointWorldPosition, rs.pointObjectPosition);
  return 0;
}

// Maps coordinates after the divide by w: x and y from -1..1 onto the viewport, with y flipped
// because screen lines count downward, and z from -1 to depthMax and from +1 to depthMin, plus the
// bias. A viewport filling a 640-wide screen has its centre at x = 2048 and its left edge at 1728.
int VIRaster::CalcClipToScreen() {
  VIMatrix44 &c = State().clipToScreen;
  c.Identity();
  c[0].x = viewportHalfWidth;
  c[1].y = -viewportHalfHeight;
  c[2].z = (depthMin - depthMax) / 2.0f;
  c[3].x = 2048.0f - halfScreenWidth + static_cast<float>(viewportLeft) + viewportHalfWidth;
  c[3].y = 2048.0f - halfScreenHeight + static_cast<float>(viewportTop) + viewportHalfHeight;
  c[3].z = (depthMax - depthMin) / 2.0f + depthMin + depthBias;
  matrixBlockDirty = 1;
  return 0;
}

int VIRaster::Viewport(int left, int top, int right, int bottom) {
  viewportLeft = left;
  viewportTop = top;
  // Both edges belong to the viewport: 0 to 639 is 640 wide. The right edge must not lie left of
  // the left one, as the half sizes are divided by below.
  viewportWidth = right - left + 1;
  viewportHeight = bottom - top + 1;
  viewportHalfWidth = static_cast<float>(viewportWidth) / 2.0f;
  viewportHalfHeight = static_cast<float>(viewportHeight) / 2.0f;
  viewportInvHalfWidth = 1.0f / viewportHalfWidth;
  viewportInvHalfHeight = 1.0f / viewportHalfHeight;
  viewportCentreX = 2048.0f - (320.0f - (static_cast<float>(left) + viewportHalfWidth));
  viewportCentreY = 2048.0f - (256.0f - (static_cast<float>(top) + viewportHalfHeight));
  CalcClipToScreen();
  SetGSScissoring();
  billboardDirty = 1;
  matrixBlockDirty = 1;
  return 0;
}

int VIRaster::GetViewport(int &left, int &top, int &right, int &bottom) const {
  left = viewportLeft;
  top = viewportTop;
  right = viewportLeft + viewportWidth - 1;
  bottom = viewportTop + viewportHeight - 1;
  return 0;
}

int VIRaster::SetZBias(int bias) {
  // Three steps give 498 depth units. depthMax belongs to the near end of the range, so a bias
  // moves geometry toward the viewer; 0 or less turns it off.
  depthBias = bias >= 1 ? static_cast<float>(bias) * 166.0f : 0.0f;
  return CalcClipToScreen();
}

// w takes the view-space z, which grows going forward, and the divide by it puts nearZ at -1 and
// farZ at +1. With near 1 and far 3, m[2].z is 2 and m[3].z is -3, so z = 3 gives 3 / 3 = 1.
int VIRaster::Frustum(VIMatrix44 &m, float left, float right, float top, float bottom, float nearZ, float farZ) {
  m.Zero();
  m[0].x = 2.0f * nearZ / (right - left);
  m[1].y = 2.0f * nearZ / (top - bottom);
  m[2].x = (right + left) / (right - left);
  m[2].y = (top + bottom) / (top - bottom);
  m[2].z = (farZ + nearZ) / (farZ - nearZ);
  m[2].w = 1.0f;
  m[3].z = -2.0f * farZ * nearZ / (farZ - nearZ);
  return 0;
}

// w stays 1, so size does not change with distance. View z is negative going forward here, unlike
// in Frustum: -nearZ maps to -1 and -farZ to +1.
int VIRaster::Orthographic(VIMatrix44 &m, float left, float right, float top, float bottom, float nearZ,
                           float farZ) {
  m.Zero();
  m[0].x = 2.0f / (right - left);
  m[1].y = 2.0f / (top - bottom);
  m[2].z = -2.0f / (farZ - nearZ);
  m[3].x = -(right + left) / (right - left);
  m[3].y = -(top + bottom) / (top - bottom);
  m[3].z = -(farZ + nearZ) / (farZ - nearZ);
  m[3].w = 1.0f;
  return 0;
}

int VIRaster::SetAmbient(const VIColor32F &c) {
  State().ambient = c;
  matrixBlockDirty = 1;
  return 0;
}

int VIRaster::EnableAmbient(int on) {
  State().ambientOn = on ? 1 : 0;
  matrixBlockDirty = 1;
  return 0;
}

int VIRaster::SetSunLight(const VIMatrix44 &m, const VIRasterDirLight &light) {
  VIRasterRenderState &rs = State();
  rs.sunColor = light.color;
  m.SubMatrixMul(light.direction, rs.sunWorldDirection);
  rs.sunWorldDirection.Normalize();
  matrixBlockDirty = 1;
  return 0;
}

int VIRaster::EnableSunLight(int on) {
  State().sunOn = on ? 1 : 0;
  matrixBlockDirty = 1;
  return 0;
}

int VIRaster::SetPointLight(int index, const VIMatrix44 &m, const VIRasterPointLight &light) {
  // There is one point light; another index is refused with the state untouched.
  if (index != 0) return -1;
  VIRasterRenderState &rs = State();
  rs.pointRange = light.range;
  rs.pointColor = light.color;
  m.Mul(light.position, rs.pointWorldPosition);
  matrixBlockDirty = 1;
  return 0;
}

int VIRaster::EnablePointLight(int index, int on) {
  if (index != 0) return -1;
  State().pointOn = on ? 1 : 0;
  matrixBlockDirty = 1;
  return 0;
}

int VIRaster::EnableAllPointLights(int on) { return EnablePointLight(0, on); }

int VIRaster::SetDirLight(int, const VIMatrix44 &, const VIRasterDirLight &) { return 0; }

int VIRaster::EnableDirLight(int, int) { return 0; }

int VIRaster::EnableAllDirLights(int) {
  matrixBlockDirty = 1;
  return 0;
}

int VIRaster::EnableAllLights(int on) {
  VIRasterRenderState &rs = State();
  rs.ambientOn = rs.sunOn = rs.pointOn = on ? 1 : 0;
  matrixBlockDirty = 1;
  return 0;
}

int VIRaster::SetStaticLighting(const VIColor32F &c) {
  State().staticLighting = c;
  return 0;
}

int VIRaster::SetDefaultLights(const VIMatrix44 &m) {
  SetAmbient(VIColor32F(kDefaultAmbient, kDefaultAmbient, kDefaultAmbient, 0.0f));
  EnableAmbient(1);
  VIRasterDirLight sun;
  sun.direction = VIVect3(-kDefaultSunAxis, -kDefaultSunAxis, -kDefaultSunAxis);
  sun.color = VIColor32F(kDefaultSun, kDefaultSun, kDefaultSun, 0.0f);
  SetSunLight(m, sun);
  EnableSunLight(1);
  // Black with alpha 1 is neutral: it adds nothing to a picked colour and leaves its alpha.
  SetStaticLighting(VIColor32F(0.0f, 0.0f, 0.0f, 1.0f));
  return 0;
}

int VIRaster::SetFog(int on, float nearZ, float farZ, const VIColor32F &color) {
  VIRasterRenderState &rs = State();
  fogEnabled = on;
  fogNear = nearZ;
  fogFar = farZ;
  fogColor = color;
  rs.fogMin = 0.0f;
  rs.fogMax = 255.0f;
  // scale x distance + offset: the maximum at near, the minimum at far.
  rs.fogScale = (rs.fogMin - rs.fogMax) / (farZ - nearZ);
  // Near 100 and far 300 give a scale of -1.275 and an offset of 382.5: 255 at 100 and 0 at 300.
  rs.fogOffset = (rs.fogMax * farZ - rs.fogMin * nearZ) / (farZ - nearZ);
  if (!(farZ > nearZ) || !std::isfinite(rs.fogScale) || !std::isfinite(rs.fogOffset)) {
    // A range of no width (the scene caps its far distance at the load
    // radius, which can reach or pass the near one) would give every vertex
    // a fog value that is not a number, which the vector unit turns into
    // full fog. Fog on with a finite far end fogs fully from there, ramping
    // up over the unit before it; otherwise nothing is fogged.
    if (on && std::isfinite(farZ)) {
      // A far distance of 50 gives 255 at 49 and 0 at 50.
      rs.fogScale = -rs.fogMax / kShortestFogRamp;
      rs.fogOffset = rs.fogMax * farZ / kShortestFogRamp;
    } else {
      rs.fogScale = 0.0f;
      rs.fogOffset = rs.fogMax;
    }
  }
  matrixBlockDirty = 1;
  // The ramp waits for the next matrix block, while the colour is sent to its GS register from
  // here.
  return SetFogRegisters();
}

int VIRaster::SetFogRegisters() {
  uint64_t fogcol = uint64_t{colourByte(fogColor.r)} | uint64_t{colourByte(fogColor.g)} << 8 |
                    uint64_t{colourByte(fogColor.b)} << 16;
  const uint64_t pairs[] = {fogcol, GS_FOGCOL};
  gsPacket(dmaWrite, 1, pairs);
  return 0;
}

int VIRaster::UploadMatrices(VIDmaTag **tag) {
  VIRasterRenderState &rs = State();
  VIDmaTag *w = *tag;
  // The two extra quadwords are the VIF codes before and after the block; the tag itself is not
  // counted.
  w->tag = hostDmaTag(DMA_TAG_CNT, kMatrixBlockQuadwords + 2, 0);
  w->upper = 0;
  ++w;
  w->tag = 0;
  // FLUSHA waits for the running microprogram and transfers to the GS to end, so the unpack to
  // address 0 does not overwrite data still in use.
  w->upper = uint64_t{kVifFlushA} | uint64_t{kVifUnpackV4_32 | kMatrixBlockQuadwords << 16 | 0} << 32;
  ++w;
  unsigned char *p = reinterpret_cast<unsigned char *>(w);
  VIPutMatrixF(p, rs.fullProduct);
  VIPutMatrixF(p, rs.modelViewProjection);
  VIPutMatrixF(p, rs.clipToScreen);
  // The axes are sent as x, -z, y, so whatever reads this quadword has to expect that order.
  VIPutQuadF(p, rs.sunObjectDirection.x, -rs.sunObjectDirection.z, rs.sunObjectDirection.y, 0.0f);
  VIPutQuadF(p, rs.pointObjectPosition.x, rs.pointObjectPosition.y, rs.pointObjectPosition.z,
          rs.pointOn ? 1.0f / rs.pointRange : 1.0f);
  VIStoreLE<int32_t>(p, pointLightInRange);
  VIStoreLE<float>(p + 4, rs.constant015);
  VIStoreLE<float>(p + 8, 0.0f);
  VIStoreLE<float>(p + 12, rs.objectAlpha);
  p += 16;
  putColour(p, rs.sunColor, rs.sunOn);
  putColour(p, VIColor32F(rs.pointColor.r, rs.pointColor.g, rs.pointColor.b, 0.0f), rs.pointOn);
  putColour(p, rs.ambient, rs.ambientOn);
  VIPutQuadF(p, rs.packingScales.x, rs.packingScales.y, rs.packingScales.z, rs.packingScales.w);
  VIPutQuadF(p, rs.fogScale, rs.fogOffset, rs.fogMin, rs.fogMax);
  putColour(p, rs.staticLighting, true);
  w += kMatrixBlockQuadwords;
  w->tag = 0;
  // Starts the init program only once the block above has been unpacked.
  w->upper = uint64_t{kVifMscal | static_cast<uint32_t>(RInitOffset)} << 32;
  ++w;
  *tag = w;
  matrixBlockDirty = 0;
  rs.perMaterialColor = VIColor32(0, 0, 0, 0);
  return 0;
}
