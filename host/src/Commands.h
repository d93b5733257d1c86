#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Client.h"
#include "Console.h"
#include "Json.h"
#include "Watch.h"

namespace host {

// The commands of the console, one line each, answered in order with exactly one reply. They call the voicemail
// service and the framework's controls on the command thread, and the commands that wait (audio, send, forward,
// search) wait for the service's announcement through the watch, never for ever. The sources go by topic:
// Commands.cpp (the table, lookups, status and settings), CommandsMailbox.cpp, CommandsOutgoing.cpp.
class Commands {
public:
    Commands(Client& client, std::shared_ptr<Watch> watch, Console& console);

    enum class Outcome { Continue, Quit };
    // Runs one line; a blank line or a comment runs nothing and has no reply.
    Outcome run(const std::string& line);

    // Text mode: shows the mailbox once the first sign-in has settled. True once it has (or never will).
    bool showMailboxWhenSettled();

private:
    using Words = std::vector<std::string>;
    struct Reply {
        bool ok = true;
        Json fields = jsonObject();
        std::string text;
        std::string error;
    };
    static Reply failed(std::string error);
    static Reply failed(std::string error, Json fields);

    struct Command {
        const char* name;
        Reply (Commands::*run)(const Words& arguments);
        // The command needs the mailbox: it waits until the first sign-in has settled.
        bool needsMailbox;
    };
    static const std::vector<Command>& commands();

    Reply status(const Words& arguments);
    Reply list(const Words& arguments);
    Reply broadcasts(const Words& arguments);
    Reply audio(const Words& arguments);
    Reply read(const Words& arguments);
    Reply unread(const Words& arguments);
    Reply remove(const Words& arguments);
    Reply undelete(const Words& arguments);
    Reply heard(const Words& arguments);
    Reply purge(const Words& arguments);
    Reply fetchDeleted(const Words& arguments);
    Reply allow(const Words& arguments);
    Reply send(const Words& arguments);
    Reply forward(const Words& arguments);
    Reply search(const Words& arguments);
    Reply reconnect(const Words& arguments);
    Reply set(const Words& arguments);
    Reply reset(const Words& arguments);
    Reply event(const Words& arguments);
    Reply help(const Words& arguments);
    Reply quit(const Words& arguments);

    // The rows that an ID counts in: those of the last list reply, of the last broadcasts reply, or of whichever of
    // the two came last.
    enum class Rows { Voicemails, Broadcasts, LastShown };
    // The voicemail or broadcast message that `id` names: its UniqueIdentifier, else its row of those rows.
    struct Found {
        std::shared_ptr<ZynUnified::Voicemail> voicemail;
        std::shared_ptr<ZynUnified::BroadcastMessage> broadcast;
    };
    std::optional<Found> find(const std::string& id, Rows rows, std::string& error);
    // A voicemail by its id or its row of the last list.
    std::shared_ptr<ZynUnified::Voicemail> findVoicemail(const std::string& id, std::string& error);
    Reply markVoicemail(const Words& arguments, const char* usage, void (ZynUnified::Voicemail::*setter)(bool),
                        bool value, const char* what);
    // Send and forward: the composition's options, then the voicemail (forward) and the recording.
    Reply compose(const Words& arguments, bool forwarding);

    // The rows of the voicemail list, newest first, as text; remembers them as the last list.
    std::string mailboxText(const std::vector<std::shared_ptr<ZynUnified::Voicemail>>& voicemails);
    // Why a command that needs the server cannot run now; empty when signed in.
    std::string notSignedIn();
    // Waits once, at the first command that needs it, for the first sign-in to settle.
    void settleOnce();

    Client& client_;
    const std::shared_ptr<Watch> watch_;
    Console& console_;
    bool settled_ = false;
    bool mailboxShown_ = false;
    // The ids of the last list and of the last broadcasts reply, by row, and which of the two came last.
    std::vector<std::string> voicemailRows_;
    std::vector<std::string> broadcastRows_;
    Rows lastShown_ = Rows::Voicemails;
};

}  // namespace host
