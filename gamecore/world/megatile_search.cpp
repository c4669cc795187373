// The placement search: a tree of placed pieces grown from the start piece.
// Every open exit of a placed piece must be closed by a child whose exit faces
// it, whose cells are free and whose edge codes agree with the map; children
// come from weighted candidate lists, and a piece whose exit cannot be closed
// goes with its subtree while its parent draws another candidate.
#include <cmath>
#include <cstring>

#include "gamecore/kernel/emath.h"
#include "gamecore/world/megatile_internal.h"

// Grows a layout in rounds over two shared stores: a wrapping 32 by 32 map of cell owners and edge
// codes, and 32 instance slots. MGGlobals::cycle visits the active slots, and each piece closes
// its open exits through doEntry, which draws from the lists MGInst::init filled once the piece
// was placed. A piece must be on the map before its init runs, because init recognises the parent
// by the owner number in the cells. The draws share eRandState, so adding or reordering one
// changes the layout a seed gives.
const int mt_dx[4] = {-1, 0, 1, 0};
const int mt_dy[4] = {0, -1, 0, 1};
// Directions run 0 = -x, 1 = -y, 2 = +x, 3 = +y, so the opposite is two steps on and the low bit
// tells the axis.
const int mt_reverse[4] = {2, 3, 0, 1};

float mgRand() {
  eRandState = eRandState * 1664525u + 1013904223u;
  return static_cast<float>(eRandState >> 16) / 65536.0f;
}

uint32_t mgRandHigh() {
  eRandState = eRandState * 1664525u + 1013904223u;
  return eRandState >> 16;
}

// ---- the rotated view of a placement ---------------------------------------------------------------
void mgUnrotateCell(const MegatileInst& p, int x, int y, int* x0, int* y0) {
  const int w = p.piece->width, h = p.piece->height;
  // A 2 by 3 piece at rotation 1 is 3 wide and 2 high, and its cell (0, 0) comes from (0, 2).
  // Nothing is clamped, since getEdgeflag is also asked about cells one past the border.
  switch (p.rotation) {
    case 1: *x0 = y; *y0 = h - 1 - x; break;
    case 2: *x0 = w - 1 - x; *y0 = h - 1 - y; break;
    case 3: *x0 = w - 1 - y; *y0 = x; break;
    default: *x0 = x; *y0 = y; break;
  }
}

int MegatileInst::getWidth() const { return (rotation & 1) ? piece->height : piece->width; }
int MegatileInst::getHeight() const { return (rotation & 1) ? piece->width : piece->height; }

int MegatileInst::getSolidity(int x, int y) const {
  // Cells outside the rotated rectangle count as empty; place relies on this when it probes column
  // -1 and column w.
  if (rotation < 0 || rotation > 3 || x < 0 || y < 0 || x >= getWidth() || y >= getHeight()) return 0;
  int x0, y0;
  mgUnrotateCell(*this, x, y, &x0, &y0);
  return piece->solidity[x0 * 4 + y0];
}

int MegatileInst::getExitXpos(int i) const {
  const MegatileExit& e = piece->exits[i];
  const int w = piece->width, h = piece->height;
  const bool even = (e.direction & 1) == 0;
  // A shifted exit sits half a cell further along its wall. Where the rotation reverses that axis,
  // the base cell drops by one so that adding the half still hits the centre: h = 4, y = 1 at
  // rotation 1 has its centre at 3 - 1.5 = 1.5, so the base is 1.
  const int a = e.shifted && ((even && rotation == 1) || (!even && rotation == 2)) ? 1 : 0;
  switch (rotation) {
    case 1: return h - 1 - e.y - a;
    case 2: return w - 1 - e.x - a;
    case 3: return e.y - a;
    default: return e.x - a;
  }
}

int MegatileInst::getExitYpos(int i) const {
  const MegatileExit& e = piece->exits[i];
  const int w = piece->width, h = piece->height;
  const bool even = (e.direction & 1) == 0;
  // The same correction for y, needed at the rotations that turn the wall's axis towards -y.
  const int b = e.shifted && ((even && rotation == 2) || (!even && rotation == 3)) ? 1 : 0;
  switch (rotation) {
    case 1: return e.x - b;
    case 2: return h - 1 - e.y - b;
    case 3: return w - 1 - e.x - b;
    default: return e.y - b;
  }
}

// Edges are stored only as the low x side (0) and low y side (1) of a cell, so a side that
// unrotates to 2 or 3 is read as the low side of the next cell.
int MegatileInst::getEdgeflag(int side, int x, int y) const {
  int s = ((side - rotation) % 4 + 4) % 4;
  int x0, y0;
  mgUnrotateCell(*this, x, y, &x0, &y0);
  if (s == 2) {
    s = 0;
    ++x0;
  } else if (s == 3) {
    s = 1;
    ++y0;
  }
  // The range test has to follow the step above: rotation 2, side 0, x = width unrotates to x0 =
  // -1, which the step brings back to 0.
  if (x0 < 0 || x0 > 4 || y0 < 0 || y0 > 4) return 0;
  return piece->edges[s][x0][y0];
}

// Straight-line length from the cell just inside exit j to the cell just outside exit k, half-cell
// shifts included; a straight one-cell passage measures 1.
float MegatileInst::dist(int j, int k) const {
  auto pos = [&](int i, float* px, float* py) {
    *px = static_cast<float>(getExitXpos(i));
    *py = static_cast<float>(getExitYpos(i));
    if (getExitShift(i)) {
      if (getExitDir(i) & 1) *px += 0.5f;
      else *py += 0.5f;
    }
  };
  float jx, jy, kx, ky;
  pos(j, &jx, &jy);
  pos(k, &kx, &ky);
  const int d = getExitDir(j);
  const float vx = jx - kx - static_cast<float>(mt_dx[d]), vy = jy - ky - static_cast<float>(mt_dy[d]);
  return std::sqrt(vx * vx + vy * vy);
}

// Gives -1 when the way from entry j to exit k runs straight along the entry's axis and 1 when it
// leaves at a right angle. No onward exit (-1) is neutral.
float MegatileInst::calcCurvi(int j, int k) const {
  if (k == -1) return 0.0f;
  const int d = getExitDir(j);
  float vx = static_cast<float>(getExitXpos(k) - (getExitXpos(j) - mt_dx[d]));
  float vy = static_cast<float>(getExitYpos(k) - (getExitYpos(j) - mt_dy[d]));
  const float len = std::sqrt(vx * vx + vy * vy);
  if (len == 0.0f) return 1.0f;  // an exit leaving from its own entry cell: no direction to keep
  vx /= len;
  vy /= len;
  const float dot = vx * static_cast<float>(mt_dx[d]) + vy * static_cast<float>(mt_dy[d]);
  return 1.0f - 2.0f * std::fabs(dot);
}

namespace {
// The exit count the branching factor sees: a dead end counts as a passage.
float branchTerm(const MegatileInst* p, double branching) {
  // The factor is -1 for two exits, 0 for three and 0.5 for four, so positive branching favours
  // junctions and negative branching favours passages.
  int n = p->getExitCount();
  if (n == 1) n = 2;
  return static_cast<float>(branching * (1.0 - 2.0 / std::pow(2.0, n - 2)));
}
}  // namespace

// The same power of two that MGInst::init multiplies by the bank weight, here without that weight.
float getQuality(const MegatileInst* p, int entry, int other, double curviness, double branching) {
  const double c = other == -1 ? 0.0 : curviness;
  return static_cast<float>(std::pow(2.0, c * p->calcCurvi(entry, other) + branchTerm(p, branching)));
}

// ---- the map ------------------------------------------------------------------------------------------
namespace {
// The second modulo keeps negative coordinates in range: -1 becomes 31. Cells cannot collide while
// the window spans at most 32.
int wrap(int v) { return ((v % 32) + 32) % 32; }
}  // namespace

void MGWorldmap::init() {
  std::memset(cells, 0, sizeof cells);
  std::memset(edges, 0, sizeof edges);
  minX = maxX = minY = maxY = 0;
  outsideCell = 1;
  outsideEdge = 0xFF;
}

// Widens the half-open window to take in (x, y) and returns 1 if a side would exceed 32. Widening
// done before a refusal stays: from 0..30, x = -3 moves minX to -2 and then fails.
int MGWorldmap::spanTo(int x, int y) {
  while (x < minX) {
    if (maxX - minX == 32) return 1;
    --minX;
  }
  while (x >= maxX) {
    if (maxX - minX == 32) return 1;
    ++maxX;
  }
  while (y < minY) {
    if (maxY - minY == 32) return 1;
    --minY;
  }
  while (y >= maxY) {
    if (maxY - minY == 32) return 1;
    ++maxY;
  }
  return 0;
}

// Cells hold 0 for free, 1 for outside the window and 2 + slot for an owner. Even a read may widen
// the window.
int8_t* MGWorldmap::get(int x, int y) {
  if (spanTo(x, y)) {
    outsideCell = 1;  // nothing written through an earlier answer survives
    return &outsideCell;
  }
  return &cells[wrap(x)][wrap(y)];
}

uint8_t* MGWorldmap::getEdge(int layer, int x, int y) {
  if (spanTo(x, y)) {
    outsideEdge = 0xFF;
    return &outsideEdge;
  }
  return &edges[layer][wrap(x)][wrap(y)];
}

// Unlike getEdge, this leaves the window alone and reads 0 beyond it.
int MGWorldmap::getEdgeSafe(int layer, int x, int y) const {
  if (x < minX || x >= maxX || y < minY || y >= maxY) return 0;
  return edges[layer][wrap(x)][wrap(y)];
}

void MGWorldmap::place(const MegatileInst* p, int x, int y, int owner) {
  const int w = p->getWidth(), h = p->getHeight();
  for (int cx = 0; cx < w; ++cx)
    for (int cy = 0; cy < h; ++cy)
      if (p->getSolidity(cx, cy)) *get(x + cx, y + cy) = static_cast<int8_t>(owner);
  // An edge line lies between cells cx - 1 and cx, so there is one more line than columns, and it
  // is written if either neighbour is solid.
  for (int cx = 0; cx <= w; ++cx)
    for (int cy = 0; cy < h; ++cy)
      if (p->getSolidity(cx - 1, cy) || p->getSolidity(cx, cy))
        *getEdge(0, x + cx, y + cy) = static_cast<uint8_t>(p->getEdgeflag(0, cx, cy));
  for (int cx = 0; cx < w; ++cx)
    for (int cy = 0; cy <= h; ++cy)
      if (p->getSolidity(cx, cy - 1) || p->getSolidity(cx, cy))
        *getEdge(1, x + cx, y + cy) = static_cast<uint8_t>(p->getEdgeflag(1, cx, cy));
}

// Cells are cleared first, so that the edge pass sees them as free and resets only edges with no
// piece left on either side; an edge shared with a standing neighbour keeps its code.
void MGWorldmap::remove(const MegatileInst* p, int x, int y) {
  const int w = p->getWidth(), h = p->getHeight();
  for (int cx = 0; cx < w; ++cx)
    for (int cy = 0; cy < h; ++cy)
      if (p->getSolidity(cx, cy)) *get(x + cx, y + cy) = 0;
  auto emptyOrOut = [](int8_t v) { return v == 0 || v == 1; };
  for (int cx = 0; cx <= w; ++cx) {
    for (int cy = 0; cy <= h; ++cy) {
      const int8_t here = *get(x + cx, y + cy);
      if (!emptyOrOut(here)) continue;
      if (emptyOrOut(*get(x + cx - 1, y + cy))) *getEdge(0, x + cx, y + cy) = 0;
      if (emptyOrOut(*get(x + cx, y + cy - 1))) *getEdge(1, x + cx, y + cy) = 0;
    }
  }
}

// Returns 1 if the piece fits. An outside cell reads as 1, so a piece that would overstretch the
// window fails like an overlapping one.
int MGWorldmap::test(int x, int y, const MegatileInst* p) {
  const int w = p->getWidth(), h = p->getHeight();
  for (int cx = 0; cx < w; ++cx)
    for (int cy = 0; cy < h; ++cy)
      if (p->getSolidity(cx, cy) && *get(x + cx, y + cy) != 0) return 0;
  auto agrees = [&](int layer, int cx, int cy) {
    const int mine = p->getEdgeflag(layer, cx, cy);
    // Code 0 makes no demand, whether it is the piece's or the map's; two nonzero codes must be
    // equal.
    if (mine == 0) return true;
    const int there = *getEdge(layer, x + cx, y + cy);
    return there == 0 || there == mine;
  };
  for (int cx = 0; cx < w; ++cx)
    for (int cy = 0; cy < h; ++cy)
      if (!agrees(0, cx, cy) || !agrees(1, cx, cy)) return 0;
  // The loop above covers the low sides of the cells; the far row and far column of edges remain.
  for (int cx = 0; cx < w; ++cx)
    if (!agrees(1, cx, h)) return 0;
  for (int cy = 0; cy < h; ++cy)
    if (!agrees(0, w, cy)) return 0;
  return 1;
}

// ---- candidate lists ------------------------------------------------------------------------------------
void MGInst::Exits::addPossible(const MegatileInst* p, int x, int y, int z, int entry, int preferred, float weight) {
  // The negated test also catches NaN, which would otherwise spoil total.
  if (!(weight > 0.0f)) weight = 1.0f;
  const Candidate c{x, y, z, entry, preferred, weight, p};
  const int n = count;
  // count includes dropped candidates, because the sampling below needs the number offered so far:
  // the 200th is kept with a chance of about 128 in 200.
  count = n + 1;
  if (n < 128) {
    entries[n] = c;
    stored = n + 1;
    total += weight;
    return;
  }
  if (static_cast<int>(mgRand() * static_cast<float>(n + 1)) >= 128) return;  // dropped: its weight is no entry's
  const int k = static_cast<int>(mgRand() * 128.0f);
  total -= entries[k].weight;
  entries[k] = c;
  total += weight;
}

// Draws in proportion to weight: with weights 1 and 3 and a draw of 0.5, r goes 2, 1, -1 and entry
// 1 is taken. Its weight then becomes 0, so the loop cannot pick it again.
int MGInst::Exits::pickRandom() {
  float r = mgRand() * total;
  for (int i = 0; i < stored; ++i) {
    r -= entries[i].weight;
    if (r < 0.0f) {
      --count;
      total -= entries[i].weight;
      entries[i].weight = 0.0f;
      if (total <= 0.0f && count != 0) count = 0;
      return i;
    }
  }
  // Rounding can leave r at or above zero after the last entry. Clearing count ends the caller's
  // loop after one last try with entry 0.
  count = 0;
  return 0;
}

// ---- instances --------------------------------------------------------------------------------------------
void MGGlobals::init() {
  map.init();
  std::memset(used, 0, sizeof used);
  std::memset(active, 0, sizeof active);
  activeCount = 0;
}

void MGGlobals::activate(int slot) {
  if (!active[slot]) {
    active[slot] = 1;
    ++activeCount;
  }
}

void MGGlobals::deactivate(int slot) {
  if (active[slot]) {
    active[slot] = 0;
    --activeCount;
  }
}

// Takes the lowest free slot and puts the piece on the map, or returns -1 when all 32 are in use.
// The slot stays inactive until doEntry has seen its init succeed.
int MGGlobals::createNewInstance(const MegatileInst* p, int x, int y, int z, int depth, float pathLength,
                                 int enteredBy, int preferredExit, int parent) {
  int slot = 0;
  while (slot < 32 && used[slot]) ++slot;
  if (slot == 32) return -1;
  used[slot] = 1;
  MGInst& i = inst[slot];
  i.placement = p;
  i.x = x;
  i.y = y;
  i.z = z;
  i.depth = depth;
  i.pathLength = pathLength;
  i.enteredBy = enteredBy;
  i.preferredExit = preferredExit;
  i.parent = parent;
  for (int e = 0; e < 8; ++e) {
    i.state[e] = 0;
    i.child[e] = -1;
  }
  map.place(p, x, y, 2 + slot);
  return slot;
}

void MGGlobals::removeInstance(int slot) {
  if (!used[slot]) return;
  used[slot] = 0;
  deactivate(slot);
  const MGInst& i = inst[slot];
  map.remove(i.placement, i.x, i.y);
}

// Returns 0 once each open exit has a non-empty candidate list, otherwise 1. Exit states are 0
// open, 1 facing the parent and 3 closed by a child.
int MGInst::init(MGGlobals* g) {
  const MegatileInst* p = placement;
  const int self = g->getid(this);
  const int exits = p->getExitCount();
  bool blocked = false;
  int facingParent = 0;
  for (int i = 0; i < exits; ++i) {
    // An exit's position is the cell just outside the piece, so this reads what the exit opens
    // onto.
    const int8_t cell = *g->map.get(x + p->getExitXpos(i), y + p->getExitYpos(i));
    child[i] = -1;
    if (parent >= 0 && cell == 2 + parent) {
      state[i] = 1;
      ++facingParent;
      if (i == preferredExit) return 1;
    } else {
      state[i] = 0;
      if (cell != 0) blocked = true;
    }
  }
  // A child must touch its parent through exactly one exit, the start piece through none.
  if (parent < 0 ? facingParent != 0 : facingParent != 1) return 1;
  if (blocked) return 1;
  const char* myName = p->name;
  for (int i = 0; i < exits; ++i) {
    if (state[i] != 0) continue;
    Exits& list = lists[i];
    const bool onBranch = i != preferredExit;
    // The preferred exit continues the current path, keeping depth and adding to its length; other
    // exits start a branch one deeper, measured from this entry.
    list.depth = onBranch ? depth + 1 : depth;
    list.length = onBranch ? p->dist(enteredBy, i) : pathLength + p->dist(enteredBy, i);
    list.count = list.stored = 0;
    list.total = 0.0f;
    const int d = p->getExitDir(i);
    // Stepping back gives the doorway cell inside this piece. The candidate is placed so that its
    // own exit position falls there: doorway (13, 11) and a candidate exit at (-1, 2) put its
    // origin at (14, 9).
    const int tx = x + p->getExitXpos(i) - mt_dx[d], ty = y + p->getExitYpos(i) - mt_dy[d];
    const int tz = z + p->getExitZpos(i);
    const float c = mtcGetCurvi(list.depth, list.length, myName);
    const float b = mtcGetBranchi(list.depth, list.length, myName);
    for (int k = 0; k < mgBankCount; ++k) {
      const MegatileBank& bank = mgBanks[k];
      const float w = mtcGetweight(list.depth, list.length, myName, bank.name);
      if (w == 0.0f) continue;
      const bool exitBank = bank.nameOffset == mtcExit;
      for (int q = bank.first; q < bank.first + bank.count; ++q) {
        const MegatileInst* cand = &mgPlacements[q];
        if (cand->piece == p->piece) continue;
        for (int j = 0; j < cand->getExitCount(); ++j) {
          if (cand->getExitDir(j) != mt_reverse[d]) continue;
          const int cx = tx - cand->getExitXpos(j), cy = ty - cand->getExitYpos(j);
          const int cz = tz - cand->getExitZpos(j);
          if (!g->map.test(cx, cy, cand)) continue;
          const float gTerm = branchTerm(cand, b);
          if (cand->getExitCount() == 1 || exitBank) {
            list.addPossible(cand, cx, cy, cz, j, -1, w * std::pow(2.0f, gTerm));
            continue;
          }
          // A piece with further exits is listed once for each way the path could go on, so a
          // four-exit piece gives three candidates per matching entry.
          for (int other = 0; other < cand->getExitCount(); ++other)
            if (other != j)
              list.addPossible(cand, cx, cy, cz, j, other, w * std::pow(2.0f, c * cand->calcCurvi(j, other) + gTerm));
        }
      }
    }
    if (list.count == 0) return 1;
    // count now becomes the number of draws left, which cannot exceed the stored entries.
    if (list.count > 128) list.count = 128;
  }
  (void)self;
  return 0;
}

// Returns 0 when a child closes the exit and 1 when the list runs out or no slot is free; only the
// latter sets status. Drawn candidates stay spent, so a later call goes on with the rest.
int MGInst::doEntry(int exit, MGGlobals* g, MegatileStatus* status) {
  Exits& list = lists[exit];
  const int self = g->getid(this);
  while (list.count != 0) {
    const Candidate& e = list.entries[list.pickRandom()];
    // The list was built when this piece was placed, and pieces added since may now be in the way.
    if (!g->map.test(e.x, e.y, e.placement)) continue;
    const int slot =
        g->createNewInstance(e.placement, e.x, e.y, e.z, list.depth, list.length, e.entry, e.preferred, self);
    if (slot < 0) {
      *status = kMgReseed;
      return 1;
    }
    MGInst& c = g->inst[slot];
    if (c.init(g) == 0) {
      state[exit] = 3;
      child[exit] = slot;
      g->activate(slot);
      return 0;
    }
    for (int k = 0; k < c.placement->getExitCount(); ++k)
      if (c.state[k] == 3 && c.child[k] >= 0) g->inst[c.child[k]].destroy(g);
    g->removeInstance(slot);
  }
  return 1;
}

MegatileStatus MGInst::cycle(MGGlobals* g) {
  const int self = g->getid(this);
  g->deactivate(self);
  MegatileStatus status = kMgOk;
  bool failed = false;
  // The preferred exit goes first, so the main path claims its room before the branches do.
  if (preferredExit >= 0 && state[preferredExit] == 0) failed = doEntry(preferredExit, g, &status) == 1;
  for (int i = 0; !failed && i < placement->getExitCount(); ++i)
    if (state[i] == 0) failed = doEntry(i, g, &status) == 1;
  if (status != kMgOk) return status;
  if (failed) {
    // The parent is told only after the subtree has left the map, so its next draw finds those
    // cells free. A start piece has no parent to reactivate.
    const int p = parent;
    destroy(g);
    if (p >= 0) g->inst[p].childKilled(self, g);
  }
  return kMgOk;
}

void MGInst::destroy(MGGlobals* g) {
  for (int i = 0; i < placement->getExitCount(); ++i)
    if (state[i] == 3 && child[i] >= 0) g->inst[child[i]].destroy(g);
  g->removeInstance(g->getid(this));
}

// Reopens the exit the lost child had closed and queues this piece again; its other children stay.
void MGInst::childKilled(int childSlot, MGGlobals* g) {
  for (int i = 0; i < 8; ++i) {
    if (child[i] == childSlot && state[i] == 3) {
      state[i] = 0;
      child[i] = -1;
    }
  }
  g->activate(g->getid(this));
}

// One pass in slot order. The flags are read on arrival, since an earlier slot may have removed
// this one; a child placed in a higher slot is handled in the same pass, one in a lower slot waits
// for the next.
MegatileStatus MGGlobals::cycle() {
  for (int s = 0; s < 32; ++s)
    if (active[s] && used[s]) {
      const MegatileStatus st = inst[s].cycle(this);
      if (st != kMgOk) return st;
    }
  return kMgOk;
}
