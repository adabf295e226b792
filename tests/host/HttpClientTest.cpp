// The HTTP client over real HTTPS on loopback: CurlClient against LoopbackServer, and the frame
// gate of the headless host on top of it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/headless/FrameGatedClient.h"
#include "host/headless/LoopbackServer.h"
#include "host/http/CurlClient.h"
#include "host/trace/Trace.h"

namespace Tervane::Host {
namespace {

using Route = LoopbackServer::Route;

// Runs CurlClient against an HTTPS server on loopback and checks how each address ends: its
// status, error text and body, first directly and then through the frame gate. One server, started
// by SetUpTestSuite, is shared by the suite, and RunOptions ties a client to it through its
// certificate and connect targets. Transfers are driven by calling Poll, either through
// PollUntilDone or by hand where a test has to look at a request midway. Bodies made by Bytes
// follow from their length alone, so a route and its expectation can be computed separately.
std::string Bytes(std::size_t count) {
  std::string text(count, '\0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

std::string BodyOf(const Http::Response& response) { return std::string(response.body.begin(), response.body.end()); }

// Polls like a host does once per frame, bounded in count and time.
void PollUntilDone(Http::Client& client, const Http::Request& request) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Each round sleeps for at least 1 ms, so 20000 rounds take 20 seconds or more and the clock
  // normally ends the wait first. Running out of time is not reported here; callers check Done
  // themselves.
  for (int i = 0; i < 20000 && !request.Done() && std::chrono::steady_clock::now() < deadline; ++i) {
    client.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Returns the response by value because the request dies with this function. The check is an
// EXPECT since gtest's ASSERT macros cannot be used in a function that returns a value.
Http::Response Fetch(Http::Client& client, const std::string& url) {
  auto request = client.Get(url);
  PollUntilDone(client, *request);
  EXPECT_TRUE(request->Done()) << url << " did not end";
  return request->Result();
}

// A file whose content must never show up in a response: proof that no file:// address is read.
struct SecretFile {
  SecretFile() {
    // The process id keeps test runs that go on at the same time from sharing a file.
    path = std::filesystem::temp_directory_path() / ("tervane-http-secret-" + std::to_string(::getpid()));
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the constructor returns. The content member is declared further down but is already
    // initialised when this body runs.
    std::ofstream(path) << content;
  }
  ~SecretFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
  std::string content = "secret file content";
  std::string Url() const { return "file://" + path.string(); }
};

// Holds what is costly to set up once for the suite. The members are static because SetUpTestSuite
// runs without a test object; each test makes its own client, so no client state passes from one
// test to another.
class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made before the routes, because the redirect to a file address needs its path.
    secret = new SecretFile;
    std::vector<Route> routes = {
        Route::Body("https://shop.example/hello", "hello from the shop"),
        Route::Body("https://shop.example/search?q=sofa", "sofas"),
        Route::Body("https://shop.example:8443/hello", "hello on 8443"),
        Route::Body("https://cdn.example/hello", "hello from the cdn"),
        Route::Body("https://shop.example/missing", "no such page", 404),
        Route::Body("https://shop.example/broken", "it broke", 500),
        Route::Redirect("https://shop.example/moved", "https://cdn.example/hello"),
        Route::Redirect("https://shop.example/loop", "https://shop.example/loop"),
        Route::Redirect("https://shop.example/to-http", "http://shop.example/hello"),
        Route::Redirect("https://shop.example/to-file", secret->Url()),
        Route::Redirect("https://shop.example/to-ftp", "ftp://shop.example/hello"),
        Route::Redirect("https://shop.example/to-nowhere", "https://shop.example/nowhere"),
        // /chain/n reaches /hello after n redirects.
        Route::Redirect("https://shop.example/chain/1", "https://shop.example/hello"),
    };
    // Each address redirects to the one below it, so /chain/5 takes 5 redirects to reach /hello
    // and /chain/6 takes 6. They lie on either side of the limit of 5 that the address table
    // checks.
    for (int n = 2; n <= 6; ++n)
      routes.push_back(Route::Redirect("https://shop.example/chain/" + std::to_string(n), "https://shop.example/chain/" + std::to_string(n - 1), 301));
    // Lets the caller alter a route before it is added. The list stores a copy, so a change made
    // after push_back would not reach it.
    const auto shaped = [&routes](const std::string& url, std::size_t bytes, auto shape) {
      Route route = Route::Body(url, Bytes(bytes));
      shape(route);
      routes.push_back(route);
    };
    // Closes after 40000 of the 100000 bytes, so the body ends early although the response began
    // well.
    shaped("https://shop.example/half", 100000, [](Route& r) { r.closeAfterBytes = 40000; });
    shaped("https://shop.example/chunked", 300000, [](Route& r) { r.chunked = true; });
    shaped("https://shop.example/over-chunked", 2000, [](Route& r) { r.chunked = true; });
    // Left unshaped on purpose: the 2000 bytes are sent with their length announced, as the
    // counterpart of the chunked route above.
    shaped("https://shop.example/over-announced", 2000, [](Route&) {});
    shaped("https://shop.example/exact-chunked", 1000, [](Route& r) { r.chunked = true; });
    shaped("https://shop.example/stall", 10000, [](Route& r) { r.stallAfterBytes = 3000; });
    server = new LoopbackServer(routes);
    LoopbackServer& s = *server;
    auto started = s.Start();
    ASSERT_TRUE(started) << started.Error().Text();
  }
  static void TearDownTestSuite() {
    delete server;
    delete secret;
  }

  // Gives a new set of options on each call, which a test may alter before it builds a client. It
  // reads the certificate and the targets from the shared server, so that server must have been
  // started. With onlyConnectTo set, a host without a target ends as "not served in this run".
  static CurlClient::Options RunOptions() {
    CurlClient::Options options;
    options.trustedCaPem = server->CertificatePem();
    options.connectTo = server->ConnectTargets();
    options.onlyConnectTo = true;
    return options;
  }

  static LoopbackServer* server;
  static SecretFile* secret;
};

LoopbackServer* HttpClientTest::server = nullptr;
SecretFile* HttpClientTest::secret = nullptr;

// Negative, so it cannot be mistaken for a real status or for the 0 expected when no response
// arrived.
constexpr long AnyStatus = -1;

// An empty error also means that Ok() must be true, so this one field decides two checks.
struct Case {
  std::string url;
  long status;        // AnyStatus: not checked
  std::string error;  // exact, or a prefix when it ends with ": " (the detail comes from curl)
  std::string body;
};

TEST_F(HttpClientTest, AddressesEndAsTheirRoutesSay) {
  // Routes match on the whole address: q=sofa is served and q=lamp is not, and /missing exists on
  // shop.example but not on cdn.example. /half keeps the status 200 it received, yet its partial
  // body is dropped.
  const Case cases[] = {
      {"https://shop.example/hello", 200, "", "hello from the shop"},
      {"https://shop.example/search?q=sofa", 200, "", "sofas"},
      {"https://shop.example:8443/hello", 200, "", "hello on 8443"},
      {"https://shop.example/moved", 200, "", "hello from the cdn"},
      {"https://shop.example/chain/5", 200, "", "hello from the shop"},
      {"https://shop.example/chunked", 200, "", Bytes(300000)},
      {"https://shop.example/missing", 404, "HTTP 404", "no such page"},
      {"https://shop.example/broken", 500, "HTTP 500", "it broke"},
      {"https://shop.example/chain/6", AnyStatus, "too many redirects (more than 5)", ""},
      {"https://shop.example/loop", AnyStatus, "too many redirects (more than 5)", ""},
      {"https://shop.example/to-file", AnyStatus, "refused scheme: file", ""},
      {"https://shop.example/to-ftp", AnyStatus, "refused scheme: ftp", ""},
      // http is allowed, but nothing serves it in this run.
      {"https://shop.example/to-http", AnyStatus, "unreachable: ", ""},
      {"https://shop.example/to-nowhere", AnyStatus, "unreachable: ", ""},
      {"https://shop.example/half", 200, "connection closed before the end of the body", ""},
      {"https://shop.example/nowhere", 0, "unreachable: ", ""},
      {"https://shop.example/search?q=lamp", 0, "unreachable: ", ""},
      {"https://cdn.example/missing", 0, "unreachable: ", ""},
      {"https://shop.example:9443/hello", 0, "unreachable: ", ""},
      {"https://elsewhere.example/hello", 0, "unreachable: elsewhere.example:443 is not served in this run", ""},
      {"http://shop.example/hello", 0, "unreachable: shop.example:80 is not served in this run", ""},
      {secret->Url(), 0, "refused scheme: file", ""},
      {"ftp://shop.example/hello", 0, "refused scheme: ftp", ""},
      {"shop.example/hello", 0, "unreachable: not an absolute address", ""},
  };
  // One client takes all the cases in turn, so a failed address must not disturb those that
  // follow.
  CurlClient client(RunOptions());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Http::Response response = Fetch(client, c.url);
    // The response keeps the address that was asked for, even after redirects: /moved returns the
    // cdn's text but still reports /moved.
    EXPECT_EQ(response.url, c.url);
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(response.error.starts_with(c.error)) << response.error;
    } else {
      EXPECT_EQ(response.error, c.error);
    }
    if (c.status != AnyStatus) {
      EXPECT_EQ(response.status, c.status);
    }
    // A 404 or 500 is not Ok, although its body is kept and compared below.
    EXPECT_EQ(response.Ok(), c.error.empty());
    EXPECT_EQ(BodyOf(response), c.body);
    // Searched in every response, since a file address can be reached by a redirect as well as
    // asked for directly.
    EXPECT_EQ(BodyOf(response).find(secret->content), std::string::npos);
  }
}

TEST_F(HttpClientTest, NonHttpAddressesFailAtOnceWithoutCurl) {
  CurlClient client(RunOptions());
  // The literals are wrapped in std::string because the elements of a braced list in a range-for
  // must share one type.
  for (const std::string& url : {secret->Url(), std::string("ftp://shop.example/hello"), std::string("javascript:alert(1)")}) {
    auto request = client.Get(url);
    ASSERT_TRUE(request->Done()) << url;  // before any Poll: no transfer was ever made
    EXPECT_FALSE(request->Result().Ok());
    EXPECT_TRUE(request->Result().error.starts_with("refused scheme: ")) << request->Result().error;
    EXPECT_TRUE(request->Result().body.empty());
  }
}

TEST_F(HttpClientTest, BodyCapIsCountedAsBytesArriveAndKeepsNothing) {
  CurlClient::Options options = RunOptions();
  options.maxBodyBytes = 1000;
  CurlClient client(options);

  auto chunked = client.Get("https://shop.example/over-chunked");
  PollUntilDone(client, *chunked);
  ASSERT_TRUE(chunked->Done());
  EXPECT_EQ(chunked->Result().error, "body over 1000 bytes");
  EXPECT_TRUE(chunked->Result().body.empty());
  // A chunked response announces no length, so the cap can act only while data comes in. Of the
  // 2000 bytes sent, no more than 1000 may ever be counted.
  EXPECT_FALSE(chunked->BytesExpected().has_value());
  EXPECT_LE(chunked->BytesReceived(), 1000u);

  // Refused on the announced length, before any byte of the body.
  auto announced = client.Get("https://shop.example/over-announced");
  PollUntilDone(client, *announced);
  ASSERT_TRUE(announced->Done());
  EXPECT_EQ(announced->Result().error, "body over 1000 bytes");
  EXPECT_EQ(announced->BytesReceived(), 0u);

  // Exactly 1000 bytes pass: the cap refuses what goes over the limit, not what reaches it.
  const Http::Response exact = Fetch(client, "https://shop.example/exact-chunked");
  EXPECT_TRUE(exact.Ok()) << exact.error;
  EXPECT_EQ(exact.body.size(), 1000u);
}

TEST_F(HttpClientTest, StalledTransferTimesOutAndReportsProgressMeanwhile) {
  CurlClient::Options options = RunOptions();
  options.stallSeconds = 1;
  CurlClient client(options);
  auto request = client.Get("https://shop.example/stall");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for the 3000 bytes the server sends before it falls silent. The other two conditions
  // keep the loop from hanging if they never come.
  while (request->BytesReceived() < 3000 && !request->Done() && std::chrono::steady_clock::now() < deadline) {
    client.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The silence has just begun, so the stall limit of 1 second has not run out and the progress
  // can be read from a live request.
  EXPECT_FALSE(request->Done());
  EXPECT_EQ(request->BytesReceived(), 3000u);
  EXPECT_EQ(request->BytesExpected(), std::optional<std::uint64_t>(10000));

  PollUntilDone(client, *request);
  ASSERT_TRUE(request->Done());
  EXPECT_EQ(request->Result().error, "timed out: no data for 1 s");
  // The 3000 bytes already received are not handed over as a body when the transfer fails.
  EXPECT_TRUE(request->Result().body.empty());
}

// Each of the three parts asks for a route that would otherwise answer, so the certificate is the
// one thing that can fail.
TEST_F(HttpClientTest, UntrustedMisnamedOrExpiredCertificateFailsAsTls) {
  CurlClient::Options untrusted = RunOptions();
  untrusted.trustedCaPem.clear();  // the system's CAs know nothing of the run's certificate
  CurlClient untrustedClient(untrusted);
  const Http::Response a = Fetch(untrustedClient, "https://shop.example/hello");
  EXPECT_TRUE(a.error.starts_with("TLS: ")) << a.error;
  EXPECT_TRUE(a.body.empty());

  // Reaches the same server under a name its certificate does not carry.
  CurlClient::Options misnamed = RunOptions();
  // Sends other.example to the shared server's port, so the connection itself succeeds and only
  // the name check is left to refuse it.
  misnamed.connectTo.insert(misnamed.connectTo.begin(), {"other.example", 443, "127.0.0.1:" + std::to_string(server->Port())});
  CurlClient misnamedClient(misnamed);
  const Http::Response b = Fetch(misnamedClient, "https://other.example/hello");
  EXPECT_TRUE(b.error.starts_with("TLS: ")) << b.error;

  // A server whose certificate, trusted and rightly named, has expired.
  LoopbackServer expired({Route::Body("https://shop.example/hello", "hello from the past")});
  // Chosen before Start. The client is then given this server's own certificate to trust, which
  // leaves the date as the only fault.
  expired.ServeExpiredCertificate();
  ASSERT_TRUE(expired.Start());
  // Filled in by hand because RunOptions would point the client at the shared server.
  CurlClient::Options past;
  past.trustedCaPem = expired.CertificatePem();
  past.connectTo = expired.ConnectTargets();
  past.onlyConnectTo = true;
  CurlClient pastClient(past);
  const Http::Response c = Fetch(pastClient, "https://shop.example/hello");
  EXPECT_TRUE(c.error.starts_with("TLS: ")) << c.error;
  EXPECT_TRUE(c.body.empty());
}

TEST_F(HttpClientTest, DestroyingARequestAbortsItAndTheClientGoesOn) {
  CurlClient client(RunOptions());
  auto stalled = client.Get("https://shop.example/stall");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for the first bytes, so the request is dropped while its transfer is under way and not
  // before it began.
  while (stalled->BytesReceived() == 0 && std::chrono::steady_clock::now() < deadline) {
    client.Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(stalled->BytesReceived(), 0u);
  // Destroying the handle is how a caller cancels. The fetch that follows polls the same client,
  // which must no longer touch the dropped request.
  stalled.reset();
  const Http::Response next = Fetch(client, "https://shop.example/hello");
  EXPECT_TRUE(next.Ok()) << next.error;
  EXPECT_EQ(BodyOf(next), "hello from the shop");
}

TEST_F(HttpClientTest, RequestOutlivingItsClientReadsAsAborted) {
  std::unique_ptr<Http::Request> request;
  {
    CurlClient client(RunOptions());
    request = client.Get("https://shop.example/stall");
    client.Poll();
  }
  // The client ended with the block above while the request was held outside it, so Done and
  // Result have to answer without a client.
  ASSERT_TRUE(request->Done());
  EXPECT_TRUE(request->Result().error.starts_with("aborted")) << request->Result().error;
}

TEST_F(HttpClientTest, FrameGateCompletesOnTheNthPollAndTraces) {
  CurlClient curl(RunOptions());
  MemoryTrace trace;
  const std::string refused = secret->Url();  // ends inside the inner client at once
  // The refused address has already ended inside curl, so only the count of 3 holds it back: polls
  // 1 and 2 leave it pending and the third completes it, independent of network timing.
  FrameGatedClient gate(curl, trace, {{refused, 3}});

  auto request = gate.Get(refused);
  for (int poll = 1; poll <= 2; ++poll) {
    gate.Poll();
    EXPECT_FALSE(request->Done()) << "poll " << poll;
  }
  // Nothing is traced while the gate still holds the result back; the event belongs to the poll on
  // which the caller sees the request end.
  EXPECT_TRUE(trace.EventsOf("http").empty());
  gate.Poll();
  EXPECT_TRUE(request->Done());
  ASSERT_EQ(trace.EventsOf("http").size(), 1u);
  EXPECT_EQ(trace.EventsOf("http")[0].json, "{\"url\":" + JsonString(refused) + ",\"error\":\"refused scheme: file\"}");
  gate.Poll();
  EXPECT_EQ(trace.EventsOf("http").size(), 1u);  // traced once
}

TEST_F(HttpClientTest, FrameGateWaitsForTheBytesAndTracesStatusOrError) {
  CurlClient curl(RunOptions());
  MemoryTrace trace;
  FrameGatedClient gate(curl, trace);  // no counts: one frame each

  auto ok = gate.Get("https://shop.example/chunked");
  auto missing = gate.Get("https://shop.example/missing");
  PollUntilDone(gate, *ok);
  PollUntilDone(gate, *missing);
  ASSERT_TRUE(ok->Done());
  EXPECT_EQ(ok->Result().body.size(), 300000u);  // done only once every byte is in
  EXPECT_EQ(ok->BytesReceived(), 300000u);

  const auto events = trace.EventsOf("http");
  ASSERT_EQ(events.size(), 2u);
  std::vector<std::string> texts = {events[0].json, events[1].json};
  // Which of the two ends first depends on the transfers, so the texts are sorted: "chunked" comes
  // before "missing".
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts[0], "{\"url\":\"https://shop.example/chunked\",\"status\":200}");
  // An HTTP failure is traced by its error text in place of the status field.
  EXPECT_EQ(texts[1], "{\"url\":\"https://shop.example/missing\",\"error\":\"HTTP 404\"}");
}

TEST_F(HttpClientTest, FrameGateTracesAnAbandonedRequest) {
  CurlClient curl(RunOptions());
  MemoryTrace trace;
  // With a count of 1000 and a single poll, the request is still pending when it is dropped,
  // however fast the server answers.
  FrameGatedClient gate(curl, trace, {{"https://shop.example/hello", 1000}});
  auto request = gate.Get("https://shop.example/hello");
  gate.Poll();
  request.reset();
  // The event is there without another Poll, so dropping the request is enough to trace it.
  ASSERT_EQ(trace.EventsOf("http").size(), 1u);
  EXPECT_EQ(trace.EventsOf("http")[0].json, "{\"url\":\"https://shop.example/hello\",\"error\":\"aborted\"}");
}

}  // namespace
}  // namespace Tervane::Host
