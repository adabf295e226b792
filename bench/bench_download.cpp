// The model download over loopback HTTPS: the app's HTTP client fetching the 49 MB house from
// the loopback server, polled without pause (the best case of the host's once-a-frame polling),
// against the curl command-line tool fetching the same file from the same server. Two pairs:
//   - on a kept connection, as the app fetches a link's second model: the app's client fetching
//     again, against curl's second transfer in one process (its own time for that transfer);
//   - the first fetch: a new client (connection and TLS handshake) against a new curl process
//     (its start-up included);
//   - cold: the first fetch in a new child process (the client made there, the body landing in
//     memory that process never touched), against a new curl process's own time for its
//     transfer (its start-up left out, as the child's is).
// The curl figures are skipped when the tool is not installed.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/ColdRun.h"
#include "bench/HouseGenerator.h"
#include "host/headless/LoopbackServer.h"
#include "host/http/CurlClient.h"

extern char** environ;

namespace {

using namespace Tervane;
namespace fs = std::filesystem;

constexpr const char* Url = "https://shop.example/models/maison.glb";

// The file, the server and the trusted certificate, made once for the program.
struct Site {
  fs::path dir = fs::temp_directory_path() / ("tervane-bench-download-" + std::to_string(::getpid()));
  std::size_t size = 0;
  std::unique_ptr<Host::LoopbackServer> server;
  int port = 0;

  Site() {
    fs::create_directories(dir);
    auto glb = Bench::HouseGenerator::Build(200, 75);
    size = glb.size();
    std::ofstream(dir / "maison.glb", std::ios::binary)
        .write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
    server = std::make_unique<Host::LoopbackServer>(
        std::vector<Host::LoopbackServer::Route>{Host::LoopbackServer::Route::File(Url, (dir / "maison.glb").string())});
    server->KeepConnections(1000);
    auto started = server->Start();
    if (started) port = started.Value();
    std::ofstream(dir / "ca.pem") << server->CertificatePem();
  }
  ~Site() {
    server.reset();
    fs::remove_all(dir);
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

Host::CurlClient::Options ClientOptions(const Site& site) {
  Host::CurlClient::Options options;
  options.trustedCaPem = site.server->CertificatePem();
  options.connectTo = site.server->ConnectTargets();
  options.onlyConnectTo = true;
  return options;
}

// One fetch of the file through `client`, polled without pause; false after saying why it failed.
bool Fetch(Host::CurlClient& client, const Site& site, benchmark::State& state) {
  auto request = client.Get(Url);
  while (!request->Done()) client.Poll();
  if (request->Result().Ok() && request->Result().body.size() == site.size) return true;
  state.SkipWithError(("download failed: " + request->Result().error).c_str());
  return false;
}

// One client for every fetch: after the first, each goes over the connection it keeps.
void BM_DownloadCurlClient(benchmark::State& state) {
  Site& site = TheSite();
  if (!site.port) {
    state.SkipWithError("the loopback server did not start");
    return;
  }
  Host::CurlClient client(ClientOptions(site));
  for (auto _ : state)
    if (!Fetch(client, site, state)) break;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * site.size));
}

// A new client for each fetch: its connection and handshake count.
void BM_DownloadCurlClientFirst(benchmark::State& state) {
  Site& site = TheSite();
  if (!site.port) {
    state.SkipWithError("the loopback server did not start");
    return;
  }
  for (auto _ : state) {
    Host::CurlClient client(ClientOptions(site));
    if (!Fetch(client, site, state)) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * site.size));
}

// The first fetch in a new child process: the client made there, its connection, handshake and
// the whole body into fresh memory timed.
void BM_DownloadCurlClientCold(benchmark::State& state) {
  Site& site = TheSite();
  if (!site.port) {
    state.SkipWithError("the loopback server did not start");
    return;
  }
  for (auto _ : state) {
    const double seconds = Bench::ColdRun([] {}, [&] {
      Host::CurlClient client(ClientOptions(site));
      auto request = client.Get(Url);
      while (!request->Done()) client.Poll();
      if (!request->Result().Ok() || request->Result().body.size() != site.size) throw std::runtime_error("failed");
    });
    if (seconds < 0) {
      state.SkipWithError("the cold download failed");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * site.size));
}

// curl fetching the file `transfers` times in one process (the connection kept between them);
// the time is curl's own figure for the last transfer, which must have opened no new connection
// when it is not the first.
void RunCurlOwnTime(benchmark::State& state, int transfers) {
  Site& site = TheSite();
  if (::access("/usr/bin/curl", X_OK) != 0) {
    state.SkipWithError("no curl tool (apt-get install curl)");
    return;
  }
  std::string command = "/usr/bin/curl -sSf -w '%{time_total} %{num_connects}\\n' --cacert '" +
                        (site.dir / "ca.pem").string() + "' --connect-to shop.example:443:127.0.0.1:" +
                        std::to_string(site.port);
  for (int i = 0; i < transfers; ++i) command += std::string(" -o /dev/null ") + Url;
  for (auto _ : state) {
    FILE* out = ::popen(command.c_str(), "r");
    double seconds = -1;
    int connects = -1, read = 0;
    while (out && std::fscanf(out, "%lf %d", &seconds, &connects) == 2) ++read;
    const int status = out ? ::pclose(out) : -1;
    if (read != transfers || status != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    if (transfers > 1 && connects != 0) {
      state.SkipWithError(("curl opened " + std::to_string(connects) + " new connection(s) for its last transfer").c_str());
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * site.size));
}

// The cold baseline: a new curl process each time, its own figure for its one transfer
// (connection, handshake and body; not its start-up).
void BM_DownloadCurlToolOwnTime(benchmark::State& state) { RunCurlOwnTime(state, 1); }

// curl's second transfer in one process, on the connection the first one left open.
void BM_DownloadCurlToolKept(benchmark::State& state) { RunCurlOwnTime(state, 2); }

void BM_DownloadCurlTool(benchmark::State& state) {
  Site& site = TheSite();
  if (::access("/usr/bin/curl", X_OK) != 0) {
    state.SkipWithError("no curl tool (apt-get install curl)");
    return;
  }
  std::string program = "/usr/bin/curl", quiet = "-sSf", output = "-o", sink = "/dev/null", ca = "--cacert",
              caPath = (site.dir / "ca.pem").string(), connect = "--connect-to",
              target = "shop.example:443:127.0.0.1:" + std::to_string(site.port), url = Url;
  char* argv[] = {program.data(), quiet.data(), output.data(), sink.data(), ca.data(), caPath.data(),
                  connect.data(), target.data(), url.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("could not start curl");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("curl failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * site.size));
}

}  // namespace

BENCHMARK(BM_DownloadCurlClient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_DownloadCurlTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_DownloadCurlClientFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_DownloadCurlClientCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_DownloadCurlToolOwnTime)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_DownloadCurlToolKept)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

BENCHMARK_MAIN();
