// Hostile model files reached from a link, through `tervane run`: each is refused with an error
// line naming its fault and the user's failure display (the error panel for the link's first
// model; the hint with the earlier model kept for a later one), the next good link places its
// model, and the app's peak resident memory stays within its start plus the model budget.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "RunHarness.h"
#include "tests/HostileModels.h"

namespace fs = std::filesystem;
using AppTests::PercentEncode;
using AppTests::RunScenario;
using ::testing::HasSubstr;
using namespace HostileModels;

namespace {

constexpr bool MemoryFiguresHold = !AppTests::UnderAddressSanitizer;

constexpr std::uint64_t BudgetMiB = 64;
// Beyond the run without a hostile model: what a refused load allocates without charging it
// (the file as downloaded and its copy in the loader, small records) and the allocator's slack.
constexpr std::uint64_t MarginMiB = 48;

const std::string Models = std::string(TERVANE_SOURCE_DIR) + "/examples/models/";

// The largest resident size of any child process run so far, in KiB.
long PeakOfChildrenKiB() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

std::string Link(const std::string& items) {
  return "tervane://ar?models=" + PercentEncode(R"({"items":[)" + items + "]}");
}

const std::string Sofa = R"({"url":"https://cdn.example/canape.glb","name":"Canapé"})";
const std::string Bomb = R"({"url":"https://cdn.example/bombe.glb","name":"Bombe"})";

std::string Scenario(const fs::path& bomb) {
  return R"({
    "webUrl": "https://boutique.example",
    "device": {"ar": "supported"},
    "room": {"planes": [{"id": "floor", "alignment": "up", "center": [0, 0, 1.5], "size": [6, 6], "detectAfter": 0.2}]},
    "camera": {"position": [0, 1.4, 0], "yaw": 0, "pitch": -40},
    "routes": {
      "https://cdn.example/canape.glb": {"file": ")" + Models + R"(canape.glb"},
      "https://cdn.example/bombe.glb": {"file": ")" + bomb.string() + R"("}
    },
    "steps": [{"frames": 2},
      {"page": {"navigate": ")" + Link(Bomb) + R"("}}, {"seconds": 2}, {"snapshot": "first"},
      {"click": "BackButton"}, {"frames": 2},
      {"page": {"navigate": ")" + Link(Sofa + "," + Bomb) + R"("}}, {"seconds": 1}, {"click": "NextButton"},
      {"seconds": 2}, {"snapshot": "later"}, {"click": "BackButton"}, {"frames": 2},
      {"page": {"navigate": ")" + Link(Sofa) + R"("}}, {"seconds": 1}, {"click": "Poser ici"}, {"frames": 2},
      {"snapshot": "good"}]})";
}

struct Row {
  const char* name;
  Bytes (*make)();
  const char* log;  // the error line names this
};

TEST(HostileModelRun, EachBombFailsCleanlyAsAFirstAndALaterModelWithinTheBudget) {
  const fs::path dir = fs::temp_directory_path() / ("tervane-bombs-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const Bytes& bytes) {
    const fs::path path = dir / (name + ".glb");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  };
  const std::string env = "TERVANE_MODEL_MEMORY_MIB=" + std::to_string(BudgetMiB);
  // The same road with a good model where the bomb goes: the app's own peak.
  auto baseline = RunScenario("bombs-baseline", Scenario(Models + "chaise.glb"), env);
  ASSERT_EQ(baseline.code, 0) << baseline.err;
  const long baseKiB = PeakOfChildrenKiB();

  const Row rows[] = {
      {"chain_50000_deep", [] { return NodeChain(50'000); }, "levels deep"},
      {"draco_point_cloud_of_2_31_points", [] { return DracoGlb(DracoPointCloudDeclaring(0x7FFFFFFF), 4, false, 0); },
       "decoding the Draco data would take more than"},
      {"draco_mesh_of_44_bytes", [] { return DracoGlb(DracoMeshDeclaring(100'000'000), 4, true, 3); },
       "decoding the Draco data would take more than"},
      {"accessor_of_80_million_implied_zeros", [] { return ImpliedZeroPositions(80'000'000); }, "accessors[0].count"},
      {"million_flat_nodes", [] { return FlatNodes(1'000'000); }, "more memory than the limit"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto run = RunScenario(std::string("bomb-") + row.name, Scenario(write(row.name, row.make())), env);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.State("first"), HasSubstr("\"panel\":\"ErrorPanel\""));
    EXPECT_THAT(run.State("first"), HasSubstr("\"error\":\"Impossible de charger le modèle 3D.\""));
    EXPECT_THAT(run.State("later"), HasSubstr("\"hint\":\"Impossible de charger ce meuble.\""));
    EXPECT_THAT(run.State("later"), HasSubstr("\"pending\":\"Canapé\""));
    EXPECT_THAT(run.State("good"), HasSubstr("\"placed\":[{\"name\":\"Canapé\""));
    int errors = 0;
    for (const std::string& line : run.Lines("log"))
      if (line.find("\"level\":\"error\"") != std::string::npos && line.find(row.log) != std::string::npos) ++errors;
    EXPECT_EQ(errors, 2) << "one error line naming the fault for each of the two loads";
    if (MemoryFiguresHold) {
      EXPECT_LE(PeakOfChildrenKiB(), baseKiB + long((BudgetMiB + MarginMiB) << 10))
          << "the peak of every run so far, against the run without a bomb (" << baseKiB << " KiB)";
    }
  }

  // A Draco boolean attribute holding bytes other than 0 and 1 is a model like any other.
  auto flags = RunScenario("bomb-draco-boolean", Scenario(write("boolean", DracoGlb(DracoPoints({0, 1, 7, 255}), 4, false, 0, true))), env);
  ASSERT_EQ(flags.code, 0) << flags.err;
  EXPECT_THAT(flags.State("first"), HasSubstr("\"pending\":\"Bombe\""));
  EXPECT_THAT(flags.State("good"), HasSubstr("\"placed\":[{\"name\":\"Canapé\""));
  std::printf("peak resident: %ld KiB without a bomb, %ld KiB with them (budget %llu MiB)\n", baseKiB,
              PeakOfChildrenKiB(), static_cast<unsigned long long>(BudgetMiB));
  fs::remove_all(dir);
}

}  // namespace
