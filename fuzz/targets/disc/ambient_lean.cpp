// Ambient sound groups, the reader alone: the text (the input of "ambient")
// is read as the level's ambience and the groups it makes are checked to lie
// within their tables; nothing plays.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/harness.h"
#include "gamecore/sound/sound.h"

FUZZ_TARGET(ambient_lean) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  fuzzRefusable([&] {
    soundSetAmbientData(text.data());
    if (nmAmbientGroups < 0 || nmAmbientGroups > kAmbientGroups) fuzzFinding("a group count outside the table");
    for (int i = 0; i < nmAmbientGroups; ++i) {
      const ambientGroupRecord& g = ambientGroup[i];
      if (g.count < 0 || g.count > kAmbientMembers) fuzzFinding("a member count outside the group");
      for (int m = 0; m < g.count; ++m)
        if (!std::memchr(g.members[m].name, 0, sizeof g.members[m].name)) fuzzFinding("a member name unended");
    }
    soundSetAmbientData(nullptr);
  });
  return 0;
}

FUZZ_SEEDS(ambient_lean) { return {}; }
