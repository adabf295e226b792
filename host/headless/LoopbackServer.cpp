/*
 * Answers GET requests over TLS on a loopback port from a table built before the server runs.
 * Start files each route under a key of host, port and target, makes one certificate for all the
 * names, binds the port and launches the listener. For a request, Serve finds the route by the
 * same key and registers a body writer; httplib then calls Send repeatedly until the body ends or
 * a limit cuts it. The table is only read once threads run, so it needs no lock, while the mutex
 * covers the stop flag and the sockets in use. Stop depends on both to free blocked workers before
 * it joins.
 */
#include "host/headless/LoopbackServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace Tervane::Host {

namespace {

// Upper bound for one read and one write in Send. A body of 150000 bytes goes out in three calls
// of 65536, 65536 and 18928 bytes.
constexpr std::size_t ChunkBytes = 64 * 1024;
constexpr std::size_t WorkerThreads = 16;  // stalled routes hold a worker each until Stop

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsIpv4(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// Host names go into the certificate's subjectAltName list, so only plain name characters pass.
bool IsPlainHostName(const std::string& host) {
  // 253 characters is the longest a DNS name can be in text form.
  if (host.empty() || host.size() > 253) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

// "host[:port]" of an address or a Host header; the port defaults to 443.
bool SplitAuthority(const std::string& authority, std::string& host, long& port) {
  // Without a colon, rfind gives npos and substr takes the whole text as the host. Hosts are
  // lowered here so that the lookup ignores their case.
  const auto colon = authority.rfind(':');
  host = Lower(authority.substr(0, colon));
  port = 443;
  if (colon == std::string::npos) return IsPlainHostName(host);
  const std::string digits = authority.substr(colon + 1);
  // The length and digit tests come before std::stol, so it can neither throw nor overflow: the
  // largest text that gets through is 99999, which the range test below refuses.
  if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  port = std::stol(digits);
  return port > 0 && port < 65536 && IsPlainHostName(host);
}

// Start and Serve both build their keys here, so the two forms cannot drift apart. Host
// "shop.example", port 443 and target "/a?b=1" give "shop.example:443/a?b=1". The host must
// already be lowered; the target keeps its case.
std::string KeyOf(const std::string& host, long port, const std::string& target) {
  return host + ":" + std::to_string(port) + target;
}

// Guesses the type from the text after the last dot, ignoring its case. Unknown or missing
// extensions fall back to plain bytes.
std::string ContentTypeFor(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".json", "application/json"},         {".js", "text/javascript"},
      {".css", "text/css"},                  {".txt", "text/plain; charset=utf-8"},
      {".glb", "model/gltf-binary"},         {".gltf", "model/gltf+json"},
      {".bin", "application/octet-stream"},  {".png", "image/png"},
      {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},               {".ktx2", "image/ktx2"},
      {".mp4", "video/mp4"},                 {".pdf", "application/pdf"},
  };
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  // A dot before the last slash belongs to a folder name: in "/v1.2/model" the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
  const auto found = types.find(Lower(path.substr(dot)));
  return found == types.end() ? "application/octet-stream" : found->second;
}

// OpenSSL objects have their own free functions. These deleters let unique_ptr release them on
// each early return of MakeCertificate.
struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// The key and certificate are owned here and the struct can only be moved. The PEM text holds the
// certificate alone, not the private key.
struct Certificate {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key;
  std::unique_ptr<X509, X509Deleter> cert;
  std::string pem;
};

// A fresh P-256 key and a self-signed certificate naming every host served, plus localhost and
// 127.0.0.1. Nothing but the run's own client trusts it. `expired`: its validity ended an hour ago.
Engine::Result<Certificate> MakeCertificate(const std::set<std::string>& names, bool expired) {
  const auto fail = [](const std::string& what) { return Engine::Failure{"LoopbackServer", "certificate: " + what}; };
  Certificate made;
  made.key.reset(EVP_EC_gen("P-256"));
  made.cert.reset(X509_new());
  if (!made.key || !made.cert) return fail("could not make a key");
  X509* cert = made.cert.get();
  // Every certificate made here carries the same issuer name, so the random serial is what tells
  // two of them apart by issuer and serial.
  std::uint64_t serial = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) return fail("no random serial");
  serial >>= 1;  // a positive serial
  const unsigned char* commonName = reinterpret_cast<const unsigned char*>("tervane loopback");
  // This pointer leads into the certificate, which keeps ownership: entries added to it change the
  // certificate directly, and it must not be freed here.
  X509_NAME* subject = X509_get_subject_name(cert);
  // The chain stops at the first call that fails. Times are seconds from now: a normal certificate
  // starts an hour back, so a client clock slightly behind still accepts it, and lasts seven days.
  // An expired one runs from two hours ago to one hour ago. The issuer is copied from the subject,
  // so the name must be filled in first.
  if (X509_set_version(cert, X509_VERSION_3) != 1 || ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), serial) != 1 ||
      !X509_gmtime_adj(X509_getm_notBefore(cert), expired ? -7200 : -3600) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert), expired ? -3600 : 7L * 24 * 3600) ||
      X509_set_pubkey(cert, made.key.get()) != 1 ||
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, commonName, -1, -1, 0) != 1 ||
      X509_set_issuer_name(cert, subject) != 1)
    return fail("could not fill in the certificate");

  std::string altNames;
  for (const std::string& name : names) {
    if (!altNames.empty()) altNames += ",";
    altNames += (IsIpv4(name) ? "IP:" : "DNS:") + name;
  }
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate stands as both issuer and subject. The "hash" identifier below is computed
  // from the subject's public key, which must therefore be set by now.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  // The same certificate is the client's trust root and the server's own. CA:TRUE and keyCertSign
  // cover the first role, digitalSignature and serverAuth the second.
  const std::pair<int, std::string> extensions[] = {
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_key_usage, "critical,digitalSignature,keyCertSign"},
      {NID_ext_key_usage, "serverAuth"},
      {NID_subject_key_identifier, "hash"},
      {NID_subject_alt_name, altNames},
  };
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) return fail("bad extension " + value);
    // X509_add_ext stores a copy, so the extension is freed whether or not the call succeeded.
    // Position -1 appends it.
    const int added = X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    if (added != 1) return fail("could not add extension " + value);
  }
  // Signing comes last because the signature covers all the fields and extensions set above. The
  // call returns the signature's length, hence the test against zero.
  if (X509_sign(cert, made.key.get(), EVP_sha256()) <= 0) return fail("could not sign");

  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return fail("could not write PEM");
  char* data = nullptr;
  // The data belongs to the BIO and has no terminating zero, so it is copied by length before the
  // BIO is freed on return.
  const long length = BIO_get_mem_data(bio.get(), &data);
  made.pem.assign(data, static_cast<std::size_t>(length));
  return made;
}

}  // namespace

// A route whose content type is already settled, so that Serve does not have to guess it for each
// request.
struct LoopbackServer::ParsedRoute {
  Route route;
  std::string contentType;
};

// State shared between the owner and the server's threads. The threads hold its plain address, so
// it must stay in place until they are joined. Destroying a std::thread that is still joinable
// ends the process, which is why Stop has to join the listener before this goes away.
struct LoopbackServer::Impl {
  std::map<std::string, ParsedRoute> routes;  // by KeyOf(host, port, path and query)
  Certificate certificate;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread listener;
  // Set once the listening call has returned. It lets the wait in Start end even if the server
  // never reports that it is running.
  std::atomic<bool> listenerEnded{false};

  std::mutex mutex;
  std::condition_variable stopping;
  bool stopped = false;            // guarded by mutex
  std::multiset<int> liveSockets;  // sockets a worker is writing to; guarded by mutex

  void Serve(const httplib::Request& request, httplib::Response& response);
  bool Send(const ParsedRoute& route, const std::function<std::size_t(std::uint64_t, char*, std::size_t)>& read,
            std::uint64_t offset, std::uint64_t total, httplib::DataSink& sink, int socket, bool chunked);
  void WaitForStop();
};

namespace {

// The socket of the connection being served. Valid for the whole request: the server closes it
// only after the handler and the body writer have returned.
int SocketOf(const httplib::Request& request) { return request.ssl ? SSL_get_fd(request.ssl) : -1; }

// Ends the connection without a response: what httplib then writes fails and it closes.
void CloseWithoutResponse(int socket) {
  if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

}  // namespace

// Runs on a worker thread for each GET. It sets the status and headers but only registers the
// body: httplib calls the provider after this has returned, so whatever the lambdas capture must
// outlive the call. References into the route table do, because the table does not change while
// the threads run.
void LoopbackServer::Impl::Serve(const httplib::Request& request, httplib::Response& response) {
  const int socket = SocketOf(request);
  std::string host;
  long port = 0;
  // A missing or malformed Host header ends up at routes.end(), the same as an unknown address.
  const auto found = SplitAuthority(request.get_header_value("Host"), host, port)
                         ? routes.find(KeyOf(host, port, request.target))
                         : routes.end();
  {
    // A request that arrives after Stop has set the flag is also dropped, even if its route
    // exists.
    std::lock_guard lock(mutex);
    if (found == routes.end() || stopped) return CloseWithoutResponse(socket);
  }
  const ParsedRoute& route = found->second;
  response.status = route.route.status;
  if (route.route.location) response.set_header("Location", *route.route.location);

  // Common form of both body sources: copies up to the given number of bytes from an offset and
  // returns how many it got, with 0 meaning nothing is left.
  std::function<std::size_t(std::uint64_t, char*, std::size_t)> read;
  std::uint64_t total = 0;
  if (!route.route.file) {
    static const std::string empty;
    const std::string& body = route.route.body ? *route.route.body : empty;  // outlives the writer
    total = body.size();
    read = [&body](std::uint64_t offset, char* out, std::size_t most) {
      // The subtraction cannot wrap: Send returns before reading once the offset reaches its
      // limit, which is at most the body size.
      const std::size_t count = std::min<std::uint64_t>(most, body.size() - offset);
      std::memcpy(out, body.data() + offset, count);
      return count;
    };
  } else {
    // std::function needs a copyable callable and a stream is not one, so it is held by a
    // shared_ptr. The file stays open until the last copy of the reader is gone.
    auto file = std::make_shared<std::ifstream>(*route.route.file, std::ios::binary);
    std::error_code error;
    total = std::filesystem::file_size(*route.route.file, error);
    // Start checked that the file exists, but it can be gone or unreadable by the time it is asked
    // for.
    if (!*file || error) return CloseWithoutResponse(socket);
    read = [file](std::uint64_t offset, char* out, std::size_t most) -> std::size_t {
      // A read that comes up short sets failbit, and seekg does nothing while that is set.
      file->clear();
      file->seekg(static_cast<std::streamoff>(offset));
      file->read(out, static_cast<std::streamsize>(most));
      return static_cast<std::size_t>(std::max<std::streamsize>(file->gcount(), 0));
    };
  }
  if (total == 0) {
    response.set_content("", route.contentType);
    return;
  }
  // Without a length httplib cannot tell when the body is complete, so Send has to say so with
  // done(). With a length it stops calling once that many bytes are written.
  if (route.route.chunked) {
    response.set_chunked_content_provider(route.contentType, [this, &route, read, total, socket](std::size_t offset, httplib::DataSink& sink) {
      return Send(route, read, offset, total, sink, socket, true);
    });
  } else {
    response.set_content_provider(total, route.contentType, [this, &route, read, total, socket](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      return Send(route, read, offset, total, sink, socket, false);
    });
  }
}

// Writes at most one chunk per call. Returning true makes httplib call again with a later offset;
// returning false makes it drop the connection.
bool LoopbackServer::Impl::Send(const ParsedRoute& parsed, const std::function<std::size_t(std::uint64_t, char*, std::size_t)>& read,
                                std::uint64_t offset, std::uint64_t total, httplib::DataSink& sink, int socket, bool chunked) {
  const Route& route = parsed.route;
  std::uint64_t limit = total;
  // The smaller limit wins. With 1000 bytes, a stall at 300 and a close at 500, the limit is 300
  // and the writer stalls there; with a close at 200 it is 200, below the stall point, so the
  // connection ends at once.
  if (route.stallAfterBytes) limit = std::min(limit, *route.stallAfterBytes);
  if (route.closeAfterBytes) limit = std::min(limit, *route.closeAfterBytes);
  // Only an uncut body gets the closing chunk. A client of a chunked body cut short can thus tell
  // that it is incomplete.
  if (chunked && offset >= total && limit == total) {
    sink.done();
    return true;
  }
  if (offset >= limit) {
    if (route.stallAfterBytes && offset >= *route.stallAfterBytes) WaitForStop();
    return false;  // the server drops the connection without the rest of the body
  }
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(ChunkBytes, limit - offset)));
  const std::size_t count = read(offset, buffer.data(), buffer.size());
  if (count == 0) return false;  // the file shrank while being served
  {
    // Testing the flag and adding the socket under one lock leaves no gap: either Stop finds the
    // socket in the set, or this call sees that it has stopped.
    std::lock_guard lock(mutex);
    if (stopped) return false;
    liveSockets.insert(socket);
  }
  // A write blocked on a slow reader is ended by Stop shutting the socket down.
  const bool written = sink.write(buffer.data(), count);
  {
    // The entry goes as soon as the write returns. If it stayed after the connection closed, Stop
    // could shut down a new connection that reused the same number. Erasing by iterator removes
    // just one entry.
    std::lock_guard lock(mutex);
    liveSockets.erase(liveSockets.find(socket));
  }
  return written;
}

// Holds the calling worker. The predicate covers a stop that came before the wait as well as
// spurious wake-ups.
void LoopbackServer::Impl::WaitForStop() {
  std::unique_lock lock(mutex);
  stopping.wait(lock, [this] { return stopped; });
}

LoopbackServer::Route LoopbackServer::Route::Body(std::string url, std::string text, int status) {
  Route route;
  route.url = std::move(url);
  route.body = std::move(text);
  route.status = status;
  return route;
}

LoopbackServer::Route LoopbackServer::Route::File(std::string url, std::string path) {
  Route route;
  route.url = std::move(url);
  route.file = std::move(path);
  return route;
}

LoopbackServer::Route LoopbackServer::Route::Redirect(std::string url, std::string location, int status) {
  Route route;
  route.url = std::move(url);
  route.location = std::move(location);
  route.status = status;
  return route;
}

LoopbackServer::LoopbackServer(std::vector<Route> routes, std::vector<std::string> extraCertificateNames)
    : _routes(std::move(routes)), _extraNames(std::move(extraCertificateNames)) {}

LoopbackServer::~LoopbackServer() { Stop(); }

// Gives one entry per distinct host and port, in route order. Routes that do not parse are passed
// over here; Start reports them.
std::vector<CurlClient::ConnectTo> LoopbackServer::ConnectTargets() const {
  std::set<std::pair<std::string, long>> seen;
  std::vector<CurlClient::ConnectTo> targets;
  for (const Route& route : _routes) {
    std::string host;
    long port = 0;
    if (Lower(route.url.substr(0, 8)) != "https://") continue;
    const std::string authority = route.url.substr(8, route.url.find_first_of("/?#", 8) - 8);
    if (!SplitAuthority(authority, host, port) || !seen.emplace(host, port).second) continue;
    targets.push_back({host, port, "127.0.0.1:" + std::to_string(_port)});
  }
  return targets;
}

// Builds everything in a local Impl and hands it to the object only once the listener has come up
// or ended. A failure before that frees it and leaves the server unstarted.
Engine::Result<int> LoopbackServer::Start() {
  if (_impl) Engine::FailContract("LoopbackServer::Start called twice");
  auto impl = std::make_unique<Impl>();
  std::set<std::string> names = {"localhost", "127.0.0.1"};
  for (const std::string& name : _extraNames) names.insert(Lower(name));
  for (const Route& route : _routes) {
    const std::string& url = route.url;
    const auto failure = [&url](const std::string& message) { return Engine::Failure{url, message}; };
    if (Lower(url.substr(0, 8)) != "https://") return failure("only https addresses are served on loopback");
    const auto authorityEnd = url.find_first_of("/?#", 8);
    std::string host;
    long port = 0;
    if (!SplitAuthority(url.substr(8, authorityEnd - 8), host, port)) return failure("not a plain host name");
    std::string target = authorityEnd == std::string::npos ? "/" : url.substr(authorityEnd);
    target = target.substr(0, target.find('#'));  // fragments never reach a server
    if (target.empty() || target[0] == '?') target.insert(0, "/");
    if (route.file && route.body) return failure("a route serves a file or a body, not both");
    if (route.file && !std::filesystem::is_regular_file(*route.file)) return failure("no such file: " + *route.file);
    names.insert(host);
    std::string contentType = route.contentType;
    // The query is cut off first, since a dot in it, as in "/a.json?v=1.2", would be taken for the
    // extension.
    if (contentType.empty()) contentType = ContentTypeFor(route.file ? *route.file : target.substr(0, target.find('?')));
    impl->routes[KeyOf(host, port, target)] = ParsedRoute{route, contentType};
  }

  auto certificate = MakeCertificate(names, _expiredCertificate);
  if (!certificate) return certificate.Error();
  impl->certificate = std::move(certificate.Value());
  impl->server = std::make_unique<httplib::SSLServer>(impl->certificate.cert.get(), impl->certificate.key.get());
  if (!impl->server->is_valid()) return Engine::Failure{"LoopbackServer", "the TLS server could not be set up"};
  httplib::SSLServer& server = *impl->server;
  // One request per connection unless asked: no idle keep-alive connection can hold Stop up.
  server.set_keep_alive_max_count(static_cast<std::size_t>(std::max(_requestsPerConnection, 1)));
  server.set_write_timeout(30, 0);
  // httplib calls this when it begins to listen and deletes the pool itself.
  server.new_task_queue = [] { return new httplib::ThreadPool(WorkerThreads); };
  // The unique_ptr is moved into _impl below, but the object it points to stays where it is, so
  // the threads can keep this address.
  Impl* state = impl.get();
  server.Get(".*", [state](const httplib::Request& request, httplib::Response& response) { state->Serve(request, response); });
  // Binding before the thread starts makes the port known here, and lets a bind failure be
  // returned with no thread to clean up.
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return Engine::Failure{"LoopbackServer", "could not bind a port on 127.0.0.1"};

  impl->listener = std::thread([state] {
    // A client that hangs up makes the next write raise SIGPIPE; in these threads it must only
    // fail that write. The worker threads inherit this mask.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    state->server->listen_after_bind();
    state->listenerEnded = true;
  });
  // stop() only acts on a running server, so Stop must not come before the listener is up.
  while (!server.is_running() && !impl->listenerEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  _certificatePem = impl->certificate.pem;
  _port = port;
  _impl = std::move(impl);
  // Stop joins the thread that has already finished. _impl stays set, so a second Start is still
  // refused.
  if (_impl->listenerEnded) {
    Stop();
    return Engine::Failure{"LoopbackServer", "the listener ended at once"};
  }
  return port;
}

// The order matters. The flag is set and busy sockets are shut down first, then stalled writers
// are woken, because the listener waits for its workers before it ends and the join would
// otherwise hang on them. After the join the thread is no longer joinable, so further calls return
// at once.
void LoopbackServer::Stop() {
  if (!_impl || !_impl->listener.joinable()) return;
  {
    std::lock_guard lock(_impl->mutex);
    _impl->stopped = true;
    // Only shut down, not closed: the descriptor still belongs to httplib, which closes it when
    // the worker is done.
    for (int socket : _impl->liveSockets) ::shutdown(socket, SHUT_RDWR);
  }
  _impl->stopping.notify_all();
  _impl->server->stop();
  _impl->listener.join();
}

}  // namespace Tervane::Host
