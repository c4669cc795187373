#include "tests/support/disc_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "platform/storage/disc.h"

TempFolder::TempFolder() {
  static std::atomic<int> counter{0};
  std::filesystem::path p = std::filesystem::temp_directory_path() /
                            ("fourfold-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  path_ = p.string();
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

MountedDisc::MountedDisc(const toolwriters::DiscFolderWriter& layer0) {
  layer0.write(folder_.sub("L0"));
  EXPECT_TRUE(hostDiscMount(folder_.sub("L0")));
}

MountedDisc::MountedDisc(const toolwriters::DiscFolderWriter& layer0,
                         const toolwriters::DiscFolderWriter& layer1) {
  layer0.write(folder_.sub("L0"));
  layer1.write(folder_.sub("L1"));
  EXPECT_TRUE(hostDiscMount(folder_.sub("L0"), folder_.sub("L1")));
}

MountedDisc::MountedDisc(const std::string& writtenFolder) { EXPECT_TRUE(hostDiscMount(writtenFolder)); }

MountedDisc::~MountedDisc() {
  hostDiscUnmount();
  hostDiscClearFaults();
  hostDiscResetStats();
}
