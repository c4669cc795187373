// A disc folder built by the project's writers in a fresh temporary folder,
// mounted as the host's disc while alive.
#pragma once

#include <string>

#include "tools/writers/disc_writer.h"

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string sub(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class MountedDisc {
 public:
  // Writes the layers' folders and mounts them (one layer, or two when
  // layer1 is given). Fails the test when mounting fails.
  explicit MountedDisc(const toolwriters::DiscFolderWriter& layer0);
  MountedDisc(const toolwriters::DiscFolderWriter& layer0, const toolwriters::DiscFolderWriter& layer1);
  // Mounts a disc folder already written, as it is.
  explicit MountedDisc(const std::string& writtenFolder);
  ~MountedDisc();
  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
};
