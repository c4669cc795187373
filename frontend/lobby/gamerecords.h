// The value records that lobby messages carry besides numbers and texts:
// matching attributes, game attributes, game statistics, player records,
// opaque byte blocks and a user's statistics, with their byte-stream forms
// (one Base::put and one Base::get per type). Records copy deeply: a
// request keeps its own copies, so a caller may drop its records as soon as
// the operation returns.
//
// Reading is bounded like every reader of the byte stream: a count, text or
// block the message cannot hold marks the iterator malformed. Of the number
// fields only the two enumerations are screened: a level outside 0 to 3 or
// an outcome outside 1 to 4 leaves the field as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frontend/lobby/bytestream.h"

namespace OrvanService {

// A copy of a zero-terminated 16-bit text; null gives the empty text.
inline Base::string16 textOf(const unsigned short* text) { return text ? Base::string16(text) : Base::string16(); }

// The level an attribute requires of a match; the service gives the four
// values their meaning.
enum eRequiredLevel : std::int32_t { kRequiredLevelLowest = 0, kRequiredLevelHighest = 3 };
// A player's outcome of a game; 4 is the value of a new player record.
enum eGameOutcome : std::int32_t { kGameOutcomeLowest = 1, kGameOutcomeNone = 4 };
// Carried by the start-game request unchanged; the service defines the values.
enum eGameType : std::uint32_t {};

// One matching attribute: a text, a number or a range.
class MatchGameNode {
 public:
  enum ValueKind : std::uint16_t { kText = 0, kNumber = 1, kRange = 2 };

  MatchGameNode() = default;
  MatchGameNode(std::uint32_t attrId_, eRequiredLevel level) : attrId(attrId_), requiredLevel(level) {}
  virtual ~MatchGameNode() = default;
  MatchGameNode(const MatchGameNode&) = default;
  MatchGameNode& operator=(const MatchGameNode&) = default;

  std::uint16_t valueKind = kText;
  std::uint32_t attrId = 0;
  Base::string16 textValue;
  // Fields the kind does not use stay 0.
  std::uint32_t numberValue = 0;
  std::uint32_t rangeLow = 0;
  std::uint32_t rangeHigh = 0;
  eRequiredLevel requiredLevel = kRequiredLevelLowest;
};

// One game attribute.
class GameAttrsNode {
 public:
  GameAttrsNode() = default;
  GameAttrsNode(bool flag, const unsigned short* name, const unsigned short* value);
  virtual ~GameAttrsNode() = default;
  GameAttrsNode(const GameAttrsNode&) = default;
  GameAttrsNode& operator=(const GameAttrsNode&) = default;

  bool flag = false;
  Base::string16 name;
  Base::string16 value;
};

// One game statistic.
class GameStatsNode {
 public:
  GameStatsNode() = default;
  GameStatsNode(const unsigned short* name, int value);
  virtual ~GameStatsNode() = default;
  GameStatsNode(const GameStatsNode&) = default;
  GameStatsNode& operator=(const GameStatsNode&) = default;

  Base::string16 name;
  std::int32_t value = 0;
};

// The implementation of a list record: its nodes in the order added. No
// test for duplicates and no bound on their number.
template <typename Node>
class NodeList {
 public:
  virtual ~NodeList() = default;
  std::vector<Node>& getNodeList() { return nodes; }
  const std::vector<Node>& getNodeList() const { return nodes; }
  void setNodeList(const std::vector<Node>& list) { nodes = list; }

 protected:
  std::vector<Node> nodes;
};

class MatchGameAttrsImp : public NodeList<MatchGameNode> {
 public:
  void addMatchAttr(std::uint32_t attrId, const unsigned short* text, eRequiredLevel level);
  void addMatchAttr(std::uint32_t attrId, std::uint32_t number, eRequiredLevel level);
  // The range is kept as given, whichever end is larger.
  void addMatchAttr(std::uint32_t attrId, std::uint32_t low, std::uint32_t high, eRequiredLevel level);
};

class GameAttrsImp : public NodeList<GameAttrsNode> {
 public:
  void addNode(bool flag, const unsigned short* name, const unsigned short* value) {
    nodes.emplace_back(flag, name, value);
  }
};

class GameStatsImp : public NodeList<GameStatsNode> {
 public:
  void addNode(const unsigned short* name, int value) { nodes.emplace_back(name, value); }
};

class PlayerImp {
 public:
  void setPlayerInfo(const unsigned short* name, std::uint32_t number, bool flag, eGameOutcome outcome);

  Base::string16 name;
  std::uint32_t number = 0;
  bool flag = false;
  eGameOutcome outcome = kGameOutcomeNone;
};

// A handle that owns exactly one implementation and copies it deeply;
// assigning a record to itself changes nothing.
template <typename Imp>
class RecordHandle {
 public:
  RecordHandle() : imp(new Imp) {}
  RecordHandle(const RecordHandle& other) : imp(new Imp(*other.imp)) {}
  RecordHandle& operator=(const RecordHandle& other) {
    if (this != &other) {
      imp.reset();
      imp.reset(new Imp(*other.imp));
    }
    return *this;
  }
  Imp& getImp() { return *imp; }
  const Imp& getImp() const { return *imp; }
  // Replaces the implementation by a new, empty one (reading starts there).
  void resetImp() {
    imp.reset();
    imp.reset(new Imp);
  }

 protected:
  ~RecordHandle() = default;
  std::unique_ptr<Imp> imp;
};

// The list records are handles with a virtual destructor.
template <typename Imp>
class VirtualRecordHandle : public RecordHandle<Imp> {
 public:
  VirtualRecordHandle() = default;
  VirtualRecordHandle(const VirtualRecordHandle&) = default;
  VirtualRecordHandle& operator=(const VirtualRecordHandle&) = default;
  virtual ~VirtualRecordHandle() = default;
};

class MatchGameAttrs : public VirtualRecordHandle<MatchGameAttrsImp> {
 public:
  void addMatchAttr(std::uint32_t attrId, const unsigned short* text, eRequiredLevel level) {
    imp->addMatchAttr(attrId, text, level);
  }
  void addMatchAttr(std::uint32_t attrId, std::uint32_t number, eRequiredLevel level) {
    imp->addMatchAttr(attrId, number, level);
  }
  void addMatchAttr(std::uint32_t attrId, std::uint32_t low, std::uint32_t high, eRequiredLevel level) {
    imp->addMatchAttr(attrId, low, high, level);
  }
};

class GameAttrs : public VirtualRecordHandle<GameAttrsImp> {
 public:
  void addAttr(bool flag, const unsigned short* name, const unsigned short* value) { imp->addNode(flag, name, value); }
};

class GameStats : public VirtualRecordHandle<GameStatsImp> {
 public:
  void addStat(const unsigned short* name, int value) { imp->addNode(name, value); }
};

class Player : public RecordHandle<PlayerImp> {
 public:
  Player() = default;
  void setPlayerInfo(const unsigned short* name, std::uint32_t number, bool flag, eGameOutcome outcome) {
    imp->setPlayerInfo(name, number, flag, outcome);
  }
};

// An opaque byte block; the client never looks inside.
class Blob {
 public:
  Blob() = default;
  // Copies `size` bytes; with size 0 nothing is taken and `data` not read.
  Blob(const std::uint8_t* data, std::uint32_t size);
  Blob(const Blob& other) : Blob(other.data.get(), other.size) {}
  Blob& operator=(const Blob& other);
  Blob(Blob&& other) noexcept : data(std::move(other.data)), size(other.size) { other.size = 0; }
  Blob& operator=(Blob&& other) noexcept;

  // Null when the block is empty.
  const std::uint8_t* getData() const { return data.get(); }
  std::uint32_t getSize() const { return size; }
  // Back to empty (no bytes, null data).
  void clear();
  // Takes a copy of n bytes (none when n is 0).
  void assign(const std::uint8_t* bytes, std::uint32_t n);

 private:
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t size = 0;
};

// A blob on the wire is at least its u32 size.
inline constexpr std::uint32_t wireMinBytes(const Blob*) { return 4; }

// A user's statistics as the service keeps them: a 16-bit field and twelve
// counts, whose meaning the service sets; the client only carries them.
class UserStats {
 public:
  static constexpr std::size_t kValueCount = 12;
  static constexpr std::size_t kWireSize = 2 + 4 * kValueCount;

  std::uint16_t kind = 0;
  std::uint32_t values[kValueCount] = {};
};
static_assert(UserStats::kWireSize == 50, "a user statistics record is 50 bytes on the wire");

// Sets every referenced number to the least of them (unsigned comparison).
template <typename... More>
void setMin(std::uint32_t& a, std::uint32_t& b, More&... more) {
  static_assert(sizeof...(More) <= 3, "two to five numbers");
  std::uint32_t least = a < b ? a : b;
  ((least = more < least ? more : least), ...);
  a = b = least;
  ((more = least), ...);
}

}  // namespace OrvanService

namespace Base {

void put(ByteStream& s, const OrvanService::MatchGameNode& node);
void get(ByteStream::ReadIterator& it, OrvanService::MatchGameNode& node);
void put(ByteStream& s, const OrvanService::GameAttrsNode& node);
void get(ByteStream::ReadIterator& it, OrvanService::GameAttrsNode& node);
void put(ByteStream& s, const OrvanService::GameStatsNode& node);
void get(ByteStream::ReadIterator& it, OrvanService::GameStatsNode& node);
void put(ByteStream& s, const OrvanService::PlayerImp& player);
void get(ByteStream::ReadIterator& it, OrvanService::PlayerImp& player);
void put(ByteStream& s, const OrvanService::Blob& blob);
void get(ByteStream::ReadIterator& it, OrvanService::Blob& blob);
void put(ByteStream& s, const OrvanService::UserStats& stats);
void get(ByteStream::ReadIterator& it, OrvanService::UserStats& stats);

// A list record: u32 count, then the nodes. It is written from a copy of
// its nodes, so the count always matches what follows; reading replaces
// the whole list (a count above the list limit reads as malformed, empty).
template <typename Node>
void put(ByteStream& s, const OrvanService::NodeList<Node>& list) {
  AutoArray<Node> copy;
  copy.items = list.getNodeList();
  copy.pack(s);
}

template <typename Node>
void get(ByteStream::ReadIterator& it, OrvanService::NodeList<Node>& list) {
  AutoArray<Node> read;
  read.unpack(it);
  list.setNodeList(read.items);
}

// A handle is written as its implementation; reading starts from a new one.
template <typename Imp>
void put(ByteStream& s, const OrvanService::RecordHandle<Imp>& handle) {
  put(s, handle.getImp());
}

template <typename Imp>
void get(ByteStream::ReadIterator& it, OrvanService::RecordHandle<Imp>& handle) {
  handle.resetImp();
  get(it, handle.getImp());
}

}  // namespace Base
