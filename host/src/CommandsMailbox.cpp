#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Commands.h"
#include "CommandsCommon.h"
#include "Records.h"
#include "Table.h"
#include "Words.h"
#include "services/VoicemailAttachment.h"
#include "services/VoicemailAttachmentData.h"

// The commands on the mailbox: the lists, the audio and the marks.
namespace host {

using namespace ZynUnified;
using namespace commands;

namespace {

// Writes the whole buffer to a new file of mode 0600 (the audio is the user's); the reason when it cannot.
std::string writeFile(const std::string& path, const void* bytes, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    const char* at = static_cast<const char*>(bytes);
    for (std::size_t written = 0; written < size;) {
        const ssize_t count = ::write(fd, at + written, size - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            return reason;
        }
        written += static_cast<std::size_t>(count);
    }
    return ::close(fd) == 0 ? std::string() : std::strerror(errno);
}

}  // namespace

std::string Commands::mailboxText(const std::vector<std::shared_ptr<Voicemail>>& voicemails) {
    voicemailRows_.clear();
    lastShown_ = Rows::Voicemails;
    if (voicemails.empty()) return "No voicemails.\n";
    Table table({{"#", 0, true},
                 {"folder"},
                 {"flags"},
                 {"received"},
                 {"from", 24},
                 {"subject", 40},
                 {"length", 0, true},
                 {"id"}});
    for (const auto& voicemail : voicemails) {
        voicemailRows_.push_back(voicemail->getUniqueIdentifier());
        table.addRow({std::to_string(voicemailRows_.size()), folderText(voicemail->getFolderType()),
                      flagsText(voicemail), dateText(voicemail->getDate()), senderText(voicemail),
                      voicemail->getSubject(), durationText(voicemail->getDuration()),
                      voicemail->getUniqueIdentifier()});
    }
    return table.render();
}

Commands::Reply Commands::list(const Words& arguments) {
    if (!arguments.empty()) return failed("list takes nothing");
    const auto voicemails = newestFirst(client_.service()->getVoicemails());
    Reply reply;
    json_t* array = json_array();
    for (const auto& voicemail : voicemails) append(array, voicemailJson(voicemail));
    put(reply.fields, "Voicemails", array);
    reply.text = mailboxText(voicemails);
    return reply;
}

Commands::Reply Commands::broadcasts(const Words& arguments) {
    if (!arguments.empty()) return failed("broadcasts takes nothing");
    const auto messages = newestFirst(client_.service()->getBroadcastMessages());
    Reply reply;
    json_t* array = json_array();
    broadcastRows_.clear();
    lastShown_ = Rows::Broadcasts;
    Table table({{"#", 0, true}, {"starts"}, {"ends"}, {"audio"}, {"id"}});
    for (const auto& message : messages) {
        append(array, broadcastJson(message));
        broadcastRows_.push_back(message->getUniqueIdentifier());
        table.addRow({std::to_string(broadcastRows_.size()), dateText(message->getStartDate()),
                      dateText(message->getEndDate()), attachmentsStateText(message->getAttachmentsState()),
                      message->getUniqueIdentifier()});
    }
    put(reply.fields, "BroadcastMessages", array);
    reply.text = messages.empty() ? "No broadcast messages." : table.render();
    return reply;
}

Commands::Reply Commands::audio(const Words& arguments) {
    if (arguments.size() != 2) return failed("usage: audio ID FILE");
    std::string error;
    const auto found = find(arguments[0], Rows::LastShown, error);
    if (!found) return failed(error);
    const void* key = found->voicemail ? static_cast<const void*>(found->voicemail.get())
                                       : static_cast<const void*>(found->broadcast.get());
    const auto state = [&] {
        return found->voicemail ? found->voicemail->getAttachmentsState() : found->broadcast->getAttachmentsState();
    };
    const auto attachments = [&] {
        return found->voicemail ? found->voicemail->getAttachments() : found->broadcast->getAttachments();
    };
    const std::string what = found->voicemail ? quoted(found->voicemail->getSubject()) : "the broadcast message";

    // Audio that is there already needs no fetch; anything else is asked for, and the state change tells.
    VoicemailAttachmentList list = state() == AttachmentsStateEnum::Fetched ? attachments() : nullptr;
    if (!list || list->empty()) {
        const auto since = watch_->audioChanges(key);
        if (found->voicemail) {
            found->voicemail->fetchAudioAttachments();
        } else {
            found->broadcast->fetchAudioAttachments();
        }
        const auto ended = watch_->waitForAudio(key, since, kAudioPatience);
        if (!ended) {
            return failed(watch_->stopped() ? kInterrupted
                                            : "the audio of " + what + " did not come within " +
                                                  std::to_string(kAudioPatience.count()) + " s");
        }
        if (*ended != AttachmentsStateEnum::Fetched)
            return failed("the audio of " + what + " " + audioFailureText(*ended));
        list = attachments();
        // A secure voicemail may pass its audio only with the change.
        if (!list || list->empty()) list = watch_->passedAttachments(key);
    }

    std::shared_ptr<VoicemailAttachmentData> data;
    std::string transcription;
    if (list)
        for (const auto& attachment : *list) {
            if (!attachment) continue;
            if (transcription.empty()) transcription = attachment->getTranscription();
            const auto candidate = attachment->getData();
            if (!data && candidate && candidate->getBytes() && candidate->getSize() > 0) data = candidate;
        }
    if (!data) return failed(what + " has no audio");
    if (const auto reason = writeFile(arguments[1], data->getBytes(), data->getSize()); !reason.empty())
        return failed("cannot write " + arguments[1] + ": " + reason);

    Reply reply;
    put(reply.fields, "Size", jsonNumber(data->getSize()));
    put(reply.fields, "Transcription", jsonText(transcription));
    reply.text = "Wrote " + std::to_string(data->getSize()) + " bytes of the audio of " + what + " to " +
                 safeText(arguments[1]) + ".";
    if (!transcription.empty()) reply.text += "\nTranscription: " + safeText(transcription);
    return reply;
}

Commands::Reply Commands::markVoicemail(const Words& arguments, const char* usage, void (Voicemail::*setter)(bool),
                                        bool value, const char* what) {
    if (arguments.size() != 1) return failed(std::string("usage: ") + usage);
    std::string error;
    const auto voicemail = findVoicemail(arguments[0], error);
    if (!voicemail) return failed(error);
    ((*voicemail).*setter)(value);
    Reply reply;
    put(reply.fields, "id", jsonText(voicemail->getUniqueIdentifier()));
    reply.text = "Asked the server to mark " + quoted(voicemail->getSubject()) + " " + what + ".";
    return reply;
}

Commands::Reply Commands::read(const Words& arguments) {
    return markVoicemail(arguments, "read ID", &Voicemail::setRead, true, "read");
}

Commands::Reply Commands::unread(const Words& arguments) {
    return markVoicemail(arguments, "unread ID", &Voicemail::setRead, false, "unread");
}

Commands::Reply Commands::remove(const Words& arguments) {
    return markVoicemail(arguments, "delete ID", &Voicemail::setDeleted, true, "deleted");
}

Commands::Reply Commands::undelete(const Words& arguments) {
    return markVoicemail(arguments, "undelete ID", &Voicemail::setDeleted, false, "no longer deleted");
}

Commands::Reply Commands::heard(const Words& arguments) {
    if (arguments.size() != 1) return failed("usage: heard ID");
    std::string error;
    const auto found = find(arguments[0], Rows::Broadcasts, error);
    if (!found) return failed(error);
    if (!found->broadcast) return failed(quoted(arguments[0]) + " is a voicemail; 'read' marks it");
    found->broadcast->markAsHeard();
    Reply reply;
    put(reply.fields, "id", jsonText(found->broadcast->getUniqueIdentifier()));
    reply.text = "Asked the server to mark the broadcast message heard.";
    return reply;
}

}  // namespace host
