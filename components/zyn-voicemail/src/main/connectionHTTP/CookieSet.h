#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "netutils/Cookie.h"
#include "runtime/ObserverSet.h"
#include "runtime/ReadWriteLock.h"

namespace zyn::voicemail {

// The cookie that tells the edge which server the session is on; the notification client needs it.
inline constexpr const char* kServerIpCookieName = "ZRLSERVERIP";
// The server's session cookie. A new value means a new server session, whose notifications need a renewed
// subscription.
inline constexpr const char* kSessionCookieName = "JSESSIONID";

// Told when the server gave the session cookie a new value. Runs on the thread that merged the cookies, with the jar
// locked, so it may only queue work: a call back into the jar on that thread would never return.
class CookieSetObserver {
public:
    virtual ~CookieSetObserver() = default;
    virtual void cookieListDidChange() = 0;
};

// Cookies that the server has set on one session, one for each path and name. Entries are replaced, never removed.
// Safe to call from any thread. Observers run with the jar locked, so they may only queue work.
class CookieSet {
public:
    CookieSet() = default;
    virtual ~CookieSet();
    CookieSet(const CookieSet&) = delete;
    CookieSet& operator=(const CookieSet&) = delete;

    // Held weakly; the same object is held once.
    void addObserver(const std::weak_ptr<CookieSetObserver>& observer);
    void removeObserver(const std::weak_ptr<CookieSetObserver>& observer);

    // Every cookie, ordered by path, then name, bytewise.
    std::vector<common::Cookie> getCookies();
    // The first cookie in that order named exactly "ZRLSERVERIP"; an empty cookie when there is none.
    common::Cookie getServerIpCookie();

    // Merges the cookies of one response, in order. A cookie new to the jar is added. One that is known by path and
    // name replaces the entry only when its value differs, and then, for "JSESSIONID", every live observer hears
    // of it before the next cookie is merged. A cookie without a name is ignored.
    void updateCookies(const std::vector<common::Cookie>& cookies);

private:
    // Path immediately followed by name.
    static std::string keyOf(const common::Cookie& cookie);

    // Taken for writing by every operation, since getCookies rebuilds the snapshot.
    ReadWriteLock cookieLock_;
    // What getCookies handed out last.
    std::vector<common::Cookie> snapshot_ GUARDED_BY(cookieLock_);
    std::map<std::string, common::Cookie> cookies_ GUARDED_BY(cookieLock_);

    ObserverSet<CookieSetObserver> observers_;
};

using CookieSetPtr = std::shared_ptr<CookieSet>;

}  // namespace zyn::voicemail
