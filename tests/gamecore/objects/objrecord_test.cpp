#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "gamecore/objects/objrecord.h"
#include "tests/gamecore/objects/objects_fixture.h"
#include "tests/support/host_capture.h"
#include "tools/writers/level/objrecord_writer.h"

using toolwriters::Bytes;
using toolwriters::ObjectEntity;

// An object with state of its own: msg_save writes a length byte, the text
// and the pool offset of a remembered string; msg_load reads them back.
class RecordJar : public GameObject {
 public:
  RecordJar(Point3 p, char** tagList) : GameObject(p, nullptr, tagList) {}
  int msg_save(void* buffer) override {
    char* b = static_cast<char*>(buffer);
    b[0] = static_cast<char>(text.size());
    std::memcpy(b + 1, text.data(), text.size());
    int offset = remembered.empty() ? -1 : objectSaveAddToStringPool(remembered.c_str());
    std::memcpy(b + 1 + text.size(), &offset, 4);
    std::memset(b + 5 + text.size(), 0x0B, static_cast<size_t>(bulk));
    return static_cast<int>(text.size()) + 5 + bulk;
  }
  int msg_load(void* data, int size) override {
    const char* b = static_cast<const char*>(data);
    loadedAt = b;
    if (size < 1 || size < b[0] + 5) return -1;
    text.assign(b + 1, static_cast<size_t>(b[0]));
    int offset;
    std::memcpy(&offset, b + 1 + text.size(), 4);
    const char* s = objectSaveGetFromStringPool(offset);
    remembered = s ? s : "";
    return static_cast<int>(text.size()) + 5;
  }
  std::string text;
  std::string remembered;
  int bulk = 0;  // further bytes of state
  const char* loadedAt = nullptr;
};

// Made in code: no class name of its own, saved under its class's name.
class RecordCoded : public GameObject {
 public:
  explicit RecordCoded(Point3 p) : GameObject(p, nullptr, nullptr) {}
};

namespace {

std::vector<std::string> factoryCalls;

// Knows "Jar" and the never-saved "Torch" (any case); "Setting" applies a
// setting and deletes itself; anything else is unknown.
GameObject* testFactory(char* name, Point3 pos, short yaw, char** tags) {
  factoryCalls.push_back(name ? name : "(none)");
  if (!name) return nullptr;
  if (strticmp(name, "Setting") == 0) {
    GameObject* o = new Probe(99, pos, tags);
    objectAddToDeleteList(o);
    return o;
  }
  if (strticmp(name, "Jar") != 0 && strticmp(name, "Torch") != 0) return nullptr;
  RecordJar* o = new RecordJar(pos, tags);
  o->yaw = yaw;
  return o;
}

class ObjectRecords : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    factoryCalls.clear();
    objectSetCreateByNameFunction(testFactory);
    objectSetFilterFunction(nullptr);
  }
  void TearDown() override {
    ObjectsTest::TearDown();
    objectSetCreateByNameFunction(nullptr);
    objectSetFilterFunction(nullptr);
  }

  // A block that lives until the level's objects are gone, 8-aligned as the
  // game reads it.
  char* keep(const Bytes& b) {
    std::vector<uint64_t>& store = blocks.emplace_back((b.size() + 7) / 8 + 1);
    std::memcpy(store.data(), b.data(), b.size());
    return reinterpret_cast<char*>(store.data());
  }
  int put(const Bytes& b, int filtered, char** at = nullptr) {
    char* block = keep(b);
    if (at) *at = block;
    return objectPutSaveData(block, filtered, static_cast<int>(b.size()));
  }

  // Every object of the level, in the order the writer visits them.
  static std::vector<GameObject*> all() {
    static std::vector<GameObject*>* out;
    std::vector<GameObject*> v;
    out = &v;
    objectIterateGrid([](GameObject* o) { out->push_back(o); });
    return v;
  }

  std::list<std::vector<uint64_t>> blocks;
};

// The records of a written block, read with the test's own byte reads.
struct ParsedRecord {
  std::string className;
  float x;
  int16_t yaw;
  std::vector<int32_t> tagOffsets;
  std::vector<std::string> tags;
  int start, length, data;
};
std::vector<ParsedRecord> parse(const Bytes& b) {
  std::vector<ParsedRecord> out;
  int count = static_cast<int16_t>(b[0] | b[1] << 8);
  int pool = static_cast<int>(toolwriters::getU32(b, 4));
  auto str = [&](int32_t off) { return std::string(reinterpret_cast<const char*>(&b.at(pool + off))); };
  int at = 8;
  for (int i = 0; i < count; ++i) {
    ParsedRecord r{};
    r.start = at;
    int32_t cls = static_cast<int32_t>(toolwriters::getU32(b, at));
    r.className = cls < 0 ? "" : str(cls);
    r.length = b[at + 4] | b[at + 5] << 8;
    r.yaw = static_cast<int16_t>(b[at + 6] | b[at + 7] << 8);
    uint32_t xb = toolwriters::getU32(b, at + 8);
    std::memcpy(&r.x, &xb, 4);
    int t = at + 20;
    for (int32_t off; (off = static_cast<int32_t>(toolwriters::getU32(b, t))) != 0; t += 4) {
      r.tagOffsets.push_back(off);
      r.tags.push_back(str(off));
    }
    r.data = (at + 4 * static_cast<int>(r.tags.size()) + 31) & ~7;
    out.push_back(r);
    at += r.length;
  }
  return out;
}

Bytes written(int size) {
  Bytes out(static_cast<size_t>(size));
  int n = objectGetSaveData(reinterpret_cast<char*>(out.data()), size);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

TEST_F(ObjectRecords, ReadingCreatesTheObjectsWithNamesTagsAndPlaces) {
  lightStart.ambient[0] = 7;
  Bytes b = toolwriters::buildObjectBlock({
      {"Jar", 10.0f, 20.0f, 30.0f, 1234, {"name=\"jar1\"", "gold=5"}, {}},
      {"Chest", 0, 0, 0, 0, {"name=chest"}, {}},  // unknown to the factory: passed over
      {"", 0, 0, 0, 0, {}, {}},                   // no class name
      {"jar", 5.0f, 0, 0, -7, {}, {}},
  });
  char* block;
  EXPECT_EQ(put(b, 0, &block), static_cast<int>(toolwriters::getU32(b, 4)));
  EXPECT_EQ(factoryCalls, (std::vector<std::string>{"Jar", "Chest", "(none)", "jar"}));
  EXPECT_EQ(lightStart.ambient[0], 32);
  EXPECT_EQ(lightStart.directional[2], 68);
  EXPECT_EQ(lightStart.direction.y, -1.0f);
  EXPECT_EQ(block[2] & 2, 2) << "the block is marked as read";

  auto* jar = static_cast<RecordJar*>(objectFindObject("jar1"));
  ASSERT_NE(jar, nullptr);
  EXPECT_EQ(jar->pos.x, 10.0f);
  EXPECT_EQ(jar->pos.z, 30.0f);
  EXPECT_EQ(jar->yaw, 1234);
  EXPECT_STREQ(jar->className, "Jar");
  EXPECT_GT(jar->className, block);  // names and tags point into the block's pool
  EXPECT_EQ(jar->findTagInt("gold", 0), 5);
  EXPECT_EQ(jar->tags[2], nullptr);
  EXPECT_EQ(objectFindObject("chest"), nullptr);
  EXPECT_EQ(all().size(), 2u);
}

TEST_F(ObjectRecords, AnEmptyBlockReadsAsNothing) {
  EXPECT_EQ(put(toolwriters::buildObjectBlock({}), 0), 8);
  EXPECT_TRUE(factoryCalls.empty());
}

TEST_F(ObjectRecords, TheFilteredReadBuildsOnlyNeverSavedClassesAndTheBlockReadsAgain) {
  Bytes b = toolwriters::buildObjectBlock({{"TORCH", 1, 0, 0, 0, {"lit=1"}, {}}, {"Jar", 2, 0, 0, 0, {"a=1"}, {}}});
  char* block;
  put(b, 1, &block);  // no filter installed: nothing
  EXPECT_TRUE(factoryCalls.empty());
  objectSetFilterFunction(neverSaveAlwaysLoadFromLump);
  int size = static_cast<int>(b.size());
  objectPutSaveData(block, 1, size);
  EXPECT_EQ(factoryCalls, std::vector<std::string>{"TORCH"});
  ASSERT_EQ(all().size(), 1u);
  char** torchTags = all()[0]->tags;
  // Read again unfiltered: the passed-over record's tags are as good as the
  // others', and the same record gives the same tag addresses.
  objectSetFilterFunction(nullptr);
  objectPutSaveData(block, 0, size);
  std::vector<GameObject*> objects = all();
  ASSERT_EQ(objects.size(), 3u);
  int torches = 0;
  for (GameObject* o : objects) {
    if (o->pos.x == 1.0f) {
      ++torches;
      EXPECT_EQ(o->tags, torchTags);
    } else {
      EXPECT_STREQ(o->findTagString("a", 0), "1");
    }
  }
  EXPECT_EQ(torches, 2);
}

TEST_F(ObjectRecords, NeverSavedClassesIgnoringCase) {
  struct Case {
    const char* name;
    int never;
  } cases[] = {{"Torch", 1},        {"TORCH", 1},      {"clearcolor", 1}, {"zzRoutepoint", 1},
               {"charDirectional_LightD", 1},          {"Torches", 0},    {"Tor", 0},
               {"Chest", 0},        {nullptr, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(neverSaveAlwaysLoadFromLump(const_cast<char*>(c.name)), c.never) << (c.name ? c.name : "null");
}

TEST_F(ObjectRecords, SaveDataIsHandedToMsgLoadAndSettingsGoAtOnce) {
  ObjectEntity jar{"Jar", 0, 0, 0, 0, {"a=1", "b=2"}, {3, 'a', 'b', 'c', 0xFF, 0xFF, 0xFF, 0xFF}};
  ObjectEntity setting{"Setting", 0, 0, 0, 0, {}, {}};
  Bytes b = toolwriters::buildObjectBlock({jar, setting}, true);
  char* block;
  put(b, 0, &block);
  std::vector<GameObject*> objects = all();
  ASSERT_EQ(objects.size(), 1u);
  auto* j = static_cast<RecordJar*>(objects[0]);
  EXPECT_EQ(j->text, "abc");
  EXPECT_EQ(j->remembered, "");
  EXPECT_EQ(j->loadedAt, block + 40);  // 8 + 20 + 2 tags + terminator = 40, already 8-aligned
  EXPECT_EQ(probeLog(), std::vector<std::string>{"gone 99"});
}

// A load reads only the bytes its record holds: a record too short for its
// class (here the last one, its save data claiming more than the block has)
// is not made, with a line, and the records before it are.
TEST_F(ObjectRecords, ARecordTooShortForItsClassIsNotMade) {
  ObjectEntity whole{"Jar", 0, 0, 0, 0, {}, {2, 'o', 'k', 0xFF, 0xFF, 0xFF, 0xFF}};
  ObjectEntity cut{"Jar", 0, 0, 0, 0, {}, {9, 'a', 'b'}};
  Bytes b = toolwriters::buildObjectBlock({whole, cut}, true);
  LogCapture log;
  EXPECT_EQ(put(b, 0), static_cast<int>(toolwriters::getU32(b, 4)));
  std::vector<GameObject*> objects = all();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(static_cast<RecordJar*>(objects[0])->text, "ok");
  EXPECT_TRUE(log.contains("record 1 (Jar) holds 4 bytes of save data, too few for its class: not made")) << log.text();
}

// Bytes from the disc or the card: a block that fails a check is refused
// whole, with a line, and nothing is created from it.
TEST_F(ObjectRecords, MalformedBlocksAreRefusedWhole) {
  Bytes good = toolwriters::buildObjectBlock({{"Jar", 0, 0, 0, 0, {"a=1"}, {}}, {"Jar", 0, 0, 0, 0, {"b=2"}, {}}});
  int pool = static_cast<int>(toolwriters::getU32(good, 4));
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* line;
  } cases[] = {
      {"negative count", [](Bytes& b) { b[1] = 0x80; }, "bad record count"},
      {"count beyond the records", [](Bytes& b) { b[0] = 3; }, "record 2 lies past"},
      {"pool past the end", [&](Bytes& b) { toolwriters::setU32(b, 4, static_cast<uint32_t>(b.size() + 1)); },
       "pool offset"},
      {"odd length", [](Bytes& b) { b[12] = 26; }, "bad length 26"},
      {"length past the pool", [](Bytes& b) { b[12 + 28] = 40; }, "record 1 has a bad length"},
      {"class name outside", [&](Bytes& b) { toolwriters::setU32(b, 8, 500); }, "class outside"},
      {"class offset 0", [&](Bytes& b) { toolwriters::setU32(b, 8, 0); }, "class outside"},
      {"tag outside", [&](Bytes& b) { toolwriters::setU32(b, 8 + 20, 1000); }, "tag 0 outside"},
      {"no terminator", [&](Bytes& b) { toolwriters::setU32(b, 8 + 24, 1); }, "no end to its tags"},
      {"string without its NUL", [&](Bytes& b) { b.resize(static_cast<size_t>(pool) + 12); },
       "tag 0 outside"},
      {"save data beyond the record", [](Bytes& b) { b[2] = 1; }, "too short for its save data"},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.spoil(b);
    LogCapture log;
    EXPECT_EQ(put(b, 0, nullptr), -1) << c.what;
    EXPECT_TRUE(log.contains(c.line)) << c.what << ": " << log.text();
  }
  {
    LogCapture log;
    char* block = keep(good);
    EXPECT_EQ(objectPutSaveData(block, 0, 6), -1);
    EXPECT_TRUE(log.contains("too short"));
  }
  EXPECT_TRUE(factoryCalls.empty());
  EXPECT_TRUE(all().empty());
}

TEST_F(ObjectRecords, TheWrittenBlockIsTheWritersLayout) {
  Tags& t1 = tags({"name=j1", "loot=gold"});
  Tags& t2 = tags({"loot=gold"});
  RecordJar* a = new RecordJar({100, 0, 0}, t1.list());
  a->className = "Jar;variant,2";
  a->text = "hello";
  a->yaw = 77;
  RecordJar* b = new RecordJar({300, 0, 0}, t2.list());
  b->className = "Jar";
  RecordCoded* c = new RecordCoded({600, 0, 0});
  GameObject* never = new RecordCoded({700, 0, 0});
  never->flags |= kObjNeverSaved;
  RecordJar* torch = new RecordJar({800, 0, 0}, nullptr);
  torch->className = "torch";
  objectSetFilterFunction(neverSaveAlwaysLoadFromLump);
  (void)c;
  (void)torch;

  Bytes out = written(4096);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.size() % 4, 0u);
  // The same objects through the tools' writer give the same bytes.
  Bytes expected = toolwriters::buildObjectBlock(
      {{"Jar", 100, 0, 0, 77, {"name=j1", "loot=gold"}, {5, 'h', 'e', 'l', 'l', 'o', 0xFF, 0xFF, 0xFF, 0xFF}},
       {"Jar", 300, 0, 0, 0, {"loot=gold"}, {0, 0xFF, 0xFF, 0xFF, 0xFF}},
       {"RecordCoded", 600, 0, 0, 0, {}, {}}},
      true);
  EXPECT_EQ(toolwriters::toHex(out), toolwriters::toHex(expected));
  std::vector<ParsedRecord> records = parse(out);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].tagOffsets[1], records[1].tagOffsets[0]) << "equal strings are stored once";
  // 2 tags: the save data starts at the 8-aligned offset at or after the
  // record's start + 32, and 10 bytes of it round the record up to 44.
  EXPECT_EQ(records[0].data, (records[0].start + 32 + 7) & ~7);
  EXPECT_EQ(records[0].length, records[0].data + 12 - records[0].start);
}

TEST_F(ObjectRecords, ASavedLevelComesBackWithItsOwnState) {
  Tags& t = tags({"name=keep", "note=x"});
  RecordJar* a = new RecordJar({100, 200, 5}, t.list());
  a->className = "Jar";
  a->text = "state";
  a->remembered = "a string of its own";
  Bytes out(4096);
  char* to = reinterpret_cast<char*>(out.data());
  int size = objectGetSaveData(to, 4096);
  ASSERT_GT(size, 0);
  out.resize(static_cast<size_t>(size));
  // The pool stays open on the copy, so that nothing is added beyond it.
  EXPECT_EQ(poolStart, to + toolwriters::getU32(out, 4));
  EXPECT_EQ(poolEnd, to + size);
  EXPECT_EQ(objectSaveAddToStringPool("a string of its own"), 25);  // after "Jar", "name=keep", "note=x"
  EXPECT_EQ(objectSaveAddToStringPool("not in the block"), 0);
  objectClear();

  char* block;
  put(out, 0, &block);
  auto* back = static_cast<RecordJar*>(objectFindObject("keep"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->text, "state");
  EXPECT_EQ(back->remembered, "a string of its own");
  EXPECT_STREQ(back->findTagString("note", 0), "x");
  EXPECT_EQ(back->pos.y, 200.0f);
  EXPECT_EQ(objectSaveGetFromStringPool(-1), nullptr);
  EXPECT_EQ(objectSaveGetFromStringPool(100000), nullptr);
  EXPECT_EQ(objectSaveGetFromStringPool(0), nullptr);
}

// Ten disposable objects, one a cell, so that they are numbered 1 to 10 by x.
class Thinning : public ObjectRecords {
 protected:
  void place(int n, uint32_t extra = 0) {
    for (int i = 1; i <= n; ++i) {
      RecordJar* o = new RecordJar({static_cast<float>(i * 256), 0, 0}, nullptr);
      o->className = "Jar";
      o->text = std::string(40, 'x');
      o->flags |= kObjDisposable | (i == 3 ? extra : 0);
    }
  }
  static std::vector<int> numbers(const Bytes& out) {
    std::vector<int> v;
    for (const ParsedRecord& r : parse(out)) v.push_back(static_cast<int>(r.x) / 256);
    return v;
  }
  static int sizeOf(int records) {  // records of 24 + 45 bytes rounded to 72, the pool holding "Jar"
    return 8 + records * 72 + 8;
  }
};

TEST_F(Thinning, PassesDropEverySecondThenEveryThirdDisposableObject) {
  place(10, kObjSaveDisposable);
  struct Case {
    int maxSize;
    std::vector<int> kept;
  } cases[] = {
      {sizeOf(10), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {sizeOf(10) - 4, {2, 3, 4, 6, 8, 10}},  // pass 1: the even numbers and the one flagged 0x2000
      {sizeOf(3), {3, 6, 9}},                 // pass 2
      {sizeOf(1), {6}},                       // pass 5
  };
  for (const Case& c : cases) {
    Bytes out = written(c.maxSize);
    EXPECT_EQ(numbers(out), c.kept) << c.maxSize;
  }
  // Fitting first in pass 10 would drop every disposable object.
  Bytes out(64, 0xEE);
  EXPECT_EQ(objectGetSaveData(reinterpret_cast<char*>(out.data()), 16), -1);
  EXPECT_EQ(out, Bytes(64, 0xEE)) << "nothing is written on failure";
  EXPECT_EQ(poolStart, nullptr);
}

TEST_F(Thinning, WithoutDisposableObjectsATooSmallBlockFails) {
  RecordJar* o = new RecordJar({0, 0, 0}, nullptr);
  o->className = "Jar";
  Bytes out(64, 0);
  EXPECT_EQ(objectGetSaveData(reinterpret_cast<char*>(out.data()), 20), -1);
  EXPECT_GT(objectGetSaveData(reinterpret_cast<char*>(out.data()), 64), 0);
}

TEST_F(Thinning, LimitsOfThePoolAndTheRecords) {
  struct Case {
    const char* what;
    int objects;
    size_t tagChars;
    int bulk;
    int result;
  } cases[] = {
      {"pool of 5,000 bytes or more", 60, 100, 0, -2},
      {"a string too long for the pool", 1, 128, 0, -2},
      {"non-disposable records that fill the buffer", 30, 10, 2000, -1},
  };
  for (const Case& c : cases) {
    objectClear();
    tagLists.clear();
    for (int i = 0; i < c.objects; ++i) {
      std::string tag = "k=" + std::to_string(1000 + i) + std::string(c.tagChars - 6, 'v');
      RecordJar* o = new RecordJar({0, 0, 0}, tags({tag}).list());
      o->className = "Jar";
      o->bulk = c.bulk;
    }
    Bytes out(70000, 0xEE);
    EXPECT_EQ(objectGetSaveData(reinterpret_cast<char*>(out.data()), 70000), c.result) << c.what;
    EXPECT_EQ(out, Bytes(70000, 0xEE)) << c.what;
  }
}

}  // namespace
