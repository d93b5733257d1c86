#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace zyn {

// What the local store keeps for a message: voicemails and broadcast messages.
enum class StorageObjectType : std::int32_t { Voicemail = 0, BroadcastMessage = 1 };

// Anything the local store keeps: its kind, its key, whether its audio may be cached, and equality by key.
class StorageObject {
public:
    virtual ~StorageObject() = default;

    // Picks the store's table as well.
    virtual StorageObjectType getStorageObjectType() const = 0;
    // The store finds the object, and names its audio rows, by this text. It must not change while the object is
    // stored.
    virtual std::string getStorageIdentifier() const = 0;
    // The object's audio may be written to the store.
    virtual bool isCacheable() const = 0;
    // The two storage identifiers are equal, byte for byte, whatever kind either object is. False for none.
    virtual bool isEqualTo(std::shared_ptr<StorageObject> other) const;
};

using StorageObjectPtr = std::shared_ptr<StorageObject>;
// Ordered by address, which carries no meaning.
using StorageObjectSet = std::set<StorageObjectPtr>;

}  // namespace zyn
