// The cookies of one answer: each input line is the value of one Set-Cookie header, as the HTTP client hands it on
// (line ends and surrounding blanks gone). They go where the session puts them: into its jar, and into the session
// file, from which a restarted session must read back the same cookies. The first line, as it stands, also serves as
// the body of a subscription answer, the other text of the server's that the file keeps.

#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VMREST/VMRESTSessionStorage.h"
#include "connectionHTTP/CookieSet.h"
#include "coreutils/DataDirectoryControl.h"
#include "netutils/Cookie.h"
#include "runtime/ClockControl.h"
#include "support/FuzzSupport.h"

namespace {

using fuzz::require;
using zyn::common::Cookie;
using Storage = zyn::VMRESTSessionStorage;

constexpr std::string_view kBlanks = " \t";

std::string sessionFile() {
    return fuzz::scratchDirectory() + "/voicemail/user.xml";
}

std::vector<std::string> logged;

void keepLine(const std::string& message) {
    logged.push_back(message);
}

// What the HTTP client makes of one header line.
std::string headerValue(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));
    return std::string(line.substr(0, line.find_last_not_of(kBlanks) + 1));
}

bool isTrimmed(const std::string& text) {
    return text.empty() || (kBlanks.find(text.front()) == std::string_view::npos &&
                            kBlanks.find(text.back()) == std::string_view::npos);
}

void requireWellFormed(const Cookie& cookie, const std::string& raw) {
    require(cookie.getRawFormat() == raw, "a cookie keeps its raw text");
    require(cookie.isEmpty() == cookie.getName().empty(), "a cookie is empty exactly when it has no name");
    require(cookie.getName().find_first_of(";=") == std::string::npos, "a name holds no ';' or '='");
    require(cookie.getValue().find(';') == std::string::npos, "a value holds no ';'");
    require(isTrimmed(cookie.getName()) && isTrimmed(cookie.getValue()), "name and value are trimmed");
    require(!cookie.getPath().empty() && cookie.getPath().find(';') == std::string::npos, "a path is one attribute");
    const Cookie again(cookie.getRawFormat());
    require(again.getName() == cookie.getName() && again.getValue() == cookie.getValue() &&
                again.getPath() == cookie.getPath() && again.getDomain() == cookie.getDomain(),
            "a cookie made again from its raw text is the same");
}

class SessionCookieObserver : public zyn::voicemail::CookieSetObserver {
public:
    void cookieListDidChange() override { ++changes; }
    int changes = 0;
};

// The jar against what it must hold: one cookie per path and name, replaced only by a new value, and a notice for
// each new value of the session cookie.
void requireJar(const std::vector<Cookie>& cookies) {
    zyn::voicemail::CookieSet jar;
    auto observer = std::make_shared<SessionCookieObserver>();
    jar.addObserver(observer);
    // Two answers: the second changes what the first set.
    std::map<std::string, Cookie> expected;
    int changes = 0;
    for (int answer = 0; answer < 2; ++answer) {
        jar.updateCookies(cookies);
        for (const Cookie& cookie : cookies) {
            const auto [entry, added] = expected.try_emplace(cookie.getPath() + cookie.getName(), cookie);
            if (added || entry->second.getValue() == cookie.getValue()) continue;
            entry->second = cookie;
            if (cookie.getName() == zyn::voicemail::kSessionCookieName) ++changes;
        }
    }
    const std::vector<Cookie> held = jar.getCookies();
    require(held.size() == expected.size(), "the jar holds one cookie per path and name");
    auto next = expected.begin();
    for (const Cookie& cookie : held) {
        require(cookie.getRawFormat() == next->second.getRawFormat(), "the jar holds the latest value, in key order");
        ++next;
    }
    require(observer->changes == changes, "each new session cookie value is told once");
    const Cookie server = jar.getServerIpCookie();
    require(server.isEmpty() || server.getName() == zyn::voicemail::kServerIpCookieName,
            "the server address cookie is the one of that name");
}

// Plain text, which every file can hold.
bool isPrintable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\t' || (c >= ' ' && c <= '~'); });
}

std::vector<std::string> validCookies(const Storage& storage) {
    std::vector<Cookie> valid;
    std::vector<std::string> raws;
    if (storage.getValidCookies(valid)) {
        for (const Cookie& cookie : valid) raws.push_back(cookie.getRawFormat());
    }
    return raws;
}

// The session file keeps what the session stored, for the next start: plain texts always, any other text unchanged
// or not at all, and never at the cost of the rest.
void requireSessionFile(const std::vector<Cookie>& cookies, const std::string& subscriptionId) {
    ::unlink(sessionFile().c_str());
    std::vector<std::string> stored;
    {
        Storage storage(sessionFile());
        storage.setIntervel(1788, Storage::StorageType::Cookies, false);
        storage.setIntervel(86040, Storage::StorageType::Subscription, false);
        storage.setSubscriptionID(subscriptionId, true);
        storage.updateCookies(cookies, true);
        stored = validCookies(storage);
    }
    const Storage restarted(sessionFile());
    const std::vector<std::string> read = validCookies(restarted);
    auto next = read.begin();
    for (const std::string& raw : stored) {
        if (next != read.end() && *next == raw) {
            ++next;
        } else {
            require(!isPrintable(raw), "a restarted session reads back every plain cookie it stored");
        }
    }
    require(next == read.end(), "a restarted session reads back only cookies it stored, in their order");

    std::string id;
    restarted.getValidSubscriptionID(id);
    require(id == subscriptionId || id.empty(), "a restarted session reads back the subscription id or none");
    require(id == subscriptionId || !isPrintable(subscriptionId), "a plain subscription id survives a restart");
}

// A value long and varied enough that no fixed log text holds it by chance.
bool looksSecret(const std::string& value) {
    return value.size() >= 12 && std::any_of(value.begin(), value.end(), ::isdigit) &&
           std::any_of(value.begin(), value.end(), ::isalpha);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::logEverything(&keepLine);
    QorCoreUtils::FileUtils::setLocalAppDataDirectory(fuzz::scratchDirectory() + "/appdata");
    // Validity windows are judged on a clock that does not move.
    zyn::ClockControl::freeze();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::textOf(data, size);
    const std::string subscriptionId(input.substr(0, input.find('\n')));
    std::vector<Cookie> cookies;
    while (!input.empty()) {
        const std::string_view line = input.substr(0, input.find('\n'));
        input.remove_prefix(std::min(line.size() + 1, input.size()));
        // libcurl refuses an answer with a zero byte in a header.
        if (line.find('\0') != std::string_view::npos) continue;
        const std::string raw = headerValue(line);
        const Cookie cookie(raw);
        requireWellFormed(cookie, raw);
        if (!cookie.isEmpty()) cookies.push_back(cookie);
    }
    logged.clear();
    requireJar(cookies);
    requireSessionFile(cookies, subscriptionId);
    for (const Cookie& cookie : cookies) {
        if (!looksSecret(cookie.getValue())) continue;
        for (const std::string& line : logged) {
            require(line.find(cookie.getValue()) == std::string::npos, "no log line holds a cookie value");
        }
    }
    return 0;
}
