// The front end's renderer: the double-buffered display and the frame
// protocol that builds each frame's DMA chain in one of two buffers while the
// other is transferred; the GS register packets; the vector unit 1 memory map
// and microprogram entries that the packets name; the resource tables of
// prim buffers, colour buffers, surfaces and material palettes with their
// reference counts and deferred destruction; the current model-view matrix,
// static lighting colour and pre-translations; the tessellator; and the
// picking of prim buffers.
#pragma once

#include <cstdint>

#include "frontend/core/base/viarray.h"
#include "frontend/core/base/vibytes.h"
#include "frontend/core/math/vibvolume.h"
#include "frontend/core/math/vicollrecord.h"
#include "frontend/core/math/vicolor.h"
#include "frontend/core/render/vieesurfcache.h"
#include "frontend/core/base/vilist.h"
#include "frontend/core/render/vimaterial.h"
#include "frontend/core/math/vimatrix44.h"
#include "frontend/core/base/vipool.h"
#include "frontend/core/render/virastertess.h"
#include "frontend/core/files/viresource.h"
#include "frontend/core/math/vivect.h"
#include "platform/gsdbuf.h"

class VIPrimBuffer;
struct VIPrimVertexPackVUNCG;
class VIColorBuffer;
class VISurface;
class VIDictionary;
class VIRFont;

// A material palette: the materials of one mesh, indexed by the material
// index of its prim buffer sections.
struct VIMaterialPal {
  VIResource resource;
  VIArray<int> materials;
};

// The sun: a directional light.
struct VIRasterDirLight {
  VIVect3 direction;
  VIColor32F color;
};

struct VIRasterPointLight {
  VIVect3 position;
  float range = 0.0f;
  VIColor32F color;
};

// The transform and lighting state the draw and pick operations share, and
// from which the matrix block for vector unit 1 is built. On the console it
// lives at fixed places at the start of the scratchpad; one renderer runs at
// a time, so one copy serves here.
struct VIRasterRenderState {
  VIMatrix44 modelView;
  VIMatrix44 projection;
  VIMatrix44 modelViewProjection;
  VIMatrix44 clipToScreen;
  VIMatrix44 inverseModelView;
  VIMatrix44 fullProduct;  // model-view x projection x clip-to-screen
  VIVect3 sunObjectDirection;
  VIVect3 pointObjectPosition;
  VIVect3 sunWorldDirection;
  VIColor32F sunColor;
  VIVect3 pointWorldPosition;
  float pointRange = 0.0f;
  VIColor32F pointColor;
  VIColor32F ambient;
  float fogScale = 0.0f;
  float fogOffset = 0.0f;
  float fogMin = 0.0f;
  float fogMax = 255.0f;
  VIColor32F staticLighting;
  VIVect4 packingScales;
  uint8_t ambientOn = 0;
  uint8_t sunOn = 0;
  uint8_t pointOn = 0;
  VIColor32 perMaterialColor;
  float objectAlpha = 1.0f;
  float constant015 = 0.15f;
};

// One quadword of a DMA chain: the tag in the low 64 bits (count, kind,
// address), VIF codes or data in the upper half.
struct alignas(16) VIDmaTag {
  uint64_t tag;
  uint64_t upper;
};
static_assert(sizeof(VIDmaTag) == 16);

// One billboard of a batch, three quadwords as the billboard microprogram
// reads them: the centre and a control word (bits 0-7 four times the texture
// region 0-6, bit 8 set by the renderer on the batch's last record), the half
// width and height, the colour (1.0 is full).
struct alignas(16) VIBillboard {
  static constexpr uint32_t kLast = 1u << 8;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  uint32_t control = 0;
  float halfWidth = 0.0f, halfHeight = 0.0f;
  float unused[2] = {};
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};
static_assert(sizeof(VIBillboard) == 48);

// One slot of the material packet cache.
struct VIRasterMaterialLRU {
  VIQWord *packet = nullptr;  // the slot's 848 bytes in the packet memory
  int32_t quadwords = 0;
  int32_t owner = -1;  // the material whose packet it holds
  int32_t stamp = 0;   // the send count when last referenced
};

class VIRaster {
 public:
  // VU1 data memory map (quadword addresses).
  static constexpr int ColorMatrix = 15;
  static constexpr int PrimBuffer1 = 21;
  static constexpr int PrimBuffer2 = 314;
  static constexpr int ObjectBlendsBuffer = 612;
  static constexpr int PreTransBuffer = 932;
  static constexpr int RenderFlags = 964;
  // Raster microprogram entries (VU1 instruction addresses in units of 8 bytes).
  static constexpr int RInitOffset = 0;
  static constexpr int RMaterialOffset = 22;
  static constexpr int RFanOffset = 26;
  static constexpr int RStripOffset = 317;
  static constexpr int RStrip2Offset = 429;
  static constexpr int RStrip3Offset = 549;
  static constexpr int RStrip4Offset = 668;
  static constexpr int RStrip5Offset = 807;
  static constexpr int RStrip6Offset = 924;

  static constexpr int kPreTranslations = 32;
  static constexpr int kScreenWidth = 640;
  static constexpr int kScreenHeight = 512;
  static constexpr int kDMABufferBytes = 614400;
  // A buffer is sent once it holds more than this (1,024 quadwords are left
  // for the packet being appended when the check runs) ...
  static constexpr int kFlushQuadwords = 37376;
  // ... or once this many material references were added since the last send.
  static constexpr int kFlushMaterialRefs = 821;
  static constexpr uint32_t kFrameBufferPage[2] = {0, 80};
  static constexpr uint32_t kDepthBufferPage = 160;

  // The material packet cache's size; a buffer is sent before a chain
  // references more than kFlushMaterialRefs of its slots.
  static constexpr int kMaterialLRUSlots = 850;
  // The texture cache's range of GS memory.
  static constexpr int kSurfCacheStart = 0x280000;
  static constexpr int kSurfCacheEnd = 0x400000;
  // Indices of the built-in materials.
  enum BuiltinMaterial { kSolidFill, kSolidFillUI, kSolidFillUIAVG, kWireframeMaterial, kPortal, kBlit };

  VIRaster();
  ~VIRaster();

  // Set-up: only 640 x 512 is taken. deferReset leaves the GS reset to the
  // first BeginScene.
  int Init(void *, int width, int height, int deferReset);
  int Init(void *p) { return Init(p, kScreenWidth, kScreenHeight, 0); }
  // The second stage of set-up, also run by Reset.
  int Init();
  int Reset();
  VIRaster(const VIRaster &) = delete;
  VIRaster &operator=(const VIRaster &) = delete;

  // Waits for the last send, then Clear.
  int Close();
  // Forgets the current and built-in materials and the last blit; frees both
  // DMA buffers; empties every table, destroying what it holds regardless of
  // counts.
  int Clear();

  // ---- display and frame ----
  // The display set-up of renderer initialisation: the GS reset (unless
  // deferred to the first BeginScene) and the double-buffer record with this
  // renderer's overrides.
  int InitDisplay(int deferReset);
  int SetScreenResolution(int w, int h);
  int SetClearColor(const VIColor32F &c);
  const VIColor32F &GetClearColor() const { return clearColor; }
  int BeginScene();
  int EndScene();
  int Flip();
  int Flush();
  int FlushDMABufferIfFull();
  int InitDMADoubleBuffer();
  int ClearDMADoubleBuffer();
  int InitSPRDoubleBuffer();
  uint32_t SwapSPRBuffer();
  uint32_t SPRBuffer() const { return sprCurrent; }
  int InitGSRegisters(VIDmaTag **tag);
  int SetGSScissoring();
  int SetGSDithering(int on);
  int SetGSDitherMatrix(int mode, VIDmaTag **tag);
  uint64_t GetZBufferReg() const;
  int InitDMACHandler();
  int RemoveDMACHandler();
  static int VIEERasterDMACHandler(int channel);
  int DebugEEMicro();
  int UploadRasterMicro(VIDmaTag **tag);
  int UploadBillboardMicro(VIDmaTag **tag);
  int NumTextureSwaps() const { return SurfCache.uploadCount; }
  // The two microprograms as DMA chains of MPG transfers ending in a return
  // tag, so that a call tag makes them resident.
  static VIDmaTag *VIDMARasterMicrocode;
  static VIDmaTag *VIDMABillboardMicrocode;
  static VIEESurfCache SurfCache;
  // Quadwords written into the buffer being filled.
  int DMAQuadwords() const { return static_cast<int>(dmaWrite - dmaStart); }

  // ---- resource tables ----
  int CreatePrimBuffer(int addRef);
  int CreateColorBuffer(int addRef);
  int CreateSurface(int addRef);
  VIPrimBuffer *PrimBuffer(int h) { return primBuffers[h]; }
  VIColorBuffer *ColorBuffer(int h) { return colorBuffers[h]; }
  VISurface *Surface(int h) { return surfaces[h]; }
  VIMaterialPal *MaterialPal(int h) { return materialPals[h]; }
  int GetMaterialPalSize(int palette) { return materialPals[palette]->materials.Size(); }
  int GetMaterialPalEntry(int palette, int i) { return materialPals[palette]->materials[i]; }
  int CreateFont(int addRef);
  VIRFont *Font(int h) { return fonts[h]; }
  // The shares of fonts, palettes and prim buffers answer -1 for a handle
  // that names nothing now; the others take any handle they are given.
  int ShareFont(int h);
  int ReleaseFont(int h, VIDictionary &dictionary);
  int CreateMaterial(int addRef);
  int CreateMaterialPal(int count, int addRef);
  int CopyMaterial(int material, int addRef);
  int CopyMaterialPal(int palette, int addRef);
  VIMaterial *Material(int h) { return &materials[materialSlots[h]]; }
  int MaterialHasDepthSort(int material);
  int MaterialPalHasDepthSort(int palette);
  int ShareMaterial(int h);
  int ShareMaterialPal(int h);
  int ReleaseSurface(int h, VIDictionary &dictionary);
  int ReleaseMaterial(int h, VIDictionary &dictionary);
  int ReleaseMaterialPal(int h, VIDictionary &dictionary);
  int DebugResources();
  int SharePrimBuffer(int h);
  int ShareColorBuffer(int h);
  int ShareSurface(int h);
  int ReleasePrimBuffer(int h, VIDictionary &dictionary);
  int ReleaseColorBuffer(int h, VIDictionary &dictionary);
  // Destroys released surfaces and prim buffers three frames after their
  // release, when no chain in flight can reference them any more.
  int ReleaseDeferred();

  // ---- materials and the material packet cache ----
  int InitMaterialLRU(int count);
  int ClearMaterialLRU();
  int AddMaterial(int material, VIDmaTag **tag);
  int SetMaterial(int material);
  int SetSolidFillMaterial() { return SetMaterial(builtinMaterials[kSolidFill]); }
  int SetSolidFillUIMaterial() { return SetMaterial(builtinMaterials[kSolidFillUI]); }
  int SetSolidFillUIAVGMaterial() { return SetMaterial(builtinMaterials[kSolidFillUIAVG]); }
  int SetWireframeMaterial() { return SetMaterial(builtinMaterials[kWireframeMaterial]); }
  int SetPortalMaterial() { return SetMaterial(builtinMaterials[kPortal]); }
  int CreateDefaultResources();
  int SetWireframe(int on);
  int SetSolidFill(int on);
  int SetOverrideMaterial();
  int SetMultiTexture(int on);
  int SetTime(long t);
  long GetTime() const { return time; }
  int UploadPerMaterial(VIDmaTag **tag);

  // ---- drawing prim buffers ----
  // Draw flags: bit 0 the opaque sections, bit 1 the translucent ones. The
  // draws return 1 when any section of the buffer is translucent, else 0;
  // -1 on failure.
  int DrawPrimBuffer(int primBuffer, int palette, unsigned int flags);
  int DrawPrimBuffer(int primBuffer, int palette, float alpha, unsigned int flags);
  int DrawPrimBuffer(int primBuffer, int colorBuffer, int palette, unsigned int flags);
  int DrawPrimBufferVUNC(int primBuffer, int palette, unsigned int flags);
  int DrawPrimBufferPackVUNC(int primBuffer, int palette, unsigned int flags);
  int DrawPrimBufferPackVUNC(int primBuffer, int colorBuffer, int palette, unsigned int flags);
  int DrawPrimBufferPackVUNCG(int primBuffer, int palette, unsigned int flags);
  int DrawPrimBufferPackVUNBW(int primBuffer, int palette, unsigned int flags);
  int DrawPrimBufferPackVU(int primBuffer, int palette, float alpha, unsigned int flags);
  int DrawPrimBufferTessPackVUNCG(int primBuffer, int palette, unsigned int flags);
  int TessTriangle(VIVect3 &a, VIVect3 &b, VIVect3 &c, VIPrimVertexPackVUNCG *ra, VIPrimVertexPackVUNCG *rb,
                   VIPrimVertexPackVUNCG *rc);
  int EnableTessellation(int on);
  int SetClipAndLight(int on);
  int UploadPreTrans(VIDmaTag **tag);
  int SetObjectBlends(int count, VIMatrix44 *matrices);

  // ---- matrices, viewport, lights and fog ----
  int SetModelView(const VIMatrix44 &m);
  int SetProjection(const VIMatrix44 &m);
  const VIMatrix44 &GetModelView() const { return State().modelView; }
  const VIMatrix44 &GetProjection() const { return State().projection; }
  int CalcMatrices();
  int CalcClipToScreen();
  int Viewport(int left, int top, int right, int bottom);
  int GetViewport(int &left, int &top, int &right, int &bottom) const;
  int SetZBias(int bias);
  int Frustum(VIMatrix44 &m, float left, float right, float top, float bottom, float nearZ, float farZ);
  int Orthographic(VIMatrix44 &m, float left, float right, float top, float bottom, float nearZ, float farZ);
  int SetAmbient(const VIColor32F &c);
  int EnableAmbient(int on);
  int SetSunLight(const VIMatrix44 &m, const VIRasterDirLight &light);
  int EnableSunLight(int on);
  int SetPointLight(int index, const VIMatrix44 &m, const VIRasterPointLight &light);
  int EnablePointLight(int index, int on);
  int EnableAllPointLights(int on);
  int MaxPointLights() const { return 1; }
  int MaxDirLights() const { return 0; }
  // There is no directional light slot beyond the sun: these act on nothing.
  int SetDirLight(int index, const VIMatrix44 &m, const VIRasterDirLight &light);
  int EnableDirLight(int index, int on);
  int EnableAllDirLights(int on);
  int EnableAllLights(int on);
  int SetStaticLighting(const VIColor32F &c);
  const VIColor32F &GetStaticLighting() const { return State().staticLighting; }
  int SetDefaultLights(const VIMatrix44 &m);
  int SetFog(int on, float nearZ, float farZ, const VIColor32F &color);
  int SetFogRegisters();
  // The 21-quadword matrix block, unpacked to VU1 address 0, then the raster
  // program's set-up entry.
  int UploadMatrices(VIDmaTag **tag);
  int SetPreTranslations(int count, VIVect3 *offsets, const VIVect3 &base);

  // ---- immediate drawing ----
  // 2D mode: identity matrices and a depth just behind the near plane, so
  // that vertices given in viewport pixels land in front of everything. One
  // save area: 2D mode does not nest.
  int Begin2D();
  int End2D();
  int Store2D();
  int Restore2D();
  // Strips and fans written vertex by vertex into the frame's chain, one
  // packet each; the raster program admits at most 24 vertices a packet.
  int BeginTriStrip();
  int EndTriStrip();
  int BeginTriFan();
  int EndTriFan();
  int UV(const VIVect2 &uv);
  int Normal(const VIVect3 &n);
  int Color(const VIColor32F &c);
  int Vertex(const VIVect3 &p);
  // A pixel of the viewport, at depth 0.
  int Vertex(const VIVect2I &p);
  int Vertex(const VIVect2 &p);
  // Line drawing is not offered: these fail.
  int BeginLines();
  int EndLines();
  int DrawBBox(const VIBBox &box, const VIColor32F &color);
  // Blit flags: bits 0-1 mirror left-right and top-bottom, bit 2 no dithering.
  static constexpr unsigned int kBlitMirrorX = 1;
  static constexpr unsigned int kBlitMirrorY = 2;
  static constexpr unsigned int kBlitNoDither = 4;
  int Blit(int surface, unsigned int flags, const VIVect2I &pos, VIAlphaBlendMode mode, float alpha);
  int Blit(int surface, unsigned int flags, const VIVect2I &pos, const VIVect2I &srcPos, const VIVect2I &srcSize,
           VIAlphaBlendMode mode, float alpha);
  int StretchBlit(int surface, unsigned int flags, const VIVect2I &pos, const VIVect2I &size, const VIVect2I &srcPos,
                  const VIVect2I &srcSize, VIAlphaBlendMode mode, float alpha);
  int BlitBegin(VIDmaTag **tag);
  int BlitEnd(VIDmaTag **tag);
  // Billboards are written in place in the chain: between these two calls
  // nothing else may be appended. At most kMaxBillboards a batch.
  static constexpr int kMaxBillboards = 80;
  int BeginBillboards(VIBillboard **records, int count);
  int EndBillboards();
  // Text through the glyph cache; the first 256 characters of a string.
  // Centring modes: 0 and 3 both ways, 1 vertically, 2 horizontally.
  int DrawString(int font, const VIVect2I &pos, const VIColor32F &color, const char *text);
  int DrawString(int font, const VIVect2I &pos, const VIColor32F &color, const unsigned short *text);
  int DrawCenteredString(int font, const VIVect2I &pos, const VIColor32F &color, const char *text, unsigned int mode);
  int DrawCenteredString(int font, const VIVect2I &pos, const VIColor32F &color, const unsigned short *text,
                         unsigned int mode);
  int DrawCenteredString(int font, const VIVect3 &point, const VIColor32F &color, const char *text);
  int CalcCenteredStringScreenRect(int font, const VIVect3 &point, const char *text, VIRect &rect);
  int GetWidth(int font, char c);
  int GetWidth(int font, unsigned short c);
  int GetStringWidth(int font, const char *text);
  int GetStringWidth(int font, const unsigned short *text);
  int GetPointSize(int font);
  const VIVect3 &PreTranslation(int group) const { return preTranslations[group]; }

  // ---- picking against prim buffers ----
  int Cull(VIPickSegment &segment, VISphere &sphere);
  int Cull(VIPickSegment &segment, VIBBox &box);
  int Pick(VIPickSegment &segment, int material, VIVect3 &a, VIVect3 &b, VIVect3 &c);
  int PointInTriangle(VIVect3 &p, VIPlane &plane, VIVect3 &a, VIVect3 &b, VIVect3 &c);
  int CalcHitColor(VIPickSegment &segment, VIVect3 &a, VIVect3 &b, VIVect3 &c, VIColor32 &ca, VIColor32 &cb,
                   VIColor32 &cc);
  int PickPrimBuffer(VIPickSegment &segment, int primBuffer, int materialPalette);
  int PickPrimBuffer(VIPickSegment &segment, int primBuffer, int colorBuffer, int materialPalette);
  int PickPrimBufferVUNC(VIPickSegment &segment, VIPrimBuffer &pb, VIMaterialPal &palette);
  int PickPrimBufferPackVUNC(VIPickSegment &segment, VIPrimBuffer &pb, VIMaterialPal &palette);
  int PickPrimBufferPackVUNC(VIPickSegment &segment, VIPrimBuffer &pb, VIColorBuffer &cb, VIMaterialPal &palette);
  int PickPrimBufferPackVUNCG(VIPickSegment &segment, VIPrimBuffer &pb, VIMaterialPal &palette);
  int PickPrimBufferPackVUNBW(VIPickSegment &segment, VIPrimBuffer &pb, VIMaterialPal &palette);

  static VIRasterRenderState &State();

  // Fields.
  uint32_t sprCurrent = 0;
  uint32_t sprA = 0;
  uint32_t sprB = 0;
  int32_t tessellationEnabled = 1;
  VIRasterTess tess;
  float depthBias = 0.0f;
  int32_t fogEnabled = 0;
  float fogNear = 0.0f;
  float fogFar = 0.0f;
  VIColor32F fogColor;
  int32_t viewportLeft = 0;
  int32_t viewportTop = 0;
  int32_t viewportWidth = kScreenWidth;
  int32_t viewportHeight = kScreenHeight;
  float viewportHalfWidth = kScreenWidth / 2.0f;
  float viewportHalfHeight = kScreenHeight / 2.0f;
  float viewportInvHalfWidth = 2.0f / kScreenWidth;
  float viewportInvHalfHeight = 2.0f / kScreenHeight;
  int32_t screenWidth = kScreenWidth;
  int32_t screenHeight = kScreenHeight;
  float halfScreenWidth = kScreenWidth / 2.0f;
  float halfScreenHeight = kScreenHeight / 2.0f;
  float invHalfScreenWidth = 2.0f / kScreenWidth;
  float invHalfScreenHeight = 2.0f / kScreenHeight;
  float depthMin = 16.0f;
  float depthMax = 8388608.0f;
  float viewportCentreX = 2048.0f;
  float viewportCentreY = 2048.0f;
  VIColor32F clearColor;
  int32_t ditherMatrix = 0;
  int32_t overrideActive = 0;
  int32_t wireframeOn = 0;
  int32_t solidFillOn = 0;
  int32_t multiTexture = 1;
  int32_t currentMaterial = -1;
  int32_t builtinMaterials[6] = {-1, -1, -1, -1, -1, -1};
  int32_t lastBlitSurface = -1;
  int32_t lastBlitBlend = 0;
  int32_t pointLightInRange = 1;
  int32_t billboardCount = 0;
  int64_t time = 0;
  int32_t frameNumber = 0;
  int32_t immediateMode = 0;  // 0 none, 1 strip, 2 fan
  VIVect2 immUV;
  VIVect3 immNormal;
  VIColor32F immColor;
  int32_t immCount = 0;
  unsigned char *immVertex = nullptr;  // where the open packet's next vertex goes
  VIDmaTag *immHeader = nullptr;       // the open packet's unpack quadword
  // The 2D mode's save area.
  VIMatrix44 saved2DModelView;
  VIMatrix44 saved2DProjection;
  uint8_t saved2DAmbient = 0;
  uint8_t saved2DSun = 0;
  VIVect3 preTransBase;
  VIVect3 preTranslations[kPreTranslations];
  int32_t preTransDirty = 1;
  int32_t matrixBlockDirty = 1;
  int32_t billboardDirty = 1;
  VIPool<VIPrimBuffer *> primBuffers;
  VIList<VIPrimBuffer *> releasedPrimBuffers;
  VIPool<VIColorBuffer *> colorBuffers;
  VIPool<VISurface *> surfaces;
  VIList<VISurface *> releasedSurfaces;
  // Materials live by value in their list; a material's handle is its slot
  // here, which names its list node (a node address does not fit an int on
  // this host).
  VIList<VIMaterial> materials;
  VIPool<VIListPos> materialSlots;
  VIPool<VIMaterialPal *> materialPals;
  VIPool<VIRasterMaterialLRU> materialLRU;
  unsigned char *materialPackets = nullptr;
  int32_t materialRefs = 0;
  unsigned char *dmaBufferA = nullptr;
  unsigned char *dmaBufferB = nullptr;
  VIDmaTag *dmaWrite = nullptr;
  VIDmaTag *dmaStart = nullptr;
  int32_t sendCount = 1;
  VIPool<VIRFont *> fonts;
  int32_t flushState = 0;
  int32_t currentMicro = 0;
  uint8_t gsResetPending = 0;

  // The double-buffer record, in main memory so that the swap can send it.
  static HostGsDoubleBuffer *DBuffer;
  static void *pVIEERasterPendingDMA;
  static int VIEERasterDMACHandlerID;

 private:
  void gsPacket(VIDmaTag *&w, int k, const uint64_t *pairs);
  void blankSwaps();
  void send();
  int sectionMaterial(int palette, int index);
  bool selects(int material, unsigned int flags, int &translucentSeen);
  int drawSections(VIPrimBuffer &pb, VIColorBuffer *cb, int palette, unsigned int flags);
  void packedSetUp(VIPrimBuffer &pb);
  void pointLightTest(VIPrimBuffer &pb);
  void emitTessellated();
  void openImmediate(VIDmaTag *at);
  void putImmediateVertex(const VIVect3 &p, const VIVect2 &uv, const VIVect3 &n, const VIColor32F &c);
  void closeImmediate(VIDmaTag **tag, int entry);
  int matricesCurrent();
  VIVect3 pixelToClip(float x, float y, float z) const;
  int blit(int surface, unsigned int flags, const VIVect2I &pos, const VIVect2I &size, const VIVect2 &uv0,
           const VIVect2 &uv1, VIAlphaBlendMode mode, float alpha);
  bool projectPoint(const VIVect3 &point, int &sx, int &sy, float &depth) const;
  template <typename C>
  int drawString(int font, const VIVect2I &pos, const VIColor32F &color, const C *text, bool centred,
                 unsigned int mode);
  void drawGlyphs(VIRFont &f, const int *glyphs, int count, int x, int top, const float *depth);
};

// Storage for the renderer's objects: allocated from the front end's
// storage and constructed in place; null when none is left.
template <typename T>
T *VIRasterNew() {
  void *p = VIMemAlloc(sizeof(T));
  return p ? new (p) T() : nullptr;
}
template <typename T>
void VIRasterDelete(T *p) {
  if (p == nullptr) return;
  p->~T();
  VIMemFree(p);
}

// One quadword of four floats at p, little-endian; p moves past it.
inline void VIPutQuadF(unsigned char *&p, float a, float b, float c, float d) {
  VIStoreLE<float>(p, a);
  VIStoreLE<float>(p + 4, b);
  VIStoreLE<float>(p + 8, c);
  VIStoreLE<float>(p + 12, d);
  p += 16;
}

// A matrix as four quadwords, row by row.
inline void VIPutMatrixF(unsigned char *&p, const VIMatrix44 &m) {
  for (int i = 0; i < 4; ++i) VIPutQuadF(p, m[i].x, m[i].y, m[i].z, m[i].w);
}
