// Level texture pages: the pages around the viewer streamed from the level's
// "%s.tex" file into 128 KB segments, one piece a frame, and the pages that
// stay loaded for the whole level.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/texture.h"
#include "gamecore/graphics/texture_internal.h"
#include "gamecore/kernel/cd.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "platform/log.h"
#include "platform/mainmem.h"
#include "gamecore/world/world.h"

// Keeps the pages for the three by three cells round the viewer in nine stream slots, and the
// level's permanent pages in the slots after them. texProcessLoad is a state machine that moves
// one step a call: idle picks a page and the slots to empty, 3 waits, 2 frees those slots, and 1
// reads piece by piece until texturePageInstall sets the textures up in place. Progress lives in
// the load variables below, in segmentUsed and in the texturePage tables shared with texture.cpp.
// A page's textures must be released while its memory and slot entries still stand.
uint8_t segmentUsed[256];
AlwaysLoadedPage alwaysLoadedPage[kAlwaysLoadedPages];
int nmAlwaysPages = 0;

namespace {

int loadInProgress = 0;  // the streaming state: 0 idle, 3, 2, 1 loading

// One slot for each cell of the square in texProcessLoad. Slots 0 to 8 stream; always-loaded page
// i takes slot 9 + i.
constexpr int kStreamSlots = 9;

int loadSlot = -1;          // the slot receiving the page being loaded
// Stays -1 in a round that only frees slots.
int loadPage = -1;
uint32_t loadBytes = 0;     // the page's size rounded up to sectors
// Doubles as the index in the slot's segment list where the next piece is entered.
int piecesRead = 0;
uint8_t pieceDone = 1;      // completion flag of the piece in flight
// Slots picked in state 0; their textures and segments stay in place until state 2.
int killList[kStreamSlots];
int killCount = 0;

using PageEntry = WorldPageEntry;

// The page table's entry of a page of the current world; size 0 when there is none.
PageEntry pageDirectoryEntry(int page) { return worldPageEntry(world, page); }

uint8_t* segment(int k) { return worldSegmentMemory(world) + static_cast<size_t>(k) * kPageSegmentBytes; }

// Capped at 255 so that the highest segment number is 254: 0xFF in a segment list means no piece.
int segmentCount() { return std::max(0, std::min(worldSegmentBlocks(world), 255)); }

int segmentsOf(int slot) {
  int n = 0;
  while (n < 128 && texturePageSegLoc[slot][n] != 0xFF) ++n;
  return n;
}

void textureFileName(char* out, size_t size) { std::snprintf(out, size, "%s.tex", levelName.current); }

void freeSlot(int slot) {
  // Comes first because dropping the page's textures writes to their headers and finds them by
  // this slot's number.
  textureForgetPage(slot);
  // The table entry is cleared only if it still names this slot, so an entry already reset or
  // pointing elsewhere is left alone.
  if (texturePageBlock[slot] >= 0 && texturePageBlock[slot] < 40000 &&
      texturePageTable[texturePageBlock[slot]] == slot) {
    texturePageTable[texturePageBlock[slot]] = 255;
  }
  texturePageBlock[slot] = -1;
  texturePageLoc[slot] = nullptr;
  texturePageSegBase[slot] = nullptr;
  texturePageSize[slot] = 0;
  std::memset(texturePageSegLoc[slot], 0xFF, sizeof texturePageSegLoc[slot]);
}

}  // namespace

// The slot's segment list must be filled beforehand. Base and size are stored before any texture
// is initialised because textureInitTexture checks offsets against them. Even when this returns
// false the page stays entered in the slot and the table, so texProcessLoad does not pick it again
// straight away.
bool texturePageInstall(int slot, int page, uint8_t* segmentBase, uint32_t size) {
  texturePageSegBase[slot] = segmentBase;
  texturePageSize[slot] = size;
  texturePageBlock[slot] = page;
  if (page >= 0 && page < 40000) texturePageTable[page] = static_cast<uint8_t>(slot);
  if (size == 0 || texturePageSegLoc[slot][0] == 0xFF) {
    texturePageLoc[slot] = nullptr;
    return true;  // a page with no textures
  }
  uint8_t* first = segmentBase + texturePageSegLoc[slot][0] * static_cast<size_t>(kPageSegmentBytes);
  texturePageLoc[slot] = first;
  // The headers follow the count in the page's first piece; a page too short
  // to hold its count is read no further.
  uint32_t room = std::min<uint32_t>(size, kPageSegmentBytes);
  uint32_t count = 0;
  if (room >= 64) std::memcpy(&count, first, 4);
  // The first 64 bytes hold the count and each header takes 64 more, so a full piece of 131072
  // bytes has room for 2047 headers. Dividing the room, not multiplying the count, keeps a huge
  // count from wrapping.
  if (room < 64 || count > (room - 64) / 64) {
    hostPrintf("texture page %d: %u textures do not fit its first piece; page not used\n", page, count);
    texturePageLoc[slot] = nullptr;
    return false;
  }
  _texture* headers = reinterpret_cast<_texture*>(first + 64);
  for (uint32_t i = 0; i < count; ++i) {
    // The result is not looked at: one refused texture does not stop the others.
    textureInitTexture(world, &headers[i], texturePageSegLoc[slot], reinterpret_cast<char*>(segmentBase));
  }
  return true;
}

int texturePageCount(int slot) {
  // Zero for an empty slot, a page without textures or a rejected one, so loops over the count
  // simply do nothing.
  if (!texturePageLoc[slot]) return 0;
  uint32_t count;
  std::memcpy(&count, texturePageLoc[slot], 4);
  return static_cast<int>(count);
}

_texture* texturePageTexture(int slot, int index) {
  if (index < 0 || index >= texturePageCount(slot)) return nullptr;
  return reinterpret_cast<_texture*>(texturePageLoc[slot] + 64) + index;
}

// ---- always-loaded pages ----------------------------------------------------------------

void texClearAlwaysLoadedPages() {
  for (int i = 0; i < nmAlwaysPages; ++i) {
    int slot = kStreamSlots + i;
    // The count and headers are read from the block, so this goes before freeSlot clears the
    // location and memFree gives the block back.
    for (int t = 0; t < texturePageCount(slot); ++t) textureFreeTexture(texturePageTexture(slot, t));
    freeSlot(slot);
    if (alwaysLoadedPage[i].block) memFree(alwaysLoadedPage[i].block);
    alwaysLoadedPage[i] = AlwaysLoadedPage{};
  }
  nmAlwaysPages = 0;
}

void texAddAlwaysLoadedPage(int page) {
  if (nmAlwaysPages >= kAlwaysLoadedPages) {
    hostPrintf("always loaded page %d: no room for a ninth\n", page);
    return;
  }
  alwaysLoadedPage[nmAlwaysPages++] = AlwaysLoadedPage{page, nullptr};
}

void texLoadAlwaysLoadedPages() {
  char name[96];
  textureFileName(name, sizeof name);
  for (int i = 0; i < nmAlwaysPages; ++i) {
    AlwaysLoadedPage& a = alwaysLoadedPage[i];
    // Pages already read are skipped, so the call can be repeated after more are added.
    if (a.block) continue;
    PageEntry e = pageDirectoryEntry(a.page);
    int slot = kStreamSlots + i;
    freeSlot(slot);
    if (e.size == 0 || e.position == 0) {
      texturePageInstall(slot, a.page, nullptr, 0);
      continue;
    }
    uint32_t bytes = (e.size + 2047) & ~2047u;
    a.block = static_cast<uint8_t*>(memAlloc(static_cast<int>(bytes), "always loaded page"));
    cdLoad(name, a.block, static_cast<int>(bytes), static_cast<int>(e.position));
    // The page lies in one run in its own block, so piece k is segment k from that base and
    // segmentUsed plays no part. Entries past the last piece then get the 0xFF end mark.
    for (int k = 0; k < 128; ++k) texturePageSegLoc[slot][k] = static_cast<uint8_t>(k);
    int pieces = static_cast<int>((e.size + kPageSegmentBytes - 1) / kPageSegmentBytes);
    for (int k = pieces; k < 128; ++k) texturePageSegLoc[slot][k] = 0xFF;
    texturePageInstall(slot, a.page, a.block, e.size);
  }
}

// ---- streaming --------------------------------------------------------------------------------

void texProcessLoad(int) {
  if (!world) return;
  switch (loadInProgress) {
    case 0: {
      if (cdIsBusy()) return;
      const float cell = worldSegmentSize(world);
      const float vx = worldViewCenter.x, vy = worldViewCenter.y;
      // The map has 100 cells to a row, with the world origin at cell 50, 50 (index 5050). floor
      // keeps negative positions right: with cells of 100 units, x = -30 gives -1 and so column
      // 49, whose centre is at -50.
      const int cx = static_cast<int>(std::floor(vx / cell)) + 50;
      const int cy = static_cast<int>(std::floor(vy / cell)) + 50;
      int wanted[9];
      float centreX[9], centreY[9];
      for (int dy = -1, n = 0; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx, ++n) {
          int index = 100 * (cy + dy) + (cx + dx);
          int page = -1;
          if (index >= texmapstart && index <= texmapend && index - texmapstart < kTexmapEntries) {
            page = texmap[index - texmapstart];
            if (pageDirectoryEntry(page).size == 0) page = -1;
          }
          wanted[n] = page;
          centreX[n] = (static_cast<float>(cx - 50 + dx) + 0.5f) * cell;
          centreY[n] = (static_cast<float>(cy - 50 + dy) + 0.5f) * cell;
        }
      }
      // Slots holding a page of the square are marked, which keeps them off the kill list.
      bool marked[kStreamSlots] = {};
      for (int s = 0; s < kStreamSlots; ++s)
        for (int page : wanted)
          if (page >= 0 && texturePageBlock[s] == page) marked[s] = true;
      int choice = -1;
      float best = 0;
      // Of the wanted pages that are in no slot (255), the one whose cell centre is nearest the
      // viewer wins; squared distances are enough to compare.
      for (int n = 0; n < 9; ++n) {
        int page = wanted[n];
        if (page < 0 || page >= 40000 || pageDirectoryEntry(page).size == 0 || texturePageTable[page] != 255) continue;
        float ddx = centreX[n] - vx, ddy = centreY[n] - vy;
        float d = ddx * ddx + ddy * ddy;
        if (choice < 0 || d < best) {
          choice = n;
          best = d;
        }
      }
      if (choice < 0) {
        texturesAreLoading = 0;
        return;
      }
      const int page = wanted[choice];
      const PageEntry e = pageDirectoryEntry(page);
      int freeSegments = 0;
      for (int k = 0; k < segmentCount(); ++k) freeSegments += segmentUsed[k] ? 0 : 1;
      // Rounded up: 300000 bytes need 3 segments.
      const int needed = static_cast<int>((e.size + kPageSegmentBytes - 1) / kPageSegmentBytes);
      int target = -1;
      killCount = 0;
      // Condemns unmarked slots in order until the free segments plus those to be released cover
      // the page; the slot where that happens is the target. The table forgets a condemned page
      // now, though its memory stays until state 2.
      for (int s = 0; s < kStreamSlots && target < 0; ++s) {
        if (marked[s]) continue;
        if (texturePageBlock[s] >= 0) {
          if (texturePageBlock[s] < 40000) texturePageTable[texturePageBlock[s]] = 255;
          killList[killCount++] = s;
          freeSegments += segmentsOf(s);
        }
        if (freeSegments >= needed) target = s;
      }
      // With slots condemned but no target, the states still run to free them, and a later idle
      // pass chooses afresh.
      if (target < 0 && killCount == 0) return;
      texStopDecoding();  // the texture being decoded may lie in a page about to go
      decodeQHead = decodeQTail = 0;
      loadSlot = target;
      loadPage = target >= 0 ? page : -1;
      loadBytes = (e.size + 2047) & ~2047u;
      if (target >= 0 && e.position != 0) {
        char name[96];
        textureFileName(name, sizeof name);
        cdStartStream(name, static_cast<int>(e.position));
      } else {
        loadBytes = 0;  // not on the disc: loaded with no textures
      }
      loadInProgress = 3;
      texturesAreLoading = 1;
      return;
    }
    case 3:
      // One frame passes so that packets queued before the choice are done with the killed pages.
      loadInProgress = 2;
      return;
    case 2:
      for (int i = 0; i < killCount; ++i) {
        int s = killList[i];
        for (int t = 0; t < texturePageCount(s); ++t) textureFreeTexture(texturePageTexture(s, t));
        // Must precede freeSlot, which wipes the list of segments being handed back.
        for (int k = 0; k < 128 && texturePageSegLoc[s][k] != 0xFF; ++k) segmentUsed[texturePageSegLoc[s][k]] = 0;
        freeSlot(s);
      }
      // Lets state 1 start its first read without waiting for a completion.
      pieceDone = 1;
      killCount = 0;
      piecesRead = 0;
      if (loadSlot >= 0) std::memset(texturePageSegLoc[loadSlot], 0xFF, sizeof texturePageSegLoc[loadSlot]);
      loadInProgress = loadSlot >= 0 ? 1 : 0;
      return;
    case 1: {
      if (!pieceDone || cdIsBusyStreamingNonwithstanding()) return;
      uint32_t read = static_cast<uint32_t>(piecesRead) * kPageSegmentBytes;
      if (read < loadBytes) {
        // Any free segment will do, since the segment list maps piece order to place; neighbouring
        // pieces may lie far apart.
        int k = 0;
        while (k < segmentCount() && segmentUsed[k]) ++k;
        if (k >= segmentCount() || piecesRead >= 128) {
          hostPrintf("texture page %d: no segment free\n", loadPage);
          cdEndStream();
          loadInProgress = 0;
          return;
        }
        // The last piece may be short: 301056 bytes are read as two full pieces and one of 38912.
        uint32_t bytes = std::min<uint32_t>(loadBytes - read, kPageSegmentBytes);
        cdStreamLoadAsync(reinterpret_cast<char*>(segment(k)), &pieceDone, static_cast<int>(bytes));
        texturePageSegLoc[loadSlot][piecesRead++] = static_cast<uint8_t>(k);
        segmentUsed[k] = 1;
        return;
      }
      if (loadBytes) cdEndStream();
      // With loadBytes 0 the segment list is still empty, so the page is entered as one without
      // textures and counts as loaded.
      texturePageInstall(loadSlot, loadPage, worldSegmentMemory(world), pageDirectoryEntry(loadPage).size);
      loadInProgress = 0;
      return;
    }
    default: loadInProgress = 0; return;
  }
}

int texturePageLoadState() { return loadInProgress; }

void textureForget() {
  texDecodingForget();
  loadInProgress = 0;
  loadSlot = loadPage = -1;
  loadBytes = 0;
  piecesRead = killCount = 0;
  pieceDone = 1;
  texturesAreLoading = 0;
}

void textureClear() {
  if (loadInProgress != 0) cdEndStream();
  loadInProgress = 0;
  killCount = 0;
  // The ring and the decoded textures are dropped before the pages because both write to texture
  // headers, which may lie in those pages.
  cacheClear();
  decodeQHead = decodeQTail = 0;
  uncompDropAll();
  texClearAlwaysLoadedPages();
  for (int s = 0; s < kStreamSlots; ++s) freeSlot(s);
  std::memset(texturePageTable, 255, sizeof texturePageTable);
  std::memset(segmentUsed, 0, sizeof segmentUsed);
  texturesAreLoading = texturesAreDecompressing = 0;
  texRestartThread();  // whatever it was doing, it starts afresh for the new level
  textureUncompBufferLocked = 0;
}
