/*
 * Keeps files in a list ordered by last use, with a map from address to list node: Find and Put
 * bring an entry to the front, and eviction takes from the back.
 */
#include "arlink/ModelCache.h"

#include <utility>

namespace Tervane::AR {

std::shared_ptr<const ModelCache::Bytes> ModelCache::Find(const std::string& url) {
  const auto found = _byUrl.find(url);
  if (found == _byUrl.end()) return nullptr;
  // Splicing relinks the node in place, so the iterator held in _byUrl stays valid.
  _entries.splice(_entries.begin(), _entries, found->second);
  return found->second->bytes;
}

bool ModelCache::Put(const std::string& url, std::shared_ptr<const Bytes> bytes) {
  // Tested before anything is erased: a refused file leaves the one already kept for its address,
  // and the eviction loop ends at the latest with an empty list.
  if (!bytes || !Fits(bytes->size())) return false;
  if (const auto known = _byUrl.find(url); known != _byUrl.end()) Erase(known->second);
  while (_sizeBytes + bytes->size() > _maxBytes) Erase(std::prev(_entries.end()));
  _sizeBytes += bytes->size();
  _entries.push_front(Entry{url, std::move(bytes)});
  _byUrl[url] = _entries.begin();
  return true;
}

void ModelCache::Clear() {
  _entries.clear();
  _byUrl.clear();
  _sizeBytes = 0;
}

std::vector<std::string> ModelCache::Urls() const {
  std::vector<std::string> urls;
  for (const Entry& entry : _entries) urls.push_back(entry.url);
  return urls;
}

void ModelCache::Erase(std::list<Entry>::iterator entry) {
  _sizeBytes -= entry->bytes->size();
  // The key is read from the entry, so the node goes last.
  _byUrl.erase(entry->url);
  _entries.erase(entry);
}

}  // namespace Tervane::AR
