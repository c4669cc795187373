#include "frontend/core/render/viraster.h"

#include "frontend/core/base/viimage.h"
#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/virfont.h"
#include "frontend/core/render/visurface.h"
#include "frontend/core/scene/vidictionary.h"

namespace {

// The console keeps this state at fixed places at the start of the
// scratchpad; one renderer runs at a time, so one copy serves.
VIRasterRenderState gRenderState;

// Released surfaces and prim buffers wait this many frames: by then the chain
// that last referenced them has been sent and transferred.
constexpr int kReleaseDelay = 3;

template <typename T>
int createIn(VIPool<T *> &pool, int addRef) {
  T *object = VIRasterNew<T>();
  if (object == nullptr) return -1;
  object->resource.refCount = addRef ? 1 : 0;
  int h = pool.Add(object);
  if (h < 0) return -1;  // the object is not freed, as the table never held it
  return h;
}

template <typename T>
void destroyList(VIList<T *> &list) {
  for (VIListPos p = list.Begin(); p != list.End(); p = list.Next(p)) VIRasterDelete(list[p]);
  list.Clear();
}

template <typename T>
void destroyPool(VIPool<T *> &pool) {
  for (int h = pool.Begin(); h != pool.End(); h = pool.Next(h)) VIRasterDelete(pool[h]);
  pool.Clear();
}

template <typename T>
int destroyReleased(VIList<T *> &list, int frame) {
  for (VIListPos p = list.Begin(); p != list.End();) {
    T *object = list[p];
    if (object->releaseFrame + kReleaseDelay <= frame) {
      p = list.Erase(p);
      VIRasterDelete(object);
    } else {
      p = list.Next(p);
    }
  }
  return 0;
}

}  // namespace

VIRasterRenderState &VIRaster::State() { return gRenderState; }

VIEESurfCache VIRaster::SurfCache;

namespace {

// The cache's tables come from the front end's storage, which the game
// takes back when a visit of the front end ends.
void releaseSurfCache() { VIRaster::SurfCache.Release(); }
VIDestructorEntry surfCacheAtVisitEnd(&releaseSurfCache);

}  // namespace

VIRaster::VIRaster() {
  tess.Init();
  gRenderState = VIRasterRenderState();
  gRenderState.modelView.Identity();
  gRenderState.projection.Identity();
  gRenderState.inverseModelView.Identity();
  gRenderState.staticLighting = VIColor32F(0, 0, 0, 1);
  CalcClipToScreen();
  CalcMatrices();
}

VIRaster::~VIRaster() { Close(); }

int VIRaster::Clear() {
  currentMaterial = -1;
  for (int32_t &m : builtinMaterials) m = -1;
  lastBlitSurface = -1;
  lastBlitBlend = 0;
  ClearDMADoubleBuffer();
  for (int h = colorBuffers.Begin(); h != colorBuffers.End(); h = colorBuffers.Next(h)) {
    // The prim buffers go below; nothing is released one by one here.
    colorBuffers[h]->primBuffer = -1;
  }
  destroyPool(colorBuffers);
  destroyPool(primBuffers);
  destroyList(releasedPrimBuffers);
  destroyPool(surfaces);
  destroyList(releasedSurfaces);
  destroyPool(materialPals);
  destroyPool(fonts);
  materials.Clear();
  materialSlots.Clear();
  ClearMaterialLRU();
  SurfCache.Clear();
  return 0;
}

int VIRaster::CreatePrimBuffer(int addRef) { return createIn(primBuffers, addRef); }

int VIRaster::CreateColorBuffer(int addRef) { return createIn(colorBuffers, addRef); }

int VIRaster::CreateFont(int addRef) { return createIn(fonts, addRef); }

int VIRaster::ShareFont(int h) {
  if (!fonts.IsUsed(h)) return -1;
  ++fonts[h]->resource.refCount;
  return 0;
}

int VIRaster::ReleaseFont(int h, VIDictionary &dictionary) {
  VIRFont *font = fonts[h];
  if (--font->resource.refCount > 0) return 0;
  if (font->resource.id != 0 && dictionary.Remove(font->resource) < 0) return -1;
  VIRasterDelete(font);
  fonts.Erase(h);
  return 0;
}

int VIRaster::CreateSurface(int addRef) {
  int h = createIn(surfaces, addRef);
  if (h >= 0) surfaces[h]->handle = h;
  return h;
}

int VIRaster::SharePrimBuffer(int h) {
  if (!primBuffers.IsUsed(h)) return -1;
  ++primBuffers[h]->resource.refCount;
  return 0;
}

int VIRaster::ShareColorBuffer(int h) {
  ++colorBuffers[h]->resource.refCount;
  return 0;
}

int VIRaster::ShareSurface(int h) {
  ++surfaces[h]->resource.refCount;
  return 0;
}

int VIRaster::ReleasePrimBuffer(int h, VIDictionary &dictionary) {
  VIPrimBuffer *pb = primBuffers[h];
  if (--pb->resource.refCount > 0) return 0;
  if (pb->resource.id != 0 && dictionary.Remove(pb->resource) < 0) return -1;
  pb->releaseFrame = frameNumber;
  if (releasedPrimBuffers.Add(pb) < 0) return -1;
  primBuffers.Erase(h);
  return 0;
}

int VIRaster::ReleaseColorBuffer(int h, VIDictionary &dictionary) {
  VIColorBuffer *cb = colorBuffers[h];
  if (--cb->resource.refCount > 0) return 0;
  colorBuffers.Erase(h);
  if (cb->primBuffer != -1) {
    VIPrimBuffer *pb = primBuffers[cb->primBuffer];
    if (--pb->resource.refCount <= 0) {
      // A failure here leaves the prim buffer in its table and is not reported.
      if ((pb->resource.id == 0 || dictionary.Remove(pb->resource) >= 0)) {
        pb->releaseFrame = frameNumber;
        if (releasedPrimBuffers.Add(pb) >= 0) primBuffers.Erase(cb->primBuffer);
      }
    }
    cb->primBuffer = -1;
  }
  VIRasterDelete(cb);
  return 0;
}

int VIRaster::ReleaseDeferred() {
  destroyReleased(releasedSurfaces, frameNumber);
  destroyReleased(releasedPrimBuffers, frameNumber);
  return 0;
}

int VIRaster::SetPreTranslations(int count, VIVect3 *offsets, const VIVect3 &base) {
  preTransBase = base;
  if (count > kPreTranslations) count = kPreTranslations;
  for (int i = 0; i < count; ++i) preTranslations[i] = offsets[i];
  preTransDirty = 1;
  return 0;
}
