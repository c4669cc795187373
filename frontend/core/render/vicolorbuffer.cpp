/*
 * Builds a DMA chain that draws an existing prim buffer with its own set of colours, referring to
 * the geometry instead of copying it. Init sizes one block for the material table, tags and
 * colours. Between Lock and Unlock each Color call adds one vertex in strip order: the first of a
 * strip writes two REF tags, one to the prim buffer's data and one to the new colour packet, and
 * the last closes that packet. The build cursors are static, so only one colour buffer can be
 * built at a time.
 */
#include "frontend/core/render/vicolorbuffer.h"

#include <cstring>

#include "frontend/core/base/vibytes.h"
#include "frontend/core/base/vimem.h"
#include "frontend/core/render/viprimbuffer.h"
#include "frontend/core/render/viraster.h"
#include "platform/dma.h"
#include "platform/mainmem.h"

VIPrimBuffer *VIColorBuffer::pBuildSource = nullptr;
unsigned char *VIColorBuffer::pBuildDMATag = nullptr;
int32_t VIColorBuffer::BuildM = -1;
int32_t VIColorBuffer::BuildMLeft = 0;
int32_t VIColorBuffer::BuildP = -1;
int32_t VIColorBuffer::BuildPLeft = 0;
int32_t VIColorBuffer::BuildVQSource = 0;
int32_t VIColorBuffer::BuildI = 0;

namespace {

constexpr uint32_t kStcyclSkip = 0x01000104;  // write one quadword in every four
constexpr uint32_t kStcyclFlat = 0x01000404;  // contiguous again
constexpr uint32_t kUnpackColors = 0x6E008004;
constexpr uint32_t kMscal = 0x14000000;

void resetBuildState() {
  VIColorBuffer::pBuildSource = nullptr;
  VIColorBuffer::pBuildDMATag = nullptr;
  VIColorBuffer::BuildM = -1;
  VIColorBuffer::BuildMLeft = 0;
  VIColorBuffer::BuildP = -1;
  VIColorBuffer::BuildPLeft = 0;
  VIColorBuffer::BuildVQSource = 0;
  VIColorBuffer::BuildI = 0;
}

}  // namespace

VIColorBuffer::VIColorBuffer() {
  resource = VIResource{};
  data = nullptr;
  Clear();
}

VIColorBuffer::~VIColorBuffer() { Clear(); }

int VIColorBuffer::Clear() {
  VIMemFree(data);
  data = nullptr;
  locked = 0;
  numSections = 0;
  primBuffer = -1;
  numTags = maxTags = 0;
  colorPos = maxColor = 0;
  materialTable = dmaTags = colorData = nullptr;
  dataSize = 0;
  return 0;
}

int VIColorBuffer::Clear(VIRaster &raster, VIDictionary &dictionary) {
  // The release must come first, because Clear() forgets the handle.
  if (primBuffer != -1) raster.ReleasePrimBuffer(primBuffer, dictionary);
  primBuffer = -1;
  return Clear();
}

int VIColorBuffer::CalcDataSize(VIPrimBuffer &pb) {
  if (pb.type != PackVUNC) return -1;
  // Two REF tags for each strip and one closing RET for each section: 2 strips in 1 section need
  // 5.
  maxTags = 2 * pb.numStrips + pb.numSections;
  maxColor = 0;
  for (int i = 0; i < pb.numStrips; ++i) maxColor += PacketQuadwords(pb.StripVertices(i));
  // The order and rounding here must match the offsets that Init hands out.
  dataSize = VIRound16(VIRound16(8 * pb.numSections) + 16 * maxTags + 16 * maxColor);
  return dataSize;
}

int VIColorBuffer::Allocate() { return VIAllocateBlock(dataSize, data); }

int VIColorBuffer::Init(int pbHandle, VIRaster &raster) {
  primBuffer = pbHandle;
  // The share is taken before the checks, so after a failed Init it is still held until
  // Clear(raster, dictionary).
  raster.SharePrimBuffer(pbHandle);
  VIPrimBuffer &pb = *raster.PrimBuffer(pbHandle);
  if (CalcDataSize(pb) < 0) return -1;
  if (Allocate() < 0) return -1;
  if (data != nullptr) {
    materialTable = data;
    dmaTags = data + VIRound16(8 * pb.numSections);
    colorData = dmaTags + 16 * maxTags;
  }
  return 0;
}

int VIColorBuffer::Lock(VIRaster &raster) {
  if (locked) return -1;
  locked = 1;
  resetBuildState();
  pBuildSource = raster.PrimBuffer(primBuffer);
  pBuildDMATag = TagAddress(numTags);
  return 0;
}

int VIColorBuffer::Unlock() {
  if (!locked) return -1;
  locked = 0;
  resetBuildState();
  return 0;
}

int VIColorBuffer::SectionMaterial(int s) const { return VILoadLE<int32_t>(materialTable + 8 * s); }
int VIColorBuffer::SectionFirstTag(int s) const { return VILoadLE<int32_t>(materialTable + 8 * s + 4); }
uint64_t VIColorBuffer::Tag(int i) const { return VILoadLE<uint64_t>(dmaTags + 16 * i); }

void VIColorBuffer::writeTag(uint32_t id, uint32_t qwc, uint32_t address) {
  // Only the low 64 bits of a tag are written; the upper half stays as it is.
  VIStoreLE<uint64_t>(pBuildDMATag, hostDmaTag(id, qwc, address));
  pBuildDMATag += 16;
  ++numTags;
}

void VIColorBuffer::appendWord(uint32_t w) {
  VIStoreLE<uint32_t>(ColorData(colorPos) + 4 * BuildI, w);
  BuildI = (BuildI + 1) & 3;
  if (BuildI == 0) ++colorPos;
}

int VIColorBuffer::Color(VIColor32 &c) {
  if (!locked || pBuildSource == nullptr) return -1;  // colours go in between Lock and Unlock
  VIPrimBuffer &pb = *pBuildSource;
  if (BuildMLeft == 0) {
    // Every section is already complete, so a further colour is refused.
    if (numSections == pb.numSections) return -1;
    ++BuildM;
    BuildMLeft = pb.SectionStrips(BuildM);
    VIStoreLE<int32_t>(materialTable + 8 * BuildM, pb.SectionMaterial(BuildM));
    // The section's chain starts at the next tag to be written.
    VIStoreLE<int32_t>(materialTable + 8 * BuildM + 4, numTags);
  }
  if (BuildPLeft == 0) {
    ++BuildP;
    int n = pb.StripVertices(BuildP);
    BuildPLeft = n;
    if (pb.type != PackVUNC) return -1;
    // Covers 2 quadwords of header and 2 for each vertex, stopping short of the strip's own MSCAL,
    // since the colours must arrive before the program starts.
    writeTag(DMA_TAG_REF, static_cast<uint32_t>(2 * n + 2), hostMainMemAddress(pb.VIFData(BuildVQSource)));
    BuildVQSource += 2;
    writeTag(DMA_TAG_REF, static_cast<uint32_t>(PacketQuadwords(n)), hostMainMemAddress(ColorData(colorPos)));
    appendWord(kStcyclSkip);
    // The count sits in bits 16 to 23, so a strip must have fewer than 256 vertices or it would
    // carry into the command byte.
    appendWord(kUnpackColors + (static_cast<uint32_t>(n) << 16));
  }
  // Channels are halved, 255 becoming 127: (255, 128, 0, 255) packs to 0x7F00407F.
  appendWord(static_cast<uint32_t>(c.r >> 1) | static_cast<uint32_t>(c.g >> 1) << 8 |
             static_cast<uint32_t>(c.b >> 1) << 16 | static_cast<uint32_t>(c.a >> 1) << 24);
  --BuildPLeft;
  BuildVQSource += 2;
  if (BuildPLeft == 0) {
    appendWord(kMscal + VIRaster::RStrip2Offset);
    // Zero words then fill the quadword, so the next strip's packet starts aligned: 5 vertices
    // make 9 words, padded to 12.
    appendWord(kStcyclFlat);
    while (BuildI != 0) appendWord(0);
    BuildVQSource += 1;  // past the strip's own MSCAL quadword
    --BuildMLeft;
    if (BuildMLeft == 0) {
      writeTag(DMA_TAG_RET, 0, 0);
      ++numSections;
    }
  }
  return 0;
}
