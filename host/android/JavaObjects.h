#pragma once
// The Java objects of the Android emulation: plain records that handles point at. Several handles
// may point at one object (Share, the setters that give back their own object). AndroidEmulation
// reads and changes them only under its lock.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Tervane::Host::Android {

struct JavaObject {
  explicit JavaObject(std::string javaClass) : javaClass(std::move(javaClass)) {}
  virtual ~JavaObject() = default;
  // The object's class and then its superclasses that calls and failure rules may name.
  std::vector<std::string> Lineage() const;
  std::string javaClass;
  std::optional<std::string> superClass;
};

// What a class handle points at.
struct ClassObject final : JavaObject {
  explicit ClassObject(std::string name) : JavaObject("java.lang.Class"), name(std::move(name)) {}
  std::string name;
};

struct ActivityObject final : JavaObject {
  ActivityObject();
};

struct DownloadManagerObject final : JavaObject {
  DownloadManagerObject() : JavaObject("android.app.DownloadManager") {}
};

struct ContentResolverObject final : JavaObject {
  ContentResolverObject() : JavaObject("android.content.ContentResolver") {}
};

struct UriObject final : JavaObject {
  explicit UriObject(std::string text) : JavaObject("android.net.Uri"), text(std::move(text)) {}
  std::string text;
};

struct DownloadRequestObject final : JavaObject {
  explicit DownloadRequestObject(std::string url)
      : JavaObject("android.app.DownloadManager$Request"), url(std::move(url)) {}
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> mime;
  std::optional<std::int32_t> notificationVisibility;
  std::optional<std::string> dir;
  std::optional<std::string> subpath;
};

struct IntentObject final : JavaObject {
  // An extra: a text, a Uri (kept as its text) or another intent (a chooser's target).
  struct UriExtra {
    std::string text;
  };
  using Extra = std::variant<std::string, UriExtra, std::shared_ptr<IntentObject>>;

  explicit IntentObject(std::string action) : JavaObject("android.content.Intent"), action(std::move(action)) {}
  std::string action;
  std::optional<std::string> type;
  std::map<std::string, Extra> extras;
  std::int32_t flags = 0;
};

struct ContentValuesObject final : JavaObject {
  ContentValuesObject() : JavaObject("android.content.ContentValues") {}
  std::map<std::string, std::string> values;
};

struct OutputStreamObject final : JavaObject {
  explicit OutputStreamObject(std::int64_t entry) : JavaObject("java.io.OutputStream"), entry(entry) {}
  std::int64_t entry;  // the gallery entry it writes
  std::vector<std::uint8_t> bytes;
  bool closed = false;
};

struct ToastObject final : JavaObject {
  ToastObject(std::string text, std::int32_t duration)
      : JavaObject("android.widget.Toast"), text(std::move(text)), duration(duration) {}
  std::string text;
  std::int32_t duration;
};

}  // namespace Tervane::Host::Android
