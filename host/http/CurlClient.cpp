#include "host/http/CurlClient.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>

#include "host/http/HugePages.h"
#include "platform/engine.h"

namespace Tervane::Host {

namespace {

void InitCurlOnce() {
  static const bool initialised = [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) Engine::FailContract("CurlClient: curl_global_init failed");
    return true;
  }();
  (void)initialised;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// A TCP port on 127.0.0.1 that is bound but never listens: every connection to it is refused, so
// hosts outside the connect-to list fail at once without a DNS look-up or an outside packet.
class RefusingPort {
 public:
  RefusingPort() {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_fd < 0) Engine::FailContract(std::string("CurlClient: socket() failed: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      const std::string reason = std::strerror(errno);
      ::close(_fd);
      Engine::FailContract("CurlClient: could not reserve a refusing port on 127.0.0.1: " + reason);
    }
    _port = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(_fd); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return _port; }

 private:
  int _fd = -1;
  int _port = 0;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme of `url` in lower case, or nothing when it does not start with one.
std::optional<std::string> SchemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return Lower(url.substr(0, colon));
}

// "host:port" of the address a transfer is at (after any redirects).
std::string AuthorityOf(CURL* easy) {
  char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  CURLU* url = curl_url();
  std::string authority = effective ? effective : "";
  if (url && effective && curl_url_set(url, CURLUPART_URL, effective, 0) == CURLUE_OK) {
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      authority = Lower(host) + ":" + port;
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(url);
  return authority;
}

bool IsTlsError(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return true;
    default:
      return false;
  }
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

}  // namespace

struct CurlClient::Handles {
  // Declared in the order they are needed; the multi handle goes first on destruction, before
  // the list its transfers read.
  std::unique_ptr<curl_slist, SlistDeleter> connectTo;
  std::optional<RefusingPort> refusingPort;
  std::set<std::string> listed;  // "host:port" of the connect-to entries, host in lower case
  std::unique_ptr<CURLM, MultiDeleter> multi;
};

// One GET: either failed before curl saw it, or an easy handle in the client's multi handle until
// it ends. Main thread only.
class CurlRequest final : public Http::Request {
 public:
  CurlRequest(std::string url, std::string error) : _done(true) {
    _response.url = std::move(url);
    _response.error = std::move(error);
  }
  CurlRequest(CurlClient& client, std::string url);
  ~CurlRequest() override;
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  bool Done() const override { return _done; }
  const Http::Response& Result() const override { return _response; }
  std::vector<std::uint8_t> TakeBody() override { return std::move(_response.body); }
  std::uint64_t BytesReceived() const override { return _received; }
  std::optional<std::uint64_t> BytesExpected() const override { return _expected; }

  // Called from the client's Poll when curl reports the transfer as ended.
  void Finish(CURLcode code);
  // Called when the client goes away first.
  void Abort(const std::string& error);

 private:
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  std::string Describe(CURLcode code) const;
  void Release();

  CurlClient* _client = nullptr;
  EasyHandle _easy;
  char _errorText[CURL_ERROR_SIZE] = {};
  Http::Response _response;
  bool _done = false;
  std::uint64_t _received = 0;
  std::optional<std::uint64_t> _expected;
  bool _overCap = false;
  // Header block being read: redirect hops have their own, only the last one is the body's.
  bool _inHeaderBlock = false;
  bool _blockHasLocation = false;
  std::optional<std::uint64_t> _blockLength;
  bool _finalHeadersSeen = false;
};

namespace {

void Require(CURLcode code, const char* option) {
  if (code != CURLE_OK)
    Engine::FailContract(std::string("CurlClient: libcurl refused ") + option + ": " + curl_easy_strerror(code));
}

}  // namespace

CurlRequest::CurlRequest(CurlClient& client, std::string url) : _client(&client), _easy(curl_easy_init()) {
  _response.url = std::move(url);
  if (!_easy) Engine::FailContract("CurlClient: curl_easy_init failed for " + _response.url);
  CURL* e = _easy.get();
  const CurlClient::Options& options = client._options;
  Require(curl_easy_setopt(e, CURLOPT_URL, _response.url.c_str()), "CURLOPT_URL");
  Require(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https"), "CURLOPT_PROTOCOLS_STR");
  Require(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"), "CURLOPT_REDIR_PROTOCOLS_STR");
  Require(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L), "CURLOPT_FOLLOWLOCATION");
  Require(curl_easy_setopt(e, CURLOPT_MAXREDIRS, Http::MaxRedirects), "CURLOPT_MAXREDIRS");
  Require(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L), "CURLOPT_SSL_VERIFYPEER");
  Require(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L), "CURLOPT_SSL_VERIFYHOST");
  Require(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, Http::ConnectSeconds), "CURLOPT_CONNECTTIMEOUT");
  // Under 1 byte/s for stallSeconds: curl averages the speed over its last few seconds, so the
  // time-out comes a few seconds after stallSeconds of silence, never before.
  Require(curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L), "CURLOPT_LOW_SPEED_LIMIT");
  Require(curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, options.stallSeconds), "CURLOPT_LOW_SPEED_TIME");
  // curl would otherwise flip the process's SIGPIPE disposition around its calls, which races
  // with other threads; on Linux it sends with MSG_NOSIGNAL anyway.
  Require(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L), "CURLOPT_NOSIGNAL");
  Require(curl_easy_setopt(e, CURLOPT_USERAGENT, "tervane/1"), "CURLOPT_USERAGENT");
  Require(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, _errorText), "CURLOPT_ERRORBUFFER");
  Require(curl_easy_setopt(e, CURLOPT_PRIVATE, this), "CURLOPT_PRIVATE");
  // Large reads: a model of tens of megabytes arrives in fewer, longer callbacks.
  Require(curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024), "CURLOPT_BUFFERSIZE");
  Require(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody), "CURLOPT_WRITEFUNCTION");
  Require(curl_easy_setopt(e, CURLOPT_WRITEDATA, this), "CURLOPT_WRITEDATA");
  Require(curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader), "CURLOPT_HEADERFUNCTION");
  Require(curl_easy_setopt(e, CURLOPT_HEADERDATA, this), "CURLOPT_HEADERDATA");
  if (!options.trustedCaPem.empty()) {
    curl_blob blob{const_cast<char*>(options.trustedCaPem.data()), options.trustedCaPem.size(), CURL_BLOB_COPY};
    Require(curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob), "CURLOPT_CAINFO_BLOB");
    // No system bundle or directory next to it: a run trusts its own certificate only.
    Require(curl_easy_setopt(e, CURLOPT_CAINFO, static_cast<char*>(nullptr)), "CURLOPT_CAINFO");
    Require(curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char*>(nullptr)), "CURLOPT_CAPATH");
  }
  if (client._handles->connectTo)
    Require(curl_easy_setopt(e, CURLOPT_CONNECT_TO, client._handles->connectTo.get()), "CURLOPT_CONNECT_TO");
  if (curl_multi_add_handle(client._handles->multi.get(), e) != CURLM_OK)
    Engine::FailContract("CurlClient: curl_multi_add_handle failed for " + _response.url);
  client._inFlight.insert(this);
}

CurlRequest::~CurlRequest() { Release(); }

void CurlRequest::Release() {
  if (!_client) return;
  // Removing an unfinished transfer from the multi handle closes its connection: the abort.
  curl_multi_remove_handle(_client->_handles->multi.get(), _easy.get());
  _easy.reset();
  _client->Forget(this);
  _client = nullptr;
}

void CurlRequest::Abort(const std::string& error) {
  if (_done) return;
  Release();
  _response.error = error;
  _response.body.clear();
  _done = true;
}

void CurlRequest::Finish(CURLcode code) {
  long status = 0;
  curl_easy_getinfo(_easy.get(), CURLINFO_RESPONSE_CODE, &status);
  _response.status = status;
  if (code != CURLE_OK) {
    _response.error = Describe(code);
    _response.body.clear();
    _response.body.shrink_to_fit();
  } else if (status == 0) {
    _response.error = "unreachable: no HTTP response";
  } else if (status < 200 || status > 299) {
    // The body of an error status is kept: a page may explain it.
    _response.error = "HTTP " + std::to_string(status);
  }
  Release();
  _done = true;
}

std::string CurlRequest::Describe(CURLcode code) const {
  const std::string detail = _errorText[0] ? std::string(_errorText) : std::string(curl_easy_strerror(code));
  const CurlClient::Options& options = _client->_options;
  if (_overCap && (code == CURLE_WRITE_ERROR || code == CURLE_FILESIZE_EXCEEDED))
    return "body over " + std::to_string(options.maxBodyBytes) + " bytes";
  if (IsTlsError(code)) return "TLS: " + detail;
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // Only a redirect gets here (Get refuses other schemes itself); curl has already moved its
      // effective address to the refused target.
      char* effective = nullptr;
      curl_easy_getinfo(_easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
      const auto scheme = SchemeOf(effective ? effective : "");
      return "refused scheme: " + (scheme ? *scheme : detail);
    }
    case CURLE_TOO_MANY_REDIRECTS:
      return "too many redirects (more than " + std::to_string(Http::MaxRedirects) + ")";
    case CURLE_OPERATION_TIMEDOUT: {
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(_easy.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      if (pretransfer == 0) return "unreachable: " + detail;
      return "timed out: no data for " + std::to_string(options.stallSeconds) + " s";
    }
    case CURLE_PARTIAL_FILE:
      return "connection closed before the end of the body";
    case CURLE_COULDNT_CONNECT: {
      // Sent to the refusing port by the catch-all entry: say so rather than name that port.
      const std::string authority = AuthorityOf(_easy.get());
      if (_client->_handles->refusingPort && !_client->_handles->listed.contains(authority))
        return "unreachable: " + authority + " is not served in this run";
      return "unreachable: " + detail;
    }
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      if (_finalHeadersSeen) return "connection closed before the end of the body";
      return "unreachable: " + detail;
    default:
      return _finalHeadersSeen ? detail : "unreachable: " + detail;
  }
}

std::size_t CurlRequest::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<CurlRequest*>(self);
  const std::size_t length = size * count;
  if (request._received + length > request._client->_options.maxBodyBytes) {
    request._overCap = true;
    return 0;  // anything but `length` aborts the transfer
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  request._response.body.insert(request._response.body.end(), bytes, bytes + length);
  request._received += length;
  return length;
}

std::size_t CurlRequest::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& request = *static_cast<CurlRequest*>(self);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (StartsWithNoCase(line, "http/")) {
    request._inHeaderBlock = true;
    request._blockHasLocation = false;
    request._blockLength.reset();
    return length;
  }
  if (!request._inHeaderBlock) return length;  // trailers of a chunked body
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty()) {
    request._inHeaderBlock = false;
    long status = 0;
    curl_easy_getinfo(request._easy.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return length;                                  // 1xx: the real one follows
    if (status >= 300 && status < 400 && request._blockHasLocation) return length;  // a hop
    request._finalHeadersSeen = true;
    request._expected = request._blockLength;
    if (request._expected && *request._expected > request._client->_options.maxBodyBytes) {
      request._overCap = true;
      return 0;  // refused before the first byte of the body
    }
    // The announced length, within the cap, is reserved once: no regrowth and copying while the
    // body arrives (pages the server never fills are never touched).
    if (request._expected) {
      auto& body = request._response.body;
      body.reserve(static_cast<std::size_t>(*request._expected));
      AdviseHugePages(body.data(), body.capacity());
    }
    return length;
  }
  if (StartsWithNoCase(trimmed, "location:")) {
    request._blockHasLocation = true;
  } else if (StartsWithNoCase(trimmed, "content-length:")) {
    const std::string_view value = Trim(trimmed.substr(std::strlen("content-length:")));
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error == std::errc{} && end == value.data() + value.size()) request._blockLength = parsed;
  }
  return length;
}

CurlClient::CurlClient() : CurlClient(Options{}) {}

CurlClient::CurlClient(Options options) : _options(std::move(options)), _handles(std::make_unique<Handles>()) {
  InitCurlOnce();
  if (_options.stallSeconds < 1) Engine::FailContract("CurlClient: stallSeconds must be at least 1, got " + std::to_string(_options.stallSeconds));
  curl_slist* list = nullptr;
  auto append = [&](const std::string& entry) {
    curl_slist* grown = curl_slist_append(list, entry.c_str());
    if (!grown) {
      curl_slist_free_all(list);
      Engine::FailContract("CurlClient: out of memory building the connect-to list");
    }
    list = grown;
  };
  for (const ConnectTo& entry : _options.connectTo) {
    if (entry.host.empty() || entry.target.empty())
      Engine::FailContract("CurlClient: connect-to entry needs a host and a target, got '" + entry.host + "' -> '" + entry.target + "'");
    append(entry.host + ":" + std::to_string(entry.port) + ":" + entry.target);
    _handles->listed.insert(Lower(entry.host) + ":" + std::to_string(entry.port));
  }
  if (_options.onlyConnectTo) {
    _handles->refusingPort.emplace();
    // An empty host and port match every address; curl takes the first matching entry.
    append("::127.0.0.1:" + std::to_string(_handles->refusingPort->Port()));
  }
  _handles->connectTo.reset(list);
  _handles->multi.reset(curl_multi_init());
  if (!_handles->multi) Engine::FailContract("CurlClient: curl_multi_init failed");
}

CurlClient::~CurlClient() {
  const auto live = std::move(_inFlight);
  _inFlight.clear();
  for (CurlRequest* request : live) request->Abort("aborted: the HTTP client was closed");
}

std::unique_ptr<Http::Request> CurlClient::Get(const std::string& url) {
  const auto scheme = SchemeOf(url);
  if (!scheme) return std::make_unique<CurlRequest>(url, "unreachable: not an absolute address");
  // curl reads the address as a C string: a NUL would end it early and fetch another address.
  if (url.find('\0') != std::string::npos)
    return std::make_unique<CurlRequest>(url, "unreachable: the address holds a NUL character");
  // Refused here, so curl never sees (let alone opens) a file:// or ftp:// address.
  if (*scheme != "http" && *scheme != "https") return std::make_unique<CurlRequest>(url, "refused scheme: " + *scheme);
  return std::make_unique<CurlRequest>(*this, url);
}

void CurlClient::Poll() {
  if (_inFlight.empty()) return;
  int running = 0;
  curl_multi_perform(_handles->multi.get(), &running);
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(_handles->multi.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CurlRequest* request = nullptr;
    const CURLcode result = message->data.result;
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &request);
    request->Finish(result);
  }
}

void CurlClient::Forget(CurlRequest* request) { _inFlight.erase(request); }

}  // namespace Tervane::Host
