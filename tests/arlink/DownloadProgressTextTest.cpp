// The French progress figures of the loading panel and hint.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arlink/DownloadProgressText.h"

namespace Tervane::ArLinkTests {
namespace {

using AR::DownloadProgressText;

TEST(DownloadProgressText, FrenchFiguresRoundedDown) {
  const std::string nb = DownloadProgressText::Space;  // narrow no-break space
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> expected;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, 1000, "0" + nb + "%"},
      {419, 1000, "41" + nb + "%"},          // 41.9: never rounded up
      {999, 1000, "99" + nb + "%"},          // 100 only once everything is in
      {1000, 1000, "100" + nb + "%"},
      {1200, 1000, "100" + nb + "%"},        // more than announced: capped
      {536870912, 536870913, "99" + nb + "%"},  // big sizes do not overflow
      {0, std::nullopt, "0" + nb + "o reçus"},
      {1023, std::nullopt, "1" + nb + "023" + nb + "o reçus"},
      {1024, std::nullopt, "1" + nb + "Ko reçus"},
      {1535, std::nullopt, "1,4" + nb + "Ko reçus"},  // 1.499
      {12 * 1024 + 512, std::nullopt, "12,5" + nb + "Ko reçus"},
      {1000 * 1024, std::nullopt, "1" + nb + "000" + nb + "Ko reçus"},
      {1258291, std::nullopt, "1,1" + nb + "Mo reçus"},  // 1.19999
      {1258292, std::nullopt, "1,2" + nb + "Mo reçus"},
      {5 * 1024 * 1024, std::nullopt, "5" + nb + "Mo reçus"},  // no ",0"
      {99 * 1048576 + 1048575, std::nullopt, "99,9" + nb + "Mo reçus"},
      {153 * 1048576 + 900000, std::nullopt, "153" + nb + "Mo reçus"},  // no decimal from 100 on
      {2048, 0, "2" + nb + "Ko reçus"},  // an announced size of 0 says nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(DownloadProgressText::Format(c.received, c.expected), c.text)
        << c.received << " of " << (c.expected ? std::to_string(*c.expected) : "unknown");
}

}  // namespace
}  // namespace Tervane::ArLinkTests
