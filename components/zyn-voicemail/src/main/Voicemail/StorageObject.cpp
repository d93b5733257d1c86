#include "Voicemail/StorageObject.h"

namespace zyn {

bool StorageObject::isEqualTo(std::shared_ptr<StorageObject> other) const {
    return other && getStorageIdentifier() == other->getStorageIdentifier();
}

}  // namespace zyn
