// A compiled Small script from the scripts/ folder beside a test, run as the
// level's script, and its public functions called with whole-number arguments.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gamecore/objects/script.h"
#include "platform/amx.h"
#include "tools/writers/bytes.h"

namespace testscript {

// `testFile` is the test's __FILE__; `image` holds the control block and the
// program for as long as the script runs.
inline void load(toolwriters::Bytes& image, const std::string& testFile, const char* amx) {
  const std::string path = testFile.substr(0, testFile.rfind('/')) + "/scripts/" + amx;
  const toolwriters::Bytes program = toolwriters::readHostFile(path);
  image.assign(kScriptControlBlockSize, 0);
  image.insert(image.end(), program.begin(), program.end());
  scriptSetScript(image.data(), static_cast<int>(image.size()));
  ASSERT_NE(curScriptPtr, nullptr) << path;
}

inline cell call(const char* name, std::vector<cell> args = {}) {
  int index = 0;
  EXPECT_EQ(amx_FindPublic(&scriptAmx, name, &index), AMX_ERR_NONE) << name;
  cell result = -99;
  EXPECT_EQ(amx_Execv(&scriptAmx, &result, index, static_cast<int>(args.size()), args.data()), AMX_ERR_NONE)
      << name;
  return result;
}

}  // namespace testscript
