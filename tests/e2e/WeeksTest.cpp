#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "ModuleFixture.h"
#include "framework/Credentials.h"
#include "framework/SystemService.h"
#include "logging/LogControl.h"
#include "runtime/Clock.h"
#include "runtime/ClockControl.h"
#include "runtime/Guarded.h"

// Fourteen days signed in, on the module's clock, at the pace of the module's own work: the server's sessions and
// subscriptions expire on that clock, the server restarts twice and forgets every session, it forgets every
// session once more with its channel up, it lets a subscription lapse once, the date is set back an hour and forward a
// day, the network changes once, and a message arrives every four hours.
namespace e2e {
namespace {

using namespace ZynUnified;
using namespace std::chrono_literals;
using std::chrono::seconds;

seconds moduleNow() {
    return std::chrono::duration_cast<seconds>(zyn::Clock::steadyNow().time_since_epoch());
}

// Whether a thread of this process other than the caller is running, waiting to run or waiting for the disk: a
// timer's thread that a tick has woken is, until it has handed its work on, and so is a thread just made, before it
// has its name.
bool othersBusy() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return false;
    const std::string self = std::to_string(gettid());
    bool busy = false;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.' || self == task->d_name) continue;
        std::ifstream file(std::string("/proc/self/task/") + task->d_name + "/stat");
        std::string stat;
        std::getline(file, stat);
        // "<tid> (<name>) <state> ..."
        const auto close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() &&
            (stat[close + 2] == 'R' || stat[close + 2] == 'D')) {
            busy = true;
        }
    }
    closedir(tasks);
    return busy;
}

// The number that follows `marker` in `text`, or -1 without the marker.
long long numberAfter(const std::string& text, const std::string& marker) {
    const auto at = text.find(marker);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + marker.size());
}

// What the module's debug log tells of its work: the voicemail tasks alive, when each of its timers falls due, which
// session timers are armed, and when the subscription is next renewed. Fed on the logging thread with the logging
// lock held; read by the test.
class ModuleActivity {
public:
    void note(const zyn::LogLine& line) {
        ++lines_;
        const std::string& text = line.message;
        if (text == "New VoicemailTask") ++liveTasks_;
        if (text == "~VoicemailTask") --liveTasks_;
        // A session timer, named by its entry's address, is armed from its start until it fires or is stopped.
        for (const auto& change : {std::pair{"::start timer, ", true}, std::pair{"::Firing timer, ", false},
                                   std::pair{"::stopTimer ", false}}) {
            const auto at = text.find(change.first);
            if (at == std::string::npos) continue;
            const auto type = std::atoi(text.c_str() + at + std::strlen(change.first));
            if (type != kKeepAlive && type != kRenewal) break;
            const std::string entry = text.substr(0, at);
            const bool armed = change.second;
            armed_.with([&](auto& all) {
                if (armed) {
                    all[type].insert(entry);
                } else {
                    all[type].erase(entry);
                }
            });
            break;
        }
        // Every timer of the module is armed with this line, its period in whole seconds; one of 0 seconds falls
        // due at the next tick.
        if (const auto period = numberAfter(text, "::Restarting VM Timer - secs"); period >= 0) {
            expectTickAt(moduleNow() + seconds(std::max(period, 1LL)));
        }
        if (const auto period = numberAfter(text, "set refresh subID time: "); period >= 0) {
            renewalDue_ = moduleNow() + seconds(period);
        }
    }

    long lines() const { return lines_; }
    bool tasksAlive() const { return liveTasks_ != 0; }
    // Both the keep-alive and the subscription renewal are armed.
    bool sessionTimersArmed() {
        return armed_.with([](auto& all) { return !all[kKeepAlive].empty() && !all[kRenewal].empty(); });
    }
    seconds renewalDue() const { return renewalDue_; }
    void expectTickAt(seconds due) {
        dues_.with([&](auto& all) { all.insert(due); });
    }
    // The first second after now at which a timer may fall due, or `limit`.
    seconds nextDue(seconds limit) {
        const auto now = moduleNow();
        return dues_.with([&](auto& all) {
            all.erase(all.begin(), all.upper_bound(now));
            return all.empty() ? limit : std::min(limit, *all.begin());
        });
    }

private:
    std::atomic<long> lines_ = 0;
    std::atomic<int> liveTasks_ = 0;
    static constexpr int kKeepAlive = 1;
    static constexpr int kRenewal = 2;

    std::atomic<seconds> renewalDue_{};
    zyn::Guarded<std::multiset<seconds>> dues_;
    // By timer type, the entries armed.
    zyn::Guarded<std::map<int, std::set<std::string>>> armed_;
};

class Weeks : public ModuleFixture {
protected:
    devserver::VoicemailServer::Options serverOptions() override {
        auto options = ModuleFixture::serverOptions();
        options.lifetimeClock = [] { return zyn::Clock::steadyNow(); };
        // An idle session lasts as long as the session file keeps its cookies.
        options.sessionLifetime = 1788s;
        return options;
    }
    void SetUp() override {
        ModuleFixture::SetUp();
        zyn::LogControl::setLevel(ZynLogLevel::Debug);
        zyn::LogControl::setListener([this](const zyn::LogLine& line) { activity.note(line); });
    }
    void TearDown() override {
        ModuleFixture::TearDown();
        zyn::LogControl::setListener({});
    }

    seconds sinceStart() const { return moduleNow() - start; }

    // Whether the module waits for time alone: no voicemail task alive, no other thread busy, and, while signed in,
    // its notification channel listening at the server, or a timer about to carry it on.
    bool atRest() {
        if (activity.tasksAlive() || othersBusy()) return false;
        if (service->getRegisterResult() != VoicemailErrorEnum::NoError) return true;
        if (!server().listeningCometdClient("alice").empty()) return true;
        return activity.nextDue(moduleNow() + 2s) <= moduleNow() + 1s;
    }

    // Until the module is at rest, both dispatchers are idle and nothing was logged while they drained.
    void quiesce() {
        for (;;) {
            ASSERT_TRUE(test::waitUntil([&] { return atRest(); }))
                << "not at rest (busy, or signed in without a listening channel) " << sinceStart().count()
                << " s into the run";
            const long seen = activity.lines();
            settle();
            if (activity.lines() == seen && atRest()) break;
        }
        // Signed in and at rest, the client waits for its timers alone: the keep-alive and the renewal must be
        // among them. Said once.
        if (!unarmedSeen && service->getRegisterResult() == VoicemailErrorEnum::NoError &&
            !activity.sessionTimersArmed()) {
            unarmedSeen = true;
            ADD_FAILURE() << "signed in without the keep-alive or the renewal armed, " << sinceStart().count()
                          << " s into the run";
        }
    }

    // Moves the module's clock on by `duration`: at once over the seconds in which no timer falls due, a second at a
    // time where one may, letting what each such second starts finish before the clock moves on.
    void pass(seconds duration) {
        const auto end = moduleNow() + duration;
        while (moduleNow() < end) {
            const auto next = activity.nextDue(end);
            if (next - moduleNow() > 1s) zyn::ClockControl::advance(next - moduleNow() - 1s);
            const long before = activity.lines();
            zyn::ClockControl::advance(1s);
            if (next <= moduleNow() || activity.lines() != before || activity.tasksAlive()) {
                ASSERT_NO_FATAL_FAILURE(quiesce());
            }
        }
    }

    // The credentials as the framework holds them: verified, and without an authenticate error.
    bool credentialsSound() const {
        const auto credentials = factory->getService<SystemService>()->getCredentials(kVoicemailFeatureSet);
        return credentials && credentials->getCredentialsVerified() && !credentials->getAuthenticateError();
    }

    // A new message, announced by the server. It must reach the client's observer within a minute of the module's
    // clock; with `throughChannel`, at once through the notification channel, which a lapsed subscription would not
    // carry.
    void deliver(bool throughChannel) {
        const std::string id = "m" + std::to_string(ids.size());
        SCOPED_TRACE(id + ", " + std::to_string(sinceStart().count()) + " s into the run");
        const auto announced = moduleNow();
        const auto handedOver = server().deliveredEventCount();
        server().addMessage("alice", voiceMessage(id, "Call " + id));
        ids.insert(id);
        for (;;) {
            ASSERT_NO_FATAL_FAILURE(quiesce());
            if (recorder->listedVoicemails().count(id) > 0) break;
            // Without the channel the client learns of it only once time has passed: a retry, a sign-in.
            ASSERT_LT(moduleNow() - announced, 60s) << recorder->dump();
            ASSERT_NO_FATAL_FAILURE(pass(1s));
        }
        if (throughChannel) {
            EXPECT_GT(server().deliveredEventCount(), handedOver) << "not through the notification channel";
            EXPECT_EQ((moduleNow() - announced).count(), 0);
        }
        EXPECT_TRUE(credentialsSound());
    }

    void restartForgettingSessions() {
        server().expireSessions();
        ASSERT_TRUE(server().restart());
    }

    ModuleActivity activity;
    seconds start{};
    std::set<std::string> ids;
    bool unarmedSeen = false;
};

TEST_F(Weeks, FourteenDaysOnTheModulesClockLoseNoMessageAndNeverDoubtTheCredentials) {
    server().addMessage("alice", voiceMessage("m0", "The first call"));
    ids.insert("m0");
    ASSERT_NO_FATAL_FAILURE(signIn(ids));
    ASSERT_NO_FATAL_FAILURE(quiesce());
    start = moduleNow();

    // What happens when, in time since the start; each happening is followed at once by a message.
    std::multimap<seconds, std::pair<const char*, std::function<void()>>> plan;
    for (auto at = 4h; at <= 14 * 24h; at += 4h) plan.emplace(at, std::pair{"a message", [&] { deliver(true); }});
    const auto happening = [&](seconds at, const char* what, std::function<void()> act) {
        plan.emplace(at, std::pair{what, [act = std::move(act), this] {
                                       ASSERT_NO_FATAL_FAILURE(act());
                                       ASSERT_NO_FATAL_FAILURE(deliver(false));
                                   }});
    };
    happening(29h + 7min, "the date set back an hour", [] { zyn::ClockControl::shiftDate(-1h); });
    happening(74h + 40min, "a restart that forgets every session", [&] { restartForgettingSessions(); });
    // The server forgets its sessions while the channel stays up: the next request with the cookies meets a 401.
    happening(98h + 3min, "the server forgets every session, its channel up", [&] { server().expireSessions(); });
    happening(125h + 13min, "a subscription that lapses, and channel clients forgotten", [&] {
        server().expireSubscriptions();
        server().dropCometdClients();
    });
    happening(171h + 51min, "the date set forward a day", [&] {
        zyn::ClockControl::shiftDate(24h);
        // The one-second tick counts the jump as time passed: the first timer falls due at once.
        activity.expectTickAt(moduleNow() + 1s);
    });
    // Moments before the subscription is renewed: the next sign-in starts on a cached subscription close to its
    // end, and its renewal comes within seconds.
    plan.emplace(200h, std::pair{"planning the network change", [&] {
                                     const auto due = activity.renewalDue() - start - 10s;
                                     ASSERT_GT(due, sinceStart());
                                     happening(due, "a new network", [&] {
                                         edge->getNetworkSensingNotifier()->notify({"VisibilityChanged", 1});
                                     });
                                 }});
    happening(266h + 22min, "a second restart that forgets every session", [&] { restartForgettingSessions(); });

    while (!plan.empty()) {
        const auto [at, step] = *plan.begin();
        plan.erase(plan.begin());
        SCOPED_TRACE(step.first);
        ASSERT_NO_FATAL_FAILURE(pass(at - sinceStart()));
        ASSERT_NO_FATAL_FAILURE(step.second());
    }

    EXPECT_EQ(voicemailIds(), ids);
    for (const int result : recorder->registerResults()) EXPECT_NE(result, VoicemailErrorEnum::AuthenticationFailed);
    // The keep-alive kept every session alive on the server while it was in use, and the lapsed subscription was
    // offered once.
    int lapsedOffered = 0;
    for (const auto& refusal : server().refusals()) {
        EXPECT_EQ(refusal.reason.find("the session has expired"), std::string::npos) << refusal.path;
        lapsedOffered += refusal.reason.find("no valid subscription") != std::string::npos;
    }
    EXPECT_EQ(lapsedOffered, 1);
}

}  // namespace
}  // namespace e2e
