// The renderer's materials: their table and palettes, the built-in and
// override materials, and the packet cache. A material's GS state is built
// into one of 850 fixed slots only when the material changed, and a frame
// references the slot by DMA; slots are reused in least-recently-used order.
#include "frontend/core/base/vibytes.h"
#include "frontend/core/render/vicolorbuffer.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/virfont.h"
#include "frontend/core/render/viraster.h"
#include "frontend/core/render/visurface.h"
#include "platform/dma.h"
#include "platform/log.h"
#include "frontend/core/scene/vidictionary.h"

namespace {

// A VIF code holds its command in the top byte. For UNPACK the count sits in bits 16 to 23 and the
// destination address in the low bits; for MSCAL the low bits hold the entry to start.
constexpr uint32_t kVifUnpackV4_32 = 0x6C000000;
constexpr uint32_t kVifMscal = 0x14000000;

}  // namespace

// A material lives in a list, and its handle is a second table's index to the list position, so a
// failed handle must give the position back. With addRef 0 the count starts at 0. ReleaseMaterial
// frees when the decremented count is not above 0, so one release frees a material created with
// either 0 or 1.
int VIRaster::CreateMaterial(int addRef) {
  VIListPos pos = materials.Add();
  if (pos == -1) return -1;
  int h = materialSlots.Add(pos);
  if (h < 0) {
    materials.Erase(pos);
    return -1;
  }
  VIMaterial &m = materials[pos];
  m.resource.refCount = addRef ? 1 : 0;
  m.uvTime = time;
  return h;
}

int VIRaster::CopyMaterial(int material, int addRef) {
  int h = CreateMaterial(addRef);
  if (h < 0) return -1;
  // Both references are taken after CreateMaterial, so an insertion that moved storage could not
  // leave either one stale. cacheEntry is not copied, because a packet slot has a single owner.
  const VIMaterial &s = *Material(material);
  VIMaterial &d = *Material(h);
  d.layerCount = s.layerCount;
  d.uvTime = s.uvTime;
  d.flags = s.flags;
  d.rebuild = s.rebuild;
  for (int i = 0; i < s.layerCount && i < VIMaterial::kMaxLayers; ++i) {
    d.passes[i] = s.passes[i];
    // ReleaseMaterial gives back one surface reference per textured pass, so the copy has to take
    // its own for each texture it now shares.
    if (d.passes[i].texture != -1) ShareSurface(d.passes[i].texture);
  }
  return h;
}

int VIRaster::CreateMaterialPal(int count, int addRef) {
  VIMaterialPal *pal = VIRasterNew<VIMaterialPal>();
  if (pal == nullptr) return -1;
  pal->resource.refCount = addRef ? 1 : 0;
  if (pal->materials.Init(count) < 0) {
    VIRasterDelete(pal);
    return -1;
  }
  int h = materialPals.Add(pal);
  if (h < 0) {
    VIRasterDelete(pal);
    return -1;
  }
  // The entries are filled with -1 before any material is created, because ReleaseMaterialPal
  // skips -1. Uninitialised entries would be released as if they were handles.
  for (int i = 0; i < count; ++i) pal->materials[i] = -1;
  for (int i = 0; i < count; ++i) {
    pal->materials[i] = CreateMaterial(0);
    if (pal->materials[i] < 0) return -1;
  }
  return h;
}

int VIRaster::CopyMaterialPal(int palette, int addRef) {
  int count = GetMaterialPalSize(palette);
  // The palette is created empty, so CreateMaterialPal makes no materials that would then be
  // replaced, and it is sized here. Each entry becomes a separate material that shares its
  // textures with the source entry.
  int h = CreateMaterialPal(0, addRef);
  if (h < 0) return -1;
  VIMaterialPal *pal = materialPals[h];
  if (pal->materials.Init(count) < 0) return -1;
  for (int i = 0; i < count; ++i) pal->materials[i] = -1;
  for (int i = 0; i < count; ++i) {
    pal->materials[i] = CopyMaterial(materialPals[palette]->materials[i], addRef);
    if (pal->materials[i] < 0) return -1;
  }
  return h;
}

int VIRaster::MaterialHasDepthSort(int material) {
  return Material(material)->passes[0].blendMode == VIAlphaBlendOpaque ? 1 : 0;
}

int VIRaster::MaterialPalHasDepthSort(int palette) {
  VIMaterialPal *pal = materialPals[palette];
  for (int i = 0; i < pal->materials.Size(); ++i) {
    if (MaterialHasDepthSort(pal->materials[i])) return 1;
  }
  return 0;
}

int VIRaster::ShareMaterial(int h) {
  if (h < 0 || !materialSlots.IsUsed(h)) return -1;
  ++Material(h)->resource.refCount;
  return 0;
}

int VIRaster::ShareMaterialPal(int h) {
  if (!materialPals.IsUsed(h)) return -1;
  ++materialPals[h]->resource.refCount;
  return 0;
}

int VIRaster::ReleaseSurface(int h, VIDictionary &dictionary) {
  VISurface *s = surfaces[h];
  if (--s->resource.refCount > 0) return 0;
  // The surface leaves the cache and the dictionary before its handle is erased. The object itself
  // is not deleted here: it goes on releasedSurfaces, stamped with the current frame number.
  if (SurfCache.Decache(*s) < 0) return -1;
  if (s->resource.id != 0 && dictionary.Remove(s->resource) < 0) return -1;
  s->releaseFrame = frameNumber;
  if (releasedSurfaces.Add(s) < 0) return -1;
  surfaces.Erase(h);
  return 0;
}

int VIRaster::ReleaseMaterial(int h, VIDictionary &dictionary) {
  // A handle left over from before the renderer was cleared names nothing.
  if (h < 0 || !materialSlots.IsUsed(h)) return -1;
  VIMaterial *m = Material(h);
  if (--m->resource.refCount > 0) return 0;
  // The slot loses its owner but keeps its packet. When AddMaterial later recycles the slot, it
  // sees -1 and does not look up a handle that no longer names a material.
  if (m->cacheEntry != -1) materialLRU[m->cacheEntry].owner = -1;
  for (int i = 0; i < m->layerCount && i < VIMaterial::kMaxLayers; ++i) {
    if (m->passes[i].texture != -1) ReleaseSurface(m->passes[i].texture, dictionary);
  }
  if (currentMaterial == h) currentMaterial = -1;
  // The list position is read first, since erasing the handle loses the only route to it here.
  // Nothing may use m once the position is erased.
  VIListPos pos = materialSlots[h];
  materialSlots.Erase(h);
  materials.Erase(pos);
  return 0;
}

int VIRaster::ReleaseMaterialPal(int h, VIDictionary &dictionary) {
  VIMaterialPal *pal = materialPals[h];
  if (--pal->resource.refCount > 0) return 0;
  for (int i = 0; i < pal->materials.Size(); ++i) {
    if (pal->materials[i] != -1 && ReleaseMaterial(pal->materials[i], dictionary) < 0) return -1;
  }
  if (pal->resource.id != 0 && dictionary.Remove(pal->resource) < 0) return -1;
  VIRasterDelete(pal);
  materialPals.Erase(h);
  return 0;
}

int VIRaster::InitMaterialLRU(int count) {
  // Clearing first lets this be called again with another count. Slot i keeps the packet at i *
  // kPacketBytes within one allocation for as long as the list lives; reuse changes a slot's
  // order, owner and contents, not its address.
  ClearMaterialLRU();
  if (materialLRU.Init(count) < 0) return -1;
  materialPackets = static_cast<unsigned char *>(VIMemAlloc(static_cast<size_t>(count) * VIMaterial::kPacketBytes));
  if (materialPackets == nullptr) return -1;
  for (int i = 0; i < count; ++i) {
    VIRasterMaterialLRU slot;
    slot.packet = reinterpret_cast<VIQWord *>(materialPackets + static_cast<size_t>(i) * VIMaterial::kPacketBytes);
    if (materialLRU.Add(slot) < 0) return -1;
  }
  return 0;
}

int VIRaster::ClearMaterialLRU() {
  VIMemFree(materialPackets);
  materialPackets = nullptr;
  materialLRU.Clear();
  materialRefs = 0;
  return 0;
}

// Writes a material into the chain at *tag and advances *tag past it. While an override is active
// it writes nothing and still reports success, so callers draw on with the override's GS state.
int VIRaster::AddMaterial(int material, VIDmaTag **tag) {
  if (overrideActive) return 0;
  VIMaterial &m = *Material(material);
  for (int i = 0; i < m.layerCount && i < VIMaterial::kMaxLayers; ++i) {
    VIMaterialPass &pass = m.passes[i];
    if (pass.texture == -1) continue;
    // Textures are handled first, so anything Cache writes through tag comes before the reference
    // to the material's packet.
    if (SurfCache.Cache(*surfaces[pass.texture], m, pass, *this, tag, 0) < 0) return -1;
  }
  SetGSDitherMatrix((m.flags & VIMaterial::kDither) ? 1 : 0, tag);
  int e = m.cacheEntry;
  if (!m.rebuild && !(m.flags & VIMaterial::kAnimatedUVs) && e != -1) {
    materialLRU.MoveToLast(e);
    // The stamp counts a slot once per send. A material set three times under the same sendCount
    // adds 1 to materialRefs, not 3.
    if (materialLRU[e].stamp != sendCount) {
      materialLRU[e].stamp = sendCount;
      ++materialRefs;
    }
  } else {
    // A material that must be rebuilt gives up its slot instead of rewriting it in place, since a
    // chain already written may still refer to that packet by address. The new packet goes into
    // the slot at the front, the least recently used.
    if (e != -1) materialLRU[e].owner = -1;
    e = materialLRU.Begin();
    if (e == materialLRU.End()) return -1;  // no cache set up
    int previous = materialLRU[e].owner;
    // The previous owner must forget the slot, or it would later reference a packet that now holds
    // another material's state. With cacheEntry at -1 it takes the rebuild path on its next use.
    if (previous != -1) Material(previous)->cacheEntry = -1;
    materialLRU.MoveToLast(e);
    VIRasterMaterialLRU &slot = materialLRU[e];
    slot.owner = material;
    m.cacheEntry = e;
    slot.quadwords = m.ConstructDMAPacket(*this, slot.packet);
    slot.stamp = sendCount;
    ++materialRefs;
  }
  VIDmaTag *w = *tag;
  // A REF tag sends the packet from where it lies, and the chain then continues at the tag right
  // after this one, which is why *tag moves by a single entry.
  w->tag = hostDmaTag(DMA_TAG_REF, static_cast<uint32_t>(materialLRU[e].quadwords),
                      hostDmaAddress(materialLRU[e].packet));
  w->upper = 0;
  *tag = w + 1;
  VIRasterRenderState &rs = State();
  // The colour is uploaded only when it differs from the one last recorded in this render state,
  // so consecutive materials with equal emissive colours share one upload.
  if (!(rs.perMaterialColor == m.emissive)) {
    rs.perMaterialColor = m.emissive;
    UploadPerMaterial(tag);
  }
  currentMaterial = material;
  return 0;
}

int VIRaster::SetMaterial(int material) {
  // -1 draws with no material: the GS keeps the state it has.
  if (material < 0) return 0;
  // Space is checked after the write, so the DMA buffer must have room for a whole material on
  // entry.
  if (AddMaterial(material, &dmaWrite) < 0) return -1;
  return FlushDMABufferIfFull();
}

int VIRaster::CreateDefaultResources() {
  // Each built-in starts as a solid fill holding one reference, and the lines below change just
  // what differs. kSolidFill itself is left as created.
  for (int &h : builtinMaterials) {
    h = CreateMaterial(1);
    if (h < 0) return -1;
    Material(h)->InitSolidFill();
  }
  Material(builtinMaterials[kSolidFillUIAVG])->SetLayerBlendMode(0, VIAlphaBlendAlpha);
  Material(builtinMaterials[kWireframeMaterial])->SetLayerFillType(0, VIMaterialWireframe);
  VIMaterial *portal = Material(builtinMaterials[kPortal]);
  portal->SetLayerBlendMode(0, VIAlphaBlendAlpha);
  portal->SetLayerColor(0, VIColor32(255, 255, 255, 200));
  VIMaterial *blit = Material(builtinMaterials[kBlit]);
  blit->SetLayerColor(0, VIColor32(255, 255, 255, 255));
  blit->SetLayerMagFilter(0, 0);
  blit->SetZTest(0);
  blit->SetZWrite(0);
  return 0;
}

int VIRaster::SetWireframe(int on) {
  wireframeOn = on;
  return SetOverrideMaterial();
}

int VIRaster::SetSolidFill(int on) {
  solidFillOn = on;
  return SetOverrideMaterial();
}

int VIRaster::SetOverrideMaterial() {
  // The flag must drop first, because AddMaterial returns early while it is set and the override
  // material would never reach the chain. Wireframe wins when both modes are on. With both off the
  // flag stays 0, and the GS keeps the old state until the next material is added.
  overrideActive = 0;
  int material;
  if (wireframeOn) {
    material = builtinMaterials[kWireframeMaterial];
  } else if (solidFillOn) {
    material = builtinMaterials[kSolidFill];
  } else {
    return 0;
  }
  if (AddMaterial(material, &dmaWrite) >= 0) FlushDMABufferIfFull();
  overrideActive = 1;
  return 0;
}

int VIRaster::SetMultiTexture(int on) {
  multiTexture = on;
  return 0;
}

int VIRaster::SetTime(long t) {
  time = t;
  return 0;
}

// The per-material colour: the material's emissive colour plus the stored
// ambient colour (added whether or not ambient lighting is on), then the
// raster program's material entry.
int VIRaster::UploadPerMaterial(VIDmaTag **tag) {
  VIRasterRenderState &rs = State();
  VIDmaTag *w = *tag;
  // Three quadwords follow the tag: the unpack code, the colour, and the code that starts the
  // microprogram.
  w->tag = hostDmaTag(DMA_TAG_CNT, 3, 0);
  w->upper = 0;
  ++w;
  w->tag = 0;
  // The code sits in the fourth word of its quadword, after three zero words that act as VIF NOPs,
  // so its data begins exactly at the next quadword.
  w->upper = uint64_t{kVifUnpackV4_32 | 1u << 16 | static_cast<uint32_t>(ColorMatrix + 2)} << 32;
  ++w;
  unsigned char *p = reinterpret_cast<unsigned char *>(w);
  const VIColor32 &e = rs.perMaterialColor;
  // The factor is 1/255: a red of 51 with an ambient of 0.1 gives 0.2 + 0.1 = 0.3. Sums may pass 1
  // here; the microprogram's light() caps red, green and blue later.
  VIStoreLE<float>(p, static_cast<float>(e.r) * 0.0039215684f + rs.ambient.r);
  VIStoreLE<float>(p + 4, static_cast<float>(e.g) * 0.0039215684f + rs.ambient.g);
  VIStoreLE<float>(p + 8, static_cast<float>(e.b) * 0.0039215684f + rs.ambient.b);
  VIStoreLE<float>(p + 12, static_cast<float>(e.a) * 0.0039215684f + rs.ambient.a);
  ++w;
  w->tag = 0;
  // The start code must follow the unpack, since VIRMaterial copies the ambient term out of VU1
  // memory when it runs.
  w->upper = uint64_t{kVifMscal | static_cast<uint32_t>(RMaterialOffset)} << 32;
  ++w;
  *tag = w;
  return 0;
}

int VIRaster::DebugResources() {
  // Adds up the data blocks that the pool's objects own; the objects themselves are counted
  // separately as Size() times sizeof.
  auto blocks = [](auto &pool) {
    int bytes = 0;
    for (int h = pool.Begin(); h != pool.End(); h = pool.Next(h)) bytes += pool[h]->dataSize;
    return bytes;
  };
  int surfaceBytes = surfaces.Size() * static_cast<int>(sizeof(VISurface)) + blocks(surfaces);
  int materialBytes = materials.Size() * static_cast<int>(sizeof(VIMaterial));
  int primBytes = primBuffers.Size() * static_cast<int>(sizeof(VIPrimBuffer)) + blocks(primBuffers);
  int colorBytes = colorBuffers.Size() * static_cast<int>(sizeof(VIColorBuffer)) + blocks(colorBuffers);
  int palBytes = materialPals.Size() * static_cast<int>(sizeof(VIMaterialPal));
  for (int h = materialPals.Begin(); h != materialPals.End(); h = materialPals.Next(h)) {
    palBytes += 4 * materialPals[h]->materials.Size();
  }
  int fontBytes = fonts.Size() * static_cast<int>(sizeof(VIRFont)) + blocks(fonts);
  // Each slot costs its list record plus its fixed share of the packet block, whether or not a
  // material owns it.
  int lruBytes = materialLRU.Size() * static_cast<int>(sizeof(VIRasterMaterialLRU) + VIMaterial::kPacketBytes);
  int dmaBytes = 2 * kDMABufferBytes;
  hostPrintf("Surfaces: %d\n", surfaces.Size());
  hostPrintf("Surfaces Allocations: %d\n", surfaceBytes);
  hostPrintf("Materials: %d\n", materials.Size());
  hostPrintf("Material Allocations: %d\n", materialBytes);
  hostPrintf("Prim Buffers: %d\n", primBuffers.Size());
  hostPrintf("Prim Buffer Allocations: %d\n", primBytes);
  hostPrintf("Color Buffers: %d\n", colorBuffers.Size());
  hostPrintf("Color Buffer Allocations: %d\n", colorBytes);
  hostPrintf("Material Palettes: %d\n", materialPals.Size());
  hostPrintf("Material Palette Allocations: %d\n", palBytes);
  hostPrintf("Fonts: %d\n", fonts.Size());
  hostPrintf("Font Allocations: %d\n", fontBytes);
  hostPrintf("Material LRU Entries: %d\n", materialLRU.Size());
  hostPrintf("Material LRU Allocations: %d\n", lruBytes);
  hostPrintf("DMA Double Buffer Allocations: %d\n", dmaBytes);
  int total = surfaceBytes + materialBytes + primBytes + colorBytes + palBytes + fontBytes + lruBytes + dmaBytes;
  hostPrintf("Total Raster Allocations: %d\n", total);
  return total;
}
