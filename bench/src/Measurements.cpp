/*
 * Measures the voicemail module in host processes and sets most figures against a floor, a bare
 * version of the same work, to give rows with a target and a verdict. Each measurement starts a
 * host through the Lab, reads the moments it reports, quits it and only then times the floor;
 * medians over the runs go into the row. The measurements build on one another: the first sign-ins
 * leave a cache on which the restarts run, and the hosts at the large size feed one shared
 * peak-memory figure.
 */
#include "Measurements.h"

#include <algorithm>
#include <map>
#include <thread>

#include "Common.h"
#include "Lab.h"

namespace bench {
namespace {

using std::chrono::milliseconds;

// The audio of each message of the large mailboxes: a second, 16 kB. Enough that ten thousand recordings in the
// store would show in the memory figure if the store held them.
constexpr milliseconds kMessageAudio{1000};
// An event's message needs no audio to speak of.
constexpr milliseconds kEventAudio{100};
// Cached-audio reads per run.
constexpr int kReadsPerRun = 5;
// 8 kHz, 16 bits.
constexpr int kBytesPerSecondOfAudio = 16000;

// "signed-in <init> <shown> <quiet> <fetched>"
struct SignedIn {
    std::int64_t init = 0;
    std::int64_t shown = 0;
    std::int64_t quiet = 0;
    // Stays 0 when the host ran without prefetch, so a difference with `shown` has a meaning only
    // when prefetch was on.
    std::int64_t fetched = 0;
};

// Expects the words after the "signed-in" tag. A wrong number of them throws Failure, and a word
// that does not begin with a number makes stoll throw, so a broken report ends the run instead of
// giving a false time.
SignedIn signedIn(const std::vector<std::string>& words, std::FILE* progress, bool profiling) {
    if (words.size() != 4) throw Failure("a sign-in report without its four moments");
    const SignedIn moments{std::stoll(words[0]), std::stoll(words[1]), std::stoll(words[2]), std::stoll(words[3])};
    // The profile's samples carry the same clock, in seconds.
    if (profiling)
        std::fprintf(progress, "voicemail-bench: init %.6f shown %.6f quiet %.6f fetched %.6f\n", seconds(moments.init),
                     seconds(moments.shown), seconds(moments.quiet), seconds(moments.fetched));
    return moments;
}

// "1 message", "20 messages".
std::string count(int number, const std::string& noun) {
    // The "s" goes on the end of the whole phrase, so "cached message" gives "20 cached messages".
    // Zero takes the plural.
    return std::to_string(number) + " " + noun + (number == 1 ? "" : "s");
}

// Divides by 1024, as the memory limit does: 204800 kB prints as "200.0 MB".
std::string megabytes(long kilobytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(kilobytes) / 1024.0);
    return text;
}

Row timedRow(const std::string& work, double figure, double floor, double target) {
    const double ratio = floor > 0 ? figure / floor : 0;
    return {work,           durationText(figure), durationText(floor), ratioText(ratio), "<= " + ratioText(target),
            ratio <= target};
}

// Holds the Lab and the sizes for one whole benchmark. Members are initialised in the order of
// their declaration, and lab_ is filled from the sizes, so it must stay declared after them.
class Run {
public:
    // With 10000 messages the sizes are 10000, 1000, 1000 recordings unless set, 2000 and 100;
    // none falls below 1. A recording's length comes from its size: 160 KB is 160 * 1000 * 1000 /
    // 16000 = 10000 ms. The 1000LL makes the product 64 bits wide, since a recording of some 2150
    // KB would already overflow an int.
    Run(const Settings& settings, const std::string& workDirectory, std::FILE* progress)
        : settings_(settings),
          progress_(progress),
          large_(std::max(1, settings.messages)),
          tenth_(std::max(1, large_ / 10)),
          recordings_(settings.recordings > 0 ? settings.recordings : std::max(1, large_ / 10)),
          among_(std::max(1, large_ / 5)),
          few_(std::max(1, large_ / 100)),
          lab_(workDirectory, {{"large", large_, kMessageAudio},
                               {"tenth", tenth_, kMessageAudio},
                               {"recordings", recordings_,
                                milliseconds(settings.recordingKb * 1000LL * 1000 / kBytesPerSecondOfAudio)},
                               {"cached", among_, kMessageAudio},
                               {"events", large_, kEventAudio},
                               {"fewevents", few_, kEventAudio}}) {
        // Must come before the first startHost, which compares its work with this name.
        lab_.profile(settings.profile);
    }

    std::vector<Row> measure(std::vector<std::string>& notes) {
        std::vector<Row> rows;
        // At least one run, so that each median has a value and run 0 leaves the caches that the
        // restarts need.
        const int runs = std::max(1, settings_.runs);
        const std::string cache = measureSignIns(runs, rows, notes);
        // Needs the directory that measureSignIns returned, with the large mailbox listed and its
        // audio cached.
        rows.push_back(measureAnswer(runs, cache));
        rows.push_back(measurePrefetch(runs, notes));
        rows.push_back(measureCachedAudio(runs));
        // Runs before the memory row is built, because its large host can still raise the peak.
        // The idle row comes from the same host but is added last.
        const auto [eventRow, idleRow] = measureEvents(runs, notes);
        rows.push_back(eventRow);
        // No floor applies here: the peak over all large hosts is held against a fixed limit of
        // 200 * 1024 kB.
        rows.push_back({"peak memory of the host at " + count(large_, "message") + ", whatever audio is cached",
                        megabytes(peakLargeKb_), "-", "-", "<= 200 MB", peakLargeKb_ <= 200 * 1024});
        notes.push_back("peak memory: highest at " + count(large_, "message") + " in the " + peakLargeWork_ + "; at " +
                        std::to_string(tenth_) + ": " + megabytes(peakTenthKb_));
        rows.push_back(idleRow);
        return rows;
    }

private:
    // First sign-ins, then restarts with every recording cached, at the large size and at a tenth of it: the first
    // two rows. Returns the large cache with every recording, for the restarts that follow.
    std::string measureSignIns(int runs, std::vector<Row>& rows, std::vector<std::string>& notes) {
        // Keyed by alias, with one time in seconds for each run.
        std::map<std::string, std::vector<double>> firstModule, firstFloor, restarts;
        std::map<std::string, std::string> allAudioCached;
        std::size_t requestCount = 0;
        int connectionCount = 0;
        for (int run = 0; run < runs; ++run) {
            // Both sizes take turns within a run, so a slow spell of the machine is less likely to
            // fall on one of them alone.
            for (const auto& [alias, size] : {std::pair<std::string, int>{"large", large_}, {"tenth", tenth_}}) {
                say("first sign-in of " + count(size, "message") + ", run " + std::to_string(run + 1));
                // An empty directory is what makes this a first sign-in; a reused one would
                // already list the voicemails.
                const std::string directory = lab_.newDataDirectory("first-" + alias);
                // Drops what earlier hosts and floors sent, so that the next call returns this
                // host's requests alone.
                lab_.takeRequests();
                auto host = lab_.startHost("first", alias, directory, size);
                const SignedIn moments =
                    signedIn(host->ask("init", "signed-in"), progress_, !settings_.profile.empty());
                // Taken before "cache-audio": otherwise the audio requests would be replayed by
                // the sign-in floor and raise its time.
                const auto requests = lab_.takeRequests();
                // Only the first run's directory is filled with audio and kept as the cache. The
                // sign-in moments are already in hand, so the fetching does not count in the time.
                if (run == 0) {
                    host->ask("cache-audio", "cached");
                    allAudioCached[alias] = directory;
                }
                noteMemory(size, "first sign-in" + std::string(run == 0 ? " and every recording fetched" : ""),
                           host->quit());
                // The host has quit and its handle is released before the floor is timed, so the
                // two do not compete for the machine.
                host.reset();
                // Runs until the threads are at rest, not just until the list is shown, so that
                // work left for later, such as storing, counts too.
                firstModule[alias].push_back(seconds(moments.quiet - moments.init));
                // Each run overwrites these, so the note gives the counts of the last run at the
                // large size.
                if (alias == "large") {
                    requestCount = requests.size();
                    connectionCount = lab_.lastConnectionCount();
                }
                std::size_t written = 0;
                firstFloor[alias].push_back(
                    seconds(signInFloor(lab_.address(), requests, lab_.newFloorFile("floor-first-" + alias), written)));
                // A floor that wrote fewer rows did less work than the module, and its time could
                // not be compared.
                if (written != static_cast<std::size_t>(size))
                    throw Failure("the sign-in floor wrote " + std::to_string(written) + " rows of " +
                                  std::to_string(size));
            }
        }
        // A loop of its own, after all first sign-ins, because it needs the cache of both sizes.
        for (int run = 0; run < runs; ++run) {
            for (const auto& [alias, size] : {std::pair<std::string, int>{"large", large_}, {"tenth", tenth_}}) {
                say("restart of " + count(size, "message") + " with all audio cached, run " + std::to_string(run + 1));
                // Each restart gets a fresh copy, so what one host writes does not change the
                // start of the next.
                const std::string directory = lab_.copyDataDirectory(allAudioCached[alias], "restart-" + alias);
                auto host = lab_.startHost("restart", alias, directory, size);
                const SignedIn moments =
                    signedIn(host->ask("init", "signed-in"), progress_, !settings_.profile.empty());
                noteMemory(size, "restart with every recording cached", host->quit());
                restarts[alias].push_back(seconds(moments.quiet - moments.init));
            }
        }
        const double firstLarge = median(firstModule["large"]);
        const double floorLarge = median(firstFloor["large"]);
        rows.push_back(timedRow("first sign-in, " + count(large_, "message") +
                                    ", 9 in 10 read, prefetch off, until listed, stored and idle",
                                firstLarge, floorLarge, 2));
        notes.push_back("first sign-in: " + std::to_string(requestCount) + " requests on " +
                        std::to_string(connectionCount) + " connections; the floor sends the same requests on one");

        // The scaling row compares sums: the median first sign-in plus the median restart, for
        // each size.
        const double bothLarge = firstLarge + median(restarts["large"]);
        const double bothTenth = median(firstModule["tenth"]) + median(restarts["tenth"]);
        // The real ratio of the sizes, not a fixed ten: 15 messages give a tenth of 1 and a
        // proportion of 15.
        const double proportion = static_cast<double>(large_) / tenth_;
        const double scale = bothTenth > 0 ? bothLarge / bothTenth : 0;
        // Time may grow in proportion to the mailbox with a fifth to spare. At 10000 against 1000
        // the proportion is 10 and the limit 12, so 33 s against 3 s is 11 and passes. In this row
        // the floor column holds the proportion.
        rows.push_back({"first sign-in and a restart with all audio cached, " + std::to_string(large_) + " against " +
                            count(tenth_, "message"),
                        ratioText(scale), ratioText(proportion), ratioText(scale / proportion),
                        "<= " + ratioText(proportion * 1.2), scale <= proportion * 1.2});
        // The server's share grows with the mailbox too; the floor's first sign-in shows by how much.
        const double floorTenth = median(firstFloor["tenth"]);
        notes.push_back("first sign-in and restart: " + durationText(firstLarge) + " + " +
                        durationText(median(restarts["large"])) + " at " + std::to_string(large_) + ", " +
                        durationText(median(firstModule["tenth"])) + " + " + durationText(median(restarts["tenth"])) +
                        " at " + std::to_string(tenth_) + "; the floor's first sign-in: " + durationText(floorLarge) +
                        " against " + durationText(floorTenth) + ", " +
                        ratioText(floorTenth > 0 ? floorLarge / floorTenth : 0));
        // The directory of run 0, whose host has quit; measureAnswer copies it and leaves it as it
        // is.
        return allAudioCached["large"];
    }

    void say(const std::string& what) {
        std::fprintf(progress_, "voicemail-bench: %s\n", what.c_str());
        // Flushed at once, so that the line shows before a long measurement and not after it.
        std::fflush(progress_);
    }

    // The peak resident memory of a host whose mailbox has `size` messages.
    void noteMemory(int size, const std::string& work, long kilobytes) {
        // The size alone tells which figure a host belongs to; sizes that match neither are
        // ignored. For the large size the work is kept as well, so that the note can name it.
        if (size == large_ && kilobytes > peakLargeKb_) {
            peakLargeKb_ = kilobytes;
            peakLargeWork_ = work;
        } else if (size == tenth_ && size != large_) {
            peakTenthKb_ = std::max(peakTenthKb_, kilobytes);
        }
    }

    // A restart on a copy of the large cache, with the server's answer to the sign-in held until the parent
    // lets it go: from that moment until the service lists the cached voicemails.
    Row measureAnswer(int runs, const std::string& cache) {
        std::vector<double> module, floor;
        for (int run = 0; run < runs; ++run) {
            say("restart of " + count(large_, "cached message") + " from the sign-in answer, run " +
                std::to_string(run + 1));
            const std::string directory = lab_.copyDataDirectory(cache, "answer");
            auto host = lab_.startHost("answer", "large", directory, large_);
            auto& rest = lab_.server().rest();
            // Set before "init" is sent, or the request could reach the server and be answered
            // before the stall is in place.
            rest.addFault("GET", "/vmrest/user", devserver::Fault::stall(), 1);
            // Sent without waiting for the report: the sign-in cannot finish while its answer is
            // held, and only the parent, further down, releases it.
            host->send("init");
            const std::int64_t giveUp = nowNs() + 120'000'000'000;
            // The 50 microsecond poll sees the held request soon after it arrives. A restart that
            // does not ask within 120 seconds throws instead of hanging.
            while (rest.stalledCount() == 0) {
                if (nowNs() > giveUp) throw Failure("the restart never asked for the user");
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            // Read before the release, so that the answer's way to the host counts as part of the
            // module's time.
            const std::int64_t answered = nowNs();
            rest.releaseStalled();
            if (!settings_.profile.empty())
                std::fprintf(progress_, "voicemail-bench: answered %.6f\n", seconds(answered));
            const SignedIn moments = signedIn(host->expect("signed-in"), progress_, !settings_.profile.empty());
            noteMemory(large_, "restart from the cache", host->quit());
            // `shown` comes from the host and `answered` from the parent; they can be subtracted
            // because both are nowNs() readings. What the host did before the answer is left out.
            module.push_back(seconds(moments.shown - answered));
            std::size_t rows = 0;
            // The floor reads the very database that the host listed from, with the key of the
            // same copy, once the host has quit.
            floor.push_back(
                seconds(restartFloor(lab_.databasePath(directory, "large"), lab_.databaseKey(directory), rows)));
            if (rows != static_cast<std::size_t>(large_)) throw Failure("the restart floor read too few rows");
        }
        return timedRow("restart with " + std::to_string(large_) + " cached, from the sign-in answer until listed",
                        median(module), median(floor), 5);
    }

    // A restart with prefetch on, on a cache of every message but none of the audio: from the list shown until
    // every recording has arrived.
    Row measurePrefetch(int runs, std::vector<std::string>& notes) {
        say("sign-in of " + count(recordings_, "message") + " for the prefetch");
        const std::string cache = lab_.newDataDirectory("recordings");
        {
            // Prefetch is left off here, so the cache holds the list but no recordings. The host
            // has quit before the first copy is taken.
            auto host = lab_.startHost("prefetch-cache", "recordings", cache, recordings_);
            host->ask("init", "signed-in");
            host->quit();
        }
        const auto ids = lab_.messageIds("recordings");
        std::vector<double> module, floor;
        std::size_t bytes = 0;
        for (int run = 0; run < runs; ++run) {
            say("prefetch of " + count(recordings_, "recording") + ", run " + std::to_string(run + 1));
            const std::string directory = lab_.copyDataDirectory(cache, "prefetch");
            auto host = lab_.startHost("prefetch", "recordings", directory, recordings_, true);
            const SignedIn moments = signedIn(host->ask("init", "signed-in"), progress_, !settings_.profile.empty());
            host->quit();
            // Starts at `shown`, so signing in and listing the cached messages are left out.
            module.push_back(seconds(moments.fetched - moments.shown));
            // The sign-in request goes along because the floor needs a session before it can fetch
            // the recordings by id.
            floor.push_back(seconds(prefetchFloor(lab_.address(), lab_.signInRequest("recordings"), ids,
                                                  lab_.newFloorFile("floor-prefetch"), bytes)));
        }
        // The max keeps the division valid if the server gave no ids.
        notes.push_back("prefetch: " + std::to_string(bytes / std::max<std::size_t>(1, ids.size())) +
                        " bytes a recording; the module's time runs from the cached list shown to the last recording");
        return timedRow(
            "prefetch of " + count(recordings_, "recording") + " of " + std::to_string(settings_.recordingKb) + " KB",
            median(module), median(floor), 2);
    }

    // The client reads a voicemail's cached audio, on its own thread, from a store of `among_` with all audio.
    Row measureCachedAudio(int runs) {
        say("cached audio among " + count(among_, "message"));
        const std::string directory = lab_.newDataDirectory("cached");
        auto host = lab_.startHost("cached", "cached", directory, among_);
        host->ask("init", "signed-in");
        host->ask("cache-audio", "cached");
        // One host serves all reads: 3 runs make 15 reads.
        const int reads = runs * kReadsPerRun;
        // One command brings many "read" lines, so it is sent once and the lines are collected
        // below, up to "done".
        host->send("read-audio " + std::to_string(reads));
        std::vector<double> module, floor;
        std::vector<std::string> ids;
        for (int read = 0; read < reads; ++read) {
            const auto words = host->expect("read");
            // The words are nanoseconds, bytes and id. With at(), a line that is too short throws
            // instead of being read past its end.
            module.push_back(seconds(std::stoll(words.at(0))));
            ids.push_back(words.at(2));
        }
        host->expect("done");
        host->quit();
        const std::string database = lab_.databasePath(directory, "cached");
        const auto key = lab_.databaseKey(directory);
        // Reads the same messages in the same order as the host did, after it has quit, so both
        // medians cover the same recordings.
        for (const auto& id : ids) {
            std::size_t bytes = 0;
            floor.push_back(seconds(cachedAudioFloor(database, key, id, bytes)));
        }
        return timedRow("cached audio of one message among " + std::to_string(among_), median(module), median(floor),
                        2);
    }

    // From the server's new message until the client's observer hears of it, among the large mailbox and among
    // a hundredth of it; then the large client's idle load.
    std::pair<Row, Row> measureEvents(int runs, std::vector<std::string>& notes) {
        std::map<std::string, std::vector<double>> latencies;
        std::string idleLine;
        for (const auto& [alias, size] : {std::pair<std::string, int>{"events", large_}, {"fewevents", few_}}) {
            say("new-message events among " + count(size, "message"));
            // The alias is also the name of the work, so a profile of "events" picks the large
            // host alone.
            auto host = lab_.startHost(alias, alias, lab_.newDataDirectory(alias), size);
            host->ask("init", "signed-in");
            // An event added before the channel waits would be timed with the subscription
            // included, or not be delivered at all.
            lab_.waitForWaitingChannel(alias);
            const auto base = devserver::voiceMessage("", {"Eve Event", "eve@outside.test", "5550001"}, kEventAudio);
            for (int run = 0; run < runs; ++run) {
                auto message = base;
                message.subject = "Event " + std::to_string(run);
                // Read before addMessage, so that the server's own handling of the message is part
                // of the latency, alike for both sizes.
                const std::int64_t added = nowNs();
                const std::string id = lab_.server().addMessage(alias, message);
                const auto words = host->ask("expect " + id, "added");
                // The words are the id and the time at which the host saw the voicemail listed.
                latencies[alias].push_back(seconds(std::stoll(words.at(1)) - added));
                // After an event the channel has to come back to the server. Without this wait the
                // next event could sit there until it does, and its latency would be too long.
                lab_.waitForWaitingChannel(alias);
            }
            if (alias == "events") {
                say("idle for " + std::to_string(settings_.idleSeconds) + " s, then " +
                    std::to_string(settings_.idleModuleSeconds) + " s of the module's clock");
                const auto words = host->ask(
                    "idle " + std::to_string(settings_.idleSeconds) + " " + std::to_string(settings_.idleModuleSeconds),
                    "idle");
                // CPU time over elapsed time, both in nanoseconds: 1000000 ns of CPU over 10 s is
                // 0.0001, or 0.01 % of a core. A time of zero gives 0.
                const auto share = [](const std::string& cpu, const std::string& time) {
                    const double over = static_cast<double>(std::stoll(time));
                    return over > 0 ? static_cast<double>(std::stoll(cpu)) / over : 0.0;
                };
                const double still = share(words.at(0), words.at(1));
                const double moved = share(words.at(2), words.at(3));
                // The second share is the CPU spent while the module's clock moved on, over the
                // module's time and not real time. The two add up: 0.0002 with the clock still and
                // 0.0003 moved make 0.0005, shown as 0.0500 %.
                idleShare_ = still + moved;
                char text[160];
                std::snprintf(text, sizeof text,
                              "idle: %.4f %% of a core with the module's clock still, %.4f %% over %d s of its clock "
                              "moved on",
                              still * 100, moved * 100, settings_.idleModuleSeconds);
                idleLine = text;
            }
            // The peak covers the events and, for the large host, the idle phase, since it is read
            // at quit.
            noteMemory(size, "signed-in client after new-message events", host->quit());
        }
        notes.push_back(idleLine);
        char share[32];
        std::snprintf(share, sizeof share, "%.4f %% of a core", idleShare_ * 100);
        // The floor of this row is the module itself in the small mailbox. A cost that does not
        // depend on the mailbox's size gives a ratio near 1; the target allows 3.
        return {timedRow("a new-message event until the client's observer, among " + std::to_string(large_) +
                             " (floor: among " + std::to_string(few_) + ")",
                         median(latencies["events"]), median(latencies["fewevents"]), 3),
                Row{"signed in and idle, " + count(large_, "message"), share, "-", "-", "< 0.1 %", idleShare_ < 0.001}};
    }

    const Settings settings_;
    // Borrowed from the caller, who must keep it open while this object lives; it is not closed
    // here.
    std::FILE* const progress_;
    const int large_;
    const int tenth_;
    const int recordings_;
    const int among_;
    const int few_;
    Lab lab_;
    long peakLargeKb_ = 0;
    long peakTenthKb_ = 0;
    std::string peakLargeWork_;
    // A fraction of one core, not a percentage: the row's limit of 0.1 % is 0.001 here.
    double idleShare_ = 0;
};

}  // namespace

std::vector<Row> measure(const Settings& settings, const std::string& workDirectory, std::FILE* progress,
                         std::vector<std::string>& notes) {
    // The Run lives for this call only, and its end stops the server, also when a Failure passes
    // through. Notes are appended to what the caller's vector already holds.
    Run run(settings, workDirectory, progress);
    return run.measure(notes);
}

}  // namespace bench
