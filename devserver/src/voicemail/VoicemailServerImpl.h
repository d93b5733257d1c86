#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "devserver/VoicemailServer.h"

// The state of one voicemail server and the handlers of its three listening servers. The REST handlers live in
// VoicemailServerRest.cpp, the notification channel in VoicemailServerCometd.cpp, the rest in VoicemailServer.cpp.
namespace devserver {

using SteadyTime = std::chrono::steady_clock::time_point;

struct Account {
    User user;
    std::vector<Message> messages;  // every folder, in order of arrival
    // The folder a deleted message came from, for undelete.
    std::map<std::string, Folder> deletedFrom;
    std::string standardGreeting;
    std::string alternateGreeting;
    std::string recordedName;
    std::string alternateGreetingExpires = "1972-01-01 00:00:00.0";
    std::set<std::string> heardBroadcasts;
    std::int64_t nextImapUid = 1;

    Message* find(const std::string& id);
};

struct Session {
    std::string alias;
    std::string requestToken;
    SteadyTime expiry;
};

struct Subscription {
    std::string alias;
    SteadyTime expiry;
};

// One client of the notification channel, from its handshake to its disconnect or until it is forgotten.
struct BayeuxClient {
    struct Queued {
        std::uint64_t change = 0;  // the sequence of the change it announces; 0 for an event without one
        std::string text;          // the event message as JSON text
    };
    std::string id;
    std::uint64_t number = 0;  // from 1, in order of handshake
    std::set<std::string> channels;
    std::deque<Queued> queue;          // waiting for the next connect
    bool answerAtOnce = true;          // the next connect is answered without waiting
    bool gone = false;                 // disconnected or forgotten; a held connect returns
    std::uint64_t pollGeneration = 0;  // a newer connect releases the one being held
    int polling = 0;
    SteadyTime lastSeen;
};

struct VoicemailServer::Impl {
    explicit Impl(Options options);
    // Now, on the clock that sessions and subscriptions expire on.
    SteadyTime lifetimeNow() const;

    // Lifecycle: the thread that calls start, stop and restart, while no handler runs.
    Options options;
    std::shared_ptr<const Certificates> certificates;
    std::string caFile;
    std::string ownedCaDirectory;  // removed at destruction
    std::unique_ptr<LoopbackServer> rest;
    std::unique_ptr<LoopbackServer> cometdSecure;
    std::unique_ptr<LoopbackServer> cometdPlain;
    bool running = false;
    void makeServers(Ports ports);

    // Everything below is guarded by `mutex`. Handlers never wait, nor wake waiting handlers, while they hold it:
    // a waiting handler's condition takes it.
    mutable std::mutex mutex;
    std::string versionName;
    std::string version;
    bool sslNotifications = true;
    std::map<std::string, Account> accounts;  // by alias in small letters
    std::map<std::string, Session> sessions;  // by JSESSIONID
    std::map<std::string, Subscription> subscriptions;
    std::map<std::string, std::shared_ptr<BayeuxClient>> bayeuxClients;
    std::vector<Broadcast> broadcasts;
    std::vector<Contact> contacts;
    std::vector<MailboxEvent> events;
    std::vector<MailboxChange> changes;
    std::vector<HandledRequest> handled;
    std::uint64_t handshakes = 0;
    bool eventsMuted = false;
    std::uint64_t deliveredEvents = 0;
    std::vector<Refusal> refusals;
    int nextExtension = 1001;
    std::mt19937_64 random;

    // With `mutex` held.
    Account* account(const std::string& alias);
    Account* accountBySmtp(const std::string& smtpAddress);
    // The user name of basic credentials: the alias, or the alias in ISO-8859-1 as a client sends it where it fits.
    Account* accountBySignInName(const std::string& name);
    std::string newId(std::size_t hexDigits);
    std::string newMessageId();
    User completeUser(User user);
    Message& deliver(Account& account, Message message);
    // Records a change of the message and announces it with the event type, unless that is empty or events are
    // muted.
    void change(const std::string& alias, const std::string& messageId, const std::string& type);
    // Queues the event for the user's notification clients; `change` is the sequence of the change it announces.
    void announce(const std::string& alias, const std::string& messageId, const std::string& type,
                  std::uint64_t change = 0);
    bool setRead(Account& account, Message& message, bool read);
    bool remove(Account& account, const std::string& id);
    bool undelete(Account& account, const std::string& id);
    void emptyDeleted(Account& account);
    void refuse(const char* server, const HttpRequest& request, HttpResponse& response, int status,
                const std::string& reason, const std::string& body = {});

    // Without `mutex`: wakes the connects held on the notification channel, so that they look for events.
    void wakePollers();

    // Handlers, each on a thread of its listening server.
    void handleRest(const HttpRequest& request, HttpResponse& response);
    void handleCometd(LoopbackServer& server, const char* name, const HttpRequest& request, HttpResponse& response);
};

const char* folderText(Folder folder);
const char* priorityText(Priority priority);
const char* sensitivityText(Sensitivity sensitivity);
std::int64_t nowMillis();

}  // namespace devserver
