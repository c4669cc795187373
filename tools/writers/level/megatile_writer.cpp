/*
 * Lays a generated level's pieces, banks, rules and weights out as one block of bytes whose stored
 * offsets are the position in the block plus the caller's `at`. Root, piece, bank and placement
 * records have fixed sizes, so their places are computed first and reserved as zeros. Index lists,
 * doors and the edging set are appended behind them and their offsets stored back into the
 * reserved records. Names are only noted along the way and written last, when each field that
 * wants one gets its offset.
 */
#include "tools/writers/level/megatile_writer.h"

#include <cstring>
#include <map>

namespace toolwriters {

namespace {
constexpr size_t kRootBytes = 912, kPieceBytes = 204, kBankBytes = 12, kPlacementBytes = 12, kDoorBytes = 28;

// Overwrites two bytes already in the buffer, low byte first; putU16 appends instead. The reserved
// records are filled this way while lists grow behind them.
void setU16(Bytes& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void setF32(Bytes& out, size_t at, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  setU32(out, at, u);
}
}  // namespace

// Cells are indexed x * 4 + y, so a piece 2 wide and 1 high sets entries 0 and 4. Width and height
// must stay within 4, or the index runs into another column or past the 16 entries.
void fillSolidity(MegatilePiecePlan& piece) {
  piece.solidity.fill(0);
  for (int x = 0; x < piece.width; ++x)
    for (int y = 0; y < piece.height; ++y) piece.solidity[static_cast<size_t>(x * 4 + y)] = 1;
}

Bytes megatileRootBlock(const MegatileRootPlan& plan, uint32_t at) {
  // The limits are the room in the root: 24 name offsets from byte 88 end at 184, where the
  // weighting table starts; 4 special names from 768 end at 784, where the rules start; 8 rules of
  // 16 bytes end at 912, the root's size.
  if (plan.tableNames.size() > 24) throw WriterError("at most 24 weighting names");
  if (plan.specialNames.size() > 4) throw WriterError("at most 4 special-piece names");
  if (plan.rules.size() > 8) throw WriterError("at most 8 rules");
  size_t placements = 0;
  for (const MegatileBankPlan& b : plan.banks) placements += b.placements.size();
  // With 2 pieces, 1 bank and 3 placements, the pieces start at 912, the bank at 912 + 408 = 1320,
  // the placements at 1332, and the appended data at 1368.
  const size_t piecesAt = kRootBytes, banksAt = piecesAt + plan.pieces.size() * kPieceBytes;
  const size_t placementsAt = banksAt + plan.banks.size() * kBankBytes;
  Bytes out(placementsAt + placements * kPlacementBytes, 0);
  std::map<std::string, uint32_t> names;
  std::vector<std::pair<size_t, std::string>> nameFields;
  auto nameAt = [&](size_t field, const std::string& name) { nameFields.emplace_back(field, name); };
  // Gives the offset of the next byte to be appended, so it has to be called after any padding and
  // before the first put of the list it names.
  auto here = [&] { return static_cast<uint32_t>(at + out.size()); };

  // Pieces with their lists and doors.
  for (size_t i = 0; i < plan.pieces.size(); ++i) {
    const MegatilePiecePlan& p = plan.pieces[i];
    // Exits take 5 bytes each from byte 94, so 8 of them end at 134, exactly where the automap
    // indices begin.
    if (p.exits.size() > 8) throw WriterError("a piece has at most 8 exits");
    const size_t b = piecesAt + i * kPieceBytes;
    // Padding counts from the start of the block; it also aligns within the resource because `at`
    // is a multiple of 16.
    padTo(out, 4);
    setU32(out, b + 0, p.objects.empty() ? 0 : here());
    for (int o : p.objects) putU16(out, static_cast<uint16_t>(o));
    setU16(out, b + 4, static_cast<uint16_t>(p.objects.size()));
    setU16(out, b + 6, static_cast<uint16_t>(p.parts.size()));
    padTo(out, 4);
    setU32(out, b + 8, p.parts.empty() ? 0 : here());
    for (int o : p.parts) putU16(out, static_cast<uint16_t>(o));
    for (size_t k = 0; k < 16; ++k) out[b + 12 + k] = p.solidity[k];
    // The origin: the first source cell's corner, in 4-unit steps.
    setF32(out, b + 28, static_cast<float>(180 * p.sourceX));
    setF32(out, b + 32, static_cast<float>(180 * p.sourceY));
    std::memcpy(&out[b + 36], p.edges, 50);
    out[b + 86] = static_cast<uint8_t>(p.width);
    out[b + 87] = static_cast<uint8_t>(p.height);
    out[b + 88] = static_cast<uint8_t>(p.exits.size());
    out[b + 90] = static_cast<uint8_t>(p.sourceX);
    out[b + 92] = static_cast<uint8_t>(p.sourceY);
    for (size_t e = 0; e < p.exits.size(); ++e) {
      const MegatileExitPlan& x = p.exits[e];
      out[b + 94 + 5 * e] = static_cast<uint8_t>(x.x);
      out[b + 95 + 5 * e] = static_cast<uint8_t>(x.y);
      out[b + 96 + 5 * e] = static_cast<uint8_t>(x.z);
      out[b + 97 + 5 * e] = static_cast<uint8_t>(x.direction);
      out[b + 98 + 5 * e] = x.shifted ? 1 : 0;
    }
    // Each index takes the first two bytes of a 4-byte slot; the other two keep the zeros they
    // were reserved with.
    for (size_t k = 0; k < 16; ++k) setU16(out, b + 134 + 4 * k, static_cast<uint16_t>(p.automap[k]));
    setU16(out, b + 198, static_cast<uint16_t>(p.doors.size()));
    padTo(out, 4);
    setU32(out, b + 200, p.doors.empty() ? 0 : here());
    for (const MegatileDoorPlan& d : p.doors) {
      putU32(out, static_cast<uint32_t>(d.firstObject));
      putU16(out, static_cast<uint16_t>(d.objectCount));
      putU16(out, 0);
      for (int32_t v : d.pivot) putU32(out, static_cast<uint32_t>(v));
      putU16(out, static_cast<uint16_t>(d.restCosine));
      putU16(out, static_cast<uint16_t>(d.restSine));
      putU16(out, static_cast<uint16_t>(d.part));
      putU16(out, 0);
    }
  }

  // The edging set and its lists.
  uint32_t edgingAt = 0;
  if (plan.hasEdging) {
    const MegatileEdgingPlan& e = plan.edging;
    padTo(out, 4);
    const size_t b = out.size();
    // The offset is taken before the resize, while the end of the buffer is still the start of the
    // set. The 544 bytes must exist before the lists, which are appended behind them and patched
    // back in.
    edgingAt = here();
    out.resize(b + 544, 0);
    setU16(out, b + 0, static_cast<uint16_t>(e.x));
    setU16(out, b + 2, static_cast<uint16_t>(e.y));
    setU16(out, b + 4, static_cast<uint16_t>(e.page));
    setU16(out, b + 6, static_cast<uint16_t>(e.cornerX));
    setU16(out, b + 8, static_cast<uint16_t>(e.cornerY));
    setU16(out, b + 10, static_cast<uint16_t>(e.page2));
    setU32(out, b + 540, static_cast<uint32_t>(e.glyphPiece));
    for (int v = 0; v < 33; ++v) {
      for (int list = 0; list < 2; ++list) {
        const std::vector<int>& items = list == 0 ? e.objects[static_cast<size_t>(v)] : e.parts[static_cast<size_t>(v)];
        // Two tables of 33 offset and count pairs: objects from byte 12, parts from 12 + 33 * 8 =
        // 276, which ends at 540 where the glyph piece lies.
        const size_t field = b + (list == 0 ? 12 : 276) + 8 * static_cast<size_t>(v);
        padTo(out, 4);
        setU32(out, field, items.empty() ? 0 : here());
        setU32(out, field + 4, static_cast<uint32_t>(items.size()));
        for (int o : items) putU16(out, static_cast<uint16_t>(o));
      }
    }
    padTo(out, 4);
  }

  // Banks and placements.
  size_t next = placementsAt;
  for (size_t i = 0; i < plan.banks.size(); ++i) {
    const MegatileBankPlan& bank = plan.banks[i];
    const size_t b = banksAt + i * kBankBytes;
    nameAt(b, bank.name);
    // Placements of all banks share one run, and `next` moves through it bank by bank, so each
    // bank's placements stay contiguous and in plan order.
    setU32(out, b + 4, static_cast<uint32_t>(at + next));
    setU32(out, b + 8, static_cast<uint32_t>(bank.placements.size()));
    for (const MegatilePlacementPlan& p : bank.placements) {
      if (p.piece < 0 || static_cast<size_t>(p.piece) >= plan.pieces.size())
        throw WriterError("a placement names no piece");
      nameAt(next, p.name);
      setU32(out, next + 4, static_cast<uint32_t>(at + piecesAt + static_cast<size_t>(p.piece) * kPieceBytes));
      out[next + 8] = static_cast<uint8_t>(p.rotation);
      next += kPlacementBytes;
    }
  }

  // The root.
  setU32(out, 28, static_cast<uint32_t>(plan.banks.size()));
  setU32(out, 32, static_cast<uint32_t>(at + banksAt));
  setU32(out, 36, static_cast<uint32_t>(plan.pieces.size()));
  setU32(out, 40, static_cast<uint32_t>(at + piecesAt));
  setU16(out, 48, static_cast<uint16_t>(plan.edgingKind));
  setU16(out, 50, static_cast<uint16_t>(plan.outline));
  setU32(out, 52, edgingAt);
  setU32(out, 56, static_cast<uint32_t>(plan.weightingMode));
  setF32(out, 60, plan.branching);
  setF32(out, 64, plan.curviness);
  setF32(out, 68, plan.depthPower);
  setF32(out, 72, plan.targetLength);
  setF32(out, 76, plan.fadeWidth);
  setU32(out, 80, static_cast<uint32_t>(plan.maxDepth));
  // Byte 84 has two meanings: in mode 1 the main bank's name offset, otherwise the number of
  // weighting names that follow from byte 88.
  if (plan.weightingMode == 1) {
    nameAt(84, plan.mainBank);
  } else {
    setU32(out, 84, static_cast<uint32_t>(plan.tableNames.size()));
    for (size_t i = 0; i < plan.tableNames.size(); ++i) nameAt(88 + 4 * i, plan.tableNames[i]);
    for (size_t i = 0; i < plan.table.size() && i < 24; ++i)
      for (size_t j = 0; j < plan.table[i].size() && j < 24; ++j) out[184 + 24 * i + j] = plan.table[i][j];
  }
  setU32(out, 760, plan.special ? 1 : 0);
  setU32(out, 764, static_cast<uint32_t>(plan.specialNames.size()));
  for (size_t i = 0; i < plan.specialNames.size(); ++i) nameAt(768 + 4 * i, plan.specialNames[i]);
  for (size_t i = 0; i < plan.rules.size(); ++i) {
    const MegatileRulePlan& r = plan.rules[i];
    const size_t b = 784 + 16 * i;
    out[b] = static_cast<uint8_t>(r.kind);
    // Bytes 4 to 7 of a rule depend on its kind: a name offset for kind 1, two 16-bit numbers for
    // kind 3, zeros for the rest.
    if (r.kind == 1) nameAt(b + 4, r.subLevel);
    if (r.kind == 3) {
      setU16(out, b + 4, static_cast<uint16_t>(r.modulus));
      setU16(out, b + 6, static_cast<uint16_t>(r.remainder));
    }
    nameAt(b + 8, r.start);
    nameAt(b + 12, r.exit);
  }

  // Names, each written once.
  for (const auto& [field, name] : nameFields) {
    // A name used by several fields, say a bank and a placement, is stored once and its offset
    // given to each.
    auto it = names.find(name);
    if (it == names.end()) {
      it = names.emplace(name, here()).first;
      putString(out, name);
    }
    setU32(out, field, it->second);
  }
  padTo(out, 16);
  return out;
}

}  // namespace toolwriters
