#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "Voicemail/StorageObject.h"

namespace zyn {

// The objects one store holds, in address order, with an index by storage identifier, so that finding the stored
// object equal to another costs the same however many are stored. Each object is held once; two objects may share
// an identifier (a voicemail and a broadcast message loaded from their tables). Not thread-safe: the store's
// objects lock guards it.
class StorageObjectIndex {
public:
    // The stored object whose identifier equals that of `object`, the first in address order; empty when none.
    StorageObjectPtr find(const StorageObjectPtr& object) const;
    // `object` itself when it is held, else what find gives: a voicemail and a broadcast message may share an
    // identifier, and a removal of one must not take the other.
    StorageObjectPtr held(const StorageObjectPtr& object) const;
    // False when that very object is held already.
    bool insert(const StorageObjectPtr& object);
    // That very object; false when it is not held.
    bool erase(const StorageObjectPtr& object);
    void clear();
    std::size_t size() const { return objects_.size(); }
    StorageObjectSet ofType(StorageObjectType type) const;
    // Every identifier under which an object is held.
    template <typename Visit>
    void forEachIdentifier(Visit&& visit) const {
        for (const auto& [identifier, objects] : byIdentifier_) visit(identifier);
    }

private:
    // With the identifier each was indexed under, which a later change of the object cannot make stale.
    std::map<StorageObjectPtr, std::string> objects_;
    std::unordered_map<std::string, std::vector<StorageObjectPtr>> byIdentifier_;
};

}  // namespace zyn
