// The in-memory model cache: least recently used out first, a byte bound, files over the bound
// never kept.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arlink/ModelCache.h"

namespace Tervane::ArLinkTests {
namespace {

using AR::ModelCache;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::shared_ptr<const ModelCache::Bytes> File(std::size_t size, std::uint8_t fill = 7) {
  return std::make_shared<const ModelCache::Bytes>(size, fill);
}

TEST(ModelCache, EvictsTheLeastRecentlyUsedUntilTheBoundHolds) {
  ModelCache cache(100);
  ASSERT_TRUE(cache.Put("a", File(40)));
  ASSERT_TRUE(cache.Put("b", File(30)));
  ASSERT_TRUE(cache.Put("c", File(30)));
  EXPECT_EQ(cache.SizeBytes(), 100u);
  EXPECT_THAT(cache.Urls(), ElementsAre("c", "b", "a"));

  // A hit makes "a" the most recent, so "b" is the one to go for the next file.
  ASSERT_TRUE(cache.Find("a"));
  EXPECT_THAT(cache.Urls(), ElementsAre("a", "c", "b"));
  ASSERT_TRUE(cache.Put("d", File(10)));
  EXPECT_THAT(cache.Urls(), ElementsAre("d", "a", "c"));
  EXPECT_FALSE(cache.Find("b"));
  EXPECT_EQ(cache.SizeBytes(), 80u);

  // A file as big as the whole bound pushes everything else out.
  ASSERT_TRUE(cache.Put("e", File(100)));
  EXPECT_THAT(cache.Urls(), ElementsAre("e"));
  EXPECT_EQ(cache.SizeBytes(), 100u);
}

TEST(ModelCache, AFileOverTheBoundIsNotKeptAndEvictsNothing) {
  ModelCache cache(100);
  ASSERT_TRUE(cache.Put("a", File(60)));
  EXPECT_FALSE(cache.Put("huge", File(101)));
  EXPECT_FALSE(cache.Put("null", nullptr));
  EXPECT_FALSE(cache.Find("huge"));
  EXPECT_THAT(cache.Urls(), ElementsAre("a"));
  EXPECT_EQ(cache.SizeBytes(), 60u);
  EXPECT_EQ(ModelCache().MaxBytes(), 64u * 1024 * 1024);
}

TEST(ModelCache, PuttingAnAddressAgainReplacesItsFileAndItsSize) {
  ModelCache cache(100);
  ASSERT_TRUE(cache.Put("a", File(50, 1)));
  ASSERT_TRUE(cache.Put("b", File(40)));
  // 50 + 40 + 60 would not fit, but the old 50 goes first: "b" stays.
  ASSERT_TRUE(cache.Put("a", File(60, 2)));
  EXPECT_THAT(cache.Urls(), ElementsAre("a", "b"));
  EXPECT_EQ(cache.SizeBytes(), 100u);
  EXPECT_EQ(cache.Find("a")->front(), 2);

  // An evicted file stays readable by whoever still holds it.
  auto held = cache.Find("b");
  cache.Clear();
  EXPECT_THAT(cache.Urls(), IsEmpty());
  EXPECT_EQ(cache.SizeBytes(), 0u);
  EXPECT_EQ(held->size(), 40u);
}

}  // namespace
}  // namespace Tervane::ArLinkTests
