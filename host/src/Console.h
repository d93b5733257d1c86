#pragma once

#include <optional>
#include <string>

#include "Json.h"
#include "runtime/Mutex.h"

namespace host {

// The host's standard output: the replies to the commands and the changes the service announces, one JSON object a
// line with --json, text for a person otherwise. Nothing else of the process writes there: the host hands file
// descriptor 1 to standard error at start and keeps the real output for this. Safe to call from any thread; each
// call writes whole lines under one lock, so a reply and an event never mix.
class Console {
public:
    // With `prompt`, text mode shows a prompt when it waits for a command and shows it again after an event.
    Console(int fd, bool json, bool prompt);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    bool json() const { return json_; }

    // {"reply":<name>,"ok":true,<fields>...}, or `text` (when not empty) in text mode.
    void reply(const std::string& name, const Json& fields, const std::string& text);
    // {"reply":<name>,"ok":false,"error":<error>,<fields>...}, or "error: <error>".
    void failure(const std::string& name, const std::string& error, const Json& fields);
    // {"event":<name>,<fields>...}, or `text` (when not empty) in text mode.
    void event(const std::string& name, const Json& fields, const std::string& text);
    // Text that only a person sees: nothing with --json.
    void note(const std::string& text);
    // Shows the prompt, when there is one, until the next write.
    void prompt();
    // Writes nothing more: the host is stopping, and the sign-out's changes are no news.
    void close();

private:
    void writeLocked(const std::string& text) REQUIRES(mutex_);
    // {<kind>:<name>[,"ok":<ok>],<fields>...}
    void writeJson(const char* kind, const std::string& name, std::optional<bool> ok, json_t* fields);
    void writeText(const std::string& text, bool isEvent);

    const int fd_;
    const bool json_;
    const bool prompt_;
    zyn::Mutex mutex_;  // the last lock of the host: taken after the watch's
    bool promptShown_ GUARDED_BY(mutex_) = false;
    bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace host
