// The entities of a generated level and the monster spawners of every level.
// A generated level has no entity list of its own: each record of the source
// world's object block that lies inside a piece is made once for every
// placed copy of that piece, moved and turned with it. Records with "!!!"
// tags get tags derived from the generated level (the levels its exits lead
// to, their orientation); "MSpawn" records place monsters by chance around
// themselves, clear of other objects.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamecore/kernel/emath.h"
#include "gamecore/kernel/gameloop.h"
#include "gamecore/objects/objfind.h"
#include "gamecore/objects/object.h"
#include "gamecore/objects/objrecord.h"
#include "gamecore/world/megatile_internal.h"
#include "gamecore/world/world.h"
#include "platform/log.h"

// Turns source records into the objects of a generated level, and holds the tag pools and random
// monster placement this needs. megatileEntitize resets the shared state, sends each record to
// Dispatch for each copy of its piece, then makes the entities that had to wait for the level
// table, and last the barrier lines from the traced outline. Tag lists are built one at a time:
// set pmlistStart and clear pmOverflow, add tags, close with addpmlistptrscap, then check
// pmOverflow.
MegatileDynamicLevel dynlevels[16];
int dynlevelcount = 0;

namespace {

constexpr int kPoolChars = 4096;
constexpr int kPoolPointers = 256;
constexpr int kDelayed = 16;
constexpr int kDynamicLevels = 16;

char pmlistchars[kPoolChars];
int pmlistcharsUsed = 0;
char* pmlistptrs[kPoolPointers];
int pmlistptrsUsed = 0;
int pmlistStart = 0;      // the list being built
bool pmOverflow = false;  // a pool ran out since the list began
// Appended to the next new level's name; each "!!!dynamicnewworld" tag raises it by its second
// argument.
int levsuffix = 0;
int kittencount = 0;

// An entity put off to the second pass, already moved and turned. className and tags are borrowed
// from the record, so they must stay valid until that pass is over.
struct delayedEntity {
  Point3 position;
  char* className;
  int16_t yaw;
  char** tags;
  uint8_t rotation;
};

bool sameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}
bool startsIgnoringCase(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix)
    if (!*s || std::tolower(static_cast<unsigned char>(*s)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}
bool containsIgnoringCase(const char* s, const char* part) {
  for (; *s; ++s)
    if (startsIgnoringCase(s, part)) return true;
  return false;
}

// The value of the first tag beginning with key ("chance="); null when none.
const char* tagValue(char** tags, const char* key) {
  const size_t n = std::strlen(key);
  for (char** t = tags; t && *t; ++t)
    if (std::strncmp(*t, key, n) == 0) return *t + n;
  return nullptr;
}

// With filtering on and no filter function set, nothing is created.
bool creates(const char* name, bool filtered) {
  return !filtered || (userFilterFunction && userFilterFunction(const_cast<char*>(name)));
}

void create(char* name, Point3 pos, short yaw, char** tags, bool filtered) {
  if (creates(name, filtered)) objectCreateByName(name, pos, yaw, tags);
}

// ---- spawners ----------------------------------------------------------------------------------
float drawE() { return static_cast<float>(randNext(&eRandState)) / 65536.0f; }

struct TypeEntry {
  const char* text;  // from the entry's first character
  char name[32];     // the class name alone
  bool always = false, once = false, used = false;
  const char* groupTags = nullptr;  // after the name, inside "(...)"
  int groupLength = 0;
};

// "n,entry,entry,...": entries split at commas outside parentheses.
int parseTypes(const char* list, TypeEntry* out, int capacity) {
  if (!list) return 0;
  char* end = nullptr;
  long n = std::strtol(list, &end, 10);
  if (end == list) return 0;
  n = std::min<long>(std::max<long>(n, 0), capacity);
  const char* at = std::strchr(list, ',');
  int count = 0;
  // For "2,goblin-A,(orc-O;hp=5)" this gives goblin, flagged always, and orc, flagged once, with
  // the group text ";hp=5" of length 5. A count larger than the list simply ends at the last
  // entry.
  while (at && count < n) {
    ++at;
    TypeEntry& e = out[count];
    e = TypeEntry{};
    e.text = at;
    const bool group = *at == '(';
    const char* p = group ? at + 1 : at;
    size_t len = std::strcspn(p, group ? ",;-)" : ",-");
    std::snprintf(e.name, sizeof e.name, "%.*s", static_cast<int>(std::min<size_t>(len, sizeof e.name - 1)), p);
    p += len;
    if (*p == '-') {
      for (++p; *p && *p != ',' && *p != ';' && *p != ')'; ++p) {
        if (*p == 'A' || *p == 'a') e.always = true;
        if (*p == 'O' || *p == 'o') e.once = true;
      }
    }
    int depth = group ? 1 : 0;
    if (group) {
      e.groupTags = p;
      while (*p && depth > 0) {
        if (*p == '(') ++depth;
        if (*p == ')' && --depth == 0) break;
        ++p;
      }
      e.groupLength = static_cast<int>(p - e.groupTags);
      if (*p == ')') ++p;
    }
    // Searched from behind the group's closing parenthesis, so commas inside a group start no
    // entry.
    at = std::strchr(p, ',');
    ++count;
  }
  return count;
}

// The interned tags of a group "(name-flags;tag;tag)": split at ";" outside
// nested parentheses.
char** groupTagList(const TypeEntry& e) {
  // Text before the first ";" is skipped. A group without tags gives an empty list; null comes
  // back only when a pool ran out.
  pmlistStart = pmlistptrsUsed;
  pmOverflow = false;
  const char* p = e.groupTags;
  const char* end = p + e.groupLength;
  while (p < end) {
    if (*p != ';') {
      ++p;
      continue;
    }
    const char* q = ++p;
    int depth = 0;
    while (q < end && (depth > 0 || *q != ';')) {
      if (*q == '(') ++depth;
      if (*q == ')') --depth;
      ++q;
    }
    char text[256];
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(q - p), p);
    addpmlistptrs(addpmlist(text));
    p = q;
  }
  char** list = addpmlistptrscap();
  return pmOverflow ? nullptr : list;
}

// Class names handed to the factory stay for the objects' lifetime: a table
// of its own that no level empties.
char* internClassName(const char* name) {
  static char names[128][32];
  static int used = 0;
  for (int i = 0; i < used; ++i)
    if (std::strcmp(names[i], name) == 0) return names[i];
  if (used == 128) return nullptr;
  std::snprintf(names[used], sizeof names[used], "%s", name);
  return names[used++];
}

// Tries to place one monster; without a free spot nothing is made. An entry with a group uses that
// group's tags, any other the spawner's own list. A clearRadius of -1 asks for the radius of the
// class. The filter is asked after the spot search, so the search draws its random numbers either
// way, while the yaw is drawn only once the filter has passed.
void spawn(Point3 position, int radius, int line, short yaw, const TypeEntry& entry, bool filtered, char** tags,
           int clearRadius) {
  char** list = tags;
  if (entry.groupTags) {
    list = groupTagList(entry);
    if (!list) {
      hostPrintf("spawner: the tag pools are full, '%s' not spawned\n", entry.name);
      return;
    }
  }
  if (clearRadius == -1) clearRadius = getClearradius(entry.name);
  char found = 0;
  const Point3 spot = objectFindEmptySpotMonsterspawn(position, radius, line, yaw, clearRadius, &found);
  if (!found) return;
  char* name = internClassName(entry.name);
  if (!name) {
    hostPrintf("spawner: too many class names, '%s' not spawned\n", entry.name);
    return;
  }
  if (!creates(name, filtered)) return;
  const short monsterYaw = static_cast<short>(randNext(&eRandState));
  objectCreateByName(name, spot, monsterYaw, list);
}

// The first available entry at index k or above, k drawn over the available
// count; -1 when every entry is used up.
int pickEntry(TypeEntry* entries, int n) {
  int available = 0;
  for (int i = 0; i < n; ++i) available += !entries[i].used;
  if (available == 0) return -1;
  const int k = static_cast<int>(static_cast<float>(available) * drawE());
  for (int i = k; i < n; ++i)
    if (!entries[i].used) return i;
  return -1;
}

}  // namespace

// ---- the tag pools -------------------------------------------------------------------------------

void megatileResetTagPools() {
  // Later lists overwrite the earlier ones, so pointers into the pools are good only until this
  // call.
  pmlistcharsUsed = pmlistptrsUsed = pmlistStart = 0;
  pmOverflow = false;
}

// Equal texts get the same pointer, which lets addpmlistptrscap compare lists by pointer. Tails
// are shared: with "name=kitten1" stored, "kitten1" returns its sixth character, so a stored text
// must not be altered. Null means a null argument or, with pmOverflow set, no room.
char* addpmlist(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  // A stored text, or the tail of one, equal to the text.
  for (int at = 0; at < pmlistcharsUsed;) {
    const size_t len = std::strlen(pmlistchars + at);
    if (len >= n && std::strcmp(pmlistchars + at + len - n, text) == 0) return pmlistchars + at + len - n;
    at += static_cast<int>(len) + 1;
  }
  if (pmlistcharsUsed + static_cast<int>(n) + 1 > kPoolChars) {
    pmOverflow = true;
    return nullptr;
  }
  char* out = pmlistchars + pmlistcharsUsed;
  std::memcpy(out, text, n + 1);
  pmlistcharsUsed += static_cast<int>(n) + 1;
  return out;
}

// A tag that does not fit is left out and noted in pmOverflow. The list can still be closed after
// that, so callers have to check the flag and not just the list.
void addpmlistptrs(char* tag) {
  if (!tag) {
    pmOverflow = true;  // its text did not fit
    return;
  }
  if (pmlistptrsUsed >= kPoolPointers - 1) {  // room stays for the closing null
    pmOverflow = true;
    return;
  }
  pmlistptrs[pmlistptrsUsed++] = tag;
}

// Walks back from a list's closing null to its first entry, stopping at the null of the list
// before or at base.
char** backtrace(char** p, char** base) {
  while (p > base && p[-1]) --p;
  return p;
}

// Closes the open list with a null and returns its start. If an identical list exists, the new
// slots are given back and the older list is returned. A list without tags is an empty list, not
// null; null means that not even the terminator fitted.
char** addpmlistptrscap() {
  if (pmlistptrsUsed >= kPoolPointers) {
    pmOverflow = true;
    pmlistptrsUsed = pmlistStart;
    return nullptr;
  }
  pmlistptrs[pmlistptrsUsed++] = nullptr;
  const int start = static_cast<int>(backtrace(&pmlistptrs[pmlistptrsUsed - 1], pmlistptrs) - pmlistptrs);
  const int length = pmlistptrsUsed - start;
  // An identical earlier list (same pointers, same order, ended alike) serves.
  for (int at = 0; at + length <= start;) {
    // length includes the closing null and at stops only at list starts, so a match is a whole
    // list and never the part of a longer one.
    if (std::memcmp(&pmlistptrs[at], &pmlistptrs[start], sizeof(char*) * size_t(length)) == 0) {
      pmlistptrsUsed = start;
      pmlistStart = pmlistptrsUsed;
      return &pmlistptrs[at];
    }
    while (pmlistptrs[at]) ++at;
    ++at;
  }
  pmlistStart = pmlistptrsUsed;
  return &pmlistptrs[start];
}

// ---- spawners ----------------------------------------------------------------------------------

int getClearradius(const char* name) {
  struct Row {
    int radius;
    const char* names;
  };
  static const Row rows[] = {
      {11, "powderkeg"},
      {12, "vaseweb dt_chest cavchest schest coldbox ocechest gobchest moschest cauldron deathweb venchest"},
      {14, "firebeetle lbeetle bbeetle"},
      {15, "blackwidow dt_potb mummydso mummydsh mummyeso mummyesh mummytso mummytsh mummyelitesoldier baskcold demon "
           "greenpot"},
      {16, "barrel"},
      {17, "gothpot2"},
      {18, "goblinrecruit goblinsoldier goblinleader goblinarcher goblinshaman goblin orc orcrecruit orcsoldier orcleader "
           "orcarcher orcshaman ghoul vampire mudgrell ghulblue lavakeg watskel"},
      {20, "woodelfarcher woodelfspear woodelfsoldier npc gothpot1 ant cthulu"},
      {22, "chest chestcav chestfuneral boxbmos"},
      {24, "gold boxamos"},
      {25, "snobadge weaprack"},
      {28, "dt_pota"},
      {30, "scorpion lavamonster"},
      {35, "badger seamonster tuskmar cyclops cyclopsgrey giachest"},
  };
  if (!name) return 0;
  for (const Row& r : rows) {
    for (const char* p = r.names; *p;) {
      const size_t len = std::strcspn(p, " ");
      // Whole names only, ignoring case: "Goblin" gives 18, while "goblins" matches no row and
      // ends at 0.
      if (std::strlen(name) == len && startsIgnoringCase(name, std::string(p, len).c_str())) return r.radius;
      p += len;
      if (*p) ++p;
    }
  }
  if (containsIgnoringCase(name, "darkelf")) return 15;
  if (startsIgnoringCase(name, "skeleton")) return 18;
  return 0;
}

int getVariableradius(const char* name) {
  for (const char* n : {"scorpion", "firebeetle", "bbeetle", "ant", "lbeetle"})
    if (name && sameIgnoringCase(name, n)) return 1;
  return 0;
}

// Makes up to 50 tries. A candidate is the position shifted along the yaw direction by up to line,
// then by a random offset within radius; z is kept. On failure found is 0 and the result is merely
// the last point tried, so callers must check found.
Point3 objectFindEmptySpotMonsterspawn(Point3 position, int radius, int line, int yaw, int clearRadius, char* found) {
  Point3 c = position;
  const float reach = static_cast<float>(clearRadius);
  // The offset draws from syncRandState, the shift along the line from eRandState, so a search
  // advances both generators.
  auto draw = [] { return static_cast<float>(randNext(&syncRandState)) / 65536.0f * 2.0f - 1.0f; };
  for (int attempt = 0; attempt < 50; ++attempt) {
    const float t = 2.0f * static_cast<float>(line) * drawE() - static_cast<float>(line);
    const Point3 a{isin(yaw) * t, icos(yaw) * t, 0.0f};
    float x, y, z;
    // Redrawn until inside the unit ball. z serves only this test, which makes spots near the
    // middle more likely than on an even disc.
    do {
      x = draw();
      y = draw();
      z = draw();
    } while (x * x + y * y + z * z > 1.0f);
    c = Point3{position.x + a.x + x * static_cast<float>(radius), position.y + a.y + y * static_cast<float>(radius),
               position.z};
    if (worldTestForbidden(world, c, reach) != 0.0f) continue;
    // Ground six or more units above the spawner is refused; lower ground passes.
    if (worldFindHeight(world, c, reach) - position.z >= 6.0f) continue;
    GameObject* near[128];
    objectFindInBox(Point3{c.x - reach, c.y - reach, c.z - 100000.0f}, Point3{c.x + reach, c.y + reach, c.z + 100000.0f},
                    near, 128);
    bool blocked = false;
    // The scan relies on a null after the last object found.
    for (GameObject** p = near; *p && !blocked; ++p) {
      const GameObject* o = *p;
      if (o->flags & 1) continue;
      const float dx = o->pos.x - c.x, dy = o->pos.y - c.y, r = reach + o->radius;
      // Touching is allowed: with a clear radius of 18 and an object of radius 14, a distance of
      // 32 passes and a smaller one is blocked.
      blocked = dx * dx + dy * dy < r * r;
    }
    if (!blocked) {
      if (found) *found = 1;
      return c;
    }
  }
  if (found) *found = 0;
  return c;
}

// Rolls the chance once for the whole spawner, then the count. Entries flagged always are tried
// first, on top of that count. Without "multitype=" one entry is drawn for all counted monsters
// and its once flag does not limit them; with it each monster draws anew.
void monsterSpawn(char** tags, Point3 pos, short yaw, bool filtered) {
  const char* chance = tagValue(tags, "chance=");
  // A missing chance counts as 0, so nothing is spawned.
  if (!(drawE() < (chance ? static_cast<float>(std::atof(chance)) : 0.0f))) return;
  const char* cmin = tagValue(tags, "countmin=");
  const char* cmax = tagValue(tags, "countmax=");
  const float lo = cmin ? static_cast<float>(std::atoi(cmin)) : 0.0f, hi = cmax ? static_cast<float>(std::atoi(cmax)) : 0.0f;
  // The + 1 gives the upper end the same share as the rest: countmin=2, countmax=4 and a draw of
  // 0.5 give floor(2 + 1.5) = 3. With neither tag the count is 0.
  const int count = static_cast<int>(std::floor(lo + drawE() * (hi - lo + 1.0f)));
  const char* radiusTag = tagValue(tags, "radius=");
  const char* lineTag = tagValue(tags, "line=");
  const char* clearTag = tagValue(tags, "clearradius=");
  const int radius = radiusTag ? std::atoi(radiusTag) : 2000, line = lineTag ? std::atoi(lineTag) : 0;
  const int clearRadius = clearTag ? std::atoi(clearTag) : -1;
  const bool multitype = tagValue(tags, "multitype=") != nullptr;
  TypeEntry entries[16];
  const int n = parseTypes(tagValue(tags, "type="), entries, 16);
  for (int i = 0; i < n; ++i) {
    if (!entries[i].always) continue;
    spawn(pos, radius, line, yaw, entries[i], filtered, tags, clearRadius);
    if (entries[i].once) entries[i].used = true;
  }
  int chosen = multitype ? -1 : pickEntry(entries, n);
  for (int m = 0; m < count; ++m) {
    if (multitype) {
      chosen = pickEntry(entries, n);
      // Marked before the attempt, so the entry is spent even if no free spot is found.
      if (chosen >= 0 && entries[chosen].once) entries[chosen].used = true;
    }
    if (chosen < 0) return;  // every entry used up: no more monsters
    spawn(pos, radius, line, yaw, entries[chosen], filtered, tags, clearRadius);
  }
}

// ---- entities of a generated level ----------------------------------------------------------------

namespace {

// An exit past the limit keeps its level tag, but "!!!closestdynamiclevel" cannot find it.
void recordDynamicLevel(const char* name, Point3 position) {
  if (dynlevelcount >= kDynamicLevels) {
    hostPrintf("megatile entities: more than %d dynamic levels, '%s' not recorded\n", kDynamicLevels, name);
    return;
  }
  MegatileDynamicLevel& d = dynlevels[dynlevelcount++];
  std::snprintf(d.name, sizeof d.name, "%.15s", name);
  d.position = position;
}

void addTag(const char* text) { addpmlistptrs(addpmlist(text)); }

// The argument text between the parentheses after "!!!name".
bool argumentsOf(const char* tag, char* out, size_t size) {
  const char* open = std::strchr(tag, '(');
  const char* close = open ? std::strchr(open, ')') : nullptr;
  if (!open || !close) return false;
  std::snprintf(out, size, "%.*s", static_cast<int>(close - open - 1), open + 1);
  return true;
}

// The level k further on: "cavern_1" +1 is "cavern_2". A name without "_"
// or without a digit after it stays as it is.
void shiftedLevel(int k, char* out, size_t size) {
  char full[176];
  std::snprintf(full, sizeof full, "%s_%s", levelName.current, levelName.sub);
  const char* underscore = std::strchr(full, '_');
  const char* digit = underscore ? underscore + std::strcspn(underscore, "0123456789") : nullptr;
  if (!digit || !*digit) {
    std::snprintf(out, size, "%s", full);
    return;
  }
  // Only the first number after the underscore changes: "cavern_1b" with k = 1 gives "cavern_2b".
  // Leading zeros are lost, so "cavern_01" gives "cavern_2".
  char* rest = nullptr;
  const long value = std::strtol(digit, &rest, 10);
  std::snprintf(out, size, "%.*s%ld%s", static_cast<int>(digit - full), full, value + k, rest);
}

}  // namespace

// The derived tag list of a special entity; null when it must wait for the
// second pass (or, with pmOverflow set, when the pools ran out).
char** specialparse(char** tags, int rotation, int pass, Point3 position, char* className) {
  // Plain tags are copied, known "!!!" tags replaced and other "!!!" tags left out. Pass 0 records
  // exit levels as it goes, which is why an entity asking for the closest one has to wait until
  // the records have been visited.
  pmlistStart = pmlistptrsUsed;
  pmOverflow = false;
  const bool trigger = className && sameIgnoringCase(className, "trigger");
  // A trigger's sizes are held back from the copying, since the turn may exchange and negate them.
  int w = -1, h = -1;
  bool closest = false;
  for (char** t = tags; t && *t; ++t) {
    const char* tag = *t;
    if (trigger && (std::strncmp(tag, "w=", 2) == 0 || std::strncmp(tag, "h=", 2) == 0)) {
      (tag[0] == 'w' ? w : h) = std::atoi(tag + 2);
      continue;
    }
    if (!std::strstr(tag, "!!!")) {
      addTag(tag);
      continue;
    }
    char args[128], text[160];
    if (std::strstr(tag, "!!!dynamicnewworld")) {
      if (!argumentsOf(tag, args, sizeof args)) continue;
      // With levsuffix at 0, "!!!dynamicnewworld(cave,1)" gives "level=cave0" and leaves 1 for the
      // next exit. Without a second argument the number stays.
      char* comma = std::strchr(args, ',');
      const int k = comma ? std::atoi(comma + 1) : 0;
      if (comma) *comma = 0;
      char name[96];
      std::snprintf(name, sizeof name, "%.*s%d", static_cast<int>(std::min(std::strlen(args), sizeof name - 1)), args,
                    levsuffix);
      std::snprintf(text, sizeof text, "level=%s", name);
      addTag(text);
      recordDynamicLevel(name, position);
      levsuffix += k;
    } else if (std::strstr(tag, "!!!dynamicshift")) {
      const int k = argumentsOf(tag, args, sizeof args) ? std::atoi(args) : 0;
      char name[176];
      shiftedLevel(k, name, sizeof name);
      std::snprintf(text, sizeof text, "level=%.153s", name);
      addTag(text);
      recordDynamicLevel(name, position);
    } else if (std::strstr(tag, "!!!dynamicorientation")) {
      std::snprintf(text, sizeof text, "orientation=%d", rotation);
      addTag(text);
    } else if (std::strstr(tag, "!!!closestdynamiclevel")) {
      closest = true;
    }
  }
  if (closest && pass == 0) {
    // Only the pointers are given back; the texts stay stored and are found again in the second
    // pass.
    pmlistptrsUsed = pmlistStart;  // waits for the second pass
    return nullptr;
  }
  if (closest) {
    int best = -1;
    float bestD = 0.0f;
    // The first level recorded wins a tie. With none recorded, no "from=" tag is added.
    for (int i = 0; i < dynlevelcount; ++i) {
      const float dx = dynlevels[i].position.x - position.x, dy = dynlevels[i].position.y - position.y;
      const float d = dx * dx + dy * dy;
      if (best < 0 || d < bestD) {
        best = i;
        bestD = d;
      }
    }
    if (best >= 0) {
      char text[48];
      std::snprintf(text, sizeof text, "from=%s", dynlevels[best].name);
      addTag(text);
    }
  }
  if (trigger) {
    int tw = w, th = h;
    // At rotation 1 a trigger of w=100 and h=50 becomes w=50 and h=-100.
    if (rotation == 1) { tw = h; th = -w; }
    if (rotation == 2) { tw = -w; th = -h; }
    if (rotation == 3) { tw = -h; th = w; }
    char text[32];
    std::snprintf(text, sizeof text, "w=%d", tw);
    addTag(text);
    std::snprintf(text, sizeof text, "h=%d", th);
    addTag(text);
  }
  return addpmlistptrscap();
}

namespace {

struct Dispatch {
  bool filtered;
  delayedEntity delayed[kDelayed];
  int delayedCount = 0;

  // Makes one record for one placed copy. In t, entries 0 and 1 are the piece's source cell, 2 its
  // turn, and 7 to 9 its place in the level in steps of 720, 720 and 60.
  void doEntityDispatch(char* className, Point3 local, short recordYaw, char** tags, const int8_t* t) {
    const int sx = t[0], sy = t[1], r = t[2] & 3, H = t[3], W = t[4];
    Point3 p{local.x - 720.0f * sx, local.y - 720.0f * sy, local.z};
    const float x = p.x, y = p.y;
    // W and H are measured along the turned axes. With W = 1 and r = 1 the local point (100, 50)
    // goes to (720 - 50, 100) = (670, 100).
    if (r == 1) p = Point3{720.0f * W - y, x, p.z};
    if (r == 2) p = Point3{720.0f * W - x, 720.0f * H - y, p.z};
    if (r == 3) p = Point3{y, 720.0f * H - x, p.z};
    p = Point3{p.x + 720.0f * t[7], p.y + 720.0f * t[8], p.z + 60.0f * t[9]};
    const char* name = className ? className : "";
    // Spawners act at once with the record's tags as they stand; no "!!!" tag is replaced for
    // them.
    if (std::strncmp(name, "MSpawn", 6) == 0) {
      monsterSpawn(tags, p, static_cast<short>(recordYaw + r * 16384), filtered);
      return;
    }
    bool special = sameIgnoringCase(name, "trigger");
    for (char** g = tags; g && *g && !special; ++g) special = std::strstr(*g, "!!!") != nullptr;
    if (sameIgnoringCase(name, "PushTrigger")) recordYaw = 0;  // keeps only the turn
    // A quarter turn is 16384 and the sum wraps to 16 bits: 20000 with r = 2 gives 52768, kept as
    // -12768.
    const short yaw = static_cast<short>(recordYaw + r * 16384);
    char** list = tags;
    if (special) {
      list = specialparse(tags, r, 0, p, className);
      if (pmOverflow) {
        hostPrintf("megatile entities: the tag pools are full, '%s' dropped\n", name);
        return;
      }
    }
    if (list && startsIgnoringCase(name, "kitten")) {
      pmlistStart = pmlistptrsUsed;
      pmOverflow = false;
      char text[32];
      // The number gives each copy a name of its own, placed ahead of the record's tags.
      std::snprintf(text, sizeof text, "name=kitten%d", kittencount++);
      addTag(text);
      for (char** g = list; *g; ++g) addpmlistptrs(*g);
      list = addpmlistptrscap();
      if (pmOverflow) {
        hostPrintf("megatile entities: the tag pools are full, '%s' dropped\n", name);
        return;
      }
    }
    // Null means the entity waits for the closest level or its record had no tag list; the latter
    // gets an empty list in the second pass.
    if (!list) {
      if (delayedCount >= kDelayed) {
        hostPrintf("megatile entities: more than %d delayed entities, '%s' dropped\n", kDelayed, name);
        return;
      }
      delayed[delayedCount++] = delayedEntity{p, className, yaw, tags, static_cast<uint8_t>(r)};
      return;
    }
    create(className, p, yaw, list, filtered);
  }
};

}  // namespace

// Needs mt_tiledata and, for barriers, the outline tables filled beforehand. Returns the record
// visitor's result; if that is negative it returns -1 and makes neither the delayed entities nor
// the barriers.
int megatileEntitize(char* block, int filtered, int size) {
  kittencount = 0;
  levsuffix = 0;
  megatileResetTagPools();
  dynlevelcount = 0;
  std::memset(dynlevels, 0, sizeof dynlevels);
  lightStart = LightStartValues{{32, 32, 32}, {68, 68, 68}, {0.0f, -1.0f, 1.0f}};
  static Dispatch d;
  d = Dispatch{};
  d.filtered = filtered != 0;
  const int end = objectVisitRecords(block, size, [&](char* name, Point3 pos, short yaw, char** tags) {
    const char* n = name ? name : "";
    if (std::strstr(n, "zzTileType") || std::strstr(n, "EdgeMarker")) return;
    // These hold for the level as a whole, so they are made once, unmoved, whichever pieces were
    // placed.
    if (std::strstr(n, "Directional_Light") || std::strstr(n, "Ambient_Light") || std::strstr(n, "clearColor") ||
        std::strcmp(n, "customVars") == 0) {
      create(name, pos, yaw, tags, d.filtered);
      return;
    }
    // floor puts coordinates just below 0 into cell -1, where a plain cast would give cell 0.
    const int cx = static_cast<int>(std::floor(pos.x / 720.0f)), cy = static_cast<int>(std::floor(pos.y / 720.0f));
    for (const auto& t : mt_tiledata) {
      if (t[2] == -1) break;
      // The search goes on after a match, so a piece placed three times makes the record three
      // times.
      if (t[0] <= cx && cx < t[0] + t[6] && t[1] <= cy && cy < t[1] + t[5]) d.doEntityDispatch(name, pos, yaw, tags, t);
    }
  });
  if (end < 0) return -1;
  // The first pass has filled dynlevels by now, so pass 1 can pick the closest level.
  for (int i = 0; i < d.delayedCount; ++i) {
    delayedEntity& e = d.delayed[i];
    char** list = specialparse(e.tags, e.rotation, 1, e.position, e.className);
    if (!list) {
      hostPrintf("megatile entities: the tag pools are full, '%s' dropped\n", e.className ? e.className : "");
      continue;
    }
    create(e.className, e.position, e.yaw, list, d.filtered);
  }
  if (mgrg && mgrg->outline == 1) {
    // Each loop of the outline becomes a barrier line through its points.
    for (int i = 0; i < mt_ebcount && mt_ebx[i] != -2.0f;) {
      const int first = i;
      while (i < mt_ebcount && mt_ebx[i] >= 0.0f) ++i;
      const int points = i - first;
      ++i;  // the loop's terminator
      pmlistStart = pmlistptrsUsed;
      pmOverflow = false;
      char text[64];
      addTag("name=barrier");
      addTag("continous=1");
      addTag("norotate=1");
      std::snprintf(text, sizeof text, "pcount=-%d", points);
      addTag(text);
      for (int k = first; k < first + points; ++k) {
        // From fine cells back to world units, less the margin of 12: x = 12.5 with a bound of 0
        // gives 0.5 * 120 = 60.
        std::snprintf(text, sizeof text, "p=%f,%f,0", (mt_ebx[k] - 12.0f + 6.0f * instmap_bounds[0]) * 120.0f,
                      (mt_eby[k] - 12.0f + 6.0f * instmap_bounds[1]) * 120.0f);
        addTag(text);
      }
      char** list = addpmlistptrscap();
      if (pmOverflow || !list) {
        hostPrintf("megatile entities: the tag pools are full, a barrier line of %d points dropped\n", points);
        // Only this loop is lost; the ones after it are still tried.
        continue;
      }
      static char lineClass[] = "Line";
      create(lineClass, Point3{0, 0, 0}, 0, list, d.filtered);
    }
  }
  objectProcessDeleteList();
  return end;
}
