#pragma once

#include <jansson.h>

#include <memory>
#include <string>
#include <vector>

#include "services/BroadcastMessage.h"
#include "services/Voicemail.h"
#include "services/VoicemailCompose.h"
#include "services/VoicemailContact.h"
#include "services/VoicemailService.h"

// The business objects as the host shows them: JSON objects keyed by property name (enumerations as numbers),
// and short texts for a person. Each reads the object's getters, so it runs on any thread.
namespace host {

// Each returns a new reference; JSON null for an empty pointer.
json_t* contactJson(const std::shared_ptr<ZynUnified::VoicemailContact>& contact);
// Without the audio: Attachments are left out.
json_t* voicemailJson(const std::shared_ptr<ZynUnified::Voicemail>& voicemail);
json_t* broadcastJson(const std::shared_ptr<ZynUnified::BroadcastMessage>& message);
json_t* composeJson(const std::shared_ptr<ZynUnified::VoicemailCompose>& compose);

// "Alice Archer <alice@vm.test>", or whichever of the two there is.
std::string contactText(const std::shared_ptr<ZynUnified::VoicemailContact>& contact);
// Who left the message: the sender's name, else the caller's name or number, else the sender's address.
std::string senderText(const std::shared_ptr<ZynUnified::Voicemail>& voicemail);
// Single letters: N new (unread), U urgent, S secure, P private, D deleted.
std::string flagsText(const std::shared_ptr<ZynUnified::Voicemail>& voicemail);
// "2024-05-01 14:03" on the local wall clock, from microseconds since 1970 UTC; "-" for 0.
std::string dateText(long long utcMicroseconds);
// "1:05" from milliseconds.
std::string durationText(int milliseconds);

// "3 unread of 6 voicemails, 1 deleted; 1 broadcast message"
std::string countsText(ZynUnified::VoicemailService& service);

// The lists newest first, without empty entries.
std::vector<std::shared_ptr<ZynUnified::Voicemail>> newestFirst(ZynUnified::VoicemailList list);
std::vector<std::shared_ptr<ZynUnified::BroadcastMessage>> newestFirst(ZynUnified::BroadcastMessageList list);

}  // namespace host
