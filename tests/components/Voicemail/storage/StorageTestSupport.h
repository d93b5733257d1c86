#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "Voicemail/BroadcastMessageImpl.h"
#include "Voicemail/storage/DatabaseHandler.h"
#include "Voicemail/storage/DatabaseVoicemailStorage.h"
#include "coreutils/DataDirectoryControl.h"
#include "support/TempDir.h"

namespace storagetest {

using zyn::DatabaseVoicemailStorage;
using zyn::KuvoVMRESTVoicemail;
using zyn::KuvoVMRESTVoicemailPtr;
using zyn::StorageObjectPtr;
using zyn::StorageObjectSet;
using zyn::VoicemailAttachmentPtr;

inline const std::string kUser = "alice@vm.example.test";

// A header record with every field set from `id`, so that a field that comes back wrong shows which.
zyn::VMRESTMessagePtr makeMessage(const std::string& id, int recipients = 0);
// A voicemail made as the store's own load makes one.
KuvoVMRESTVoicemailPtr makeVoicemail(const std::string& id, int recipients = 0);
zyn::BroadcastMessageImplPtr makeBroadcast(const std::string& id);
// One attachment per text, holding its bytes.
std::vector<VoicemailAttachmentPtr> audio(const std::vector<std::string>& chunks);
// The bytes of each attachment, in order.
std::vector<std::string> bytesOf(const std::vector<VoicemailAttachmentPtr>& attachments);
std::string idOf(const StorageObjectPtr& object);
// The storage identifiers of a set, sorted.
std::vector<std::string> idsOf(const StorageObjectSet& objects);
// Every row of `sql`, each value as text, read with `key` (empty: no key at all); nullopt when it fails.
std::optional<std::vector<std::vector<std::string>>> query(const std::string& path, const std::string& key,
                                                           const std::string& sql);

// A user directory of its own, with the master key of secure storage kept beside it.
class StorageTest : public ::testing::Test {
public:
    StorageTest();
    ~StorageTest() override;

    // Keyed as the adapter keys it: the key from secure storage.
    std::shared_ptr<DatabaseVoicemailStorage> open() const;
    std::shared_ptr<DatabaseVoicemailStorage> openWithKey(const std::string& key) const;
    std::string path() const { return dir_ / (kUser + ".db.v2"); }
    // The key from secure storage, in its text form.
    std::string realKey() const;

protected:
    test::TempDir dir_;
};

}  // namespace storagetest
