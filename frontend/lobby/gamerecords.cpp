#include "frontend/lobby/gamerecords.h"

#include <cstring>

namespace OrvanService {

GameAttrsNode::GameAttrsNode(bool flag_, const unsigned short* name_, const unsigned short* value_)
    : flag(flag_), name(textOf(name_)), value(textOf(value_)) {}

GameStatsNode::GameStatsNode(const unsigned short* name_, int value_) : name(textOf(name_)), value(value_) {}

void MatchGameAttrsImp::addMatchAttr(std::uint32_t attrId, const unsigned short* text, eRequiredLevel level) {
  MatchGameNode node(attrId, level);
  node.valueKind = MatchGameNode::kText;
  node.textValue = textOf(text);
  nodes.push_back(std::move(node));
}

void MatchGameAttrsImp::addMatchAttr(std::uint32_t attrId, std::uint32_t number, eRequiredLevel level) {
  MatchGameNode node(attrId, level);
  node.valueKind = MatchGameNode::kNumber;
  node.numberValue = number;
  nodes.push_back(std::move(node));
}

void MatchGameAttrsImp::addMatchAttr(std::uint32_t attrId, std::uint32_t low, std::uint32_t high,
                                     eRequiredLevel level) {
  MatchGameNode node(attrId, level);
  node.valueKind = MatchGameNode::kRange;
  node.rangeLow = low;
  node.rangeHigh = high;
  nodes.push_back(std::move(node));
}

void PlayerImp::setPlayerInfo(const unsigned short* name_, std::uint32_t number_, bool flag_, eGameOutcome outcome_) {
  name = textOf(name_);
  number = number_;
  flag = flag_;
  outcome = outcome_;
}

Blob::Blob(const std::uint8_t* bytes, std::uint32_t n) { assign(bytes, n); }

Blob& Blob::operator=(const Blob& other) {
  if (this != &other) assign(other.data.get(), other.size);
  return *this;
}

Blob& Blob::operator=(Blob&& other) noexcept {
  if (this != &other) {
    data = std::move(other.data);
    size = other.size;
    other.size = 0;
  }
  return *this;
}

void Blob::clear() {
  data.reset();
  size = 0;
}

void Blob::assign(const std::uint8_t* bytes, std::uint32_t n) {
  clear();
  if (n == 0) return;
  data.reset(new std::uint8_t[n]);
  std::memcpy(data.get(), bytes, n);
  size = n;
}

}  // namespace OrvanService

namespace Base {

using namespace OrvanService;

void put(ByteStream& s, const MatchGameNode& node) {
  putNumber<std::uint16_t>(s, node.valueKind);
  putNumber<std::uint32_t>(s, node.attrId);
  put(s, node.textValue);
  putNumber<std::uint32_t>(s, node.numberValue);
  putNumber<std::uint32_t>(s, node.rangeLow);
  putNumber<std::uint32_t>(s, node.rangeHigh);
  putNumber<std::uint16_t>(s, static_cast<std::uint16_t>(node.requiredLevel));
}

void get(ByteStream::ReadIterator& it, MatchGameNode& node) {
  node.valueKind = getNumber<std::uint16_t>(it);
  node.attrId = getNumber<std::uint32_t>(it);
  get(it, node.textValue);
  node.numberValue = getNumber<std::uint32_t>(it);
  node.rangeLow = getNumber<std::uint32_t>(it);
  node.rangeHigh = getNumber<std::uint32_t>(it);
  std::int16_t level = getNumber<std::int16_t>(it);
  if (!it.malformed() && level >= kRequiredLevelLowest && level <= kRequiredLevelHighest)
    node.requiredLevel = static_cast<eRequiredLevel>(level);
}

void put(ByteStream& s, const GameAttrsNode& node) {
  putBool(s, node.flag);
  put(s, node.name);
  put(s, node.value);
}

void get(ByteStream::ReadIterator& it, GameAttrsNode& node) {
  node.flag = getBool(it);
  get(it, node.name);
  get(it, node.value);
}

void put(ByteStream& s, const GameStatsNode& node) {
  put(s, node.name);
  putNumber<std::int32_t>(s, node.value);
}

void get(ByteStream::ReadIterator& it, GameStatsNode& node) {
  get(it, node.name);
  node.value = getNumber<std::int32_t>(it);
}

void put(ByteStream& s, const PlayerImp& player) {
  put(s, player.name);
  putNumber<std::uint32_t>(s, player.number);
  putBool(s, player.flag);
  putNumber<std::uint16_t>(s, static_cast<std::uint16_t>(player.outcome));
}

void get(ByteStream::ReadIterator& it, PlayerImp& player) {
  get(it, player.name);
  player.number = getNumber<std::uint32_t>(it);
  player.flag = getBool(it);
  std::int16_t outcome = getNumber<std::int16_t>(it);
  if (!it.malformed() && outcome >= kGameOutcomeLowest && outcome <= kGameOutcomeNone)
    player.outcome = static_cast<eGameOutcome>(outcome);
}

void put(ByteStream& s, const Blob& blob) {
  putNumber<std::uint32_t>(s, blob.getSize());
  if (blob.getSize()) s.put(blob.getData(), blob.getSize());
}

void get(ByteStream::ReadIterator& it, Blob& blob) {
  blob.clear();
  std::uint32_t size = getNumber<std::uint32_t>(it);
  if (size == 0 || !it.has(size)) return;
  blob.assign(it.stream->getBuffer() + it.offset, size);
  it.offset += size;
}

void put(ByteStream& s, const UserStats& stats) {
  putNumber<std::uint16_t>(s, stats.kind);
  for (std::uint32_t v : stats.values) putNumber<std::uint32_t>(s, v);
}

void get(ByteStream::ReadIterator& it, UserStats& stats) {
  stats.kind = getNumber<std::uint16_t>(it);
  for (std::uint32_t& v : stats.values) v = getNumber<std::uint32_t>(it);
}

}  // namespace Base
