#pragma once

#include <memory>

#include "Voicemail/storage/VoicemailStorage.h"

namespace zyn {

// Makes the store of the signed-in user; the feature-set adapter gives each sign-in's source one that holds that
// sign-in's user.
class VoicemailStorageProvider {
public:
    virtual ~VoicemailStorageProvider() = default;

    // A new store, already holding the user's cached messages, or an empty pointer when none can be made. Called on
    // a pool worker, once per connect.
    virtual VoicemailStoragePtr provideStorage() = 0;
};

}  // namespace zyn
