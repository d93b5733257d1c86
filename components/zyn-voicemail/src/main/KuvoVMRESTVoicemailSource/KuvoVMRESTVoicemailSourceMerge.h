#pragma once

#include <string>
#include <unordered_map>

#include "KuvoVMRESTVoicemailSource/KuvoVMRESTVoicemail.h"
#include "Voicemail/storage/VoicemailStorage.h"
#include "runtime/Mutex.h"

// What the source's merges and event workers share. Inside the source only.
namespace zyn {

// Held by the list merges and the event changes of every source of the process, so that a merge's lookups and
// changes are atomic with respect to the others. Recursive; never destroyed.
Mutex& voicemailMergeLock();
// Held by the broadcast merges of every source.
Mutex& broadcastMergeLock();

// "NDR", "DR" and "RR": receipts, which no listing adds; a stored one is updated and removed like any other message.
bool isReceipt(const std::string& type);

// The store's voicemails that have a message record, by message id.
std::unordered_map<std::string, KuvoVMRESTVoicemailPtr> storedVoicemailsById(const VoicemailStoragePtr& storage);
// The stored voicemail with this message id; empty when there is none.
KuvoVMRESTVoicemailPtr findStoredVoicemail(const VoicemailStoragePtr& storage, const std::string& messageId);

}  // namespace zyn
