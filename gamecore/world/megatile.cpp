// The layout generator: checks a level's megatile root, keeps each level's
// seed, runs attempts until one yields a complete layout, and assembles the
// placed pieces into the world the rest of the game reads. An attempt that
// fails anywhere returns kMgReseed to the driver, which draws a new seed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gamecore/graphics/texture.h"
#include "gamecore/kernel/engine.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/kernel/mem.h"
#include "gamecore/objects/game.h"
#include "gamecore/world/automap.h"
#include "gamecore/world/megatile_internal.h"
#include "gamecore/world/world_internal.h"
#include "platform/log.h"

// megatileInit must accept a root first; it checks the offsets and indexes later steps follow and
// fills the bank and placement tables. megatileGenerate then picks a seed and runs attempts inside
// the borrowed texture cache buffer, where each one searches a layout and copies the turned pieces
// into fixed-size work arrays. The world view is redirected only after an attempt has succeeded,
// so a failed one leaves the source objects and parts intact for the next. What stays behind is a
// small tile table that maps positions in the level back to the source pieces.
levelSeedRecord levelSeeds[kLevelSeedRecords];
// Seed of the current attempt, written together with eRandState so that a layout can be named by
// its seed.
uint32_t megatileSeed = 0;
// Start rotation kept with the seed, or -1 when none is asked for.
int32_t megatileRot = 0;
void* mt_dyndat = nullptr;
void* mt_throwaway = nullptr;
// One row per placed piece: source cell x and y, rotation, placed height and width, authored
// height and width, then cell x, y and z. A rotation of -1 ends the list.
int8_t mt_tiledata[32][10];
int megatileAttempts = 0;
// Indexed by row then column, counted from the layout's lowest y and x.
MegatileMapCell instmap[32][32];
int32_t instmap_bounds[6];
uint8_t zeroTile[72];

// Non-null only after megatileInit has accepted the root; megatileGenerate refuses to run without
// it.
const MegatileRoot* mgrg = nullptr;
const uint8_t* mgBase = nullptr;
// A bank owns no placements of its own: it names a run of mgPlacements by first index and count.
MegatileBank mgBanks[kMgMaxBanks];
int mgBankCount = 0;
MegatileInst mgPlacements[kMgMaxPlacements];

namespace {

// The source world as it was loaded, kept while the view moves to the output.
struct Source {
  WorldView* view = nullptr;
  PolysetHeader* objects = nullptr;
  int objectCount = 0;
  collisionPart* parts = nullptr;
  int partCount = 0;
  uint32_t limit = 0;  // the kept bytes
  // Set when the seed came from an existing record; assemble then raises the memory budget instead
  // of rejecting the layout.
  bool storedSeed = false;
};
// The pointers are copied because publish overwrites the ones in the view.
Source src;

// ---- checks of the root ----------------------------------------------------------------------------------
class RootCheck {
 public:
  RootCheck(const uint8_t* base, uint32_t limit) : base_(base), limit_(limit) {}
  const char* failure = nullptr;
  bool fail(const char* why) {
    // The first reason is the one kept, and the false result lets a check end with "return
    // c.fail(...)".
    if (!failure) failure = why;
    return false;
  }
  bool fits(uint64_t offset, uint64_t bytes, uint32_t align = 1) const {
    // Comparing bytes with what is left after offset avoids a sum that could overflow. With a
    // limit of 1000, offset 990 and 20 bytes fail because only 10 remain. Offsets inside the
    // header, 0 among them, are refused.
    return offset >= sizeof(_worldHeader) && offset % align == 0 && offset <= limit_ && bytes <= limit_ - offset;
  }
  // A name needs its terminating zero inside the kept bytes, or later string compares would run
  // past them.
  bool name(uint32_t offset) const {
    return fits(offset, 1) && std::memchr(base_ + offset, 0, limit_ - offset) != nullptr;
  }
  // Does no checking of its own: call it only for an offset that fits or name has passed.
  template <class T>
  const T* at(uint32_t offset) const {
    return reinterpret_cast<const T*>(base_ + offset);
  }

 private:
  const uint8_t* base_;
  uint32_t limit_;
};

// Halves go up, also below zero: 2.5 gives 3 and -1.5 gives -1.
int roundHalf(float v) { return static_cast<int>(std::floor(v + 0.5f)); }

// The copy steps index with these values unchecked, so a new field used as an index or offset
// needs its test here. Counts are tested for being negative before they are widened to unsigned.
bool checkPiece(RootCheck& c, const Megatile& m, const WorldView& v, const _worldHeader* h) {
  // Solidity is addressed as a 4 x 4 block, so a larger piece would read outside it.
  if (m.width < 1 || m.width > 4 || m.height < 1 || m.height > 4) return c.fail("a piece is not 1-4 cells wide and high");
  if (m.exitCount > 8) return c.fail("a piece has more than 8 exits");
  for (int i = 0; i < m.exitCount; ++i)
    if (m.exits[i].direction > 3) return c.fail("a piece's exit has no direction 0-3");
  if (!std::isfinite(m.x) || !std::isfinite(m.y) || std::fabs(m.x) > 1e6f || std::fabs(m.y) > 1e6f)
    return c.fail("a piece's origin is out of range");
  if (m.objectCount < 0 || (m.objectCount > 0 && !c.fits(m.objects, uint64_t(m.objectCount) * 2, 2)))
    return c.fail("a piece's object list lies outside the kept bytes");
  for (int i = 0; i < m.objectCount; ++i)
    if (c.at<uint16_t>(m.objects)[i] >= v.objectCount) return c.fail("a piece lists an object that does not exist");
  if (m.partCount < 0 || (m.partCount > 0 && !c.fits(m.parts, uint64_t(m.partCount) * 2, 2)))
    return c.fail("a piece's part list lies outside the kept bytes");
  for (int i = 0; i < m.partCount; ++i)
    if (c.at<uint16_t>(m.parts)[i] >= v.partCount) return c.fail("a piece lists a collision part that does not exist");
  if (m.doorCount < 0 || (m.doorCount > 0 && !c.fits(m.doors, uint64_t(m.doorCount) * sizeof(WorldDoor), 4)))
    return c.fail("a piece's doors lie outside the kept bytes");
  for (int i = 0; i < m.doorCount; ++i) {
    const WorldDoor& d = c.at<WorldDoor>(m.doors)[i];
    // A door counts within its piece's own lists, not the world's; the sum is taken in 64 bits so
    // that it cannot wrap.
    if (d.firstObject < 0 || d.objectCount < 1 || int64_t{d.firstObject} + d.objectCount > m.objectCount)
      return c.fail("a piece's door names objects the piece does not have");
    if (d.part < 0 || d.part >= m.partCount) return c.fail("a piece's door names a part the piece does not have");
  }
  const int col0 = roundHalf(m.x / 180.0f), row0 = roundHalf(m.y / 180.0f);
  for (int cx = 0; cx < m.width; ++cx) {
    for (int cy = 0; cy < m.height; ++cy) {
      if (!m.solidity[cx * 4 + cy]) continue;
      const int64_t s = int64_t{col0} + cx + (int64_t{row0} + cy) * 100;
      // fillPageMap later stores 20200 + 4 * s + rotation in 16 bits. The largest cell that fits
      // is 3141: 20200 + 12564 + 3 = 32767.
      if (s < 0 || 20200 + 4 * s + 3 > 32767) return c.fail("a piece's source cell has no 16-bit texture page");
      if (h->automapImage) {
        int16_t index;
        std::memcpy(&index, m.automap[cy][cx], 2);
        // An automap block is 72 bytes, 6 x 6 cells of two bytes, and the index counts whole
        // blocks.
        if (index < 0 || !c.fits(h->automapImage + uint64_t(index) * 72, 72))
          return c.fail("a piece's automap block lies outside the kept bytes");
      }
    }
  }
  return true;
}

// Case matters here, and the first bank of that name wins; -1 means there is none.
int bankNamed(const char* name) {
  for (int i = 0; i < mgBankCount; ++i)
    if (std::strcmp(mgBanks[i].name, name) == 0) return i;
  return -1;
}

// Fills mgBanks and mgPlacements while it checks, so a refusal leaves them half built and
// megatileInit resets the bank count. Pieces come before the banks that refer to them, and the
// banks before the lookup of "special".
bool checkRoot(RootCheck& c, uint32_t at, const WorldView& v, const _worldHeader* h) {
  if (!c.fits(at, sizeof(MegatileRoot), 4)) return c.fail("the root lies outside the kept bytes");
  const MegatileRoot& r = *c.at<MegatileRoot>(at);
  if (r.pieceCount < 0 || r.pieceCount > kMgMaxPlacements ||
      (r.pieceCount > 0 && !c.fits(r.pieces, uint64_t(r.pieceCount) * sizeof(Megatile), 4)))
    return c.fail("the pieces lie outside the kept bytes");
  for (int i = 0; i < r.pieceCount; ++i)
    if (!checkPiece(c, c.at<Megatile>(r.pieces)[i], v, h)) return false;
  if (r.bankCount < 1 || r.bankCount > kMgMaxBanks || !c.fits(r.banks, uint64_t(r.bankCount) * 12, 4))
    return c.fail("the banks lie outside the kept bytes");
  int placements = 0;
  mgBankCount = 0;
  for (int b = 0; b < r.bankCount; ++b) {
    const MegatileInstBank& bank = c.at<MegatileInstBank>(r.banks)[b];
    if (!c.name(bank.name)) return c.fail("a bank's name lies outside the kept bytes");
    // Compared with the room left, so the writes to mgPlacements below stay inside the array.
    if (bank.count < 0 || bank.count > kMgMaxPlacements - placements ||
        (bank.count > 0 && !c.fits(bank.placements, uint64_t(bank.count) * 12, 4)))
      return c.fail("a bank's placements lie outside the kept bytes");
    mgBanks[mgBankCount++] = MegatileBank{c.at<char>(bank.name), bank.name, placements, bank.count};
    for (int k = 0; k < bank.count; ++k) {
      const MegatileInstRecord& p = c.at<MegatileInstRecord>(bank.placements)[k];
      if (!c.name(p.name)) return c.fail("a placement's name lies outside the kept bytes");
      // A placement gives its piece as a byte offset, which must fall exactly on an element of the
      // piece array. A root without pieces therefore refuses any placement.
      if (p.piece < r.pieces || (p.piece - r.pieces) % sizeof(Megatile) != 0 ||
          (p.piece - r.pieces) / sizeof(Megatile) >= static_cast<uint32_t>(r.pieceCount))
        return c.fail("a placement names no piece of the root");
      if (p.rotation > 3) return c.fail("a placement's rotation is not 0-3");
      MegatileInst& m = mgPlacements[placements++];
      m.name = c.at<char>(p.name);
      m.nameOffset = p.name;
      m.piece = c.at<Megatile>(p.piece);
      m.rotation = p.rotation;
    }
  }
  if (r.edgingKind < 0 || r.edgingKind > 3) return c.fail("the edging kind is not 0-3");
  if (r.edging && !c.fits(r.edging, sizeof(EdgingGeneral), 4)) return c.fail("the edging set lies outside the kept bytes");
  if (r.edgingKind != 0 && !r.edging) return c.fail("an edging kind without an edging set");
  if (mgEdgingSetRead(r)) {
    const EdgingGeneral& e = *c.at<EdgingGeneral>(r.edging);
    if (r.edgingKind != 0 && (e.page < 0 || e.page > 32764 || e.page2 < 0))
      return c.fail("the edging set's pages are out of range");
    if (std::abs(e.x) > 1000 || std::abs(e.y) > 1000 || std::abs(e.cornerX) > 1000 || std::abs(e.cornerY) > 1000)
      return c.fail("the edging set's template blocks are out of range");
    for (int k = 0; k < kEdgingVariants; ++k) {
      const EdgingList& o = e.objects[k];
      const EdgingList& p = e.parts[k];
      if (o.count < 0 || o.count > 20480 || (o.count > 0 && !c.fits(o.offset, uint64_t(o.count) * 2, 2)) ||
          p.count < 0 || p.count > 8192 || (p.count > 0 && !c.fits(p.offset, uint64_t(p.count) * 2, 2)))
        return c.fail("an edging list lies outside the kept bytes");
      for (int i = 0; i < o.count; ++i)
        if (c.at<uint16_t>(o.offset)[i] >= v.objectCount) return c.fail("an edging list names an object that does not exist");
      for (int i = 0; i < p.count; ++i)
        if (c.at<uint16_t>(p.offset)[i] >= v.partCount) return c.fail("an edging list names a part that does not exist");
    }
    if (e.glyphPiece >= r.pieceCount) return c.fail("the edging set's glyph piece does not exist");
    if (e.glyphPiece >= 0 && h->automapImage) {
      int16_t index;
      std::memcpy(&index, c.at<Megatile>(r.pieces)[e.glyphPiece].automap[0][0], 2);
      if (index < 0 || !c.fits(h->automapImage + uint64_t(index) * 72, 72))
        return c.fail("the edging glyphs lie outside the kept bytes");
    }
  }
  // One field has two meanings: in mode 1 it is the offset of a bank name, in mode 2 the number of
  // names in the table.
  if (r.weightingMode == 1) {
    if (!c.name(r.mainBankOrCount)) return c.fail("the main bank's name lies outside the kept bytes");
  } else if (r.weightingMode == 2) {
    if (r.mainBankOrCount > 24) return c.fail("more than 24 names weigh the banks");
    for (uint32_t i = 0; i < r.mainBankOrCount; ++i)
      if (!c.name(r.tableNames[i])) return c.fail("a weighting name lies outside the kept bytes");
  } else {
    return c.fail("the weighting mode is not 1 or 2");
  }
  if (r.special == 1) {
    if (r.specialCount < 0 || r.specialCount > 4) return c.fail("more than 4 special-piece names");
    for (int i = 0; i < r.specialCount; ++i)
      if (!c.name(r.specialNames[i])) return c.fail("a special-piece name lies outside the kept bytes");
    const int special = bankNamed("special");
    if (special < 0) return c.fail("no bank \"special\" for the special replacement");
    // Its empty bank could never replace a piece: every attempt would reseed.
    if (mgBanks[special].count == 0) return c.fail("no placement in the bank \"special\"");
  }
  for (const MegatileRule& rule : r.rules) {
    // The first rule of kind 0 ends the list; entries after it are not looked at.
    if (rule.kind == 0) break;
    if (rule.kind == 1 && !c.name(rule.name)) return c.fail("a rule's sub-level name lies outside the kept bytes");
    if (!c.name(rule.startBank) || !c.name(rule.exitBank))
      return c.fail("a rule's bank names lie outside the kept bytes");
  }
  return true;
}

// ---- the seed table -----------------------------------------------------------------------------------
bool fieldEquals(const char* field, size_t width, const char* text) {
  const size_t n = std::strlen(text);
  // The field need not end in a zero, as text of exactly width characters fills it. Longer text is
  // refused, not matched by its first part.
  if (n > width) return false;
  return std::strncmp(field, text, width) == 0;
}

void copyField(char* field, size_t width, const char* text) {
  std::memset(field, 0, width);
  // Text longer than the field is cut, and text that fills it leaves no terminator.
  std::memcpy(field, text, std::min(width, std::strlen(text)));
}

void printSeedList() {
  hostPrint("BEGIN SEED LIST\n");
  for (const levelSeedRecord& r : levelSeeds) {
    // Records are filled from the front, so the first empty level name ends the list.
    if (r.level[0] == 0) break;
    // One byte more than each field supplies the terminator a full field lacks.
    char level[17] = {}, sub[9] = {};
    std::memcpy(level, r.level, 16);
    std::memcpy(sub, r.sub, 8);
    char line[96];
    std::snprintf(line, sizeof line, "%20s:%-5s %08x %d\n", level, sub, static_cast<unsigned>(r.seed), r.rotation);
    hostPrintf("%s", line);
  }
  hostPrint("END SEED LIST\n");
}

uint32_t drawSeed() {
  // Two statements fix which draw becomes the high half; inside one expression the order would be
  // open. Draws of 0x1234 and 0xABCD give 0x1234ABCD.
  const uint32_t hi = mgRandHigh();
  const uint32_t lo = mgRandHigh();
  return hi << 16 | lo;
}

// ---- assembly helpers ----------------------------------------------------------------------------------
int fineColumn(float x, int windowMin) {
  // Fine cells are 120 units, six to a 720-unit tile, and the window's lowest tile starts at index
  // 12. With windowMin 0, x = 250 gives (250 + 720) / 120 = 8, plus 6 is 14. The clamp keeps the
  // float inside what the integers can hold.
  const int64_t v = (static_cast<int64_t>(std::trunc(std::max(-1e9f, std::min(1e9f, x)))) -
                     720 * (int64_t{windowMin} - 1)) / 120 + 6;
  return static_cast<int>(v);
}
int clampFine(int v) { return std::max(0, std::min(kFine - 1, v)); }

}  // namespace

// Needs a current bounding box and can change the object as well as the grid, as a large one gets
// a flag bit.
void mgMarkFloor(uint8_t flags[][kFineGrid], PolysetHeader& o, int minX, int minY) {
  // Trimming 40 units per side leaves out cells the box barely touches, and the added 1 makes the
  // end exclusive. A box from 100 to 500 in window 0 covers 140 to 460, which is columns 13 to 15.
  int c0 = fineColumn(o.box.min.x + 40.0f, minX), c1 = fineColumn(o.box.max.x - 40.0f, minX) + 1;
  int r0 = fineColumn(o.box.min.y + 40.0f, minY), r1 = fineColumn(o.box.max.y - 40.0f, minY) + 1;
  // The size test comes first: a long thin object, narrower than a cell
  // once its edges are trimmed, still marks the cells under its middle.
  const int64_t area = int64_t{std::max(0, c1 - c0)} * std::max(0, r1 - r0);
  // 5 x 5 cells still mark the grid; 6 x 5 set the flag, and the test further down then leaves
  // without marking.
  if (area > 25) o.flags |= 0x20000;
  // Translations are held in quarter units.
  const float tx = static_cast<float>(o.translation[0]) / 4.0f, ty = static_cast<float>(o.translation[1]) / 4.0f;
  if (c1 <= c0) {
    c0 = fineColumn(tx, minX);
    c1 = c0 + 1;
  }
  if (r1 <= r0) {
    r0 = fineColumn(ty, minY);
    r1 = r0 + 1;
  }
  // Clipping comes after the fallback to the middle, so an object wholly outside the window ends
  // with an empty range.
  c0 = std::max(0, c0);
  r0 = std::max(0, r0);
  c1 = std::min(kFine, c1);
  r1 = std::min(kFine, r1);
  if (o.flags & (0x4000 | 0x20000)) return;
  const uint8_t mark = (o.flags & 0x04) ? 0x06 : 0x04;
  for (int i = c0; i < c1; ++i)
    for (int j = r0; j < r1; ++j) flags[i][j] |= mark;
}

namespace {

// Turns copies of a piece's objects into level objects. Each loses its baked rotation, moves so
// that the piece starts at zero, makes the quarter turns, moves to its cell, and has the rotation
// baked in again. The box is refitted before the floor marking that reads it and again after the
// last step.
MegatileStatus copyObjects(MgWork& w, const MGInst& in, int minX, int minY) {
  const MegatileInst* p = in.placement;
  const Megatile& m = *p->piece;
  const uint16_t* list = reinterpret_cast<const uint16_t*>(mgBase + m.objects);
  const int r = p->rotation;
  for (int k = 0; k < m.objectCount; ++k) {
    if (w.objectCount >= kMaxObjects) return kMgReseed;
    const int index = w.objectCount++;
    PolysetHeader& o = w.objects[index];
    // Works on a copy, so the source stays as loaded for the next attempt.
    o = src.objects[list[k]];
    deprerotate(&o);
    translate(&o, -roundHalf(m.x), -roundHalf(m.y), 0);
    rotate(&o, r, 6 * m.width, 6 * m.height);
    translate(&o, 180 * in.x, 180 * in.y, 15 * in.z);
    fixboundbox(&o);
    mgMarkFloor(w.fineFlags, o, minX, minY);
    const float tx = static_cast<float>(o.translation[0]) / 4.0f, ty = static_cast<float>(o.translation[1]) / 4.0f;
    if (o.flags & kPolysetWater) {
      if (w.waterCount >= kMaxWater) return kMgReseed;
      const int n = w.waterCount++;
      doWatertile(objectDataOf<WaterPolysetData>(*src.view, &src.objects[list[k]]), &w.water[n], r);
      w.water[n].unread = 0;
      // For now this is an index into w.water, which linkWater relies on; publish turns it into a
      // byte offset.
      o.data = static_cast<uint32_t>(n);
      o.yawCos = static_cast<int16_t>(o.yawCos & ~7);
      if (!(o.flags & 0x08)) {
        const int i = clampFine(fineColumn(tx, minX)), j = clampFine(fineColumn(ty, minY));
        // If two water objects fall into one fine cell, the later one is kept as that cell's
        // neighbour link.
        w.fineIndex[i][j] = index;
        w.fineFlags[i][j] |= 0x08;
      }
    }
    prerotate(&o);
    fixboundbox(&o);
    // A source page stands for four pages, one per quarter turn: page 5 at rotation 2 becomes 22.
    // Pages of 0 or less stay as they are.
    if (o.page > 0) o.page = static_cast<int16_t>(o.page * 4 + r);
  }
  return kMgOk;
}

// Run it right after copyObjects for the same piece, with the object count from before that call.
// Local indexes are shifted by where the piece's copies begin: with objects from 40 and parts from
// 15, a door on object 2 and part 1 gets 42 and 16.
MegatileStatus copyDoorsAndParts(MgWork& w, const MGInst& in, int firstObject) {
  const MegatileInst* p = in.placement;
  const Megatile& m = *p->piece;
  const int r = p->rotation;
  const int firstPart = w.partCount;
  // Both limits are tested for the whole piece up front, so the loops need no check of their own.
  if (w.partCount + m.partCount > kMaxParts) return kMgReseed;
  if (w.doorCount + m.doorCount > kMaxDoors) return kMgReseed;
  const WorldDoor* doors = reinterpret_cast<const WorldDoor*>(mgBase + m.doors);
  for (int k = 0; k < m.doorCount; ++k) {
    WorldDoor& d = w.doors[w.doorCount++];
    d = doors[k];
    d.firstObject += firstObject;
    d.part = static_cast<int16_t>(d.part + firstPart);
    d.flags = 0;
    mgTurnPair(&d.restCosine, &d.restSine, r);
    // The pivot is where the first object stands in the level's frame.
    PolysetHeader first = w.objects[d.firstObject];
    // The stored object already has its rotation baked in; undoing that on a local copy gives the
    // pivot and leaves the level's object alone.
    deprerotate(&first);
    for (int a = 0; a < 3; ++a) d.pivot[a] = first.translation[a];
  }
  const uint16_t* list = reinterpret_cast<const uint16_t*>(mgBase + m.parts);
  const int W = m.width, H = m.height;
  // Piece origins count 180 units to a cell and collision parts 720, hence the factor of 4.
  const int ox = 4 * roundHalf(m.x), oy = 4 * roundHalf(m.y);
  for (int k = 0; k < m.partCount; ++k) {
    collisionPart& c = w.parts[w.partCount++];
    c = src.parts[list[k]];
    c.stamp = 0;
    int32_t x = c.originX - ox, y = c.originY - oy;
    int32_t rx0 = c.rect[0] - ox, ry0 = c.rect[1] - oy, rx1 = c.rect[2] - ox, ry1 = c.rect[3] - oy;
    // Makes quarter turns and shifts the result back so the piece still starts at zero. W and H
    // are the unturned sizes. For a piece one cell high, rotation 1 takes (100, 50) to (720 - 50,
    // 100) = (670, 100).
    auto turn = [&](int32_t& px, int32_t& py) {
      const int32_t a = px, b = py;
      if (r == 1) { px = 720 * H - b; py = a; }
      if (r == 2) { px = 720 * W - a; py = 720 * H - b; }
      if (r == 3) { px = b; py = 720 * W - a; }
    };
    turn(x, y);
    turn(rx0, ry0);
    turn(rx1, ry1);
    mgTurnPair(&c.cosine, &c.sine, r);
    c.originX = x + 720 * in.x;
    c.originY = y + 720 * in.y;
    c.baseHeight += 60 * in.z;
    const int32_t ax = rx0 + 720 * in.x, bx = rx1 + 720 * in.x, ay = ry0 + 720 * in.y, by = ry1 + 720 * in.y;
    // A turn can swap which corner is the lower one, and the grid's overlap tests need minimum
    // before maximum.
    c.rect[0] = static_cast<int16_t>(std::min(ax, bx));
    c.rect[2] = static_cast<int16_t>(std::max(ax, bx));
    c.rect[1] = static_cast<int16_t>(std::min(ay, by));
    c.rect[3] = static_cast<int16_t>(std::max(ay, by));
  }
  return kMgOk;
}

// Sorts the parts into square cells of 160 units. The block starts with one 32-bit entry per cell,
// followed by the cells' lists of part indexes, each ended by 0xFFFF. Without parts the grid is
// empty and publish sets no table.
MegatileStatus buildGrid(MgWork& w) {
  w.listWords = 0;
  int col0 = 0, row0 = 0, width = 0, height = 0;
  if (w.partCount > 0) {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (int i = 0; i < w.partCount; ++i) {
      x0 = std::min<int>(x0, w.parts[i].rect[0]);
      y0 = std::min<int>(y0, w.parts[i].rect[1]);
      x1 = std::max<int>(x1, w.parts[i].rect[2]);
      y1 = std::max<int>(y1, w.parts[i].rect[3]);
    }
    // The factor is 1 / 160. Rounding down at the low end and up at the high end covers partial
    // cells: parts from -10 to 330 give columns -1 to 2, a width of 4.
    col0 = static_cast<int>(std::floor(x0 * 0.00625));
    row0 = static_cast<int>(std::floor(y0 * 0.00625));
    width = static_cast<int>(std::ceil(x1 * 0.00625)) - col0;
    height = static_cast<int>(std::ceil(y1 * 0.00625)) - row0;
    // Parts of no extent lying right on a cell border would otherwise give a grid of size zero.
    width = std::max(width, 1);
    height = std::max(height, 1);
  }
  // Lists are counted in 16-bit words, so a 32-bit table entry takes two.
  const int64_t tableWords = int64_t{width} * height * 2;
  if (tableWords > kMaxListWords) return kMgReseed;
  int64_t pos = tableWords;
  uint32_t* table = reinterpret_cast<uint32_t*>(w.lists);
  for (int c = 0; c < width; ++c) {
    for (int rr = 0; rr < height; ++rr) {
      if (pos > kMaxListWords - 1) return kMgReseed;
      // Byte offset from the start of the block, hence twice the word position. The table runs row
      // by row although the lists are written column by column.
      table[rr * width + c] = static_cast<uint32_t>(pos * 2);
      const int cx0 = (col0 + c) * 160, cy0 = (row0 + rr) * 160;
      for (int i = 0; i < w.partCount; ++i) {
        const collisionPart& p = w.parts[i];
        // The comparisons include the borders, so a part that touches an edge is listed in the
        // cells on both sides.
        if (p.rect[0] <= cx0 + 160 && p.rect[2] >= cx0 && p.rect[1] <= cy0 + 160 && p.rect[3] >= cy0) {
          // Keeps one word back for the end mark.
          if (pos > kMaxListWords - 2) return kMgReseed;
          w.lists[pos++] = static_cast<uint16_t>(i);
        }
      }
      w.lists[pos++] = 0xFFFF;
    }
  }
  w.listWords = static_cast<int>(pos);
  w.gridColumn = col0;
  w.gridRow = row0;
  w.gridWidth = width;
  w.gridHeight = height;
  return kMgOk;
}


// Points into the locked texture cache buffer, so nothing here frees it.
MgWork* work = nullptr;

// Steps of one attempt after the search: the page map, the automap blocks.
void fillPageMap(MgWork& w) {
  const MGWorldmap& map = w.g.map;
  texmapstart = 100 * map.minY + 5000;
  texmapend = 100 * map.maxY + 5000;
  std::memset(texmap, 0, sizeof texmap);  // whole: nothing of an earlier level survives
  for (int s = 0; s < 32; ++s) {
    if (!w.g.used[s]) continue;
    const MGInst& in = w.g.inst[s];
    const MegatileInst* p = in.placement;
    const Megatile& m = *p->piece;
    const int col0 = roundHalf(m.x / 180.0f), row0 = roundHalf(m.y / 180.0f);
    for (int i = 0; i < p->getWidth(); ++i) {
      for (int j = 0; j < p->getHeight(); ++j) {
        int x0, y0;
        mgUnrotateCell(*p, i, j, &x0, &y0);
        if (!m.solidity[x0 * 4 + y0]) continue;
        // The same formula checkPiece tests for range. Source column 2, row 1 at rotation 3 gives
        // 102 * 4 + 20200 + 3 = 20611.
        const int value = (col0 + x0 + (row0 + y0) * 100) * 4 + 20200 + p->rotation;
        // Rows count from the layout's lowest y, columns from 50 so that negative x has room. With
        // minY = -2, a piece at (3, -2) puts its first cell at index 53.
        const int at = (in.y - map.minY + j) * 100 + in.x + i + 50;
        if (at >= 0 && at < kTexmapEntries) texmap[at] = static_cast<int16_t>(value);
      }
    }
  }
}

void fillInstmap(MgWork& w, const _worldHeader* h) {
  const MGWorldmap& map = w.g.map;
  const int width = map.maxX - map.minX, height = map.maxY - map.minY;
  const int32_t bounds[6] = {map.minX, map.minY, map.maxX, map.maxY, width, height};
  std::memcpy(instmap_bounds, bounds, sizeof bounds);
  // A tile is 6 automap cells wide, and a margin of 12 surrounds the layout. A minX of -2 gives an
  // offset of 24, and 5 tiles give a width of 54.
  map::mapOffset = Point2{12.0f - 6.0f * static_cast<float>(map.minX), 12.0f - 6.0f * static_cast<float>(map.minY)};
  map::mapwidth = 6 * width + 24;
  map::mapheight = 6 * height + 24;
  std::memset(zeroTile, 0, sizeof zeroTile);
  // Cells without a piece point at a block of zeros, so readers need no null test.
  for (auto& row : instmap)
    for (MegatileMapCell& c : row) c = MegatileMapCell{zeroTile, 0};
  for (int y = map.minY; y < map.maxY; ++y) {
    for (int x = map.minX; x < map.maxX; ++x) {
      // The search map wraps every 32 cells; adding 32 before the second remainder brings negative
      // coordinates into range, -3 to 29.
      const int v = map.cells[((x % 32) + 32) % 32][((y % 32) + 32) % 32];
      // An instance is stored as its slot plus 2, so lower values name no piece.
      if (v < 2 || !h->automapImage) continue;
      const MGInst& in = w.g.inst[v - 2];
      const MegatileInst* p = in.placement;
      int x0, y0;
      mgUnrotateCell(*p, x - in.x, y - in.y, &x0, &y0);
      int16_t index;
      std::memcpy(&index, p->piece->automap[y0][x0], 2);
      // Points into the loaded source bytes, which must stay in place for as long as instmap is
      // read.
      instmap[y - map.minY][x - map.minX] = MegatileMapCell{mgBase + h->automapImage + size_t(index) * 72, p->rotation};
    }
  }
}

// Reads instmap, so fillInstmap must have run for this layout.
void fillAutomapTiles(MgWork& w) {
  const MGWorldmap& map = w.g.map;
  std::memset(map::maptiles, 0, sizeof map::maptiles);
  for (int y = map.minY; y < map.maxY; ++y) {
    for (int x = map.minX; x < map.maxX; ++x) {
      const MegatileMapCell& cell = instmap[y - map.minY][x - map.minX];
      const int r = cell.rotation & 3;
      for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
          // Finds the source cell that lands on (i, j) after the turn. At rotation 1, cell (0, 0)
          // reads column 0 of row 5, which is byte 60 of the block.
          int a = i, b = j;
          if (r == 1) { a = j; b = 5 - i; }
          if (r == 2) { a = 5 - i; b = 5 - j; }
          if (r == 3) { a = 5 - j; b = i; }
          const uint8_t* e = cell.block + (b * 6 + a) * 2;
          int edge = (e[0] >> 3) & 7;
          // An edge has a direction of its own, held in bits 3 to 5, so it is turned once per
          // quarter turn as well.
          for (int k = 0; k < r; ++k) edge = map::flipper[edge];
          const int tx = 6 * (x - map.minX) + 12 + i, ty = 6 * (y - map.minY) + 12 + j;
          uint8_t* t = &map::maptiles[ty * map::kMapStride + tx * 2];
          t[0] = static_cast<uint8_t>((e[0] & 7) | edge << 3);
          t[1] = static_cast<uint8_t>(e[1] & 0x0F);
        }
      }
    }
  }
}

// Neighbours are object indexes, not water indexes, and -1 marks a side without water. Must run
// while a water object's data is still its index into w.water.
void linkWater(MgWork& w) {
  for (int i = 0; i < w.waterCount; ++i)
    for (int16_t& n : w.water[i].neighbour) n = -1;
  auto at = [&](int i, int j) -> int16_t {
    if (i < 0 || j < 0 || i >= kFine || j >= kFine) return -1;
    return static_cast<int16_t>(std::max(-1, w.fineIndex[i][j]));
  };
  for (int i = 0; i < kFine; ++i) {
    for (int j = 0; j < kFine; ++j) {
      if (!(w.fineFlags[i][j] & 0x08)) continue;
      const int object = w.fineIndex[i][j];
      if (object < 0 || object >= w.objectCount) continue;
      WaterPolysetData& d = w.water[w.objects[object].data];
      d.neighbour[0] = at(i, j - 1);
      d.neighbour[1] = at(i, j + 1);
      d.neighbour[2] = at(i - 1, j);
      d.neighbour[3] = at(i + 1, j);
    }
  }
}

// A draw of 0.6 among 4 gives 2. The draw must stay below 1 for the result to name one of the
// candidates.
int chooseUniform(int count) { return static_cast<int>(static_cast<float>(count) * mgRand()); }

// Places a start piece, grows the layout until no instance is active, then swaps one piece for a
// special one if the root asks for it. Any dead end gives up the whole attempt.
MegatileStatus searchLayout(MgWork& w) {
  MGGlobals& g = w.g;
  const int start = bankNamed(mgName(mtcStart));
  if (start < 0) return kMgReseed;  // refused at init; never reached
  const MegatileBank& bank = mgBanks[start];
  int want = levelName.prevEntry;
  int count = 0;
  for (int k = 0; k < bank.count; ++k) count += (want == -1 || mgPlacements[bank.first + k].rotation == want);
  // No start piece has the wanted rotation, so any will do. Clearing prevEntry carries that choice
  // into later attempts.
  if (count == 0) {
    levelName.prevEntry = -1;
    want = -1;
    count = bank.count;
  }
  if (count == 0) return kMgReseed;
  // Counts the candidates first and then walks to the chosen one, so both loops must apply the
  // same filter.
  int pick = chooseUniform(count);
  const MegatileInst* chosen = nullptr;
  for (int k = 0; k < bank.count && !chosen; ++k) {
    const MegatileInst* p = &mgPlacements[bank.first + k];
    if (want != -1 && p->rotation != want) continue;
    if (pick-- == 0) chosen = p;
  }
  const int exits = chosen->getExitCount();
  const int preferred = exits > 0 ? chooseUniform(exits) : -1;
  const int root = g.createNewInstance(chosen, 0, 0, 0, 0, 0.0f, 0, preferred, -1);
  if (root < 0 || g.inst[root].init(&g) != 0) return kMgReseed;
  g.activate(root);
  for (int c = 0; c < kMaxCycles && g.activeCount > 0; ++c)
    if (g.cycle() != kMgOk) return kMgReseed;
  // Running out of cycles with instances still active counts as a failure too.
  if (!g.used[0] || g.activeCount != 0) return kMgReseed;
  if (mgrg->special != 1) return kMgOk;
  int counted = 0, special = -1;
  for (int s = 0; s < 32; ++s) {
    if (!g.used[s]) continue;
    bool named = false;
    for (int k = 0; k < mgrg->specialCount; ++k)
      named = named || std::strcmp(g.inst[s].placement->name, mgName(mgrg->specialNames[k])) == 0;
    if (!named) continue;
    ++counted;
    // Picks evenly in one pass by replacing the choice with chance 1 / counted. With three matches
    // the first survives with 1/2 * 2/3 = 1/3, the same as the others.
    if (mgRand() < 1.0f / static_cast<float>(counted)) special = s;
  }
  if (special < 0) return kMgReseed;
  MGInst& in = g.inst[special];
  // Taken off the map first, so that its own cells do not stand in the way of the replacement.
  g.map.remove(in.placement, in.x, in.y);
  const MegatileBank& sb = mgBanks[bankNamed("special")];
  int fits = 0;
  for (int k = 0; k < sb.count; ++k) fits += g.map.test(in.x, in.y, &mgPlacements[sb.first + k]);
  if (fits == 0) return kMgReseed;
  pick = chooseUniform(fits);
  for (int k = 0; k < sb.count; ++k) {
    const MegatileInst* p = &mgPlacements[sb.first + k];
    if (!g.map.test(in.x, in.y, p)) continue;
    if (pick-- == 0) {
      in.placement = p;
      break;
    }
  }
  // The replacement keeps the slot and position, so the map value stays slot plus 2.
  g.map.place(in.placement, in.x, in.y, 2 + special);
  return kMgOk;
}

// 1 becomes 16, 16 stays 16 and 17 becomes 32.
size_t round16(size_t n) { return (n + 15) & ~size_t{15}; }

// The six blocks of the generator's output, each rounded to 16 bytes, in the
// order they are laid out: objects, parts, grid lists, water, tree, doors.
struct OutputSizes {
  size_t block[6];
  size_t total;
};

// Used both for the memory budget and for the final layout, so the two agree on the size.
OutputSizes outputSizes(const MgWork& w) {
  OutputSizes o{{round16(size_t(w.objectCount) * sizeof(PolysetHeader)),
                 round16(size_t(w.partCount) * sizeof(collisionPart)), round16(size_t(w.listWords) * 2),
                 round16(size_t(w.waterCount) * sizeof(WaterPolysetData)), round16(size_t(w.treeWords) * 2),
                 round16(size_t(w.doorCount) * sizeof(WorldDoor))},
                0};
  for (size_t b : o.block) o.total += b;
  return o;
}

// The order matters: the fine grid is reset before objects mark it, and the edging is done before
// the water links, grid and tree, which are built from the objects and parts then present.
MegatileStatus assemble(MgWork& w, _worldHeader* h) {
  MGGlobals& g = w.g;
  fillPageMap(w);
  // 0 is a valid object index, so an empty cell has to be -1.
  for (auto& col : w.fineIndex)
    for (int32_t& v : col) v = -1;
  std::memset(w.fineFlags, 0, sizeof w.fineFlags);
  fillInstmap(w, h);
  for (int s = 0; s < 32; ++s) {
    if (!g.used[s]) continue;
    // Taken before copyObjects raises the count, because door indexes are shifted by it.
    const int firstObject = w.objectCount;
    if (copyObjects(w, g.inst[s], g.map.minX, g.map.minY) != kMgOk) return kMgReseed;
    if (copyDoorsAndParts(w, g.inst[s], firstObject) != kMgOk) return kMgReseed;
  }
  fillAutomapTiles(w);
  if (megatileEdgeLevel(w, MgSourceLists{src.view, src.objects, src.parts}, h) != kMgOk) return kMgReseed;
  linkWater(w);
  if (buildGrid(w) != kMgOk) return kMgReseed;
  if (megatileKDTreeGenerate(w.objects, w.objectCount, w.tree, &w.treeWords, w.treeList, kMaxTreeObjects, w.boxes,
                             w.waterFlags) != 0)
    return kMgReseed;
  const uint64_t total = outputSizes(w).total;
  // Each segment's blocks once, then the largest 3 x 3 neighbourhood.
  static int32_t blocks[100][100];
  for (int by = 0; by < 100; ++by)
    for (int bx = 0; bx < 100; ++bx) blocks[by][bx] = getSegmentBlocks(h, bx, by);
  int64_t largest = 0;
  // Leaving out the outermost segments keeps the 3 x 3 window inside the array.
  for (int by = 1; by <= 98; ++by) {
    for (int bx = 1; bx <= 98; ++bx) {
      int64_t sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += blocks[by + dy][bx + dx];
      largest = std::max(largest, sum);
    }
  }
  // The budget is in kilobytes and must hold the worst neighbourhood plus the output block. A
  // stored seed is not rejected for size, as a new seed would change a level already recorded; the
  // budget is raised instead.
  if (int64_t{megatile_ramkmax} * 1024 < largest * kSegmentBlockBytes + static_cast<int64_t>(total)) {
    if (!src.storedSeed) return kMgReseed;
    megatile_ramkmax = kStoredBudgetKB;
  }
  return kMgOk;
}

// Copies the buffers into one block and points the world's view at it.
void publish(MgWork& w) {
  const OutputSizes sizes = outputSizes(w);
  const size_t total = sizes.total;
  // The block of an earlier generation went with its world (worldFreeWorld).
  uint8_t* out = static_cast<uint8_t*>(memAlloc(static_cast<int>(std::max<size_t>(total, 16)), "megatile output"));
  mt_dyndat = out;
  uint8_t* at[6];
  size_t offset = 0;
  for (int i = 0; i < 6; ++i) {
    at[i] = out + offset;
    offset += sizes.block[i];
  }
  // The work arrays sit in a buffer that is released soon after, so the results are copied out.
  std::memcpy(at[0], w.objects, size_t(w.objectCount) * sizeof(PolysetHeader));
  std::memcpy(at[1], w.parts, size_t(w.partCount) * sizeof(collisionPart));
  std::memcpy(at[2], w.lists, size_t(w.listWords) * 2);
  std::memcpy(at[3], w.water, size_t(w.waterCount) * sizeof(WaterPolysetData));
  std::memcpy(at[4], w.tree, size_t(w.treeWords) * 2);
  std::memcpy(at[5], w.doors, size_t(w.doorCount) * sizeof(WorldDoor));
  WorldView& v = *src.view;
  v.objects = reinterpret_cast<PolysetHeader*>(at[0]);
  v.objectCount = w.objectCount;
  // A water object's data is its record's byte offset in the water block.
  for (int i = 0; i < w.objectCount; ++i)
    if (v.objects[i].flags & kPolysetWater) v.objects[i].data *= sizeof(WaterPolysetData);
  v.waterData = at[3];
  v.parts = reinterpret_cast<collisionPart*>(at[1]);
  v.partCount = w.partCount;
  v.grid = w.gridWidth > 0 ? reinterpret_cast<const uint32_t*>(at[2]) : nullptr;
  // The same address as the grid table, because the table's entries are byte offsets from here.
  v.cellArea = at[2];
  v.gridColumn = w.gridColumn;
  v.gridRow = w.gridRow;
  v.gridWidth = w.gridWidth;
  v.gridHeight = w.gridHeight;
  // The view's tree begins at the second word; a tree of one word or less counts as none.
  v.tree = w.treeWords > 1 ? reinterpret_cast<const uint16_t*>(at[4]) + 1 : nullptr;
  v.doors = reinterpret_cast<WorldDoor*>(at[5]);
  v.doorCount = w.doorCount;
  v.paths = nullptr;  // the source's walk grid describes the source
  memDumpHeap();
}

// Packs the used slots to the front, so a row number here is not a slot number.
void fillTiledata(const MGGlobals& g) {
  int n = 0;
  std::memset(mt_tiledata, 0, sizeof mt_tiledata);
  for (int s = 0; s < 32; ++s) {
    if (!g.used[s]) continue;
    const MGInst& in = g.inst[s];
    const MegatileInst* p = in.placement;
    int8_t* t = mt_tiledata[n++];
    t[0] = static_cast<int8_t>(p->piece->sourceX);
    t[1] = static_cast<int8_t>(p->piece->sourceY);
    t[2] = static_cast<int8_t>(p->rotation);
    t[3] = static_cast<int8_t>(p->getHeight());
    t[4] = static_cast<int8_t>(p->getWidth());
    t[5] = static_cast<int8_t>(p->piece->height);
    t[6] = static_cast<int8_t>(p->piece->width);
    t[7] = static_cast<int8_t>(in.x);
    t[8] = static_cast<int8_t>(in.y);
    t[9] = static_cast<int8_t>(in.z);
  }
  for (; n < 32; ++n) mt_tiledata[n][2] = -1;
}

// Finds the placed piece whose rectangle of 720-unit cells holds the point. The borders are
// included, so on a shared edge the earlier row wins. Returns null outside all of them.
const int8_t* tileHolding(Point2 p) {
  const float qx = p.x / 720.0f, qy = p.y / 720.0f;
  for (const auto& t : mt_tiledata) {
    if (t[2] == -1) break;
    if (t[7] <= qx && qx <= t[7] + t[4] && t[8] <= qy && qy <= t[8] + t[3]) return t;
  }
  return nullptr;
}

}  // namespace

MGGlobals* megatileSearchState() { return work ? &work->g : nullptr; }

// Returns 0 when the root can be used and 1 when it is refused. Clearing mgrg first means that a
// refused root also stops megatileGenerate.
int megatileInit(uint32_t rootOffset, _worldHeader* h) {
  mgrg = nullptr;
  mgBankCount = 0;
  WorldView* v = worldViewOf(h);
  if (!v) return 1;
  const uint32_t keep = h->cellList;
  // An offset of zero or one beyond the data sets no tighter limit, and the full size applies.
  const uint32_t limit = keep > 0 && keep <= v->size ? keep : v->size;
  RootCheck c(v->base, limit);
  mgBase = v->base;
  if (!checkRoot(c, rootOffset, *v, h)) {
    hostPrintf("megatile root refused: %s\n", c.failure);
    mgBankCount = 0;
    return 1;
  }
  mgrg = c.at<MegatileRoot>(rootOffset);
  mtcInitialize();
  // The search cannot begin without a start bank, so a missing name is refused here and not
  // retried for every seed.
  if (!mtcStart || bankNamed(mgName(mtcStart)) < 0 || !mtcExit || bankNamed(mgName(mtcExit)) < 0) {
    hostPrintf("megatile root refused: no rule gives sub-level '%s' an existing start and exit bank\n", levelName.sub);
    mgrg = nullptr;
    return 1;
  }
  if (mgBanks[bankNamed(mgName(mtcStart))].count == 0) {
    // No attempt could place a first piece.
    hostPrintf("megatile root refused: the start bank '%s' of sub-level '%s' has no placement\n", mgName(mtcStart),
               levelName.sub);
    mgrg = nullptr;
    return 1;
  }
  src = Source{};
  src.view = v;
  src.objects = v->objects;
  src.objectCount = v->objectCount;
  src.parts = v->parts;
  src.partCount = v->partCount;
  src.limit = limit;
  return 0;
}

// The caller must have seeded eRandState. Counts are reset but the arrays are not cleared, so
// entries beyond a count may be left over from an earlier attempt.
MegatileStatus megatileAttempt(_worldHeader* h) {
  MgWork& w = *work;
  w.g.init();
  texClearAlwaysLoadedPages();
  w.objectCount = w.partCount = w.listWords = w.waterCount = w.treeWords = w.doorCount = 0;
  w.gridColumn = w.gridRow = w.gridWidth = w.gridHeight = 0;
  if (searchLayout(w) != kMgOk) return kMgReseed;
  if (assemble(w, h) != kMgOk) return kMgReseed;
  return kMgOk;
}

void dispCache() { printSeedList(); }

// Returns 0 once the view shows the generated level, and 1 when nothing was initialised for this
// header or the attempts ran out.
int megatileGenerate(_worldHeader* h) {
  if (!mgrg || !src.view || src.view->header != h) return 1;
  eRandState = syncRandState;
  _engineCheckStack("megatile", __LINE__);
  // Drawn on every call, used or not; a new record takes a second draw of its own.
  const uint32_t s0 = drawSeed();
  printSeedList();
  int record = -1;
  bool full = true;
  // Stops at the record for this level and sub-level or at the first free one. If neither turns up
  // the table is full, and the level is built without a record.
  for (int i = 0; i < kLevelSeedRecords; ++i) {
    levelSeedRecord& r = levelSeeds[i];
    if (r.level[0] == 0) {
      record = i;
      full = false;
      break;
    }
    if (fieldEquals(r.level, sizeof r.level, levelName.current) && fieldEquals(r.sub, sizeof r.sub, levelName.sub)) {
      record = i;
      full = false;
      break;
    }
  }
  src.storedSeed = false;
  levelSeedRecord* mine = nullptr;
  if (std::strcmp(levelName.current, "hate2") == 0 || full) {
    // Never recorded: rebuilt afresh on every visit.
    megatileSeed = eRandState = s0;
    megatileRot = -1;
    levelName.prevEntry = -1;
  } else if (levelSeeds[record].level[0] != 0) {
    mine = &levelSeeds[record];
    // Replays the recorded seed together with its start rotation, since both steer the search.
    megatileSeed = eRandState = static_cast<uint32_t>(mine->seed);
    megatileRot = mine->rotation;
    levelName.prevEntry = mine->rotation;
    src.storedSeed = true;
  } else {
    mine = &levelSeeds[record];
    copyField(mine->level, sizeof mine->level, levelName.current);
    copyField(mine->sub, sizeof mine->sub, levelName.sub);
    const uint32_t seed = drawSeed();
    mine->seed = static_cast<int32_t>(seed);
    mine->rotation = levelName.prevEntry;
    megatileSeed = eRandState = seed;
    megatileRot = levelName.prevEntry;
  }
  // A replacement seed is written back only to a record made in this call; an existing record
  // keeps its seed.
  const bool newSeed = mine && !src.storedSeed;
  void* buffer = textureLockCacheBufferImmediate();
  // The buffer may not exist yet, in which case it is allocated and locked again.
  if (!buffer) {
    textureAllocateCacheBuffer();
    buffer = textureLockCacheBufferImmediate();
  }
  // Rounds the address up to a multiple of 16: one ending in 0x07 moves to 0x10, one ending in
  // 0x20 stays.
  work = reinterpret_cast<MgWork*>((reinterpret_cast<uintptr_t>(buffer) + 15) & ~uintptr_t{15});
  megatileAttempts = 0;
  for (;;) {
    ++megatileAttempts;
    if (megatileAttempt(h) == kMgOk) break;
    if (megatileAttempts >= kMegatileMaxAttempts) {
      // The caller stops with the level and seed once the world is gone:
      // nothing of this attempt stays registered or locked.
      work = nullptr;
      textureReleaseCacheBuffer();
      return 1;
    }
    hostPrint("Failed map, reseeding\n");
    hostPrintf("level is %s_%s\n", levelName.current, levelName.sub);
    printSeedList();
    const uint32_t seed = drawSeed();
    megatileSeed = eRandState = seed;
    if (newSeed) mine->seed = static_cast<int32_t>(seed);
  }
  // Must come before the release below, as the work arrays live inside the locked buffer.
  publish(*work);
  fillTiledata(work->g);
  printSeedList();
  _engineCheckStack("megatile", __LINE__);
  textureReleaseCacheBuffer();
  return 0;
}

Point2 getMegatileCenter(Point2 p) {
  const int8_t* t = tileHolding(p);
  if (!t) return p;
  // Equals (cell + size / 2) * 720 in whole numbers: cell 2 with width 3 gives 7 * 360 = 2520. A
  // point outside all pieces comes back unchanged.
  return Point2{static_cast<float>((2 * t[7] + t[4]) * 360), static_cast<float>((2 * t[8] + t[3]) * 360)};
}

// Takes a position in the generated level, but answers with the centre of the piece where it was
// authored, using its unturned width and height.
Point2 getMegatileOriginalCenter(Point2 p) {
  const int8_t* t = tileHolding(p);
  if (!t) return p;
  return Point2{static_cast<float>((2 * t[0] + t[6]) * 360), static_cast<float>((2 * t[1] + t[5]) * 360)};
}

Point3 getMegatileOriginalPosition(Point3 p) {
  const int8_t* t = tileHolding(Point2{p.x, p.y});
  if (!t) return p;
  const Point2 centre = getMegatileCenter(Point2{p.x, p.y});
  const Point2 original = getMegatileOriginalCenter(Point2{p.x, p.y});
  // Undoes the placement: offset from the placed centre, turned back by the piece's rotation, then
  // added to the authored centre. The height takes no offset.
  Point3 v{p.x - centre.x, p.y - centre.y, p.z};
  Matrix33 m;
  matIdent(&m);
  // 16384 is a quarter turn. Rotation 3 gives 49152, which wraps in a short to -16384, the same
  // angle.
  matRot(&m, 2, static_cast<short>(t[2] * 16384));
  Point3 out;
  matUntransform(&out, &m, &v);
  return Point3{out.x + original.x, out.y + original.y, out.z};
}

// Still gives the lists as they were loaded, even after publish has pointed the view at the
// output.
MgSourceLists megatileSourceLists() { return MgSourceLists{src.view, src.objects, src.parts}; }
