/*
 * Turns a typed line into a command and its reply. The run method splits the line, looks the first
 * word up in a table, waits once for the sign-in if the command needs the mailbox, then calls the
 * handler and hands its Reply to the console as a success or a failure. Handlers work through the
 * client's service, factory and edge state, and an ID argument is resolved by find against ids
 * first and rows of the last lists second. The flags settled_ and mailboxShown_ are shared by run
 * and showMailboxWhenSettled, so the unasked listing appears at most once and not after a mailbox
 * command has already waited.
 */
#include "Commands.h"

#include <algorithm>

#include "CommandLine.h"
#include "CommandsCommon.h"
#include "Options.h"
#include "Records.h"
#include "Words.h"
#include "framework/FrameworkControl.h"
#include "systemmonitor/SystemMonitorControl.h"

namespace host {

using namespace ZynUnified;
using namespace commands;

namespace {

// Written by hand, apart from the table in commands(): a new command needs an entry in both, or it
// runs without being explained here.
constexpr const char* kHelp =
    "status                   the sign-in, the counts and the server\n"
    "list                     the voicemails, newest first (flags: N new, U urgent, S secure, P private, D deleted)\n"
    "broadcasts               the broadcast messages\n"
    "audio ID FILE            fetch the audio of a voicemail or broadcast message and write it to FILE (WAV)\n"
    "read ID, unread ID       mark a voicemail heard or not\n"
    "delete ID, undelete ID   move a voicemail to the deleted folder, or back\n"
    "heard ID                 mark a broadcast message heard\n"
    "purge                    empty the deleted folder\n"
    "fetch-deleted            fetch the deleted folder now\n"
    "allow TYPE on|off        show or hide a message type: Voice, Email, Fax, DR, RR, NDR, Unknown\n"
    "send [--to A]... [--cc A]... [--bcc A]... [--subject S] [--urgent] [--private] [--secure] [--receipt] FILE\n"
    "                         send the recording FILE (WAV) to the addresses A\n"
    "forward ID [the options of send] [FILE]\n"
    "                         forward a voicemail, with the recording FILE before it\n"
    "search TERM [MAX]        search the address book, for at most MAX contacts (10)\n"
    "reconnect                sign out and in again\n"
    "set KEY=VALUE            set a configuration value; it counts from the next sign-in\n"
    "reset                    remove the voicemail data kept on this machine\n"
    "event suspend|resume|background|foreground|network-down|network-changed\n"
    "                         tell the service what the machine or its network did\n"
    "help                     this list\n"
    "quit                     sign out and stop\n"
    "ID is a message's id, or its row: in the last broadcasts for heard, in whichever list came last for audio,\n"
    "in the last list for the others. Words are quoted as in a shell.";

}  // namespace

// A Client cannot be copied, so client_ refers to the caller's object, which has to outlive this
// one; the watch is shared.
Commands::Commands(Client& client, std::shared_ptr<Watch> watch, Console& console)
    : client_(client), watch_(std::move(watch)), console_(console) {}

// Built on the first call and kept for the life of the process. The last value of an entry is
// needsMailbox, which makes run wait for the sign-in first. It is false for status, so that status
// can answer "Signing in." while the sign-in is still under way, and for commands such as set and
// quit that need no messages.
const std::vector<Commands::Command>& Commands::commands() {
    static const std::vector<Command> table{
        {"status", &Commands::status, false},
        {"list", &Commands::list, true},
        {"broadcasts", &Commands::broadcasts, true},
        {"audio", &Commands::audio, true},
        {"read", &Commands::read, true},
        {"unread", &Commands::unread, true},
        {"delete", &Commands::remove, true},
        {"undelete", &Commands::undelete, true},
        {"heard", &Commands::heard, true},
        {"purge", &Commands::purge, true},
        {"fetch-deleted", &Commands::fetchDeleted, true},
        {"allow", &Commands::allow, false},
        {"send", &Commands::send, true},
        {"forward", &Commands::forward, true},
        {"search", &Commands::search, true},
        {"reconnect", &Commands::reconnect, false},
        {"set", &Commands::set, false},
        {"reset", &Commands::reset, false},
        {"event", &Commands::event, false},
        {"help", &Commands::help, false},
        {"quit", &Commands::quit, false},
    };
    return table;
}

Commands::Reply Commands::failed(std::string error) {
    return failed(std::move(error), jsonObject());
}

// The fields let a failed command still hand data to the console beside its error text.
Commands::Reply Commands::failed(std::string error, Json fields) {
    Reply reply;
    reply.ok = false;
    reply.error = std::move(error);
    reply.fields = std::move(fields);
    return reply;
}

// Gives Quit for the quit command alone; a line that cannot be split, an unknown name and a failed
// command all let the host go on reading.
Commands::Outcome Commands::run(const std::string& line) {
    std::string error;
    const auto words = splitCommandLine(line, error);
    if (!words) {
        // The reply names what the line began with, as it would name a command that ran.
        const auto start = std::min(line.find_first_not_of(" \t"), line.size());
        // For a line that begins with two blanks and then send "a, start is 2 and the next blank
        // is at 6, so the name is the 4 characters of send. With no later blank the length is huge
        // and substr cuts it at the end of the line. The min above keeps start inside the line,
        // because substr throws for a position beyond its end.
        console_.failure(line.substr(start, line.find_first_of(" \t", start) - start), error, jsonObject());
        return Outcome::Continue;
    }
    // A blank line or one with only a comment gets no reply at all.
    if (words->empty()) return Outcome::Continue;
    const std::string& name = words->front();
    const Words arguments(words->begin() + 1, words->end());
    for (const auto& command : commands()) {
        if (name != command.name) continue;
        if (command.needsMailbox) settleOnce();
        // Tested after the wait above, so that a stop during the wait keeps the command from
        // running. Quit is exempt, since it must still be able to end the session.
        const Reply reply = watch_->stopped() && command.run != &Commands::quit ? failed(kInterrupted)
                                                                                : (this->*command.run)(arguments);
        if (reply.ok) {
            console_.reply(name, reply.fields, reply.text);
        } else {
            console_.failure(name, reply.error, reply.fields);
        }
        // Compares the handler and not the name, so another table entry for the same handler would
        // quit too.
        return command.run == &Commands::quit ? Outcome::Quit : Outcome::Continue;
    }
    console_.failure(name, "unknown command " + quoted(name) + "; 'help' lists the commands", jsonObject());
    return Outcome::Continue;
}

// The flag is set before the wait and whatever the wait brings, so only the first mailbox command
// can be held up; later ones go straight on with the mailbox as it stands.
void Commands::settleOnce() {
    if (settled_) return;
    settled_ = true;
    watch_->waitUntilSettled(kSignInPatience);
}

// False means that the sign-in is still open and the caller should ask again; true means that
// there is nothing left to wait for, whether or not something was shown. If a mailbox command has
// already set settled_, the listing is skipped.
bool Commands::showMailboxWhenSettled() {
    if (mailboxShown_ || settled_) return true;
    if (!watch_->settled()) return false;
    mailboxShown_ = true;
    settled_ = true;
    // A failed sign-in has no mailbox to show, but the flags are already set, so a later
    // successful one does not bring up the listing either.
    if (client_.service()->getRegisterResult() != VoicemailErrorEnum::NoError) return true;
    console_.note(mailboxText(newestFirst(client_.service()->getVoicemails())) + countsText(*client_.service()) + ".");
    console_.prompt();
    return true;
}

// An empty text means signed in, so callers can use the result directly as an error. NotRegistered
// gets no error text after it, unlike the other results.
std::string Commands::notSignedIn() {
    const int result = client_.service()->getRegisterResult();
    if (result == VoicemailErrorEnum::NoError) return {};
    return result == VoicemailErrorEnum::NotRegistered ? "not signed in" : "not signed in: " + errorText(result);
}

// ---- looking messages up ----

std::optional<Commands::Found> Commands::find(const std::string& id, Rows rows, std::string& error) {
    const auto service = client_.service();
    // Reads both lists from the service on each call and skips null lists and null entries. A
    // Found from here has exactly one of its two pointers set, and voicemails are searched first.
    const auto lookUp = [&](const std::string& wanted) -> std::optional<Found> {
        if (const auto voicemails = service->getVoicemails())
            for (const auto& voicemail : *voicemails)
                if (voicemail && voicemail->getUniqueIdentifier() == wanted) return Found{voicemail, nullptr};
        if (const auto messages = service->getBroadcastMessages())
            for (const auto& message : *messages)
                if (message && message->getUniqueIdentifier() == wanted) return Found{nullptr, message};
        return {};
    };
    // An id wins over a row: if some message has the id 12, then 12 means that message, even when
    // the last list has twelve rows.
    if (auto found = lookUp(id)) return found;
    const auto row = positiveNumber(id);
    if (!row) {
        error = "no message has the id " + quoted(id);
        return {};
    }
    // LastShown stands for whichever of the two lists was shown last; a caller that names a list
    // gets that one's rows regardless.
    const bool voicemails = (rows == Rows::LastShown ? lastShown_ : rows) == Rows::Voicemails;
    const auto& ids = voicemails ? voicemailRows_ : broadcastRows_;
    // Rows count from 1: with three rows, 3 passes and reads ids[2] below, while 4 is refused. The
    // subtraction there relies on positiveNumber never giving 0.
    if (static_cast<std::size_t>(*row) > ids.size()) {
        error = std::string(voicemails ? "the last list" : "the last broadcast list") + " has no row " + id;
        return {};
    }
    // Rows hold ids and not messages, so row 2 still means the message that was shown there after
    // the mailbox has changed. The message itself may have gone since, which is why this second
    // search can fail.
    if (auto found = lookUp(ids[*row - 1])) return found;
    error = "the message of row " + id + " is gone";
    return {};
}

// Null always comes with the error set. The search by id also covers broadcast messages, so a
// broadcast id is found but has no voicemail, and gets an error of its own.
std::shared_ptr<Voicemail> Commands::findVoicemail(const std::string& id, std::string& error) {
    const auto found = find(id, Rows::Voicemails, error);
    if (!found) return nullptr;
    if (!found->voicemail) error = quoted(id) + " is a broadcast message, not a voicemail";
    return found->voicemail;
}

// ---- the commands ----

Commands::Reply Commands::status(const Words&) {
    const auto service = client_.service();
    Reply reply;
    const int result = service->getRegisterResult();
    const auto user = service->getUserInfo();
    const unsigned int unread = service->getUnreadVoicemailCount();
    const unsigned int total = service->getTotalVoicemailCount();
    const unsigned int deleted = service->getDeletedVoicemailCount();
    const unsigned int broadcasts = service->getBroadcastMessagesCount();
    const bool reconnecting = service->isReconnectionPending();
    const bool lockedOut = service->isLockoutActive();
    const auto health = client_.serverHealth();
    // One copy of the state serves both the fields and the text, so the two agree on the server.
    // It is empty without a health record; the fields are then null but still present, and the
    // text leaves the server line out.
    const auto state = health ? std::optional<ServerHealthState>(health->getState()) : std::nullopt;

    put(reply.fields, "RegisterResult", jsonNumber(result));
    put(reply.fields, "TotalVoicemailCount", jsonNumber(total));
    put(reply.fields, "UnreadVoicemailCount", jsonNumber(unread));
    put(reply.fields, "DeletedVoicemailCount", jsonNumber(deleted));
    put(reply.fields, "BroadcastMessagesCount", jsonNumber(broadcasts));
    put(reply.fields, "UserInfo", contactJson(user));
    put(reply.fields, "ReconnectionPending", jsonBool(reconnecting));
    put(reply.fields, "LockoutActive", jsonBool(lockedOut));
    put(reply.fields, "Server", state ? jsonText(state->host) : json_null());
    put(reply.fields, "ConnectionStatus", state ? jsonNumber(state->connectionStatus) : json_null());

    if (result == VoicemailErrorEnum::NoError) {
        reply.text = "Signed in" + (user ? " as " + safeText(contactText(user)) : std::string()) + ".";
    } else if (result == VoicemailErrorEnum::NotRegistered) {
        // NotRegistered alone does not tell a sign-in that is still running from one that has
        // ended, so the watch decides which it is.
        reply.text = watch_->outcomeSeen() ? "Not signed in." : "Signing in.";
    } else {
        reply.text = "Sign-in failed: " + errorText(result) + ".";
    }
    if (state)
        reply.text += "\nServer " + safeText(state->host) + ": " + connectionStatusText(state->connectionStatus) + ".";
    reply.text += "\n" + countsText(*service) + ".";
    if (reconnecting) reply.text += "\nA new sign-in is due.";
    if (lockedOut) reply.text += "\nSign-in is locked out for a while.";
    return reply;
}

Commands::Reply Commands::purge(const Words& arguments) {
    if (!arguments.empty()) return failed("purge takes nothing");
    // The reply reports the request, not its result.
    client_.service()->purgeDeletedVoicemails();
    Reply reply;
    reply.text = "Asked the server to empty the deleted folder.";
    return reply;
}

Commands::Reply Commands::fetchDeleted(const Words& arguments) {
    if (!arguments.empty()) return failed("fetch-deleted takes nothing");
    client_.service()->fetchDeletedVoicemailsOnDemand();
    Reply reply;
    reply.text = "Asked the server for the deleted folder.";
    return reply;
}

Commands::Reply Commands::allow(const Words& arguments) {
    // The size is tested first, so arguments[1] is read only when it exists.
    if (arguments.size() != 2 || (arguments[1] != "on" && arguments[1] != "off"))
        return failed("usage: allow TYPE on|off");
    const auto type = messageTypeNamed(arguments[0]);
    if (!type) return failed("no message type is called " + quoted(arguments[0]));
    const bool allowed = arguments[1] == "on";
    client_.service()->allowVoicemailMessageType(*type, allowed);
    Reply reply;
    reply.text = std::string(allowed ? "Showing" : "Hiding") + " messages of type " + safeText(arguments[0]) + ".";
    return reply;
}

// Leaves settled_ as it is: once that is true, a mailbox command typed after this one does not
// wait for the new sign-in.
Commands::Reply Commands::reconnect(const Words& arguments) {
    if (!arguments.empty()) return failed("reconnect takes nothing");
    client_.service()->reconnectOnDemand(1);
    Reply reply;
    reply.text = "Signing out and in again.";
    return reply;
}

// The assignment has to arrive as one word, so a value with blanks needs quotes: set KEY='a b'
// passes, while set KEY=a b has two arguments and gets the usage text. The reply names the key but
// not the value.
Commands::Reply Commands::set(const Words& arguments) {
    const auto assignment = arguments.size() == 1 ? splitAssignment(arguments[0]) : std::nullopt;
    if (!assignment) return failed("usage: set KEY=VALUE");
    FrameworkControl::setConfigValue(client_.factory(), assignment->first, assignment->second);
    Reply reply;
    reply.text = safeText(assignment->first) + " is set; it counts from the next sign-in ('reconnect').";
    return reply;
}

Commands::Reply Commands::reset(const Words& arguments) {
    if (!arguments.empty()) return failed("reset takes nothing");
    FrameworkControl::resetData(client_.factory(), 0);
    Reply reply;
    reply.text = "Removed the voicemail data kept on this machine; 'reconnect' signs in again.";
    return reply;
}

Commands::Reply Commands::event(const Words& arguments) {
    using namespace ZynSystemMonitor;
    // A wrong number of arguments becomes an empty name, which matches no event and ends in the
    // usage reply.
    const std::string name = arguments.size() == 1 ? arguments[0] : "";
    // The notifier may be null, and then there is nobody to tell.
    const auto network = [&](const char* change) {
        if (const auto notifier = client_.edge()->getNetworkSensingNotifier()) notifier->notify({change, 0});
    };
    if (name == "suspend") {
        SystemMonitorControl::raisePowerEvent(PowerEventTypeEnum::PowerSuspend);
    } else if (name == "resume") {
        SystemMonitorControl::raisePowerEvent(PowerEventTypeEnum::PowerResume);
    } else if (name == "background") {
        SystemMonitorControl::raiseAppEvent(AppStateEventTypeEnum::EnteringBackground);
    } else if (name == "foreground") {
        SystemMonitorControl::raiseAppEvent(AppStateEventTypeEnum::LeavingBackground);
    } else if (name == "network-down") {
        network("AllIpInterfaceDown");
    } else if (name == "network-changed") {
        network("IpInterfaceChanged");
    } else {
        return failed("usage: event suspend|resume|background|foreground|network-down|network-changed");
    }
    Reply reply;
    reply.text = "Told the service: " + name + ".";
    return reply;
}

Commands::Reply Commands::help(const Words&) {
    Reply reply;
    json_t* array = json_array();
    // Taken from the table, so the field lists exactly the names that run accepts, in table order.
    for (const auto& command : commands()) append(array, jsonText(command.name));
    put(reply.fields, "Commands", array);
    reply.text = kHelp;
    return reply;
}

// Only makes the reply; run recognises this handler and returns Outcome::Quit, and the sign-out is
// left to its caller.
Commands::Reply Commands::quit(const Words&) {
    Reply reply;
    reply.text = "Signing out.";
    return reply;
}

}  // namespace host
