// The inventory messages: senders pack, the handler checks and applies.
#include "gamecore/player/invmsg.h"

#include <cstddef>
#include <cstring>

#include "gamecore/net/netmsg.h"
#include "gamecore/player/inventory.h"
#include "gamecore/player/playerobj.h"
#include "gamecore/skills/registry.h"

// Turns inventory operations into small byte messages and, on receipt, checks and applies them. A
// sender puts the opcode in byte 0 and its fields at fixed offsets, which the case with the same
// number in invMsgCallback reads back, so sender, case and kLength must change together. Items
// cross as offsets: invItemOffset makes one from a pointer and invItemAtOffset resolves it to a
// used entry or refuses it. inventoryInitNet stores the handle that the senders pass on, so it has
// to run before the first of them.
int32_t invMsgHandle = -1;

namespace {

// The least length accepted for each opcode. The 0 marks opcode 3 as carrying no message, and the
// handler drops it. Opcode 10, for example, needs 1 byte of opcode, 1 of player and four 16-bit
// values, 10 in all.
constexpr int kLength[11] = {13, 8, 8, 0, 4, 3, 4, 8, 16, 3, 10};

void put16(unsigned char* b, int v) {
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* b, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
}
// The cast restores the sign: bytes FF FF come back as -1 and not 65535, so the handler's tests
// for negative values work.
int16_t get16(const unsigned char* b) { return static_cast<int16_t>(b[0] | (b[1] << 8)); }
int32_t get32(const unsigned char* b) {
  return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}
// A player number of -1 is sent as byte FF and reads back as -1, which playerOk refuses.
int8_t s8(const unsigned char* b) { return static_cast<int8_t>(b[0]); }

void send(unsigned char* m, int length) { netSendMessage(invMsgHandle, m, length); }

bool playerOk(int n) { return n >= 0 && n < 4; }

// A skill of the registry, or a feat bit of the player's class tree.
bool knownSkillOrFeat(int n, int isSkill, int32_t id) {
  if (isSkill) return id >= 1 && id <= 61 && skills[id];
  // Zero is refused before the search because a tree row whose featBit is 0 would otherwise match
  // it.
  if (id == 0) return false;
  const int c = player[n].playerClass;
  // The class indexes gSkillTree next, so it must be in range first.
  if (c < 0 || c > 4) return false;
  for (const skillStruct& s : gSkillTree[c])
    if (s.featBit == static_cast<uint64_t>(static_cast<int64_t>(id))) return true;
  return false;
}

}  // namespace

// Tests only that the pointer lies inside the player array, not that it is the start of an entry;
// invItemAtOffset makes that test on receipt. Null or a pointer elsewhere gives -1, which is
// refused there.
int32_t invItemOffset(const item::description* d) {
  const unsigned char* base = reinterpret_cast<const unsigned char*>(player);
  const unsigned char* at = reinterpret_cast<const unsigned char*>(d);
  if (!d || at < base || at >= base + sizeof player) return -1;
  return static_cast<int32_t>(at - base);
}

// Takes the offset apart by division: whole player records, then the distance from the start of
// inventory, then whole lists, then whole entries. A remainder at the last step means the offset
// points inside an entry. This relies on entries being at the very start of item::list.
item::description* invItemAtOffset(int32_t offset, int* owner) {
  if (offset < 0 || static_cast<size_t>(offset) >= sizeof player) return nullptr;
  const int n = offset / static_cast<int32_t>(sizeof(playerStruct));
  const int32_t within = offset % static_cast<int32_t>(sizeof(playerStruct)) -
                         static_cast<int32_t>(offsetof(playerStruct, inventory));
  // An offset that falls before the inventory member gives a negative distance, and one past the
  // third list is too large.
  if (within < 0 || within >= static_cast<int32_t>(3 * sizeof(item::list))) return nullptr;
  const int list = within / static_cast<int32_t>(sizeof(item::list));
  const int32_t inList = within % static_cast<int32_t>(sizeof(item::list));
  if (inList % static_cast<int32_t>(sizeof(item::description)) != 0) return nullptr;
  const int index = inList / static_cast<int32_t>(sizeof(item::description));
  // The offset can also land in the list behind the entry array, hence the test against 64;
  // entries from count on are unused and refused too.
  if (index >= 64 || index >= player[n].inventory[list].count) return nullptr;
  if (owner) *owner = n;
  return &player[n].inventory[list].entries[index];
}

void inventoryInitNet() { invMsgHandle = netRegisterMessageHandler(invMsgCallback); }

void invMsgCallback(unsigned char* m, int length) {
  if (!m || length < 1) return;
  const int op = s8(m);
  // The op range is tested before it indexes kLength. A longer message passes, since only the
  // leading bytes are read.
  if (op < 0 || op > 10 || kLength[op] == 0 || length < kLength[op]) return;
  switch (op) {
    case 0: {
      const int n = s8(m + 1), column = get16(m + 2), index = get32(m + 4), row = get16(m + 8);
      const int list = s8(m + 10), screen = s8(m + 11), mode = s8(m + 12);
      // The list number must be proved good before it selects the inventory whose count bounds the
      // index.
      if (!playerOk(n) || list < 0 || list > 2 || index < 0 || index >= player[n].inventory[list].count) return;
      if (column < 0 || column > 8 || row < 0 || row > 74 || screen < 0 || screen > 3 || mode < 0 || mode > 2) return;
      inventoryGridDropItem(n, index, list, column, row, screen, mode);
      return;
    }
    case 1:
    case 2: {
      const int n = get16(m + 2);
      int owner = -1;
      item::description* d = invItemAtOffset(get32(m + 4), &owner);
      // The offset alone already names a player; it must be the same one the message names, or the
      // item would be handled under the wrong player's number.
      if (!playerOk(n) || !d || owner != n) return;
      if (op == 1)
        equipItem(n, d, s8(m + 1) != 0);
      else
        unequipItem(n, d);
      return;
    }
    case 4: {
      const int screen = s8(m + 1), n = s8(m + 2), levelUp = s8(m + 3);
      if (!playerOk(n) || screen < 0 || screen > 3) return;
      inventoryExit(screen, n, levelUp);
      return;
    }
    case 5: {
      const int n = s8(m + 1), mode = s8(m + 2);
      // Covers the values inventoryWieldMode picks itself, 5 for empty hands and 7 for two
      // weapons.
      if (!playerOk(n) || mode < 0 || mode > 7) return;
      player[n].wieldMode = static_cast<int8_t>(mode);
      resetPlayerAnimations(n);
      return;
    }
    case 6: {
      const int n = s8(m + 1), ability = get16(m + 2);
      if (!playerOk(n) || ability < 0 || ability > 3) return;
      inventoryAdjustAbility(n, ability);
      return;
    }
    case 7: {
      const int n = s8(m + 1), isSkill = s8(m + 2);
      const int32_t id = get32(m + 4);
      if (!playerOk(n) || !knownSkillOrFeat(n, isSkill, id)) return;
      inventoryAdjustSkill(n, isSkill, static_cast<long long>(id));
      return;
    }
    case 8: {
      const int n = s8(m + 1);
      const int32_t list = get32(m + 4), spec = get32(m + 8);
      int owner = -1;
      item::description* d = invItemAtOffset(get32(m + 12), &owner);
      if (!playerOk(n) || list < 0 || list > 2 || spec < 0 || !d || owner != n) return;
      shopItemSetAttributes(n, list, spec, d);
      return;
    }
    case 9: {
      const int n = s8(m + 1), level = s8(m + 2);
      if (!playerOk(n) || level < 1 || level > 50) return;
      player[n].level = static_cast<int8_t>(level);
      return;
    }
    case 10: {
      const int n = s8(m + 1);
      const int a = get16(m + 2), b = get16(m + 4), c = get16(m + 6), d = get16(m + 8);
      Player* obj = playerGetObject(n);
      if (!playerOk(n) || !obj || a < 0 || a > 7) return;
      obj->drinkPotion(a, b, c, d);
      return;
    }
    default: return;
  }
}

// Column and row take 16 bits and the index 32; the remaining fields take one byte each.
void msgInventoryGridDropItem(int n, int index, int list, int column, int row, int screen, int mode) {
  unsigned char m[13] = {0, static_cast<unsigned char>(n)};
  put16(m + 2, column);
  put32(m + 4, index);
  put16(m + 8, row);
  m[10] = static_cast<unsigned char>(list);
  m[11] = static_cast<unsigned char>(screen);
  m[12] = static_cast<unsigned char>(mode);
  send(m, 13);
}

void msgEquipItem(int n, item::description* d, int silent) {
  unsigned char m[8] = {1, static_cast<unsigned char>(silent)};
  put16(m + 2, n);
  // An item outside the player array is still sent, as -1, and the handler then drops the message.
  put32(m + 4, invItemOffset(d));
  send(m, 8);
}

void msgUnequipItem(int n, item::description* d) {
  unsigned char m[8] = {2, 0};
  put16(m + 2, n);
  put32(m + 4, invItemOffset(d));
  send(m, 8);
}

void msgInventoryExit(int screen, int n, int levelUp) {
  unsigned char m[4] = {4, static_cast<unsigned char>(screen), static_cast<unsigned char>(n),
                        static_cast<unsigned char>(levelUp)};
  send(m, 4);
}

void msgResetPlayerAnimations(int n, int wieldMode) {
  unsigned char m[3] = {5, static_cast<unsigned char>(n), static_cast<unsigned char>(wieldMode)};
  send(m, 3);
}

void msgInventoryAdjustAbility(int n, int ability) {
  unsigned char m[4] = {6, static_cast<unsigned char>(n)};
  put16(m + 2, ability);
  send(m, 4);
}

void msgInventoryAdjustSkill(int n, int isSkill, long long id) {
  // Byte 3 is filler that keeps the id at offset 4.
  unsigned char m[8] = {7, static_cast<unsigned char>(n), static_cast<unsigned char>(isSkill ? 1 : 0), 0};
  // Only the low 32 bits of the id travel, and knownSkillOrFeat widens them with their sign before
  // it compares feat bits.
  put32(m + 4, static_cast<int32_t>(id));
  send(m, 8);
}

void msgInvItemSetAttributes(int n, int list, int specification, item::description* d) {
  // Bytes 2 and 3 are filler, so the three 32-bit fields start at offset 4.
  unsigned char m[16] = {8, static_cast<unsigned char>(n), 0, 0};
  put32(m + 4, list);
  put32(m + 8, specification);
  put32(m + 12, invItemOffset(d));
  send(m, 16);
}

void msgLevelUp(int n, int level) {
  unsigned char m[3] = {9, static_cast<unsigned char>(n), static_cast<unsigned char>(level)};
  send(m, 3);
}

// The four values are cut to 16 signed bits. The handler checks the first for 0 to 7 and passes
// the others on unchecked to drinkPotion.
void msgDrinkPotion(int n, int a, int b, int c, int d) {
  unsigned char m[10] = {10, static_cast<unsigned char>(n)};
  put16(m + 2, a);
  put16(m + 4, b);
  put16(m + 6, c);
  put16(m + 8, d);
  send(m, 10);
}
