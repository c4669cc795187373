// Flat-file bundles: merging folders case-insensitively, finding files, and
// records that run past the block.
#include "frontend/core/files/viflatfile.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_capture.h"
#include "tools/writers/frontend/archive_writer.h"

namespace {

using toolwriters::Bytes;
using toolwriters::NamedFile;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string contents(const VIFlatFile* f) {
  return f && f->GetFileData() ? std::string(f->GetFileData(), f->GetFileLength()) : "<none>";
}

void parse(VIFlatFileStructure& s, const Bytes& b) {
  s.ParseFileStructureData(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
}

TEST(VIFlatFileTest, FoldersMergeIgnoringCaseAndPathsFindFiles) {
  // Three spellings of one folder must become a single directory, and the doubled slashes in the
  // last path must not create directories with empty names.
  Bytes bundle = toolwriters::flatBundle({{"cfg/hosts.txt", text("lobby")},
                                          {"CFG/options.txt", text("opts")},
                                          {"Cfg/HOSTS.TXT", text("second copy")},
                                          {"//top//deep/x.bin", text("x")}});
  VIFlatFileStructure root;
  LogCapture log;
  parse(root, bundle);
  // Four records give three log lines: the second hosts.txt is dropped without being announced.
  // Names appear as the first record spelled them.
  EXPECT_EQ(log.text(), "Adding flat file hosts.txt\nAdding flat file options.txt\nAdding flat file x.bin\n");
  EXPECT_STREQ(root.GetFileName(), "/");
  EXPECT_EQ(root.NumChildren(), 2);  // cfg and top

  // A leading slash is optional in a search, as the next lookups without one show.
  VIFlatFile* hosts = root.FindFile("/Cfg/HOSTS.TXT");
  EXPECT_EQ(contents(hosts), "lobby");  // the first copy wins
  EXPECT_EQ(contents(root.FindFile("cfg/options.txt")), "opts");
  EXPECT_EQ(contents(root.FindFile("top/deep/X.BIN")), "x");
  VIFlatFile* cfg = root.FindFile("cfg");
  EXPECT_EQ(cfg, nullptr);  // a path that ends at a directory
  for (const char* missing : {"", "/", "cfg/nothing", "nothing/hosts.txt", "cfg/hosts.txt/more"}) {
    VIFlatFile* f = root.FindFile(missing);
    if (std::string(missing) == "cfg/hosts.txt/more") {
      EXPECT_EQ(f, hosts);  // a file ends the search
    } else {
      EXPECT_EQ(f, nullptr) << missing;
    }
  }
  EXPECT_EQ(root.FindFile(nullptr), nullptr);
  EXPECT_EQ(hosts->GetFileType(), FlatFileTypeFile);
  EXPECT_EQ(hosts->GetFileLength(), 5);
}

TEST(VIFlatFileTest, RecordsThatRunPastTheBlockEndTheUnpacking) {
  // The one-file bundle is a prefix of the two-file bundle, so one.size() is where the second
  // record starts. A record is a 4-byte name length, the name, a 4-byte data length and the data,
  // which puts the data length of b.txt at 4 + 5 bytes into it.
  Bytes one = toolwriters::flatBundle({{"a.txt", text("first")}});
  Bytes full = toolwriters::flatBundle({{"a.txt", text("first")}, {"b.txt", text("second")}});
  struct Case {
    const char* what;
    Bytes block;
  };
  std::vector<Case> cases;
  Bytes longData = full;
  toolwriters::setU32(longData, one.size() + 4 + 5, 0x07000000);  // big-endian 7: one byte too many
  cases.push_back({"data longer than the rest", longData});
  Bytes hugeData = full;
  toolwriters::setU32(hugeData, one.size() + 4 + 5, 0xFFFFFFFF);
  cases.push_back({"data length of 4 GB", hugeData});
  Bytes hugeName = full;
  // Stored low byte first, this reads as 0xFFFFFFF0 in big-endian order. Taken as a signed int
  // that is -16, which a plain "greater than the rest" check would let through.
  toolwriters::setU32(hugeName, one.size(), 0xF0FFFFFF);
  cases.push_back({"name length past the block", hugeName});
  cases.push_back({"record cut inside its name length", Bytes(full.begin(), full.begin() + one.size() + 3)});
  // The cut keeps the whole name but only 2 of the 4 bytes of the data length.
  cases.push_back({"record cut inside its data length", Bytes(full.begin(), full.begin() + one.size() + 4 + 5 + 2)});
  Bytes overlong = one;
  // A record of a 1,024-byte path, inside the block, built by hand because
  // the writer refuses it.
  Bytes tail = {0, 0, 4, 0};
  // The bytes 0, 0, 4, 0 above are 1024 in big-endian order. The record is complete, so its path
  // length is the only reason to refuse it.
  tail.insert(tail.end(), 1024, 'n');
  tail.insert(tail.end(), {0, 0, 0, 2, 'o', 'k'});
  overlong.insert(overlong.end(), tail.begin(), tail.end());
  cases.push_back({"path too long for a path", overlong});
  // A bad record ends the unpacking but does not undo it: the file before it stays, and nothing of
  // the bad record is added.
  for (const Case& c : cases) {
    VIFlatFileStructure root;
    parse(root, c.block);
    EXPECT_EQ(contents(root.FindFile("a.txt")), "first") << c.what;
    EXPECT_EQ(root.NumChildren(), 1) << c.what;
  }
  // A path of 1,023 bytes is still a path.
  VIFlatFileStructure root;
  parse(root, toolwriters::flatBundle({{std::string(1023, 'n'), text("ok")}}));
  // The search uses capitals, so case is ignored over the full length too.
  EXPECT_EQ(contents(root.FindFile(std::string(1023, 'N').c_str())), "ok");
  // Nothing at all for no block.
  root.ParseFileStructureData(nullptr, 10);
  root.ParseFileStructureData("x", 0);
}

}  // namespace
