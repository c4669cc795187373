/*
 * Loads item pictures from a disc archive on demand and keeps recently used ones in a fixed pool
 * of blocks. getPic turns an item into a file name and looks for its slot; if there is none,
 * picAdd queues one and a placeholder is drawn meanwhile. picProcess, called repeatedly, runs one
 * read at a time into the shared load buffer, then storeLoaded cuts the data into chained DMA
 * blocks. A slot's blocks[0] carries its state: -1 waiting, -2 missing, otherwise its first block.
 * picInit must run first, since picHeader tells where each picture lies.
 */
#include "gamecore/player/itempic.h"

#include <cstdio>
#include <cstring>

#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/lump.h"
#include "gamecore/kernel/mem.h"
#include "platform/dma.h"
#include "platform/log.h"
#include "platform/mainmem.h"

namespace {

int16_t rd16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
uint32_t rd32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift, because a top byte of 128 or more shifted
  // by 24 would not fit an int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// ---- archive indexes ------------------------------------------------------------------------

bool cacheIndexParse(const uint8_t* image, uint32_t size, int entryBytes, const char* file, CacheGroup* groups,
                     int32_t* count) {
  *count = 0;
  // Every failed check leaves through here with count still 0, so a caller never sees a half-read
  // group list.
  auto refuse = [&](const char* why, int group) {
    if (group < 0) hostPrintf("%s refused: %s\n", file, why);
    else hostPrintf("%s refused: group %d %s\n", file, group, why);
    return false;
  };
  if (size < 4) return refuse("shorter than its group count", -1);
  const int32_t n = static_cast<int32_t>(rd32(image));
  // The group count is followed by 12 bytes per group: entry offset, name offset and entry count.
  // The product is taken in 64 bits so a huge count cannot wrap past the test. A count that passes
  // is at most size / 12, the room cacheIndexLoad reserves.
  if (n < 0 || static_cast<uint64_t>(n) * 12 + 4 > size) return refuse("group count leaves the file", -1);
  for (int32_t g = 0; g < n; ++g) {
    const uint8_t* r = image + 4 + 12 * g;
    const uint32_t entries = rd32(r), name = rd32(r + 4);
    const int32_t entryCount = static_cast<int32_t>(rd32(r + 8));
    if (entryCount < 0 || static_cast<uint64_t>(entries) + static_cast<uint64_t>(entryCount) * entryBytes > size)
      return refuse("entries leave the file", g);
    // The name's end must lie inside the file too, as cacheIndexFind later runs strcmp on it.
    if (name >= size || !std::memchr(image + name, 0, size - name)) return refuse("name leaves the file", g);
    // Name and entries point into the image and are not copied, so the image must live as long as
    // the groups.
    groups[g] = CacheGroup{reinterpret_cast<const char*>(image + name), image + entries, entryCount};
  }
  *count = n;
  return true;
}

// Replaces the index by the one in file. An earlier index is freed first, so after a failure the
// index is empty and lookups return null.
void cacheIndexLoad(CacheIndex* index, const char* file, int entryBytes, const char* tag) {
  cacheIndexFree(index);
  index->entryBytes = entryBytes;
  int sector = 0, size = 0;
  if (!cdDirectoryLookup(file, &sector, &size, 0)) {
    hostPrintf("%s not on the disc: no pictures from it\n", file);
    return;
  }
  if (size < 0 || size > (1 << 24)) {
    hostPrintf("%s refused: %d bytes\n", file, size);
    return;
  }
  // The buffer is rounded up to whole sectors because that is how much is read; the parser still
  // gets the true size, so padding is never taken for data.
  const uint32_t rounded = (static_cast<uint32_t>(size) + kCdSectorBytes - 1) / kCdSectorBytes * kCdSectorBytes;
  const uint32_t maxGroups = static_cast<uint32_t>(size) / 12;
  // File and group list share one allocation, the groups behind the rounded file, so a single
  // memFree releases both.
  uint8_t* block = static_cast<uint8_t*>(memAlloc(static_cast<int>(rounded + maxGroups * sizeof(CacheGroup)), tag));
  cdLoad(file, block, static_cast<int>(rounded), 0);
  CacheGroup* groups = reinterpret_cast<CacheGroup*>(block + rounded);
  int32_t count = 0;
  if (!cacheIndexParse(block, static_cast<uint32_t>(size), entryBytes, file, groups, &count)) {
    memFree(block);
    return;
  }
  index->block = block;
  index->groups = groups;
  index->groupCount = count;
}

void cacheIndexFree(CacheIndex* index) {
  if (index->block) memFree(index->block);
  // The reset below clears the whole struct, so the entry size is carried across it to keep the
  // index usable.
  const int32_t entryBytes = index->entryBytes;
  *index = CacheIndex{};
  index->entryBytes = entryBytes;
}

// Splits a name into a word and its trailing number, then finds the group by word and the entry by
// number: "pic_dagger12.tex" is entry 12 of group "pic_dagger". A name without digits looks for an
// entry numbered -1.
const uint8_t* cacheIndexFind(const CacheIndex& index, const char* name) {
  if (!name || index.groupCount == 0) return nullptr;
  char base[item::kPicNameChars];
  std::snprintf(base, sizeof base, "%s", name);
  if (char* dot = std::strrchr(base, '.')) *dot = 0;
  size_t end = std::strlen(base);
  if (end == 0) return nullptr;
  size_t digits = end;
  while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
  int number = -1;
  if (digits < end) {
    // A number no entry can hold finds nothing rather than a wrapped one.
    long value = 0;
    // The value stops growing once it passes 100000, so a long row of digits cannot overflow.
    // Numbers above 32767 do not fit an entry's 16-bit field.
    for (size_t i = digits; i < end; ++i) value = value > 100000 ? value : value * 10 + (base[i] - '0');
    if (value > 32767) return nullptr;
    number = static_cast<int>(value);
    base[digits] = 0;
  }
  for (int32_t g = 0; g < index.groupCount; ++g) {
    const CacheGroup& group = index.groups[g];
    if (std::strcmp(group.name, base) != 0) continue;
    for (int32_t e = 0; e < group.count; ++e) {
      const uint8_t* entry = group.entries + static_cast<size_t>(e) * index.entryBytes;
      if (rd16(entry) == number) return entry;
    }
    // Only the first group with a matching word is searched.
    return nullptr;
  }
  return nullptr;
}

// Finds the group whose memory range holds e, then steps one entry on. The last entry of a group
// gives null, not the first of the next group.
const uint8_t* cacheIndexNext(const CacheIndex& index, const uint8_t* e) {
  for (int32_t g = 0; g < index.groupCount; ++g) {
    const CacheGroup& group = index.groups[g];
    const uint8_t* last = group.entries + static_cast<size_t>(group.count) * index.entryBytes;
    if (e >= group.entries && e < last) return e + index.entryBytes < last ? e + index.entryBytes : nullptr;
  }
  return nullptr;
}

namespace item {

// ---- the picture cache -------------------------------------------------------------------------

picSlot* picList = nullptr;
uint8_t* picBuffer = nullptr;
uint8_t* picLoadBuffer = nullptr;
// A flag, not a count: picAdd sets it, and picProcess clears it before looking for waiting slots
// and sets it again when a read starts.
int32_t picsToLoad = 0;
int32_t picInProgress = kPicNoneInProgress;
// Its address goes to cdLoadAsync, and picProcess stores the picture once it is no longer 0.
uint8_t picLoadFinished = 0;
CacheIndex picHeader{nullptr, nullptr, 0, kPicEntryBytes};

// Indexed by look, so getPicName brings its index into 0 to 9 before reading it.
const char* const raceArmorPrefix[10] = {"bm", "bf", "wem", "wef", "hem", "hef", "osm", "osf", "dem", "def"};

namespace {

constexpr const char* kPicArchive = "piccache.dat";
constexpr int kPicMaxSectors = 16;

// The slots, blocks and load buffer: taken once in main memory, where the DMA
// reads the blocks' chains.
void picMemory() {
  if (picList) return;
  uint8_t* m = static_cast<uint8_t*>(hostMainMemStatic(
      kPicSlots * sizeof(picSlot) + kPicBlocks * kPicBlockBytes + kPicLoadBytes, 128));
  picLoadBuffer = m;
  picBuffer = m + kPicLoadBytes;
  picList = reinterpret_cast<picSlot*>(picBuffer + kPicBlocks * kPicBlockBytes);
  static_assert(sizeof(picSlot) % 16 == 0, "a slot's texture header stays on a quadword");
}

uint8_t* block(int b) { return picBuffer + static_cast<size_t>(b) * kPicBlockBytes; }

// A block is free when its first byte is 0. The list ends at the first negative entry, so a
// waiting or missing slot releases nothing.
void freeSlotBlocks(picSlot& s) {
  for (int i = 0; i < 30 && s.blocks[i] >= 0; ++i) block(s.blocks[i])[0] = 0;
}

// Finds a free block without marking it. The caller has to write its tag before asking again, or
// it gets the same block.
int takeBlock() {
  for (int b = 0; b < kPicBlocks; ++b)
    if (block(b)[0] == 0) return b;
  return -1;
}

// Replaces the last five characters of out by what, when it has five.
void replaceLastFive(char* out, const char* what) {
  // Five characters are a digit and ".tex", so "sword1.tex" with "21.tex" becomes "sword21.tex".
  const size_t len = std::strlen(out);
  if (len < 5) return;
  out[len - 5] = 0;
  std::snprintf(out + len - 5, kPicNameChars - (len - 5), "%s", what);
}

// Marks the slot being read as missing and ends the read's state.
void dropLoad(picSlot& s, const char* why) {
  hostPrintf("picture %s refused: %s\n", s.name, why);
  // The slot keeps its name, so getPic finds it and shows the placeholder instead of queueing the
  // same bad picture each time.
  s.blocks[0] = -2;
  picInProgress = kPicNoneInProgress;
  picLoadFinished = 0;
}

// The read of slot s has finished: its picture goes into blocks. False when
// the blocks ran out (the load stays finished and is tried again).
bool storeLoaded(picSlot& s, uint32_t readBytes) {
  _texture h;
  std::memcpy(&h, picLoadBuffer, sizeof h);
  s.lastUse = drawFrameNm;
  const uint32_t units = h.uploadQwords, offset = h.pixelData;
  // The least number of bytes the upload may have, more when a palette comes with the picture.
  uint32_t need = 0x18;
  if (h.flags & TEX_FLAG_PAL256) need = 0x478;
  else if (h.flags & TEX_FLAG_PAL16) need = 0xB8;
  // The chain is sent as it stands: only plain uploads can be pictures.
  if (h.flags & (TEX_FLAG_VQ | TEX_FLAG_HUFFMAN)) {
    dropLoad(s, "a compressed texture");
    return true;
  }
  // The end is summed in 64 bits against the bytes read. That test comes before units * 16, which
  // by then is too small to wrap in 32 bits.
  if (offset < sizeof(_texture) || (offset & 15) || uint64_t{offset} + uint64_t{units} * 16 > readBytes ||
      units * 16 < need) {
    dropLoad(s, "its data leaves its entry");
    return true;
  }
  // The slot's list has 30 places, and one of them must stay free for the -1 that ends it.
  if (units > static_cast<uint32_t>(kPicMaxBlocks * kPicBlockUnits)) {
    dropLoad(s, "more than 29 blocks");
    return true;
  }
  std::memcpy(&s.header, &h, sizeof h);
  int taken = 0;
  uint32_t done = 0;
  uint8_t* previous = nullptr;
  while (done < units) {
    const uint32_t piece = units - done < kPicBlockUnits ? units - done : kPicBlockUnits;
    int b = takeBlock();
    // With the pool full, an old picture makes room. Slot s itself cannot be chosen, because it is
    // the one in progress.
    if (b < 0 && picKickOneOut()) b = takeBlock();
    if (b < 0) {
      // Returns the blocks taken so far and makes the slot wait again. picInProgress and
      // picLoadFinished stay set, so the next picProcess tries again from the load buffer without
      // another read.
      for (int i = 0; i < taken; ++i) block(s.blocks[i])[0] = 0;
      s.blocks[0] = -1;
      return false;
    }
    uint8_t* at = block(b);
    const bool last = done + piece == units;
    // The tag heads its block and gives the quadwords that follow. Its address is left 0, as the
    // next block is not known yet; only the last block ends the chain.
    const uint64_t tag = hostDmaTag(last ? DMA_TAG_RET : DMA_TAG_NEXT, piece, 0);
    std::memcpy(at, &tag, 8);
    std::memset(at + 8, 0, 8);
    std::memcpy(at + 16, picLoadBuffer + offset + done * 16, piece * 16);
    const uint32_t address = hostMainMemAddress(at);
    // Fills in the address left open in the previous block's tag. The first block has no
    // predecessor, so the header points to it.
    if (previous) std::memcpy(previous + 4, &address, 4);
    else s.header.uploadChain = address;
    // A taken block's first byte is never 0 (its tag's unit count), so the
    // pool sees it as used.
    previous = at;
    s.blocks[taken++] = static_cast<int16_t>(b);
    done += piece;
  }
  s.blocks[taken] = -1;
  // From here the header counts as a live texture, and picKickOneOut hands it to
  // textureFreeTexture only while this mark is present.
  s.header.initMark = TEX_INIT_MARK;
  s.header.pixelData = 0;
  s.header.gsBlock = 0;
  s.header.drawFrame = -1;
  picInProgress = kPicNoneInProgress;
  picLoadFinished = 0;
  return true;
}

// Both fields are unsigned on disc, so the cast keeps values above 32767 from turning negative.
uint32_t entrySectors(const uint8_t* e) { return static_cast<uint16_t>(rd16(e + 4)); }
uint32_t entryFirst(const uint8_t* e) { return static_cast<uint16_t>(rd16(e + 2)); }

}  // namespace

void picReset() {
  picMemory();
  for (int i = 0; i < kPicSlots; ++i) {
    picList[i] = picSlot{};
    picList[i].blocks[0] = -1;
  }
  // Clearing the first byte of each block empties the pool in step with the slots, which no longer
  // name any block.
  for (int b = 0; b < kPicBlocks; ++b) block(b)[0] = 0;
  picsToLoad = 0;
  picInProgress = kPicNoneInProgress;
  picLoadFinished = 0;
}

void picInit() {
  picReset();
  // Start-up comes with a fresh heap: an index kept from an earlier start
  // names a block of the old one and is dropped, not freed.
  picHeader = CacheIndex{nullptr, nullptr, 0, kPicEntryBytes};
  cacheIndexLoad(&picHeader, "piccache.hdr", kPicEntryBytes, "picCache header");
}

const uint8_t* picFind(const char* name) { return cacheIndexFind(picHeader, name); }

// Builds the archive name of an item's picture, or an empty string when it has no row, model or
// texture. Weapons put their variant before the last digit, armour gets a prefix for the look and
// a tint digit, and other kinds swap a final 1 for the variant.
void getPicName(char* out, int look, description* d) {
  out[0] = 0;
  const itemTableEntry* row = d ? d->entry() : nullptr;
  if (!row) return;
  if (row->model) {
    std::snprintf(out, kPicNameChars, "%s.tex", row->model);
  } else if (row->proxyMesh >= 0 && row->proxyMesh < kProxyRows && globalItem[row->proxyMesh].texture) {
    std::snprintf(out, kPicNameChars, "%s", globalItem[row->proxyMesh].texture);
  } else {
    return;
  }
  const int variant = variantOf(d->bits) + 1;
  char tail[16];
  if (row->kind == 0 && !(d->bits & kBitNoVariantPicture)) {
    // The variant counts from 1, so a weapon with model "sword1" and a stored variant of 1 becomes
    // "sword21.tex".
    std::snprintf(tail, sizeof tail, "%d1.tex", variant);
    replaceLastFive(out, tail);
    return;
  }
  if (row->kind == 1) {
    // Shields look the same on everyone, so the name stays as built, without prefix or tint.
    if (row->slot == kSlotShield) return;
    const bool circlet = std::strstr(row->name, "circlet") != nullptr;
    const bool osrani = look == 6 || look == 7;
    int used = look;
    if (!circlet) {
      // Looks 6 and 7 have cloth pictures of their own, while all others share those of look 7.
      // For other armour it is reversed: 6 and 7 borrow look 0 and the rest use their own.
      // Circlets keep the look as given.
      if (d->bits & kBitCloth) used = osrani ? look : 7;
      else used = osrani ? 0 : look;
    }
    if (used < 0 || used > 9) used = 0;
    char base[kPicNameChars];
    std::snprintf(base, sizeof base, "%s", out);
    if (circlet && osrani) {
      // A named circlet's key carries words, not the form: its model does.
      const char* at = std::strstr(row->name, "circlet");
      if ((at[7] < '0' || at[7] > '9') && row->model && std::strstr(row->model, "circlet"))
        at = std::strstr(row->model, "circlet");
      // "circlet" has seven letters, so at[7] is the character behind it. "circlet25" has form 2
      // and remaining digits "5", giving "cloth2helmet65.tex". Any character but 1 or 2 means form
      // 3.
      const char kindDigit = at[7];
      const int form = kindDigit == '1' ? 1 : kindDigit == '2' ? 2 : 3;
      char n[8] = {};
      const char* digits = kindDigit >= '0' && kindDigit <= '9' ? at + 8 : at + 7;
      for (int i = 0; i < 7 && digits[i] >= '0' && digits[i] <= '9'; ++i) n[i] = digits[i];
      std::snprintf(base, sizeof base, "cloth%dhelmet6%s.tex", form, n);
    }
    // The base is cut to leave room for the prefix, the underscore and the end, so the result fits
    // kPicNameChars.
    std::snprintf(out, kPicNameChars, "%s_%.*s", raceArmorPrefix[used],
                  static_cast<int>(kPicNameChars - 2 - std::strlen(raceArmorPrefix[used])), base);
    int tint = 1;
    // Armour without a prefix has tint 1. A kind with a plus sign in its name takes its tint from
    // its price, so a change to getValue can change which picture is shown.
    if (d->prefix != 255 && d->prefix < kPrefixRows) {
      tint = std::strchr(row->name, '+') ? getValue(d) % 4 : prefixTable[d->prefix].pictureTint;
    }
    const size_t len = std::strlen(out);
    if (len >= 4 && len + 1 < static_cast<size_t>(kPicNameChars)) {
      std::snprintf(out + len - 4, kPicNameChars - (len - 4), "%d.tex", tint);
    }
    return;
  }
  // A weapon with kBitNoVariantPicture comes here too: its variant replaces the 1, so variant 2
  // gives "sword2.tex" and not "sword21.tex". Names without "1.tex" stay as they are.
  if (std::strstr(out, "1.tex")) {
    std::snprintf(tail, sizeof tail, "%d.tex", variant);
    replaceLastFive(out, tail);
  }
}

// Frees the slot unused for the longest time and returns 1, or 0 when none may go. Waiting and
// missing slots can be chosen as well as loaded ones.
int picKickOneOut() {
  int oldest = -1;
  for (int i = 0; i < kPicSlots; ++i) {
    const picSlot& s = picList[i];
    if (!s.name[0] || i == picInProgress) continue;
    // Pictures of the last eight frames stay: at frame 100 a slot last used in 92 is kept and one
    // from 91 may go.
    if (s.lastUse >= drawFrameNm - 8) continue;
    if (oldest < 0 || s.lastUse < picList[oldest].lastUse) oldest = i;
  }
  if (oldest < 0) return 0;
  picSlot& s = picList[oldest];
  s.name[0] = 0;
  // The blocks have to be released before blocks[0] is overwritten, since that list is the only
  // record of them.
  freeSlotBlocks(s);
  if (s.header.initMark == TEX_INIT_MARK) textureFreeTexture(&s.header);
  s.blocks[0] = -1;
  s.header.initMark = 0;
  return 1;
}

void picAdd(const char* name) {
  picMemory();
  int free = -1;
  // The first pass may find no free slot and kick one out; the second then finds the emptied slot.
  // If nothing can go, the request is dropped, and a later getPic makes it again.
  for (int pass = 0; pass < 2 && free < 0; ++pass) {
    for (int i = 0; i < kPicSlots; ++i) {
      if (!picList[i].name[0]) {
        free = i;
        break;
      }
    }
    if (free < 0 && !picKickOneOut()) return;
  }
  if (free < 0) return;
  picSlot& s = picList[free];
  std::snprintf(s.name, sizeof s.name, "%s", name);
  s.blocks[0] = -1;
  s.lastUse = drawFrameNm;
  picsToLoad = 1;
}

_texture* getPic(int look, description* d) {
  picMemory();
  char name[kPicNameChars];
  getPicName(name, look, d);
  _texture* placeholder = static_cast<_texture*>(lumpFindResource("equipmnt.lmp", "pic_dagger1.tex"));
  if (!name[0]) return placeholder;
  for (int i = 0; i < kPicSlots; ++i) {
    picSlot& s = picList[i];
    if (!s.name[0] || std::strcmp(s.name, name) != 0) continue;
    if (s.blocks[0] >= 0) {
      // Only a loaded picture has its last use renewed here. A slot that waits too long can be
      // kicked out and is queued afresh the next time it is wanted.
      s.lastUse = drawFrameNm;
      return &s.header;
    }
    return placeholder;
  }
  picAdd(name);
  return placeholder;
}

// Takes the size from the index, so it is known before the picture is loaded. The stored size is
// scaled to the screen: 64 by 64 becomes 80 by 56. A picture not in the index gives 0 by 0.
void getPicSize(int look, description* d, int* w, int* h) {
  char name[kPicNameChars];
  getPicName(name, look, d);
  const uint8_t* e = picFind(name);
  *w = e ? rd16(e + 6) * 640 / 512 : 0;
  *h = e ? rd16(e + 8) * 448 / 512 : 0;
}

void picProcess() {
  if (!picsToLoad || !picList) return;
  if (picInProgress >= 0 && picInProgress < kPicSlots) {
    picSlot& s = picList[picInProgress];
    s.lastUse = drawFrameNm;
    if (picLoadFinished) {
      const uint8_t* e = picFind(s.name);
      // When no blocks could be had, the slot stays in progress and no new read may start, as that
      // would overwrite the picture still in the load buffer.
      if (!storeLoaded(s, e ? entrySectors(e) * kCdSectorBytes : 0)) return;
    }
  }
  if (picInProgress >= 0 || cdIsBusy()) return;
  // Cleared before the search and set again only if a read starts. Once no slot is waiting it
  // stays 0, and later calls return at once.
  picsToLoad = 0;
  for (int i = 0; i < kPicSlots; ++i) {
    picSlot& s = picList[i];
    if (!s.name[0] || s.blocks[0] != -1) continue;
    const uint8_t* e = picFind(s.name);
    if (!e) {
      s.blocks[0] = -2;
      continue;
    }
    const uint32_t sectors = entrySectors(e);
    if (sectors == 0 || sectors > static_cast<uint32_t>(kPicMaxSectors)) {
      hostPrintf("picture %s refused: %u sectors\n", s.name, sectors);
      s.blocks[0] = -2;
      continue;
    }
    int fileSize = 0;
    // The last sector has to begin inside the archive; it need not be full.
    if (!cdDirectoryLookup(kPicArchive, nullptr, &fileSize, 0) ||
        uint64_t{entryFirst(e) + sectors - 1} * kCdSectorBytes >= static_cast<uint64_t>(fileSize)) {
      hostPrintf("picture %s refused: outside %s\n", s.name, kPicArchive);
      s.blocks[0] = -2;
      continue;
    }
    // Must be cleared before the read starts, or a 1 left from before would make the buffer look
    // ready too early.
    picLoadFinished = 0;
    cdLoadAsync(kPicArchive, picLoadBuffer, &picLoadFinished, static_cast<int>(sectors * kCdSectorBytes),
                static_cast<int>(entryFirst(e) * kCdSectorBytes));
    // Kept set although other slots may not be waiting, because a later call has to store this
    // picture.
    picsToLoad = 1;
    picInProgress = i;
    s.lastUse = drawFrameNm;
    return;
  }
}

}  // namespace item
