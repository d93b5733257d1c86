#include "Voicemail/storage/StorageObjectIndex.h"

#include <algorithm>

namespace zyn {

StorageObjectPtr StorageObjectIndex::find(const StorageObjectPtr& object) const {
    if (!object) return nullptr;
    const auto found = byIdentifier_.find(object->getStorageIdentifier());
    if (found == byIdentifier_.end()) return nullptr;
    return *std::min_element(found->second.begin(), found->second.end(), std::less<StorageObjectPtr>());
}

StorageObjectPtr StorageObjectIndex::held(const StorageObjectPtr& object) const {
    return objects_.count(object) ? object : find(object);
}

bool StorageObjectIndex::insert(const StorageObjectPtr& object) {
    if (!object) return false;
    std::string identifier = object->getStorageIdentifier();
    const auto [at, inserted] = objects_.emplace(object, identifier);
    if (inserted) byIdentifier_[std::move(identifier)].push_back(object);
    return inserted;
}

bool StorageObjectIndex::erase(const StorageObjectPtr& object) {
    const auto held = objects_.find(object);
    if (held == objects_.end()) return false;
    const auto bucket = byIdentifier_.find(held->second);
    std::erase(bucket->second, object);
    if (bucket->second.empty()) byIdentifier_.erase(bucket);
    objects_.erase(held);
    return true;
}

void StorageObjectIndex::clear() {
    objects_.clear();
    byIdentifier_.clear();
}

StorageObjectSet StorageObjectIndex::ofType(StorageObjectType type) const {
    StorageObjectSet found;
    for (const auto& [object, identifier] : objects_)
        if (object->getStorageObjectType() == type) found.insert(found.end(), object);
    return found;
}

}  // namespace zyn
