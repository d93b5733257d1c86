#include "connectionHTTP/CookieSet.h"

#include "VoicemailUtils/ComponentLog.h"

namespace zyn::voicemail {

CookieSet::~CookieSet() {
    VM_LOG_DEBUG("~CookieSet");
}

void CookieSet::addObserver(const std::weak_ptr<CookieSetObserver>& observer) {
    observers_.add(observer);
}

void CookieSet::removeObserver(const std::weak_ptr<CookieSetObserver>& observer) {
    observers_.remove(observer);
}

std::vector<common::Cookie> CookieSet::getCookies() {
    WriteLock lock(&cookieLock_);
    snapshot_.clear();
    snapshot_.reserve(cookies_.size());
    for (const auto& [key, cookie] : cookies_) snapshot_.push_back(cookie);
    return snapshot_;
}

common::Cookie CookieSet::getServerIpCookie() {
    WriteLock lock(&cookieLock_);
    for (const auto& [key, cookie] : cookies_) {
        if (cookie.getName() == kServerIpCookieName) return cookie;
    }
    return {};
}

void CookieSet::updateCookies(const std::vector<common::Cookie>& cookies) {
    WriteLock lock(&cookieLock_);
    for (const common::Cookie& cookie : cookies) {
        if (cookie.isEmpty()) continue;
        const auto [entry, added] = cookies_.try_emplace(keyOf(cookie), cookie);
        // Values are compared in place, so no copy of either is left behind.
        if (added || entry->second.getValue() == cookie.getValue()) continue;
        entry->second = cookie;
        if (cookie.getName() != kSessionCookieName) continue;
        VM_LOG_DEBUG("The server changed the value of " << kSessionCookieName);
        // The observers only queue work, so they may run with the jar locked; that keeps their calls in the order
        // of the changes.
        observers_.notify(&CookieSetObserver::cookieListDidChange);
    }
}

std::string CookieSet::keyOf(const common::Cookie& cookie) {
    return cookie.getPath() + cookie.getName();
}

}  // namespace zyn::voicemail
