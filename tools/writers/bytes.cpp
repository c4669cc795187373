#include "tools/writers/bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace toolwriters {

Bytes readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WriterError("cannot read '" + path + "'");
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeHostFile(const std::string& path, const Bytes& data) {
  std::filesystem::path p(path);
  std::error_code ec;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw WriterError("cannot write '" + path + "'");
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw WriterError("cannot write '" + path + "'");
}

}  // namespace toolwriters
