/*
 * Holds the in-memory state of a voicemail server and the calls with which a program drives it.
 * Public methods that touch this state lock the mutex and then use the Impl helpers defined here,
 * which take no lock themselves. Delivering, reading, deleting and restoring a message go through
 * change(), which numbers and logs the step, and announce(), which queues an event for each Bayeux
 * client with a live subscription to the mailbox; wakePollers() follows once the lock is released.
 * One REST server and two cometd servers start and stop together, outside the mutex.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>

#include "VoicemailServerImpl.h"
#include "Wire.h"

namespace devserver {

namespace {

// Indexed by the numeric value of EventType, so the order here has to follow the order of the
// enumerators. An index past the end makes at() throw std::out_of_range.
constexpr std::array<const char*, 10> kEventTypeTexts = {
    "NEW_MESSAGE",
    "OPENED_MESSAGE",
    "SAVED_MESSAGE",
    "UNREAD_MESSAGE",
    "DELETED_MESSAGE",
    "DELETED_MESSAGE_CREATE",
    "DELETED_MESSAGE_READ",
    "DELETED_MESSAGE_UNREAD",
    "DELETED_MESSAGE_DELETE",
    "DELETED_MESSAGE_UNDELETE",
};

std::string text(EventType type) {
    return eventTypeText(type);
}

// Writes the lowest byte first, as RIFF files need on any host: 8000 is 0x1f40, so with width 4 it
// becomes 40 1f 00 00. Bytes of the value beyond the width are dropped.
void appendLe(std::string& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A directory of its own under the system's temporary directory.
std::string makeTemporaryDirectory() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string and
    // holds the real path afterwards. An empty result means that nothing was created, and the
    // destructor then has nothing to remove.
    std::string pattern = (std::filesystem::temp_directory_path() / "voicemail-devserver-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

}  // namespace

const char* eventTypeText(EventType type) {
    return kEventTypeTexts.at(static_cast<std::size_t>(type));
}

const char* folderText(Folder folder) {
    switch (folder) {
        case Folder::Inbox:
            return "inbox";
        case Folder::Deleted:
            return "deleted";
        case Folder::Sent:
            return "sent";
    }
    // Reached only by a value that is none of the enumerators; the switch has no default, so a
    // compiler can warn when a new folder is not handled.
    return "";
}

const char* priorityText(Priority priority) {
    switch (priority) {
        case Priority::Low:
            return "Low";
        case Priority::Normal:
            return "Normal";
        case Priority::Urgent:
            return "Urgent";
    }
    return "Normal";
}

const char* sensitivityText(Sensitivity sensitivity) {
    switch (sensitivity) {
        case Sensitivity::Normal:
            return "Normal";
        case Sensitivity::Personal:
            return "Personal";
        case Sensitivity::Private:
            return "Private";
        case Sensitivity::Confidential:
            return "Confidential";
    }
    return "Normal";
}

// Expiry times of sessions and subscriptions are compared with this clock, not with the wall
// clock. A clock given in the options can therefore make them run out without any waiting.
SteadyTime VoicemailServer::Impl::lifetimeNow() const {
    return options.lifetimeClock ? options.lifetimeClock() : std::chrono::steady_clock::now();
}

std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Builds a complete 16-bit mono PCM file in memory. At 8000 Hz, 1500 ms give 12000 samples, so the
// data chunk has 24000 bytes and the RIFF size is 24036. A length too short for one sample gives a
// valid header with no data.
std::string makeToneWav(std::chrono::milliseconds length, int frequencyHz, int sampleRate) {
    // The product is formed in 64 bits before the division, so long recordings do not overflow an
    // int, and part of a sample is cut off.
    const auto samples = static_cast<std::uint32_t>(static_cast<std::int64_t>(sampleRate) * length.count() / 1000);
    std::string wav = "RIFF";
    // The RIFF size leaves out its own 8-byte chunk header: 4 bytes for "WAVE", 24 for the format
    // chunk and 8 for the data header make 36, plus two bytes per sample.
    appendLe(wav, 36 + samples * 2, 4);
    wav += "WAVEfmt ";
    appendLe(wav, 16, 4);
    appendLe(wav, 1, 2);  // PCM
    appendLe(wav, 1, 2);  // mono
    appendLe(wav, static_cast<std::uint32_t>(sampleRate), 4);
    // Bytes per second, then bytes per sample frame and bits per sample. All three follow from
    // mono 16-bit audio and have to change together if the format does.
    appendLe(wav, static_cast<std::uint32_t>(sampleRate) * 2, 4);
    appendLe(wav, 2, 2);
    appendLe(wav, 16, 2);
    wav += "data";
    appendLe(wav, samples * 2, 4);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const double phase = 2 * std::numbers::pi * frequencyHz * i / sampleRate;
        // The peak of 8000 is about a quarter of the 16-bit range, so rounding can never leave it.
        const auto sample = static_cast<std::int16_t>(std::lround(8000 * std::sin(phase)));
        appendLe(wav, static_cast<std::uint16_t>(sample), 2);
    }
    return wav;
}

Message voiceMessage(std::string subject, Address from, std::chrono::milliseconds length, std::string transcription) {
    Message message;
    message.subject = std::move(subject);
    // Number and name are copied out before `from` is moved into the message on the third line;
    // the other way round they would be read from an emptied address.
    message.callerNumber = from.extension;
    message.callerName = from.displayName;
    message.from = std::move(from);
    // The transcription comes before the audio in the attachment list, and an empty one adds no
    // attachment at all. The duration is left for deliver() to work out from the audio.
    if (!transcription.empty()) message.attachments.push_back(Attachment::transcription(std::move(transcription)));
    message.attachments.push_back(Attachment::audio(makeToneWav(length)));
    return message;
}

// The pointer leads into this snapshot, so it is good only as long as the snapshot lives and its
// lists are unchanged. Null if no folder has the id.
const Message* MailboxSnapshot::find(const std::string& id) const {
    for (const auto* folder : {&inbox, &deleted, &sent}) {
        for (const auto& message : *folder) {
            if (message.id == id) return &message;
        }
    }
    return nullptr;
}

std::size_t MailboxSnapshot::unreadInboxCount() const {
    return static_cast<std::size_t>(
        std::count_if(inbox.begin(), inbox.end(), [](const Message& m) { return !m.read; }));
}

// Gives a pointer to the stored message itself, so changes through it change the mailbox. Do not
// use it after the message has been removed.
Message* Account::find(const std::string& id) {
    for (auto& message : messages) {
        if (message.id == id) return &message;
    }
    return nullptr;
}

// ---- the state ----

VoicemailServer::Impl::Impl(Options givenOptions)
    : options(std::move(givenOptions)),
      versionName(options.versionName),
      version(options.version),
      sslNotifications(options.sslNotifications),
      random(std::random_device{}()) {
    // The certificates have to exist before the CA file is written and before makeServers() hands
    // them to the servers.
    certificates =
        options.certificates ? options.certificates : Certificates::generate(options.names, options.addresses);
    std::string directory = options.caDirectory;
    if (directory.empty()) {
        // Set only for a directory made here. The destructor deletes whatever this names, so a
        // directory that the caller chose must never be stored in it.
        ownedCaDirectory = makeTemporaryDirectory();
        directory = ownedCaDirectory;
    }
    caFile = certificates->writeCaFile(directory);
    makeServers(options.ports);
}

// Once: a restarted LoopbackServer listens on the port it had.
void VoicemailServer::Impl::makeServers(Ports ports) {
    auto make = [&](std::shared_ptr<const Certificates> withCertificates, std::uint16_t port) {
        LoopbackServer::Options serverOptions;
        serverOptions.certificates = std::move(withCertificates);
        serverOptions.port = port;
        serverOptions.address = options.listenAddress;
        serverOptions.threads = options.threads;
        return std::make_unique<LoopbackServer>(serverOptions);
    };
    rest = make(certificates, ports.rest);
    cometdSecure = make(certificates, ports.cometdSecure);
    // Gets no certificates, which is what sets it apart from the other two servers.
    cometdPlain = make(nullptr, ports.cometdPlain);
    rest->setHandler([this](const HttpRequest& request, HttpResponse& response) { handleRest(request, response); });
    // The handlers need to know which server a request came in on, so they capture plain pointers.
    // These stay valid because Impl keeps each server in its unique_ptr and restart() reuses the
    // same objects.
    LoopbackServer* secure = cometdSecure.get();
    LoopbackServer* plain = cometdPlain.get();
    secure->setHandler([this, secure](const HttpRequest& request, HttpResponse& response) {
        handleCometd(*secure, "cometd", request, response);
    });
    plain->setHandler([this, plain](const HttpRequest& request, HttpResponse& response) {
        handleCometd(*plain, "cometd-plain", request, response);
    });
}

// The map is keyed by the lower-case alias, so lookups ignore case; the alias as the caller
// spelled it is in user.alias. Null for an unknown alias.
Account* VoicemailServer::Impl::account(const std::string& alias) {
    const auto it = accounts.find(wire::toLower(alias));
    return it == accounts.end() ? nullptr : &it->second;
}

Account* VoicemailServer::Impl::accountBySmtp(const std::string& smtpAddress) {
    const auto wanted = wire::toLower(smtpAddress);
    for (auto& [alias, account] : accounts) {
        if (wire::toLower(account.user.smtpAddress) == wanted) return &account;
    }
    return nullptr;
}

// Tries the name as an alias first, then against each alias in Latin-1, because a client may send
// its credentials in that encoding. The ö of "jörg" is c3 b6 in UTF-8 but the single byte f6 in
// Latin-1, so the plain lookup would miss it. Aliases with no Latin-1 form are passed over.
Account* VoicemailServer::Impl::accountBySignInName(const std::string& name) {
    if (Account* found = account(name)) return found;
    const auto wanted = wire::toLower(name);
    for (auto& [alias, account] : accounts) {
        const auto latin1 = wire::utf8ToLatin1(alias);
        if (latin1 && wire::toLower(*latin1) == wanted) return &account;
    }
    return nullptr;
}

// Draws from the shared generator `random`, so call it with the mutex held. The ids are random,
// not checked against those already in use.
std::string VoicemailServer::Impl::newId(std::size_t hexDigits) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    while (id.size() < hexDigits) id += kHex[random() % 16];
    return id;
}

std::string VoicemailServer::Impl::newMessageId() {
    // The form of the ids that the server's messages carry: "0:" and a UUID.
    return "0:" + newId(8) + "-" + newId(4) + "-" + newId(4) + "-" + newId(4) + "-" + newId(12);
}

// Fills in only what is empty. The alias has to be set already, because display name and SMTP
// address are derived from it.
User VoicemailServer::Impl::completeUser(User user) {
    if (user.displayName.empty()) user.displayName = user.alias;
    if (user.smtpAddress.empty()) {
        user.smtpAddress = user.alias + "@" + (options.names.empty() ? std::string("vm.test") : options.names.front());
    }
    if (user.objectId.empty())
        user.objectId = newId(8) + "-" + newId(4) + "-" + newId(4) + "-" + newId(4) + "-" + newId(12);
    if (user.extension.empty()) {
        // Counts up past extensions that were assigned by hand: with nextExtension at 1001 and
        // 1001 taken, the user gets 1002 and the counter stands at 1003.
        auto taken = [&](const std::string& extension) {
            return std::any_of(accounts.begin(), accounts.end(),
                               [&](const auto& entry) { return entry.second.user.extension == extension; });
        };
        do {
            user.extension = std::to_string(nextExtension++);
        } while (taken(user.extension));
    }
    return user;
}

// Completes the message, stores it and records the change. An id that the caller set is kept
// without a test for duplicates, which addMessage() does beforehand. The reference leads into the
// account's list, so copy what you need from it before releasing the mutex.
Message& VoicemailServer::Impl::deliver(Account& account, Message message) {
    if (message.id.empty()) message.id = newMessageId();
    if (message.arrivalTime == 0) message.arrivalTime = nowMillis();
    // Assigned even if the caller set one, so the numbers within an account rise in the order of
    // delivery.
    message.imapUid = account.nextImapUid++;
    if (message.durationMs == 0) {
        // Adds up the attachments that can be read as WAV; a transcription contributes nothing.
        // Two recordings of 1000 and 500 ms make 1500.
        for (const auto& attachment : message.attachments) {
            if (const auto wav = wire::inspectWav(attachment.data)) message.durationMs += wav->durationMs();
        }
    }
    if (message.recipients.empty()) {
        message.recipients.push_back(
            {"TO", {account.user.displayName, account.user.smtpAddress, account.user.extension}});
    }
    account.messages.push_back(std::move(message));
    Message& stored = account.messages.back();
    switch (stored.folder) {
        case Folder::Inbox:
            change(account.user.alias, stored.id, text(EventType::NewMessage));
            break;
        case Folder::Deleted:
            // A message that arrives already deleted never was in another folder. This entry makes
            // undelete() put it in the inbox.
            account.deletedFrom[stored.id] = Folder::Inbox;
            change(account.user.alias, stored.id, text(EventType::DeletedMessageCreate));
            break;
        case Folder::Sent:
            // Nothing is announced for the sent folder: a client takes every announced message for one it received.
            change(account.user.alias, stored.id, {});
            break;
    }
    return stored;
}

bool VoicemailServer::Impl::setRead(Account& account, Message& message, bool read) {
    // Marking a message with the state it already has records nothing and announces nothing, so
    // repeated requests cause no second event.
    if (message.read == read) return false;
    message.read = read;
    // Stays empty for a message in the sent folder; change() then logs the step without an event.
    std::string type;
    if (message.folder == Folder::Inbox) {
        type = text(read ? EventType::SavedMessage : EventType::UnreadMessage);
    } else if (message.folder == Folder::Deleted) {
        type = text(read ? EventType::DeletedMessageRead : EventType::DeletedMessageUnread);
    }
    change(account.user.alias, message.id, type);
    return true;
}

// Works in two stages: the first call moves the message to the deleted folder, the second erases
// it for good. The id is still read after the erasure, so pass a copy, not a reference to the
// message's own id.
bool VoicemailServer::Impl::remove(Account& account, const std::string& id) {
    Message* message = account.find(id);
    if (message == nullptr) return false;
    if (message->folder != Folder::Deleted) {
        // Note the old folder before overwriting it; undelete() has no other way to learn where
        // the message belongs.
        account.deletedFrom[id] = message->folder;
        message->folder = Folder::Deleted;
        change(account.user.alias, id, text(EventType::DeletedMessage));
        return true;
    }
    std::erase_if(account.messages, [&](const Message& m) { return m.id == id; });
    account.deletedFrom.erase(id);
    change(account.user.alias, id, text(EventType::DeletedMessageDelete));
    return true;
}

bool VoicemailServer::Impl::undelete(Account& account, const std::string& id) {
    Message* message = account.find(id);
    if (message == nullptr) return false;
    // A message that is not deleted already is where the caller wants it, so this is a success
    // without a change.
    if (message->folder != Folder::Deleted) return true;
    const auto from = account.deletedFrom.find(id);
    // Read the remembered folder before its entry is erased in the next step. Without an entry the
    // message goes to the inbox.
    message->folder = from == account.deletedFrom.end() ? Folder::Inbox : from->second;
    if (from != account.deletedFrom.end()) account.deletedFrom.erase(from);
    change(account.user.alias, id, text(EventType::DeletedMessageUndelete));
    return true;
}

void VoicemailServer::Impl::emptyDeleted(Account& account) {
    // The ids are collected as copies first, because remove() erases from the list that this loop
    // walks. Since these messages are in the deleted folder already, one call each erases them for
    // good.
    std::vector<std::string> ids;
    for (const auto& message : account.messages) {
        if (message.folder == Folder::Deleted) ids.push_back(message.id);
    }
    for (const auto& id : ids) remove(account, id);
}

// Logs a step even if no event goes out; an empty type or muted events leave it marked as not
// announced.
void VoicemailServer::Impl::change(const std::string& alias, const std::string& messageId, const std::string& type) {
    const bool announced = !type.empty() && !eventsMuted;
    // Numbers start at 1: with two entries in the log the new one gets 3, and after the push
    // size() is 3 as well, so announce() receives the number of this very entry.
    changes.push_back({changes.size() + 1, alias, messageId, type, announced, {}});
    if (announced) announce(alias, messageId, type, changes.size());
}

void VoicemailServer::Impl::announce(const std::string& alias, const std::string& messageId, const std::string& type,
                                     std::uint64_t change) {
    // Tested here as well as in change(), because the public announce() comes here directly.
    if (eventsMuted) return;
    events.push_back({events.size() + 1, alias, messageId, type});
    const auto now = lifetimeNow();
    const std::string prefix = "/vmrest/mailbox/";
    for (auto& [id, client] : bayeuxClients) {
        for (const auto& channel : client->channels) {
            if (!channel.starts_with(prefix)) continue;
            // What follows the prefix is the subscription id: the channel "/vmrest/mailbox/abc"
            // looks up "abc". A channel whose subscription is gone, expired or for another mailbox
            // is skipped, and the client's next channel is tried.
            const auto subscription = subscriptions.find(channel.substr(prefix.size()));
            if (subscription == subscriptions.end() || subscription->second.expiry <= now ||
                wire::toLower(subscription->second.alias) != wire::toLower(alias)) {
                continue;
            }
            wire::Json event(json_pack("{s:s, s:{s:s, s:[{s:s}]}}", "channel", channel.c_str(), "data", "EventType",
                                       type.c_str(), "MessageInfo", "MsgId", messageId.c_str()));
            client->queue.push_back({change, wire::dumpJson(event.get())});
            // One copy per client is enough, even if several of its channels belong to this
            // mailbox.
            break;
        }
    }
}

// Records the refusal and replaces the response. Without a body the reason itself is sent as plain
// text; with one, the body goes out as XML and the reason is found only in the record.
void VoicemailServer::Impl::refuse(const char* server, const HttpRequest& request, HttpResponse& response, int status,
                                   const std::string& reason, const std::string& body) {
    refusals.push_back({server, request.method, request.path, status, reason});
    // Drops the headers set so far, so that none meant for a successful answer goes out with the
    // refusal.
    response.headers.clear();
    if (body.empty()) {
        response.set(status, reason + "\n", "text/plain; charset=utf-8");
    } else {
        response.set(status, body, "application/xml; charset=utf-8");
    }
}

// The public methods call this after the block that holds the mutex has ended, so that a woken
// handler does not run into a lock its waker still holds.
void VoicemailServer::Impl::wakePollers() {
    cometdSecure->notifyHandlers();
    cometdPlain->notifyHandlers();
}

// ---- the public face ----

VoicemailServer::VoicemailServer() : VoicemailServer(Options()) {}

VoicemailServer::VoicemailServer(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

VoicemailServer::~VoicemailServer() {
    // The servers stop before anything is torn down, since their handlers use Impl. The error code
    // keeps a failed removal from throwing out of the destructor.
    stop();
    if (!impl_->ownedCaDirectory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(impl_->ownedCaDirectory, ignored);
    }
}

bool VoicemailServer::start() {
    if (impl_->running) return true;
    // All or nothing: if one server does not start, the later ones are not tried and all three are
    // stopped, so no partly running set is left behind.
    if (!impl_->rest->start() || !impl_->cometdSecure->start() || !impl_->cometdPlain->start()) {
        impl_->rest->stop();
        impl_->cometdSecure->stop();
        impl_->cometdPlain->stop();
        return false;
    }
    impl_->running = true;
    return true;
}

void VoicemailServer::stop() {
    impl_->rest->stop();
    impl_->cometdSecure->stop();
    impl_->cometdPlain->stop();
    impl_->running = false;
}

// Drops the Bayeux clients while the servers are down, so clients have to shake hands again.
// Accounts, messages, sessions and subscriptions survive.
bool VoicemailServer::restart() {
    stop();
    {
        std::lock_guard lock(impl_->mutex);
        // Mark before clearing: once the map is empty, the clients can no longer be reached from
        // here.
        for (auto& [id, client] : impl_->bayeuxClients) client->gone = true;
        impl_->bayeuxClients.clear();
    }
    return start();
}

bool VoicemailServer::isRunning() const {
    return impl_->running;
}

Ports VoicemailServer::ports() const {
    return {impl_->rest->port(), impl_->cometdSecure->port(), impl_->cometdPlain->port()};
}

std::string VoicemailServer::restUrl() const {
    const auto& address = impl_->options.listenAddress;
    const std::string host = address.find(':') == std::string::npos ? address : "[" + address + "]";
    return "https://" + host + ":" + std::to_string(impl_->rest->port());
}

std::string VoicemailServer::caFile() const {
    return impl_->caFile;
}
std::shared_ptr<const Certificates> VoicemailServer::certificates() const {
    return impl_->certificates;
}
LoopbackServer& VoicemailServer::rest() {
    return *impl_->rest;
}
LoopbackServer& VoicemailServer::cometdSecure() {
    return *impl_->cometdSecure;
}
LoopbackServer& VoicemailServer::cometdPlain() {
    return *impl_->cometdPlain;
}

void VoicemailServer::clearRequests() {
    impl_->rest->clearRequests();
    impl_->cometdSecure->clearRequests();
    impl_->cometdPlain->clearRequests();
}

// Adds a mailbox or replaces the user data of an existing one, whose messages and greetings stay.
// The user returned has all defaults filled in.
User VoicemailServer::addUser(User user) {
    std::lock_guard lock(impl_->mutex);
    Account* existing = impl_->account(user.alias);
    if (existing != nullptr) {
        // Keep what identifies the mailbox unless the caller names something else.
        if (user.objectId.empty()) user.objectId = existing->user.objectId;
        if (user.extension.empty()) user.extension = existing->user.extension;
    }
    user = impl_->completeUser(std::move(user));
    if (existing != nullptr) {
        existing->user = user;
    } else {
        impl_->accounts[wire::toLower(user.alias)].user = user;
    }
    return user;
}

std::optional<User> VoicemailServer::user(const std::string& alias) const {
    std::lock_guard lock(impl_->mutex);
    const Account* account = impl_->account(alias);
    if (account == nullptr) return std::nullopt;
    return account->user;
}

std::vector<User> VoicemailServer::users() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<User> users;
    for (const auto& [alias, account] : impl_->accounts) users.push_back(account.user);
    return users;
}

void VoicemailServer::setOAuthToken(const std::string& alias, const std::string& token) {
    std::lock_guard lock(impl_->mutex);
    if (Account* account = impl_->account(alias)) account->user.oauthToken = token;
}

void VoicemailServer::setVersion(std::string name, std::string version) {
    std::lock_guard lock(impl_->mutex);
    impl_->versionName = std::move(name);
    impl_->version = std::move(version);
}

void VoicemailServer::setSslNotifications(bool available) {
    std::lock_guard lock(impl_->mutex);
    impl_->sslNotifications = available;
}

void VoicemailServer::expireSessions() {
    std::lock_guard lock(impl_->mutex);
    impl_->sessions.clear();
}

// Ends the sessions of one mailbox, ignoring case in the alias; the overload without an argument
// ends those of all mailboxes.
void VoicemailServer::expireSessions(const std::string& alias) {
    std::lock_guard lock(impl_->mutex);
    std::erase_if(impl_->sessions,
                  [&](const auto& entry) { return wire::toLower(entry.second.alias) == wire::toLower(alias); });
}

std::size_t VoicemailServer::sessionCount(const std::string& alias) const {
    std::lock_guard lock(impl_->mutex);
    const auto now = impl_->lifetimeNow();
    return static_cast<std::size_t>(
        std::count_if(impl_->sessions.begin(), impl_->sessions.end(), [&](const auto& entry) {
            // Expired sessions may still be in the map, so they are left out here. A session whose
            // expiry equals the current time counts as expired, as it does for subscriptions in
            // announce().
            return wire::toLower(entry.second.alias) == wire::toLower(alias) && entry.second.expiry > now;
        }));
}

// Clients keep their channels, but announce() finds no subscription behind them and queues nothing
// more for them.
void VoicemailServer::expireSubscriptions() {
    std::lock_guard lock(impl_->mutex);
    impl_->subscriptions.clear();
}

void VoicemailServer::dropCometdClients() {
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& [id, client] : impl_->bayeuxClients) client->gone = true;
        impl_->bayeuxClients.clear();
    }
    // Wakes waiting polls so that they can notice `gone` now rather than at the end of their wait.
    impl_->wakePollers();
}

// Steps taken while muted are logged as not announced, and switching events back on does not send
// them later.
void VoicemailServer::muteEvents(bool muted) {
    std::lock_guard lock(impl_->mutex);
    impl_->eventsMuted = muted;
}

std::size_t VoicemailServer::cometdClientCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->bayeuxClients.size();
}

// Returns the id of the stored message, or an empty string if the alias is unknown or the mailbox
// already has that id. Duplicates are refused because find() would only ever reach the first of
// them.
std::string VoicemailServer::addMessage(const std::string& alias, Message message) {
    std::string id;
    {
        std::lock_guard lock(impl_->mutex);
        Account* account = impl_->account(alias);
        if (account == nullptr || (!message.id.empty() && account->find(message.id) != nullptr)) return {};
        id = impl_->deliver(*account, std::move(message)).id;
    }
    impl_->wakePollers();
    return id;
}

// True means that the message exists, not that its state changed; setRead()'s own result is
// ignored.
bool VoicemailServer::markRead(const std::string& alias, const std::string& id, bool read) {
    {
        std::lock_guard lock(impl_->mutex);
        Account* account = impl_->account(alias);
        Message* message = account == nullptr ? nullptr : account->find(id);
        if (message == nullptr) return false;
        impl_->setRead(*account, *message, read);
    }
    impl_->wakePollers();
    return true;
}

// As in remove(), the first call moves the message to the deleted folder and a second one erases
// it.
bool VoicemailServer::deleteMessage(const std::string& alias, const std::string& id) {
    bool done;
    {
        std::lock_guard lock(impl_->mutex);
        Account* account = impl_->account(alias);
        done = account != nullptr && impl_->remove(*account, id);
    }
    impl_->wakePollers();
    return done;
}

bool VoicemailServer::undeleteMessage(const std::string& alias, const std::string& id) {
    bool done;
    {
        std::lock_guard lock(impl_->mutex);
        Account* account = impl_->account(alias);
        done = account != nullptr && impl_->undelete(*account, id);
    }
    impl_->wakePollers();
    return done;
}

// Changes the stored message only: nothing goes into the change log and no event is queued, so no
// poll needs waking.
bool VoicemailServer::setPriority(const std::string& alias, const std::string& id, Priority priority) {
    std::lock_guard lock(impl_->mutex);
    Account* account = impl_->account(alias);
    Message* message = account == nullptr ? nullptr : account->find(id);
    if (message == nullptr) return false;
    message->priority = priority;
    return true;
}

void VoicemailServer::emptyDeleted(const std::string& alias) {
    {
        std::lock_guard lock(impl_->mutex);
        if (Account* account = impl_->account(alias)) impl_->emptyDeleted(*account);
    }
    impl_->wakePollers();
}

// Sends an event without touching the mailbox or the change log, and does not check that the
// message exists. For a known account the alias is used in its stored spelling, otherwise as
// given.
void VoicemailServer::announce(const std::string& alias, const std::string& messageId, const std::string& type) {
    {
        std::lock_guard lock(impl_->mutex);
        const Account* account = impl_->account(alias);
        impl_->announce(account == nullptr ? alias : account->user.alias, messageId, type);
    }
    impl_->wakePollers();
}

// Copies the mailbox under the lock, so the result stays consistent while requests go on changing
// the original. Within a folder the messages keep their order of delivery. An unknown alias gives
// an empty snapshot.
MailboxSnapshot VoicemailServer::mailbox(const std::string& alias) const {
    std::lock_guard lock(impl_->mutex);
    MailboxSnapshot snapshot;
    const Account* account = impl_->account(alias);
    if (account == nullptr) return snapshot;
    snapshot.user = account->user;
    for (const auto& message : account->messages) {
        switch (message.folder) {
            case Folder::Inbox:
                snapshot.inbox.push_back(message);
                break;
            case Folder::Deleted:
                snapshot.deleted.push_back(message);
                break;
            case Folder::Sent:
                snapshot.sent.push_back(message);
                break;
        }
    }
    snapshot.standardGreeting = account->standardGreeting;
    snapshot.alternateGreeting = account->alternateGreeting;
    snapshot.recordedName = account->recordedName;
    snapshot.alternateGreetingExpires = account->alternateGreetingExpires;
    snapshot.heardBroadcasts.assign(account->heardBroadcasts.begin(), account->heardBroadcasts.end());
    return snapshot;
}

std::string VoicemailServer::addBroadcast(Broadcast broadcast) {
    std::lock_guard lock(impl_->mutex);
    const auto now = std::chrono::system_clock::now();
    if (broadcast.objectId.empty()) broadcast.objectId = impl_->newId(32);
    if (broadcast.streamFileObjectId.empty()) broadcast.streamFileObjectId = impl_->newId(32);
    // Built from the stream file's object id, so that id has to be filled in first.
    if (broadcast.streamFile.empty()) broadcast.streamFile = broadcast.streamFileObjectId + ".wav";
    if (broadcast.audio.empty()) broadcast.audio = makeToneWav(std::chrono::seconds(1), 660);
    // A time equal to the epoch counts as not set. Left out, start and creation become now and the
    // end comes seven days later.
    const std::chrono::system_clock::time_point epoch{};
    if (broadcast.creation == epoch) broadcast.creation = now;
    if (broadcast.start == epoch) broadcast.start = now;
    if (broadcast.end == epoch) broadcast.end = now + std::chrono::hours(24 * 7);
    impl_->broadcasts.push_back(broadcast);
    return broadcast.objectId;
}

bool VoicemailServer::removeBroadcast(const std::string& objectId) {
    std::lock_guard lock(impl_->mutex);
    return std::erase_if(impl_->broadcasts, [&](const Broadcast& b) { return b.objectId == objectId; }) > 0;
}

std::string VoicemailServer::addContact(Contact contact) {
    std::lock_guard lock(impl_->mutex);
    if (contact.objectId.empty()) contact.objectId = impl_->newId(32);
    impl_->contacts.push_back(contact);
    return contact.objectId;
}

// Returns a copy made while the lock is held, so the caller can walk it while new events arrive.
// The same goes for changes(), handledRequests() and refusals().
std::vector<MailboxEvent> VoicemailServer::events() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->events;
}

std::vector<MailboxChange> VoicemailServer::changes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->changes;
}

std::vector<HandledRequest> VoicemailServer::handledRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->handled;
}

// Names a client that an event for this mailbox would reach right now, or returns an empty string.
// The subscription test has to agree with the one in announce().
std::string VoicemailServer::listeningCometdClient(const std::string& alias) const {
    std::lock_guard lock(impl_->mutex);
    const auto now = impl_->lifetimeNow();
    const std::string prefix = "/vmrest/mailbox/";
    const BayeuxClient* newest = nullptr;
    for (const auto& [id, client] : impl_->bayeuxClients) {
        // Only a client with a poll open and nothing queued is waiting; one with queued events is
        // about to be answered.
        if (client->gone || client->polling == 0 || !client->queue.empty()) continue;
        const bool listens = std::any_of(client->channels.begin(), client->channels.end(), [&](const auto& channel) {
            if (!channel.starts_with(prefix)) return false;
            const auto subscription = impl_->subscriptions.find(channel.substr(prefix.size()));
            return subscription != impl_->subscriptions.end() && subscription->second.expiry > now &&
                   wire::toLower(subscription->second.alias) == wire::toLower(alias);
        });
        // Several clients may listen for one mailbox, for instance after a reconnect. The highest
        // number wins: of clients 3 and 5, it is 5.
        if (listens && (!newest || client->number > newest->number)) newest = client.get();
    }
    return newest ? newest->id : std::string();
}

// Returns the client's number, the same one by which listeningCometdClient() picks the newest, or
// 0 for an unknown id.
std::uint64_t VoicemailServer::cometdHandshake(const std::string& clientId) const {
    std::lock_guard lock(impl_->mutex);
    const auto client = impl_->bayeuxClients.find(clientId);
    return client == impl_->bayeuxClients.end() ? 0 : client->second->number;
}

std::uint64_t VoicemailServer::deliveredEventCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->deliveredEvents;
}

std::vector<Refusal> VoicemailServer::refusals() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->refusals;
}

void VoicemailServer::clearRefusals() {
    std::lock_guard lock(impl_->mutex);
    impl_->refusals.clear();
}

std::string VoicemailServer::errorDetails(const std::string& code, const std::string& message,
                                          const std::string& detailCode) {
    wire::XmlWriter xml;
    xml.open("ErrorDetails").open("errors").element("code", code);
    // The detail code is optional; when empty, the element is left out rather than written without
    // content.
    if (!detailCode.empty()) xml.element("DetailCode", detailCode);
    xml.element("message", message);
    return xml.finish();
}

}  // namespace devserver
