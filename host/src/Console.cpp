#include "Console.h"

#include <unistd.h>

#include <cerrno>

namespace host {
namespace {

constexpr const char* kPrompt = "voicemail> ";
// Back to the start of the line and clear it, so that an event replaces the prompt it interrupts.
constexpr const char* kClearLine = "\r\x1b[K";

}  // namespace

Console::Console(int fd, bool json, bool prompt) : fd_(fd), json_(json), prompt_(prompt && !json) {}

void Console::reply(const std::string& name, const Json& fields, const std::string& text) {
    if (json_) {
        writeJson("reply", name, true, fields.get());
    } else {
        writeText(text, false);
    }
}

void Console::failure(const std::string& name, const std::string& error, const Json& fields) {
    if (json_) {
        const Json all = jsonObject();
        put(all, "error", jsonText(error));
        if (fields) json_object_update(all.get(), fields.get());
        writeJson("reply", name, false, all.get());
    } else {
        writeText("error: " + safeText(error), false);
    }
}

void Console::event(const std::string& name, const Json& fields, const std::string& text) {
    if (json_) {
        writeJson("event", name, std::nullopt, fields.get());
    } else {
        writeText(text, true);
    }
}

void Console::note(const std::string& text) {
    if (!json_) writeText(text, true);
}

void Console::prompt() {
    if (!prompt_) return;
    zyn::ScopedLock lock(&mutex_);
    if (promptShown_) return;
    writeLocked(kPrompt);
    promptShown_ = true;
}

void Console::writeJson(const char* kind, const std::string& name, std::optional<bool> ok, json_t* fields) {
    const Json line = jsonObject();
    put(line, kind, jsonText(name));
    if (ok) put(line, "ok", jsonBool(*ok));
    if (fields) json_object_update(line.get(), fields);
    const std::string text = jsonLine(line.get()) + "\n";
    zyn::ScopedLock lock(&mutex_);
    writeLocked(text);
}

void Console::writeText(const std::string& text, bool isEvent) {
    if (text.empty()) return;
    std::string out = text;
    if (out.back() != '\n') out += '\n';
    zyn::ScopedLock lock(&mutex_);
    if (promptShown_) {
        out = kClearLine + out;
        // An event comes between prompts: the prompt is shown again after it; a reply ends the wait for a command.
        if (isEvent) out += kPrompt;
        promptShown_ = isEvent;
    }
    writeLocked(out);
}

void Console::close() {
    zyn::ScopedLock lock(&mutex_);
    // A prompt that a signal interrupted gets its line ended.
    if (promptShown_) writeLocked("\n");
    promptShown_ = false;
    closed_ = true;
}

void Console::writeLocked(const std::string& text) {
    if (closed_) return;
    // A reader that has gone (a closed pipe) loses the rest; the host goes on until its input ends.
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = ::write(fd_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

}  // namespace host
