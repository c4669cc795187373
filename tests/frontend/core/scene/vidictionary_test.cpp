#include <gtest/gtest.h>

#include "frontend/core/scene/vidictionary.h"
#include "frontend/core/render/virfont.h"
#include "tests/frontend/core/fixtures/raster_fixture.h"

TEST(VIDictionary, FirstRegistrationOfAnIdStays) {
  VIDictionary d;
  ASSERT_EQ(d.Init(0), 0);
  VIResource first, second;
  first.refCount = second.refCount = 1;
  EXPECT_EQ(d.Add(first, 0x80000001u, VIResourceSurface, 7), 0);
  EXPECT_EQ(d.Add(second, 0x80000001u, VIResourceFont, 9), 0);
  EXPECT_EQ(d.Size(), 1);
  EXPECT_EQ(second.id, 0x80000001u);  // the id is written all the same
  VIResourceType type = VIResourceNone;
  int index = -1;
  ASSERT_EQ(d.Find(0x80000001u, type, index), 1);
  EXPECT_EQ(type, VIResourceSurface);
  EXPECT_EQ(index, 7);
  // Typed look-ups answer only for the registered type.
  index = 123;
  EXPECT_EQ(d.FindTyped(0x80000001u, VIResourceFont, index), 0);
  EXPECT_EQ(index, 123);
  EXPECT_EQ(d.FindTyped(0x80000001u, VIResourceSurface, index), 1);
  EXPECT_EQ(index, 7);
  // Either resource removes the one entry; a second removal fails.
  EXPECT_EQ(d.Remove(second), 0);
  EXPECT_EQ(d.Find(0x80000001u, type, index), 0);
  EXPECT_EQ(d.Remove(first), -1);
  EXPECT_EQ(first.refCount, 1);
}

TEST(VIDictionary, ManyIdsAndClear) {
  VIDictionary d;
  std::vector<VIResource> r(300);
  for (int i = 0; i < 300; ++i) {
    // Ids spread over the whole unsigned range, including the top bit.
    ASSERT_EQ(d.Add(r[i], 0x9E3779B9u * static_cast<unsigned int>(i + 1), VIResourceSound, i), 0);
  }
  EXPECT_EQ(d.Size(), 300);
  for (int i = 0; i < 300; i += 37) {
    int index = -1;
    EXPECT_EQ(d.FindTyped(r[i].id, VIResourceSound, index), 1);
    EXPECT_EQ(index, i);
  }
  EXPECT_EQ(d.Remove(r[5]), 0);
  EXPECT_EQ(d.Size(), 299);
  int index = -1;
  EXPECT_EQ(d.FindTyped(r[6].id, VIResourceSound, index), 1);
  EXPECT_EQ(d.Clear(), 0);
  EXPECT_EQ(d.Size(), 0);
  EXPECT_EQ(r[6].id, 0x9E3779B9u * 7u);  // the resources keep their ids
  ASSERT_EQ(d.Init(4), 0);
  VIResourceType type = VIResourceNone;
  EXPECT_EQ(d.Find(r[6].id, type, index), 0);
}

namespace {
class DictionaryReleaseTest : public RasterTest {};
}  // namespace

// A named resource leaves the dictionary with its last reference; when its
// entry is missing the release stops and the resource stays.
TEST_F(DictionaryReleaseTest, LastReleaseRemovesTheEntryOrStops) {
  VIDictionary d;
  int registered = raster->CreateFont(1);
  int missing = raster->CreateFont(1);
  ASSERT_EQ(d.Add(raster->Font(registered)->resource, 11, VIResourceFont, registered), 0);
  raster->Font(missing)->resource.id = 12;
  EXPECT_EQ(raster->ReleaseFont(registered, d), 0);
  EXPECT_EQ(d.Size(), 0);
  EXPECT_EQ(raster->ReleaseFont(missing, d), -1);
  EXPECT_EQ(raster->fonts.Size(), 1);
}
