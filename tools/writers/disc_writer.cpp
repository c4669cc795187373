#include "tools/writers/disc_writer.h"

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace toolwriters {

namespace {

bool isDChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool validComponent(const std::string& name, bool file) {
  if (name.empty() || name.size() > (file ? 30u : 31u) || name.front() == '.') return false;
  int dots = 0;
  for (char c : name) {
    if (c == '.' && file) {
      ++dots;
    } else if (!isDChar(c)) {
      return false;
    }
  }
  return dots <= 1;
}

std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// True when every entry under folder has a disc name: a disc built before.
bool looksLikeDisc(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    bool dir = it->is_directory(ec);
    if (!validComponent(it->path().filename().string(), !dir)) return false;
  }
  return !ec;
}

}  // namespace

std::string DiscFolderWriter::isoPath(const std::string& discPath) {
  std::vector<std::string> parts = split(discPath);
  if (parts.empty()) throw WriterError("empty disc path");
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string up;
    for (char c : parts[i]) up += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (!validComponent(up, i + 1 == parts.size()))
      throw WriterError("'" + parts[i] + "' in '" + discPath + "' is not an ISO 9660 name");
    if (!out.empty()) out += '/';
    out += up;
  }
  return out;
}

void DiscFolderWriter::addFile(const std::string& discPath, Bytes data) {
  std::string path = isoPath(discPath);
  if (files_.count(path)) throw WriterError("'" + path + "' is on the disc twice");
  for (const auto& entry : files_) {
    if (entry.first.rfind(path + "/", 0) == 0 || path.rfind(entry.first + "/", 0) == 0)
      throw WriterError("'" + path + "' is both a file and a folder");
  }
  std::string data_folder = std::string(kDiscDataFolder) + "/";
  if (path.rfind(data_folder, 0) == 0 && path.find('/', data_folder.size()) == std::string::npos) {
    std::string identifier = path.substr(data_folder.size()) + ";1";
    if (identifier.size() > static_cast<size_t>(kDiscDataIdentifierChars))
      throw WriterError("'" + path + "': names in the data folder have at most 13 characters");
    int count = 0;
    for (const auto& entry : files_)
      if (entry.first.rfind(data_folder, 0) == 0) ++count;
    if (count + 1 + 2 > kDiscDataFolderRecords)
      throw WriterError("the data folder holds at most 766 files");
  }
  files_[path] = std::move(data);
}

void DiscFolderWriter::write(const std::string& folder) const {
  fs::path target(folder);
  fs::path staging = target;
  staging += ".building";
  std::error_code ec;
  fs::remove_all(staging, ec);
  for (const auto& [path, data] : files_) writeHostFile((staging / path).string(), data);
  fs::create_directories(staging, ec);
  if (fs::exists(target)) {
    if (!fs::is_directory(target) || !looksLikeDisc(target))
      throw WriterError("'" + folder + "' exists and is not a disc folder; not replacing it");
    fs::remove_all(target, ec);
    if (ec) throw WriterError("cannot remove '" + folder + "': " + ec.message());
  }
  fs::rename(staging, target, ec);
  if (ec) throw WriterError("cannot move the disc into '" + folder + "': " + ec.message());
}

}  // namespace toolwriters
