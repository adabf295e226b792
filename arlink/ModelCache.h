#pragma once
// Downloaded GLB files kept in memory for the rest of the run, by address, so that a model that
// comes back (the next button cycling round, the same link opened again) is not downloaded again.
//
//   ModelCache cache;                                   // DefaultMaxBytes of GLB bytes at most
//   if (auto bytes = cache.Find(url)) Build(*bytes);    // a hit: now the most recently used
//   else cache.Put(url, std::make_shared<const ModelCache::Bytes>(std::move(downloaded)));
//
// The bound counts the files' bytes. Putting a file evicts the least recently used ones until it
// fits; a file bigger than the whole bound is not kept (and evicts nothing). Nothing is written
// to disk. Files are shared and immutable: an evicted file lives on while a load still reads it.
//
// Main thread only, like the loader that owns it; no locks.

#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tervane::AR {

class ModelCache {
 public:
  using Bytes = std::vector<std::uint8_t>;
  static constexpr std::uint64_t DefaultMaxBytes = 64ull * 1024 * 1024;

  explicit ModelCache(std::uint64_t maxBytes = DefaultMaxBytes) : _maxBytes(maxBytes) {}

  // The file kept for `url`, made the most recently used; null when none is kept.
  std::shared_ptr<const Bytes> Find(const std::string& url);
  // Keeps `bytes` for `url` (replacing what was kept for it) as the most recently used, evicting
  // the least recently used files until the bound holds. False, keeping nothing new and evicting
  // nothing, when the file alone is bigger than the bound or is null.
  bool Put(const std::string& url, std::shared_ptr<const Bytes> bytes);
  void Clear();

  bool Fits(std::uint64_t size) const { return size <= _maxBytes; }
  std::uint64_t MaxBytes() const { return _maxBytes; }
  std::uint64_t SizeBytes() const { return _sizeBytes; }
  // The addresses kept, most recently used first.
  std::vector<std::string> Urls() const;

 private:
  struct Entry {
    std::string url;
    std::shared_ptr<const Bytes> bytes;
  };
  void Erase(std::list<Entry>::iterator entry);

  std::uint64_t _maxBytes;
  std::uint64_t _sizeBytes = 0;
  std::list<Entry> _entries;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> _byUrl;
};

}  // namespace Tervane::AR
