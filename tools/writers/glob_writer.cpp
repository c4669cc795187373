#include "tools/writers/glob_writer.h"

namespace toolwriters {

namespace {
constexpr size_t kDirectoryBytes = 2048;
constexpr size_t kRecordBytes = 40;
constexpr size_t kNameBytes = 36;
constexpr size_t kMaxMembers = 51;
}  // namespace

void GlobWriter::add(const std::string& lumpName, Bytes lump) {
  members_.emplace_back(lumpName, std::move(lump));
}

Bytes GlobWriter::build() const {
  if (members_.size() > kMaxMembers) throw WriterError("a glob holds at most 51 lumps");
  Bytes out(kDirectoryBytes, 0);
  for (size_t i = 0; i < members_.size(); ++i) {
    const auto& [name, lump] = members_[i];
    if (name.empty() || name.size() >= kNameBytes)
      throw WriterError("glob member name '" + name + "' must have 1 to 35 characters");
    if (lump.empty()) throw WriterError("glob member '" + name + "' is empty");
    std::copy(name.begin(), name.end(), out.begin() + static_cast<long>(i * kRecordBytes));
    setU32(out, i * kRecordBytes + kNameBytes, static_cast<uint32_t>(lump.size()));
  }
  for (const auto& member : members_) {
    putBytes(out, member.second.data(), member.second.size());
    padTo(out, 2048);
  }
  return out;
}

}  // namespace toolwriters
