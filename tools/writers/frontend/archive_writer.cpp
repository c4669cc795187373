#include "tools/writers/frontend/archive_writer.h"

namespace toolwriters {

namespace {
void putBE32(Bytes& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

Bytes flatBundle(const std::vector<NamedFile>& files) {
  Bytes out;
  for (const NamedFile& f : files) {
    if (f.name.size() >= 1024) throw WriterError("bundle: path of 1,024 bytes or more");
    putBE32(out, static_cast<uint32_t>(f.name.size()));
    putBytes(out, f.name.data(), f.name.size());
    putBE32(out, static_cast<uint32_t>(f.data.size()));
    putBytes(out, f.data.data(), f.data.size());
  }
  return out;
}

uint32_t wadNameHash(const std::string& name) {
  if (name.size() > 255) throw WriterError("wad: name longer than 255 bytes");
  uint32_t h = 0;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    h = h * 131u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  }
  return h;
}

Bytes wadArchive(const std::vector<NamedFile>& files, int32_t version) {
  Bytes out;
  putBytes(out, "WADF", 4);
  putU32(out, static_cast<uint32_t>(version));
  putU32(out, static_cast<uint32_t>(files.size()));
  size_t tableEnd = 12 + 16 * files.size();
  uint32_t skip = tableEnd > 256 ? static_cast<uint32_t>(tableEnd - 256) : 0;
  uint32_t offset = skip;
  for (const NamedFile& f : files) {
    putU32(out, wadNameHash(f.name));
    putU32(out, offset);
    putU32(out, static_cast<uint32_t>(f.data.size()));
    putU32(out, 0);
    offset += static_cast<uint32_t>(f.data.size());
  }
  while (out.size() < 256) out.push_back(0);
  for (const NamedFile& f : files) putBytes(out, f.data.data(), f.data.size());
  return out;
}

}  // namespace toolwriters
