#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devserver/LoopbackServer.h"

// A stateful voicemail server on the loopback interface: the REST interface under /vmrest/ over TLS, and the
// notification channel at /vmevents/cometd over HTTPS and plain HTTP. Tests, benchmarks and the first run of the
// product talk to it. It is strict: a request with the wrong method, a missing or wrong Content-Type, a body that
// does not parse, a query parameter that its method does not take, or without a valid session cookie is refused,
// and so is one that carries the user name and password although it is not the version check, or one of a user
// under single sign-on without that user's token; every refusal is kept for the test to read.
//
// Every operation is safe to call from any thread, except start, stop and restart, which one thread calls while
// no other operation runs.
namespace devserver {

enum class Folder { Inbox, Deleted, Sent };
enum class Priority { Low, Normal, Urgent };
enum class Sensitivity { Normal, Personal, Private, Confidential };

// The kinds of change that the notification channel announces; eventTypeText gives the text on the wire.
enum class EventType {
    NewMessage,
    OpenedMessage,
    SavedMessage,
    UnreadMessage,
    DeletedMessage,
    DeletedMessageCreate,
    DeletedMessageRead,
    DeletedMessageUnread,
    DeletedMessageDelete,
    DeletedMessageUndelete,
};
// "NEW_MESSAGE", "OPENED_MESSAGE", ... "DELETED_MESSAGE_UNDELETE".
const char* eventTypeText(EventType type);

// One subscriber. The server fills the empty fields when the user is added. A user with a token and no password is
// under single sign-on: every request of theirs, the version check too, must carry the token, and basic credentials
// are refused.
struct User {
    std::string alias;        // the sign-in name, matched in any letter case
    std::string password;     // UTF-8; a client sends it in ISO-8859-1 where it fits
    std::string oauthToken;   // accepted as "Authorization: Bearer"; empty: no token sign-in
    std::string displayName;  // empty: the alias
    std::string extension;    // the DTMF access id; empty: the next free number from 1001
    std::string smtpAddress;  // empty: alias@ the first certificate name
    std::string objectId;     // empty: a fresh one
    bool listInDirectory = true;
    std::string pin = "135790";
};

// A sender or a recipient as a message names it.
struct Address {
    std::string displayName;
    std::string smtpAddress;
    std::string extension;
};

struct Recipient {
    std::string type = "TO";  // "TO", "CC" or "BCC"
    Address address;
};

struct Attachment {
    std::string contentType = "audio/wav";
    std::string data;
    static Attachment audio(std::string wav) { return {"audio/wav", std::move(wav)}; }
    static Attachment transcription(std::string text) { return {"text/plain", std::move(text)}; }
};

struct Message {
    std::string id;  // the MsgId; given by the server when empty
    Folder folder = Folder::Inbox;
    std::string subject;
    bool read = false;
    bool dispatch = false;
    bool secure = false;
    bool fromSubscriber = false;
    bool readReceiptRequested = false;
    Priority priority = Priority::Normal;
    Sensitivity sensitivity = Sensitivity::Normal;
    Address from;
    std::string callerNumber;
    std::string callerName;
    std::int64_t arrivalTime = 0;  // milliseconds since 1970 UTC; 0: the moment it is added
    std::string type = "Voice";    // MsgType; "NDR", "DR" and "RR" are receipts
    // Empty: the mailbox owner as the one "TO" recipient.
    std::vector<Recipient> recipients;
    // In the order the message lists them. A transcription listed before an audio part belongs to that part.
    std::vector<Attachment> attachments;
    std::int32_t durationMs = 0;  // 0: the length of its WAV attachments together
    std::int64_t imapUid = 0;     // given by the server
};

// A voice message from a caller outside the system, with a generated tone as its audio and, when given, a
// transcription listed before the audio.
Message voiceMessage(std::string subject, Address from, std::chrono::milliseconds length = std::chrono::seconds(2),
                     std::string transcription = {});

struct Broadcast {
    std::string objectId;            // given when empty
    std::string streamFileObjectId;  // given when empty
    std::string streamFile;          // a file name; given when empty
    std::string senderObjectId;      // SubscriberObjectId
    std::string audio;               // WAV bytes; a generated tone when empty
    // The epoch means: the moment it is added (creation, start), a week later (end). Listed while active.
    std::chrono::system_clock::time_point creation{};
    std::chrono::system_clock::time_point start{};
    std::chrono::system_clock::time_point end{};
};

// An address-book entry that is not a user of this server. Users listed in the directory are entries too.
struct Contact {
    std::string displayName;
    std::string smtpAddress;
    std::string extension;
    std::string objectId;  // given when empty
};

// A copy of one user's mailbox, for assertions.
struct MailboxSnapshot {
    User user;
    std::vector<Message> inbox;
    std::vector<Message> deleted;
    std::vector<Message> sent;
    std::string standardGreeting;  // WAV bytes; empty when none was recorded
    std::string alternateGreeting;
    std::string recordedName;
    std::string alternateGreetingExpires;  // as written to the server, e.g. "1972-01-01 00:00:00.0"
    std::vector<std::string> heardBroadcasts;

    // Searches every folder; null when there is no such message.
    const Message* find(const std::string& id) const;
    std::size_t unreadInboxCount() const;
};

// A change announced on the notification channel, whether or not a client was listening.
struct MailboxEvent {
    std::uint64_t sequence = 0;  // from 1, in order of announcement
    std::string alias;
    std::string messageId;
    std::string type;  // the text on the wire
};

// A message that arrives in a mailbox, changes its read state or its folder, or goes; announced or not.
struct MailboxChange {
    std::uint64_t sequence = 0;  // from 1, in order of change
    std::string alias;
    std::string messageId;
    // The event type that announces such a change; empty for one that no event announces (a message that arrives
    // in the sent folder, say).
    std::string type;
    bool announced = false;  // not while events are muted
    // The notification clients whose connect answers carried its event, in order.
    std::vector<std::string> deliveredTo;
};

// A request whose handler the REST interface ran (it passed the checks), in order of handling.
struct HandledRequest {
    std::string method;
    std::string path;
    std::string alias;    // the signed-in user; for the version check, the one it signed in
    std::string session;  // the JSESSIONID it came with; for the version check, the one it gave
    // Before the handler ran: the sequence of the last mailbox change (all that a listing shows), and how many
    // notification clients had handshaken.
    std::uint64_t changesBefore = 0;
    std::uint64_t handshakesBefore = 0;
};

// A request that the server refused by its own checks (faults are not refusals).
struct Refusal {
    std::string server;  // "rest", "cometd" or "cometd-plain"
    std::string method;
    std::string path;
    int status = 0;  // the HTTP status; 200 for a refusal inside a notification-channel answer
    std::string reason;
};

struct Ports {
    std::uint16_t rest = 0;          // stands for 443
    std::uint16_t cometdSecure = 0;  // stands for 7443
    std::uint16_t cometdPlain = 0;   // stands for 7080
};

class VoicemailServer {
public:
    struct Options {
        // What the server certificate names: DNS names, and IP addresses.
        std::vector<std::string> names{"vm.test", "vm2.test"};
        std::vector<std::string> addresses{"127.0.0.1", "::1"};
        // Made from names and addresses when empty; tests may share one set between servers, as making it costs.
        std::shared_ptr<const Certificates> certificates;
        std::string listenAddress = "127.0.0.1";
        Ports ports;  // 0: any free port
        // Where the CA file is written; empty: a fresh directory that the server removes when it is destroyed.
        std::string caDirectory;
        // How long a connect on the notification channel is held when there is no event to send. The first
        // connect of a client is answered at once, and so, when this is set, is the first after each subscribe:
        // a client then learns at once that its subscription is live.
        std::chrono::milliseconds longPoll{25000};
        bool answerConnectAfterSubscribe = true;
        // A notification client that neither polls nor is polling for this long is forgotten.
        std::chrono::milliseconds cometdClientLifetime{60000};
        // Idle time after which a session cookie is no longer accepted.
        std::chrono::seconds sessionLifetime{1800};
        std::chrono::seconds subscriptionLifetime{86400};
        // The clock that those two lifetimes run on; the steady clock when empty. A test that moves the client's
        // clock on gives that clock here, so that sessions and subscriptions expire as the client's time passes.
        std::function<std::chrono::steady_clock::time_point()> lifetimeClock;
        // The answer of /vmrest/sslconnectioncheck.
        bool sslNotifications = true;
        std::string versionName = "vmrest";
        std::string version = "12.5.1.10000-1";
        std::int32_t warningQuota = 20000000;
        std::int32_t sendQuota = 22000000;
        std::int32_t receiveQuota = 25000000;
        std::size_t threads = 32;  // started at once per listening server; more as connections need them
    };

    VoicemailServer();
    explicit VoicemailServer(Options options);
    // Stops.
    ~VoicemailServer();
    VoicemailServer(const VoicemailServer&) = delete;
    VoicemailServer& operator=(const VoicemailServer&) = delete;

    // Listens on the three ports; false when one cannot be had (nothing listens then).
    bool start();
    void stop();
    // Stops and listens again on the same ports. The mailboxes, users, sessions and subscriptions stay, and so do
    // the request logs and faults of the three LoopbackServers; the notification clients are forgotten, as a
    // restarted server forgets them.
    bool restart();
    bool isRunning() const;

    Ports ports() const;
    // "https://127.0.0.1:<rest port>"
    std::string restUrl() const;
    std::string caFile() const;
    std::shared_ptr<const Certificates> certificates() const;

    // The listening servers, for request logs and faults.
    LoopbackServer& rest();
    LoopbackServer& cometdSecure();
    LoopbackServer& cometdPlain();
    // Clears the request logs of all three.
    void clearRequests();

    // Users. Adding an alias that exists replaces that user and keeps the mailbox. Returns the user as stored.
    User addUser(User user);
    std::optional<User> user(const std::string& alias) const;
    std::vector<User> users() const;
    void setOAuthToken(const std::string& alias, const std::string& token);

    // Sign-in and notification state.
    void setVersion(std::string name, std::string version);
    void setSslNotifications(bool available);
    // Session cookies given out so far stop working: the next request with one gets 401.
    void expireSessions();
    void expireSessions(const std::string& alias);
    std::size_t sessionCount(const std::string& alias) const;
    // Subscription ids stop working: subscribing to their channel fails and no event is sent on it.
    void expireSubscriptions();
    // The notification channel forgets its clients: their next connect is told to handshake again.
    void dropCometdClients();
    std::size_t cometdClientCount() const;
    // While muted, the mailbox changes without a word on the notification channel, as when the server's
    // notification service lags behind its store; nothing of it is announced later either.
    void muteEvents(bool muted);

    // The mailbox, changed on the server side. Each change is announced on the notification channel as the REST
    // interface would announce it. False (or an empty id) when there is no such user or message.
    std::string addMessage(const std::string& alias, Message message);
    bool markRead(const std::string& alias, const std::string& id, bool read = true);
    // Moves the message to the deleted folder; a message already there is removed for good.
    bool deleteMessage(const std::string& alias, const std::string& id);
    bool undeleteMessage(const std::string& alias, const std::string& id);
    bool setPriority(const std::string& alias, const std::string& id, Priority priority);
    void emptyDeleted(const std::string& alias);
    // Announces an event of any type text without changing anything.
    void announce(const std::string& alias, const std::string& messageId, const std::string& type);
    // Empty (no user) when there is no such alias.
    MailboxSnapshot mailbox(const std::string& alias) const;

    std::string addBroadcast(Broadcast broadcast);
    bool removeBroadcast(const std::string& objectId);
    std::string addContact(Contact contact);

    // What happened.
    std::vector<MailboxEvent> events() const;
    // Every mailbox change, muted ones too, with the notification clients that its event reached.
    std::vector<MailboxChange> changes() const;
    std::vector<HandledRequest> handledRequests() const;
    // Of the notification clients that hold a connect now, subscribed to a channel of the user's, with no event
    // left to send, the one that handshook last; empty when there is none.
    std::string listeningCometdClient(const std::string& alias) const;
    // The place of the notification client's handshake among all that the channel answered, from 1; 0 for a client
    // that the server does not know (any more).
    std::uint64_t cometdHandshake(const std::string& clientId) const;
    // How many event messages went out in answers of the notification channel.
    std::uint64_t deliveredEventCount() const;
    std::vector<Refusal> refusals() const;
    void clearRefusals();

    // An answer body with server error details, for Fault::respond.
    static std::string errorDetails(const std::string& code, const std::string& message,
                                    const std::string& detailCode = {});

    // The state and handlers, for the server's own sources.
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A mono 16-bit PCM WAV file of a sine tone.
std::string makeToneWav(std::chrono::milliseconds length, int frequencyHz = 440, int sampleRate = 8000);

}  // namespace devserver
