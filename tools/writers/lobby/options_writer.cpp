#include "tools/writers/lobby/options_writer.h"

#include <cstring>

namespace toolwriters {

namespace {

void putText(Bytes& out, const std::string& text, size_t field) {
  if (text.size() > field) throw WriterError("game.opt: a text longer than its field");
  putBytes(out, text.data(), text.size());
  out.resize(out.size() + field - text.size(), 0);
}

void putFloat(Bytes& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  putU32(out, bits);
}

}  // namespace

Bytes gameOptionsFile(const GameOptionsFields& f) {
  Bytes out;
  putU32(out, f.version);
  putU8(out, f.battleMusic);
  putU8(out, f.soundOutput);
  putU8(out, f.cameraType);
  putU8(out, f.cameraAxis);
  putFloat(out, f.volume0);
  putFloat(out, f.volume1);
  putText(out, f.username, 64);
  putText(out, f.password, 64);
  putU8(out, 0);
  putU8(out, f.compactKeyboard);
  putU8(out, f.switchA);
  putU8(out, f.switchB);
  putU8(out, f.switchC);
  putU8(out, f.autoAttack);
  putU8(out, 0);
  putU8(out, f.switchD);
  if (f.homeShardName.size() > 32) throw WriterError("game.opt: a home server name longer than 32 units");
  for (size_t i = 0; i < 32; ++i) putU16(out, i < f.homeShardName.size() ? f.homeShardName[i] : 0);
  putU8(out, f.language);
  out.resize(out.size() + 807, 0);
  putU32(out, f.marker);
  return out;
}

}  // namespace toolwriters
