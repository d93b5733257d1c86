/*
 * Finds the handler for a REST request in a table of routes and runs it, all in one hold of the
 * state mutex. A Call carries the request, the response and what has been learned so far: path
 * captures, query, signed-in account, parsed body. handleRest fills it in a fixed order (path,
 * method, session, query parameters, body) and stops at the first refusal, so a handler may count
 * on what the earlier steps have checked. Handlers change the account directly or through the
 * shared state's methods, and answer through the Call. Once the mutex is free, a request other
 * than GET wakes the connects held on the notification channel.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "VoicemailServerImpl.h"
#include "Wire.h"

// The REST interface under /vmrest/. Every handler runs on a thread of the REST server with the state mutex held.
namespace devserver {

namespace {

using Impl = VoicemailServer::Impl;

// Picks the branch of checkBody that runs before the handler. The JSON kinds leave their object in
// Call::json and Multipart leaves its pieces in Call::parts; a WAV body is checked but stays in
// the request.
enum class Body {
    None,         // no body
    Json,         // application/json, a JSON object
    JsonOrEmpty,  // application/json, empty or a JSON object
    XmlOrEmpty,   // application/xml, empty
    Wav,          // audio/wav, a WAV file
    Multipart,    // multipart/form-data
};

// With Session, handleRest sets the account and the session id before the handler runs. With
// SignIn the handler has to set both itself, or the request is recorded without a user.
enum class Access {
    SignIn,   // the handler checks credentials itself
    Session,  // a valid session cookie
};

// Lives for one request and only while the mutex is held. The references and the account pointer
// lead into the shared state, so nothing of a Call may be kept after handleRest returns.
struct Call {
    Impl& impl;
    const HttpRequest& request;
    HttpResponse& response;
    std::vector<std::string> captures;
    std::multimap<std::string, std::string> query;
    Account* account = nullptr;  // the signed-in user
    std::string sessionId;       // the JSESSIONID of the signed-in session
    wire::Json json;             // the parsed body, when there is one
    std::vector<wire::Part> parts;

    // Writes the refusal and records it, but does not end the handler: the caller has to return
    // right after it. The optional body carries error details for the client.
    void refuse(int status, const std::string& reason, const std::string& body = {}) {
        impl.refuse("rest", request, response, status, reason, body);
    }
    void xml(std::string body) { response.set(200, std::move(body), "application/xml; charset=utf-8"); }
    void noContent() { response.status = 204; }
    bool has(const std::string& key) const { return query.count(key) != 0; }
    // An absent parameter and an empty one both give an empty string. Where the difference
    // matters, ask has first.
    std::string parameter(const std::string& key) const {
        const auto it = query.find(key);
        return it == query.end() ? std::string() : it->second;
    }
};

using Action = void (*)(Call&);

// One method of a route. The action runs only after checkBody has accepted the body, so it need
// not look at the Content-Type again.
struct MethodEntry {
    std::string_view method;
    Body body;
    Action action;
    // The query parameters it takes; any other is refused, so that a request meant for another method (a GET that
    // should have been the POST of "?method=undelete") does not pass for this one.
    std::vector<std::string_view> query = {};
};

// The views point at string literals in the static table and so stay valid for the whole run.
struct Route {
    std::string_view pattern;  // "{}" stands for one non-empty path segment
    Access access;
    std::vector<MethodEntry> methods;
};

// Splits at every slash and keeps empty pieces: "/a/b" gives "", "a", "b", and "/a/" gives "",
// "a", "". A trailing slash therefore makes a different path, which the route table uses. The
// pieces are views into the argument, which must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    for (;;) {
        const auto slash = path.find('/', at);
        out.push_back(path.substr(at, slash == std::string_view::npos ? slash : slash - at));
        if (slash == std::string_view::npos) return out;
        at = slash + 1;
    }
}

// Compares segment by segment, with case, and collects what stands at each "{}" in order:
// /vmrest/messages/7/attachments/0 gives the captures "7" and "0". A failed match can leave some
// captures behind; the next path of equal length starts by clearing them.
bool match(std::string_view pattern, std::string_view path, std::vector<std::string>& captures) {
    const auto want = segments(pattern);
    const auto have = segments(path);
    if (want.size() != have.size()) return false;
    captures.clear();
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] == "{}") {
            // Without this, /vmrest/messages/ would also fit /vmrest/messages/{} with an empty id.
            if (have[i].empty()) return false;
            captures.emplace_back(have[i]);
        } else if (want[i] != have[i]) {
            return false;
        }
    }
    return true;
}

// ---- XML answers ----

void writeAddress(wire::XmlWriter& xml, const Address& address) {
    // Writes into whichever element is open; the caller opens and closes it. The sender and the
    // recipients of a message share this form.
    xml.element("DisplayName", address.displayName)
        .element("SmtpAddress", address.smtpAddress)
        .element("DtmfAccessId", address.extension);
}

// The index is the position in the message's attachments, from 0, and getAttachment reads it back
// the same way. Reordering the attachments would change what an address already handed out leads
// to.
std::string attachmentUri(const Message& message, std::size_t index) {
    return "/vmrest/messages/" + message.id + "/attachments/" + std::to_string(index);
}

// Counts the bytes of all attachments, not only the audio, and nothing for subject or addresses.
// The folder lists and the mailbox total both use it, so the two agree.
std::int64_t messageSize(const Message& message) {
    std::int64_t size = 0;
    for (const auto& attachment : message.attachments) size += static_cast<std::int64_t>(attachment.data.size());
    return size;
}

// A message as the folder lists give it, or with its recipients and attachments as a single fetch gives it.
void writeMessage(wire::XmlWriter& xml, const Message& message, bool details) {
    // This element stays open until the last line of the function. Every nested open needs its own
    // close on the way, or the elements that follow land inside the wrong parent.
    xml.open("Message")
        .element("Subject", message.subject)
        .flag("Read", message.read)
        .flag("Dispatch", message.dispatch)
        .flag("Secure", message.secure)
        .element("Priority", priorityText(message.priority))
        .element("Sensitivity", sensitivityText(message.sensitivity))
        .element("URI", "/vmrest/messages/" + message.id)
        .element("MsgId", message.id);
    xml.open("From");
    writeAddress(xml, message.from);
    xml.close();
    xml.open("CallerId")
        .element("CallerNumber", message.callerNumber)
        .element("CallerName", message.callerName)
        .close();
    xml.number("ArrivalTime", message.arrivalTime)
        .number("Size", messageSize(message))
        .number("Duration", static_cast<std::int64_t>(message.durationMs))
        .flag("FromSub", message.fromSubscriber)
        .element("MsgType", message.type)
        .number("IMAPUid", message.imapUid)
        .flag("ReadReceiptRequested", message.readReceiptRequested);
    if (details) {
        xml.open("Recipients");
        for (const auto& recipient : message.recipients) {
            // Two elements are opened here, so two closes follow the address: the first ends
            // Address, the second Recipient.
            xml.open("Recipient").element("Type", recipient.type).open("Address");
            writeAddress(xml, recipient.address);
            xml.close().close();
        }
        xml.close();
        // A message without attachments gets no Attachments element at all, while Recipients is
        // written even when it is empty.
        if (!message.attachments.empty()) {
            xml.open("Attachments");
            for (std::size_t i = 0; i < message.attachments.size(); ++i) {
                const auto& attachment = message.attachments[i];
                // Only the content type decides the disposition: audio is offered as an attachment
                // with a WAV name, anything else goes inline under the name of a transcription.
                const bool audio = attachment.contentType.starts_with("audio/");
                xml.open("Attachment")
                    .element("URI", attachmentUri(message, i))
                    .element("contentType", attachment.contentType)
                    .element("contentTransferEncoding", "binary")
                    .element("contentDisposition", audio ? "attachment; filename=\"VoiceMessage.wav\""
                                                         : "inline; filename=\"Transcription.txt\"")
                    .close();
            }
            xml.close();
        }
    }
    xml.close();
}

// ---- JSON bodies ----

// The string members of a JSON object, refusing members outside `allowed` and values that are not strings.
bool readMembers(Call& call, const json_t* object, const std::vector<std::string_view>& allowed,
                 std::map<std::string, std::string>& values, const std::string& what) {
    const char* key;
    json_t* value;
    // The Jansson macro wants a pointer that is not const; the cast serves only that, and the
    // object is not changed.
    json_object_foreach(const_cast<json_t*>(object), key, value) {
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            call.refuse(400, what + ": unknown member \"" + key + "\"");
            return false;
        }
        if (!json_is_string(value)) {
            call.refuse(400, what + ": member \"" + key + "\" is not a string");
            return false;
        }
        // The text is copied, so the values outlive the JSON object. After a refusal the map may
        // hold the members read so far, and the caller must return without using them.
        values[key] = json_string_value(value);
    }
    return true;
}

// Flags travel as the strings "true" and "false", not as JSON booleans. An absent name is a
// success that leaves the flag alone, so the caller puts the default or the current value in
// beforehand. A refused value leaves it alone too.
bool readFlag(Call& call, const std::map<std::string, std::string>& values, const std::string& name, bool& flag) {
    const auto it = values.find(name);
    if (it == values.end()) return true;
    if (it->second != "true" && it->second != "false") {
        call.refuse(400, name + " is \"" + it->second + "\", not \"true\" or \"false\"");
        return false;
    }
    flag = it->second == "true";
    return true;
}

// Works like readFlag for an enumeration: absent means unchanged and successful. The names are
// those of textOf, the function that writeMessage also uses, so a value that was read from the
// server can be sent back as it is.
template <typename Enum, std::size_t N>
bool readChoice(Call& call, const std::map<std::string, std::string>& values, const std::string& name,
                const std::array<Enum, N>& choices, const char* (*textOf)(Enum), Enum& result) {
    const auto it = values.find(name);
    if (it == values.end()) return true;
    for (const Enum choice : choices) {
        if (it->second == textOf(choice)) {
            result = choice;
            return true;
        }
    }
    call.refuse(400, name + " \"" + it->second + "\" is not one of the allowed values");
    return false;
}

// Only the values listed in these arrays are accepted from a client. A new enumerator has to be
// added here as well, or readChoice refuses its name.
constexpr std::array kPriorities{Priority::Low, Priority::Normal, Priority::Urgent};
constexpr std::array kSensitivities{Sensitivity::Normal, Sensitivity::Personal, Sensitivity::Private,
                                    Sensitivity::Confidential};

// ---- sign-in ----

std::string cookie(const std::string& name, const std::string& value) {
    // Path=/ makes the client send the cookie on every path of the host; Secure keeps it to HTTPS,
    // and HttpOnly hides it from scripts.
    return name + "=" + value + "; Path=/; Secure; HttpOnly";
}

// A valid session named by the request's cookies, or null with the reason.
Session* sessionOf(Call& call, std::string& reason) {
    // Both cookies have to agree: JSESSIONID finds the session, and REQUEST_TOKEN_KEY must equal
    // the token stored in it. The checks run from the least known to the most, so that the reason
    // names the first thing that is wrong.
    const auto cookies = wire::parseCookieHeader(call.request.header("Cookie"));
    const auto id = cookies.find("JSESSIONID");
    if (id == cookies.end()) {
        reason = "no JSESSIONID cookie";
        return nullptr;
    }
    const auto session = call.impl.sessions.find(id->second);
    if (session == call.impl.sessions.end()) {
        reason = "JSESSIONID names no session (expired or never given)";
        return nullptr;
    }
    // A session is over at the very moment of its expiry. It is erased here, when somebody next
    // asks for it, so until then an expired one may remain in the map.
    if (session->second.expiry <= call.impl.lifetimeNow()) {
        call.impl.sessions.erase(session);
        reason = "the session has expired";
        return nullptr;
    }
    const auto token = cookies.find("REQUEST_TOKEN_KEY");
    if (token == cookies.end()) {
        reason = "no REQUEST_TOKEN_KEY cookie";
        return nullptr;
    }
    if (token->second != session->second.requestToken) {
        reason = "REQUEST_TOKEN_KEY does not belong to the session";
        return nullptr;
    }
    call.sessionId = id->second;
    // Each accepted request starts the lifetime anew: with a lifetime of 30 minutes, a request at
    // minute 20 moves the end to minute 50. A request with a wrong token returns earlier and
    // extends nothing.
    session->second.expiry = call.impl.lifetimeNow() + call.impl.options.sessionLifetime;
    // Points into the map. A std::map keeps its entries in place when others are added, so the
    // pointer holds until this session is erased.
    return &session->second;
}

// Sign-in failures go through here and not through plain refuse, because a 401 answer has to name
// a way to authenticate in WWW-Authenticate.
void refuseSignIn(Call& call, const std::string& reason) {
    call.refuse(401, "Unauthorized: " + reason);
    call.response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"vmrest\"");
}

// A user with a token and no password is under single sign-on: the token takes the password's place on every
// request, the version check's and those of the session alike.
bool underSingleSignOn(const User& user) {
    // A user who has both a password and a token is not under single sign-on and may use either at
    // the version check.
    return user.password.empty() && !user.oauthToken.empty();
}

// The scheme is compared without regard to case, the token exactly. Everything after the first
// space counts as the token, so a second space would make it differ.
bool carriesToken(const HttpRequest& request, const User& user) {
    const std::string authorization = request.header("Authorization");
    const auto space = authorization.find(' ');
    return space != std::string::npos && wire::toLower(authorization.substr(0, space)) == "bearer" &&
           authorization.substr(space + 1) == user.oauthToken;
}

// Signs a client in. The user comes from the Authorization header if there is one, else from the
// session that the cookies name. A valid session of the same user is kept, otherwise a new one is
// made; either way the answer sets the cookies that the other requests need.
void version(Call& call) {
    const std::string authorization = call.request.header("Authorization");
    Account* who = nullptr;
    if (!authorization.empty()) {
        const auto space = authorization.find(' ');
        // Without a space the whole header is the scheme and the credentials are empty.
        const auto scheme = wire::toLower(authorization.substr(0, space));
        const auto credentials = space == std::string::npos ? std::string() : authorization.substr(space + 1);
        if (scheme == "basic") {
            const auto decoded = wire::base64Decode(credentials);
            // Credentials that do not decode are treated like those without a colon. The first
            // colon divides them, so a password may contain more: "ann:a:b" is user "ann" with the
            // password "a:b".
            const auto colon = decoded ? decoded->find(':') : std::string::npos;
            if (colon == std::string::npos) return refuseSignIn(call, "malformed basic credentials");
            who = call.impl.accountBySignInName(decoded->substr(0, colon));
            if (who == nullptr) return refuseSignIn(call, "no user \"" + decoded->substr(0, colon) + "\"");
            if (underSingleSignOn(who->user)) {
                return refuseSignIn(call, "\"" + who->user.alias + "\" signs in with a bearer token only");
            }
            // A client sends the password in ISO-8859-1 where every character fits, else as it is.
            const auto latin1 = wire::utf8ToLatin1(who->user.password);
            if (decoded->substr(colon + 1) != latin1.value_or(who->user.password)) {
                return refuseSignIn(call, "wrong password for \"" + who->user.alias + "\"");
            }
        } else if (scheme == "bearer") {
            for (auto& [alias, account] : call.impl.accounts) {
                // Users without a token are passed over. Otherwise a header with the bare word
                // Bearer, whose credentials are empty, would match one of them.
                if (!account.user.oauthToken.empty() && account.user.oauthToken == credentials) who = &account;
            }
            if (who == nullptr) return refuseSignIn(call, "the bearer token belongs to no user");
        } else {
            return refuseSignIn(call, "unsupported authorization scheme \"" + scheme + "\"");
        }
    }
    std::string reason;
    // The cookies are looked at even when credentials were given, to find a session to keep. A
    // failure matters only when there are no credentials; then the reason goes into the refusal.
    Session* session = sessionOf(call, reason);
    if (who == nullptr) {
        if (session == nullptr) return refuseSignIn(call, "no credentials, and " + reason);
        who = call.impl.account(session->alias);
        // Cookies alone are not enough for a user under single sign-on. The same rule holds in
        // handleRest for the other requests.
        if (underSingleSignOn(who->user)) {
            return refuseSignIn(call, "no bearer token for \"" + who->user.alias + "\" under single sign-on");
        }
    }
    std::string sessionId;
    if (session != nullptr && wire::toLower(session->alias) == wire::toLower(who->user.alias)) {
        // A Session does not hold its own id, so the map is searched for the entry at the same
        // address.
        for (const auto& [id, entry] : call.impl.sessions) {
            if (&entry == session) sessionId = id;
        }
    } else {
        // Reached without a valid session or with one of another user; that other session is left
        // as it is. The values in the braces follow the order of Session: alias, token, expiry.
        sessionId = wire::toLower(call.impl.newId(32));
        call.impl.sessions[sessionId] = {who->user.alias, call.impl.newId(40),
                                         call.impl.lifetimeNow() + call.impl.options.sessionLifetime};
    }
    call.account = who;
    call.sessionId = sessionId;
    // The entry exists by now on both paths, so the lookup creates nothing.
    const Session& current = call.impl.sessions[sessionId];
    call.response.headers.emplace_back("Set-Cookie", cookie("JSESSIONID", sessionId));
    call.response.headers.emplace_back("Set-Cookie", cookie("REQUEST_TOKEN_KEY", current.requestToken));
    call.response.headers.emplace_back("Set-Cookie", "ZRLSERVERIP=" + call.impl.options.listenAddress + "; Path=/");
    wire::XmlWriter xml;
    xml.open("VersionInformation").element("name", call.impl.versionName).element("version", call.impl.version);
    call.xml(xml.finish());
}

// ---- user ----

void getUser(Call& call) {
    const User& user = call.account->user;
    wire::XmlWriter xml;
    xml.open("User")
        .element("Alias", user.alias)
        .element("DisplayName", user.displayName)
        .element("SmtpAddress", user.smtpAddress)
        .element("DtmfAccessId", user.extension)
        .element("ObjectId", user.objectId)
        .flag("ListInDirectory", user.listInDirectory);
    call.xml(xml.finish());
}

void putUser(Call& call) {
    // An empty body changes nothing: a client sends one when it has no setting to change.
    if (call.json) {
        std::map<std::string, std::string> values;
        if (!readMembers(call, call.json.get(), {"ListInDirectory"}, values, "user settings")) return;
        // The account's own flag may be passed directly because readFlag writes to it only after
        // accepting the text.
        if (!readFlag(call, values, "ListInDirectory", call.account->user.listInDirectory)) return;
    }
    call.noContent();
}

// The PIN is kept as text, so leading zeros survive: "0042" is accepted and stays four digits
// long. A missing parameter is refused plainly, while a malformed PIN also gets error details that
// the client can read.
void putPin(Call& call) {
    if (!call.has("newpin")) return call.refuse(400, "no newpin parameter");
    const auto pin = call.parameter("newpin");
    // The comparison with '0' and '9' admits only ASCII digits, whatever the locale. all_of is
    // true for an empty range, hence the separate test for an empty PIN.
    const bool digits =
        !pin.empty() && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || pin.size() < 4) {
        return call.refuse(400, "the PIN must be four or more digits",
                           VoicemailServer::errorDetails("INVALID_PARAMETER", "The PIN must be four or more digits."));
    }
    call.account->user.pin = pin;
    call.noContent();
}

// The parameters are checked in order: both present, the old one right, the new one not empty. The
// stored password changes only after all three.
void putPassword(Call& call) {
    if (!call.has("oldpassword") || !call.has("newpassword")) {
        return call.refuse(400, "the oldpassword and newpassword parameters are both needed");
    }
    if (call.parameter("oldpassword") != call.account->user.password) {
        return call.refuse(400, "the old password is wrong",
                           VoicemailServer::errorDetails("INVALID_CREDENTIALS", "The old password is wrong."));
    }
    // An empty password would do more than weaken the check: for a user who has a token,
    // underSingleSignOn would turn true and basic credentials would be refused from then on.
    if (call.parameter("newpassword").empty()) {
        return call.refuse(400, "the new password is empty",
                           VoicemailServer::errorDetails("INVALID_PARAMETER", "The new password is empty."));
    }
    call.account->user.password = call.parameter("newpassword");
    call.noContent();
}

// ---- greetings and recorded name ----

constexpr std::array<std::string_view, 7> kGreetingTypes{"Standard", "Alternate", "Busy", "Internal",
                                                         "Closed",   "Holiday",   "Error"};

// Refuses by itself, so the caller only has to return on false. It tests the name alone; whether
// the greeting can be changed or has a recording is for the handlers to decide.
bool knownGreeting(Call& call) {
    if (std::find(kGreetingTypes.begin(), kGreetingTypes.end(), call.captures[0]) != kGreetingTypes.end()) return true;
    call.refuse(404, "no greeting \"" + call.captures[0] + "\"");
    return false;
}

// Enabled is worked out anew on each request: Standard is on, Alternate is on until its expiry,
// and the other types are off.
void getGreeting(Call& call) {
    if (!knownGreeting(call)) return;
    const bool alternate = call.captures[0] == "Alternate";
    bool enabled = call.captures[0] == "Standard";
    wire::XmlWriter xml;
    xml.open("Greeting").element("GreetingType", call.captures[0]);
    if (alternate) {
        const auto expires = wire::parseDateTime(call.account->alternateGreetingExpires);
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // An expiry that cannot be parsed counts as off. A new account starts with a date in 1972,
        // which is past, so its alternate greeting is off until putGreeting sets a later one.
        enabled = expires && *expires > now;
        xml.element("TimeExpires", call.account->alternateGreetingExpires);
    }
    xml.flag("Enabled", enabled);
    call.xml(xml.finish());
}

// Setting the expiry is how a client turns the alternate greeting on or off: a future time enables
// it, a past one disables it. The body kind of this route excludes an empty body, so the parsed
// object is there.
void putGreeting(Call& call) {
    if (!knownGreeting(call)) return;
    if (call.captures[0] != "Alternate") return call.refuse(400, "only the alternate greeting has an expiry");
    std::map<std::string, std::string> values;
    if (!readMembers(call, call.json.get(), {"TimeExpires"}, values, "greeting")) return;
    const auto expires = values.find("TimeExpires");
    if (expires == values.end()) return call.refuse(400, "greeting: no TimeExpires");
    if (!wire::parseDateTime(expires->second)) {
        return call.refuse(400, "TimeExpires \"" + expires->second + "\" is not year-month-day hour:minute:second");
    }
    // The text is stored as it came, not in a normalised form, and getGreeting gives the same text
    // back.
    call.account->alternateGreetingExpires = expires->second;
    call.noContent();
}

// Gives the place where the recording is kept, for reading and for writing, or null after
// refusing. 1033 is the one language accepted. Only two greeting types have storage, so a type
// such as "Busy", which getGreeting describes, is answered with 404 here.
std::string* greetingAudio(Call& call) {
    if (call.captures[1] != "1033") {
        call.refuse(404, "no greeting in language " + call.captures[1]);
        return nullptr;
    }
    if (call.captures[0] == "Standard") return &call.account->standardGreeting;
    if (call.captures[0] == "Alternate") return &call.account->alternateGreeting;
    call.refuse(404, "no recording for the greeting \"" + call.captures[0] + "\"");
    return nullptr;
}

// An empty string stands for "never recorded", since there is no separate flag for it.
void sendAudio(Call& call, const std::string& audio, const std::string& what) {
    if (audio.empty()) return call.refuse(404, "no " + what + " has been recorded");
    call.response.set(200, audio, "audio/wav");
}

void getGreetingAudio(Call& call) {
    if (const std::string* audio = greetingAudio(call)) sendAudio(call, *audio, "greeting");
}

// Replaces the whole recording. The body needs no check here, because the route asks checkBody for
// a WAV file before the handler runs.
void putGreetingAudio(Call& call) {
    if (std::string* audio = greetingAudio(call)) {
        *audio = call.request.body;
        call.noContent();
    }
}

void getVoiceName(Call& call) {
    sendAudio(call, call.account->recordedName, "recorded name");
}

void putVoiceName(Call& call) {
    call.account->recordedName = call.request.body;
    call.noContent();
}

// ---- mailbox ----

void getMailbox(Call& call) {
    const auto& options = call.impl.options;
    std::int64_t size = 0;
    // Messages in every folder count, the deleted and the sent ones too, until they leave the
    // account.
    for (const auto& message : call.account->messages) size += messageSize(message);
    // The sum is built in 64 bits and then capped, so a large mailbox does not wrap to a negative
    // number: 3000000000 bytes are reported as 2147483647.
    const auto bytes = static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));
    wire::XmlWriter xml;
    xml.open("Mailbox")
        .number("CurrentSizeInBytes", static_cast<std::int64_t>(bytes))
        .number("WarningQuota", static_cast<std::int64_t>(options.warningQuota))
        .number("ReceiveQuota", static_cast<std::int64_t>(options.receiveQuota))
        .number("SendQuota", static_cast<std::int64_t>(options.sendQuota))
        .flag("IsWarningQuotaExceeded", bytes > options.warningQuota)
        .flag("IsReceiveQuotaExceeded", bytes > options.receiveQuota)
        .flag("IsSendQuotaExceeded", bytes > options.sendQuota);
    call.xml(xml.finish());
}

// requestnotification gives a new subscription id; subscribe renews the user's latest one (or gives a new one
// when none is valid). The answer is the id alone.
void postMailbox(Call& call) {
    // The id given here is what a client puts after /vmrest/mailbox/ when it subscribes on the
    // notification channel, which looks it up in the same map.
    const auto method = call.parameter("method");
    if (method != "requestnotification" && method != "subscribe") {
        return call.refuse(400, "POST /vmrest/mailbox with method \"" + method + "\"");
    }
    auto& subscriptions = call.impl.subscriptions;
    const auto now = call.impl.lifetimeNow();
    const auto expiry = now + call.impl.options.subscriptionLifetime;
    std::string id;
    if (method == "subscribe") {
        // Starts at the clock's epoch, and the comparison below includes equality, so of two
        // subscriptions with the same expiry the later in map order wins. Other users' and expired
        // subscriptions are passed over.
        SteadyTime latest{};
        for (auto& [candidate, subscription] : subscriptions) {
            if (subscription.alias == call.account->user.alias && subscription.expiry > now &&
                subscription.expiry >= latest) {
                latest = subscription.expiry;
                id = candidate;
            }
        }
    }
    if (id.empty()) id = call.impl.newId(32);
    // For a renewed id this overwrites the entry with a later expiry; for a new id it adds one.
    // Earlier subscriptions of the user stay valid until their own expiry.
    subscriptions[id] = {call.account->user.alias, expiry};
    call.response.set(200, id, "text/plain; charset=utf-8");
}

// Compares with the names that folderText gives, with case. The folder is set only on success;
// after false the refusal has been written and the variable must not be read.
bool folderOf(Call& call, Folder& folder) {
    for (const Folder candidate : {Folder::Inbox, Folder::Deleted, Folder::Sent}) {
        if (call.captures[0] == folderText(candidate)) {
            folder = candidate;
            return true;
        }
    }
    call.refuse(404, "no folder \"" + call.captures[0] + "\"");
    return false;
}

void getFolder(Call& call) {
    Folder folder;
    if (!folderOf(call, folder)) return;
    wire::XmlWriter xml;
    std::size_t total = 0;
    // The total is an attribute of the opening tag, so it has to be known before the first message
    // is written; hence two passes. Each comparison adds 0 or 1.
    for (const auto& message : call.account->messages) total += message.folder == folder;
    xml.open("Messages").attribute("total", std::to_string(total));
    for (const auto& message : call.account->messages) {
        if (message.folder == folder) writeMessage(xml, message, false);
    }
    call.xml(xml.finish());
}

void postFolder(Call& call) {
    Folder folder;
    if (!folderOf(call, folder)) return;
    // The two conditions share one refusal: the inbox with method=empty is turned away just like
    // the deleted folder with another method or none.
    if (folder != Folder::Deleted || call.parameter("method") != "empty") {
        return call.refuse(400, "only the deleted folder can be emptied, with method=empty");
    }
    call.impl.emptyDeleted(*call.account);
    call.noContent();
}

// ---- messages ----

Message* messageOf(Call& call) {
    // The pointer leads into the account's vector of messages, so it must not be used after a
    // message has been added or taken out.
    Message* message = call.account->find(call.captures[0]);
    if (message == nullptr) call.refuse(404, "no message \"" + call.captures[0] + "\" in this mailbox");
    return message;
}

void getMessage(Call& call) {
    if (const Message* message = messageOf(call)) {
        wire::XmlWriter xml;
        writeMessage(xml, *message, true);
        call.xml(xml.finish());
    }
}

// Reads everything into local copies first and changes the message only when all of it is valid.
// With a good Read and an unknown Priority, for example, neither is changed.
void putMessage(Call& call) {
    Message* message = messageOf(call);
    if (message == nullptr) return;
    std::map<std::string, std::string> values;
    if (!readMembers(call, call.json.get(), {"Read", "Priority"}, values, "message update")) return;
    if (values.empty()) return call.refuse(400, "message update: nothing to change");
    // The current values serve as defaults. If a client sends only Priority, setRead below gets
    // the state that the message already has.
    bool read = message->read;
    Priority priority = message->priority;
    if (!readFlag(call, values, "Read", read) ||
        !readChoice(call, values, "Priority", kPriorities, priorityText, priority)) {
        return;
    }
    message->priority = priority;
    call.impl.setRead(*call.account, *message, read);
    call.noContent();
}

// The lookup is there only for its 404. The id and not the pointer is handed on, so nothing here
// depends on where the message lies afterwards.
void deleteMessage(Call& call) {
    if (messageOf(call) == nullptr) return;
    call.impl.remove(*call.account, call.captures[0]);
    call.noContent();
}

// The message is looked up before the method, so an unknown id gives 404 even when the method is
// wrong as well.
void postMessage(Call& call) {
    if (messageOf(call) == nullptr) return;
    if (call.parameter("method") != "undelete") return call.refuse(400, "POST to a message needs method=undelete");
    call.impl.undelete(*call.account, call.captures[0]);
    call.noContent();
}

void getAttachment(Call& call) {
    const Message* message = messageOf(call);
    if (message == nullptr) return;
    const auto& index = call.captures[1];
    // An empty index would pass this test, but the route's "{}" matches no empty segment.
    const bool digits = std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The tests run from left to right and protect the conversion: std::stoul sees at most four
    // digits and so can neither fail nor overflow. With two attachments, "1" is found and "2" is
    // refused.
    if (!digits || index.size() > 4 || std::stoul(index) >= message->attachments.size()) {
        return call.refuse(404, "the message has no attachment " + index);
    }
    const auto& attachment = message->attachments[std::stoul(index)];
    call.response.set(200, attachment.data, attachment.contentType);
}

// Send and forward: a part with the message, a part with its recipients, and the audio.
void sendOrForward(Call& call, const Message* original) {
    const auto& parts = call.parts;
    // A new message needs its audio, while a forward may come without a spoken introduction, since
    // the original brings its own attachments.
    const std::size_t least = original == nullptr ? 3 : 2;
    if (parts.size() < least || parts.size() > 3) {
        return call.refuse(400, "multipart: " + std::to_string(parts.size()) + " parts, expected " +
                                    (original == nullptr ? "3" : "2 or 3"));
    }
    // Parts are told apart by position: message, recipients, audio. The first two carry the same
    // name, so the order cannot be recovered from the names.
    const std::array<const char*, 3> names{"name", "name", "name.wav"};
    const std::array<const char*, 3> types{"application/json", "application/json", "audio/wav"};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto where = "multipart: part " + std::to_string(i + 1);
        if (parts[i].name != names[i]) return call.refuse(400, where + " is named \"" + parts[i].name + "\"");
        if (wire::parseMediaType(parts[i].contentType).type != types[i]) {
            return call.refuse(400, where + " has Content-Type \"" + parts[i].contentType + "\"");
        }
    }
    std::string error;
    const auto description = wire::parseJson(parts[0].body, error);
    if (!description || !json_is_object(description.get())) {
        return call.refuse(400, "multipart: the message part is not a JSON object " + error);
    }
    // This list serves twice: as the members allowed and, further down, as the members required.
    // ArrivalTime has to be there, but its value is not used in this function.
    static const std::vector<std::string_view> kMembers{"Subject",     "ArrivalTime",          "FromSub", "Priority",
                                                        "Sensitivity", "ReadReceiptRequested", "Secure"};
    std::map<std::string, std::string> values;
    if (!readMembers(call, description.get(), kMembers, values, "message")) return;
    // A client writes every member; one that is missing is a client that forgot it.
    for (const auto member : kMembers) {
        if (values.count(std::string(member)) == 0) {
            return call.refuse(400, "message: no member \"" + std::string(member) + "\"");
        }
    }
    const User& sender = call.account->user;
    // Holds what all copies have in common. Recipients and folder differ from copy to copy and are
    // filled in later.
    Message base;
    base.subject = values["Subject"];
    base.from = {sender.displayName, sender.smtpAddress, sender.extension};
    base.callerNumber = sender.extension;
    base.callerName = sender.displayName;
    bool fromSub = true;  // a sender is a subscriber; the value is only checked
    if (!readFlag(call, values, "Secure", base.secure) ||
        !readFlag(call, values, "ReadReceiptRequested", base.readReceiptRequested) ||
        !readFlag(call, values, "FromSub", fromSub) ||
        !readChoice(call, values, "Priority", kPriorities, priorityText, base.priority) ||
        !readChoice(call, values, "Sensitivity", kSensitivities, sensitivityText, base.sensitivity)) {
        return;
    }
    base.fromSubscriber = true;

    const auto list = wire::parseJson(parts[1].body, error);
    json_t* recipients = list ? json_object_get(list.get(), "Recipient") : nullptr;
    // The size test makes Recipient the only member, so a misspelt or additional one is reported
    // and not silently dropped.
    if (!list || !json_is_object(list.get()) || json_object_size(list.get()) != 1 || !json_is_array(recipients)) {
        return call.refuse(400, "multipart: the recipients part is not {\"Recipient\":[...]} " + error);
    }
    struct Target {
        Account* account;
        std::string type;
    };
    std::vector<Target> targets;
    std::size_t index;
    json_t* entry;
    json_array_foreach(recipients, index, entry) {
        const auto where = "recipient " + std::to_string(index + 1);
        json_t* type = json_object_get(entry, "Type");
        json_t* address = json_object_get(entry, "Address");
        // Jansson's lookup gives null for a null or non-object argument, so the members can be
        // fetched first and the whole shape tested in one condition below.
        json_t* smtp = json_object_get(address, "SmtpAddress");
        if (!json_is_object(entry) || json_object_size(entry) != 2 || !json_is_string(type) ||
            !json_is_object(address) || json_object_size(address) != 1 || !json_is_string(smtp)) {
            return call.refuse(400, where + " is not {\"Type\":..., \"Address\":{\"SmtpAddress\":...}}");
        }
        const std::string kind = json_string_value(type);
        if (kind != "TO" && kind != "CC" && kind != "BCC") {
            return call.refuse(400, where + " has the type \"" + kind + "\"");
        }
        // One unknown address refuses the whole message; no recipient gets it then, not even those
        // listed earlier.
        Account* target = call.impl.accountBySmtp(json_string_value(smtp));
        if (target == nullptr) {
            return call.refuse(400, where + ": no subscriber has the address " + json_string_value(smtp),
                               VoicemailServer::errorDetails(
                                   "MESSAGE_ERROR", std::string("Unknown recipient ") + json_string_value(smtp)));
        }
        // The same account may be entered more than once, with different types. The account
        // pointers stay good during delivery, because they lead to entries of a std::map.
        targets.push_back({target, kind});
    }
    if (targets.empty()) {
        return call.refuse(400, "the message has no recipients",
                           VoicemailServer::errorDetails("MESSAGE_ERROR", "The message has no recipients."));
    }
    if (parts.size() == 3) {
        if (!wire::inspectWav(parts[2].body)) {
            return call.refuse(400, "multipart: the audio part is not a WAV file",
                               VoicemailServer::errorDetails("UNSUPPORTED_AUDIO_FORMAT", "The audio is not WAV."));
        }
        base.attachments.push_back(Attachment::audio(parts[2].body));
    }
    // The new audio, if any, comes before the attachments of the original: an introduction to a
    // message with two attachments becomes number 0, and the old ones become 1 and 2.
    if (original != nullptr) {
        base.attachments.insert(base.attachments.end(), original->attachments.begin(), original->attachments.end());
    }

    auto addressOf = [](const Account& account) {
        return Address{account.user.displayName, account.user.smtpAddress, account.user.extension};
    };
    // Two lists of the same people: visible leaves out blind copies and goes to the recipients,
    // all is complete and goes only into the sender's own copy.
    std::vector<Recipient> visible;
    std::vector<Recipient> all;
    for (const auto& target : targets) {
        all.push_back({target.type, addressOf(*target.account)});
        if (target.type != "BCC") visible.push_back(all.back());
    }
    // Keeps an account that is named twice from getting two copies. With TO ann, CC ann and BCC
    // bob, ann gets one copy that lists her as TO and CC, and bob gets one that lists the same two
    // entries and himself as BCC.
    std::vector<Account*> delivered;
    for (const auto& target : targets) {
        if (std::find(delivered.begin(), delivered.end(), target.account) != delivered.end()) continue;
        delivered.push_back(target.account);
        Message copy = base;
        copy.recipients = visible;
        // A blind-copy recipient sees itself among the recipients, and nobody else sees it.
        for (const auto& other : targets) {
            if (other.account == target.account && other.type == "BCC") {
                // Added once at most, because the loop ends here even if the account is
                // blind-copied twice.
                copy.recipients.push_back({"BCC", addressOf(*target.account)});
                break;
            }
        }
        call.impl.deliver(*target.account, std::move(copy));
    }
    // The base is moved from only now, since the loop above copies it for each recipient. A sender
    // who is also a recipient thus has two messages: the received one and this one.
    Message sentCopy = std::move(base);
    sentCopy.folder = Folder::Sent;
    sentCopy.read = true;
    sentCopy.recipients = all;
    call.impl.deliver(*call.account, std::move(sentCopy));
    // 202 is HTTP's "accepted"; the answer has no body.
    call.response.status = 202;
}

// Reached through /vmrest/messages/ with the trailing slash. The path without it leads to forward,
// so the slash alone tells the two apart.
void send(Call& call) {
    sendOrForward(call, nullptr);
}

// The message to forward is looked for in the mailbox of the signed-in user only, so an id from
// another mailbox gives 404.
void forward(Call& call) {
    if (!call.has("messageid")) return call.refuse(400, "a forward to /vmrest/messages needs messageid");
    const Message* original = call.account->find(call.parameter("messageid"));
    if (original == nullptr) return call.refuse(404, "no message \"" + call.parameter("messageid") + "\" to forward");
    // The original stays where it is while copies are delivered: copy it first.
    const Message copy = *original;
    sendOrForward(call, &copy);
}

// ---- broadcast messages ----

bool active(const Broadcast& broadcast) {
    const auto now = std::chrono::system_clock::now();
    // The start belongs to the period and the end does not, so two broadcasts that follow each
    // other directly are never both active because of the shared moment.
    return broadcast.start <= now && now < broadcast.end;
}

std::string broadcastDate(std::chrono::system_clock::time_point when) {
    return wire::formatDateTime(std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
}

void getBroadcasts(Call& call) {
    wire::XmlWriter xml;
    xml.open("BroadcastMessages");
    for (const auto& broadcast : call.impl.broadcasts) {
        // Passes over broadcasts outside their period and those this user has marked as heard. The
        // mark is kept per account, so other users still get them.
        if (!active(broadcast) || call.account->heardBroadcasts.count(broadcast.objectId) != 0) continue;
        xml.open("BroadcastMessage")
            .element("ObjectId", broadcast.objectId)
            .element("StreamFileObjectId", broadcast.streamFileObjectId)
            .element("VoiceFileURI", "/vmrest/voicefiles/" + broadcast.streamFileObjectId)
            .element("SubscriberObjectId", broadcast.senderObjectId)
            .element("CreationDate", broadcastDate(broadcast.creation))
            .element("StartDate", broadcastDate(broadcast.start))
            .element("EndDate", broadcastDate(broadcast.end))
            .element("StreamFile", broadcast.streamFile)
            .close();
    }
    call.xml(xml.finish());
}

void markHeard(Call& call) {
    // The presence of the parameter is enough, as in "?read"; its value is not looked at.
    if (!call.has("read")) return call.refuse(400, "POST to a broadcast message needs ?read");
    const auto& broadcasts = call.impl.broadcasts;
    const bool known = std::any_of(broadcasts.begin(), broadcasts.end(),
                                   [&](const Broadcast& b) { return b.objectId == call.captures[0]; });
    if (!known) return call.refuse(404, "no broadcast message \"" + call.captures[0] + "\"");
    // The marks form a set, so marking the same broadcast again changes nothing and succeeds as
    // well.
    call.account->heardBroadcasts.insert(call.captures[0]);
    call.noContent();
}

void getVoiceFile(Call& call) {
    // Looks at all broadcasts, whether active or not, so a client that fetched the list just
    // before the end of a broadcast can still get its audio.
    for (const auto& broadcast : call.impl.broadcasts) {
        if (broadcast.streamFileObjectId == call.captures[0])
            return call.response.set(200, broadcast.audio, "audio/wav");
    }
    call.refuse(404, "no voice file \"" + call.captures[0] + "\"");
}

// ---- address book, SSL check ----

void searchAddresses(Call& call) {
    if (!call.has("name")) return call.refuse(400, "an address search needs name");
    // The name is matched as a part of the text and without regard to case: "AN" finds "Joanna".
    // An empty name is found in every text and so lists everybody.
    const auto wanted = wire::toLower(call.parameter("name"));
    // Users who have left the directory through ListInDirectory are not offered; the separate
    // contacts are always searched. The answer has the users first, in order of alias, then the
    // contacts.
    std::vector<Contact> entries;
    for (const auto& [alias, account] : call.impl.accounts) {
        const User& user = account.user;
        if (user.listInDirectory)
            entries.push_back({user.displayName, user.smtpAddress, user.extension, user.objectId});
    }
    entries.insert(entries.end(), call.impl.contacts.begin(), call.impl.contacts.end());
    wire::XmlWriter xml;
    xml.open("Addresses");
    for (const auto& entry : entries) {
        const bool hit = wire::toLower(entry.displayName).find(wanted) != std::string::npos ||
                         wire::toLower(entry.smtpAddress).find(wanted) != std::string::npos ||
                         entry.extension.find(wanted) != std::string::npos;
        if (!hit) continue;
        xml.open("Address")
            .element("ObjectId", entry.objectId)
            .element("DisplayName", entry.displayName)
            .element("SmtpAddress", entry.smtpAddress)
            .element("DtmfAccessId", entry.extension)
            .close();
    }
    call.xml(xml.finish());
}

void sslCheck(Call& call) {
    wire::XmlWriter xml;
    // Reports the configured setting; no connection is tried here.
    xml.open("SslConnectionCheck").flag("Response", call.impl.sslNotifications);
    call.xml(xml.finish());
}

// Built once, on the first request. The first pattern that fits is taken, so a fixed path that a
// "{}" pattern would also fit has to stand before it. Paths with and without a trailing slash are
// separate entries: for broadcast messages both lead to the same handler, for messages they do
// not.
const std::vector<Route>& routes() {
    static const std::vector<Route> table = {
        {"/vmrest/version", Access::SignIn, {{"GET", Body::None, version}}},
        {"/vmrest/user", Access::Session, {{"GET", Body::None, getUser}, {"PUT", Body::JsonOrEmpty, putUser}}},
        {"/vmrest/user/credential/pin", Access::Session, {{"PUT", Body::JsonOrEmpty, putPin, {"newpin"}}}},
        {"/vmrest/user/credential/password",
         Access::Session,
         {{"PUT", Body::JsonOrEmpty, putPassword, {"oldpassword", "newpassword"}}}},
        {"/vmrest/user/greetings/{}",
         Access::Session,
         {{"GET", Body::None, getGreeting}, {"PUT", Body::Json, putGreeting}}},
        {"/vmrest/user/greetings/{}/greetingstreamfiles/{}",
         Access::Session,
         {{"GET", Body::None, getGreetingAudio}, {"PUT", Body::Wav, putGreetingAudio}}},
        {"/vmrest/user/voicename",
         Access::Session,
         {{"GET", Body::None, getVoiceName}, {"PUT", Body::Wav, putVoiceName}}},
        {"/vmrest/mailbox",
         Access::Session,
         {{"GET", Body::None, getMailbox}, {"POST", Body::XmlOrEmpty, postMailbox, {"method"}}}},
        {"/vmrest/mailbox/folders/{}/messages",
         Access::Session,
         {{"GET", Body::None, getFolder}, {"POST", Body::JsonOrEmpty, postFolder, {"method"}}}},
        {"/vmrest/mailbox/broadcastmessages/", Access::Session, {{"GET", Body::None, getBroadcasts}}},
        {"/vmrest/mailbox/broadcastmessages", Access::Session, {{"GET", Body::None, getBroadcasts}}},
        {"/vmrest/mailbox/broadcastmessages/{}", Access::Session, {{"POST", Body::JsonOrEmpty, markHeard, {"read"}}}},
        {"/vmrest/voicefiles/{}", Access::Session, {{"GET", Body::None, getVoiceFile}}},
        {"/vmrest/mailbox/addresses", Access::Session, {{"GET", Body::None, searchAddresses, {"name"}}}},
        {"/vmrest/messages/", Access::Session, {{"POST", Body::Multipart, send}}},
        {"/vmrest/messages", Access::Session, {{"POST", Body::Multipart, forward, {"messageid"}}}},
        {"/vmrest/messages/{}",
         Access::Session,
         {{"GET", Body::None, getMessage},
          {"PUT", Body::Json, putMessage},
          {"DELETE", Body::None, deleteMessage},
          {"POST", Body::JsonOrEmpty, postMessage, {"method"}}}},
        {"/vmrest/messages/{}/attachments/{}", Access::Session, {{"GET", Body::None, getAttachment}}},
        {"/vmrest/sslconnectioncheck", Access::Session, {{"GET", Body::None, sslCheck}}},
    };
    return table;
}

// Checks the Content-Type and body that the method's entry expects; false after refusing.
bool checkBody(Call& call, Body body) {
    const auto& request = call.request;
    const auto media = wire::parseMediaType(request.header("Content-Type"));
    // Compares only the media type itself, so a parameter such as a charset does no harm. The
    // refusal names the first type of the list, which should therefore be the usual one.
    auto needType = [&](std::initializer_list<std::string_view> types) {
        if (std::find(types.begin(), types.end(), media.type) != types.end()) return true;
        call.refuse(400,
                    "Content-Type \"" + request.header("Content-Type") + "\", expected " + std::string(*types.begin()));
        return false;
    };
    switch (body) {
        case Body::None:
            // Content-Type is not looked at for methods without a body, only the length of the
            // body.
            if (!request.body.empty()) {
                call.refuse(400, request.method + " with a body of " + std::to_string(request.body.size()) + " bytes");
                return false;
            }
            return true;
        case Body::Json:
        case Body::JsonOrEmpty: {
            // The type is required even when the body may be empty, so a request without a
            // Content-Type fails here before its length matters.
            if (!needType({"application/json"})) return false;
            if (request.body.empty()) {
                if (body == Body::JsonOrEmpty) return true;
                call.refuse(400, "an empty body where a JSON object is expected");
                return false;
            }
            std::string error;
            // Stays null when an empty body was let through above, which is how a handler such as
            // putUser tells that there is nothing to read.
            call.json = wire::parseJson(request.body, error);
            if (!call.json || !json_is_object(call.json.get())) {
                call.refuse(400, "the body is not a JSON object " + error);
                return false;
            }
            return true;
        }
        case Body::XmlOrEmpty:
            if (!needType({"application/xml"})) return false;
            if (!request.body.empty()) {
                call.refuse(400, "a body where none is expected");
                return false;
            }
            return true;
        case Body::Wav:
            // Two names for the same format are in use and both are accepted.
            if (!needType({"audio/wav", "audio/x-wav"})) return false;
            if (!wire::inspectWav(request.body)) {
                call.refuse(400, "the body is not a WAV file",
                            VoicemailServer::errorDetails("UNSUPPORTED_AUDIO_FORMAT", "The audio is not WAV."));
                return false;
            }
            return true;
        case Body::Multipart: {
            if (!needType({"multipart/form-data"})) return false;
            const auto boundary = media.parameters.find("boundary");
            std::string error;
            auto parts = wire::parseMultipart(
                request.body, boundary == media.parameters.end() ? std::string() : boundary->second, error);
            if (!parts) {
                call.refuse(400, "multipart: " + error);
                return false;
            }
            // Only the division into parts is settled here. Their number, names and types are
            // checked in sendOrForward, which knows whether it is a send or a forward.
            call.parts = std::move(*parts);
            return true;
        }
    }
    // Each value of Body returns inside the switch; this line covers a value outside the
    // enumeration.
    return false;
}

}  // namespace

// Steps that refuse return at once, and the request is then missing from the handled list. The
// inner block ends the hold of the mutex before the wake-up below, because a held connect takes
// the mutex to look for its events.
void VoicemailServer::Impl::handleRest(const HttpRequest& request, HttpResponse& response) {
    {
        std::lock_guard lock(mutex);
        // The members after the query are not given and take their defaults: no account, no
        // session id, no body.
        Call call{*this, request, response, {}, wire::parseQuery(request.query)};
        const Route* route = nullptr;
        for (const auto& candidate : routes()) {
            if (match(candidate.pattern, request.path, call.captures)) {
                route = &candidate;
                break;
            }
        }
        if (route == nullptr) return call.refuse(404, "no resource " + request.path);
        const MethodEntry* entry = nullptr;
        std::string allowed;
        // Runs through all methods even after a hit, because a refusal needs the full list for its
        // Allow header, for example "GET, PUT".
        for (const auto& method : route->methods) {
            if (method.method == request.method) entry = &method;
            allowed += (allowed.empty() ? "" : ", ") + std::string(method.method);
        }
        if (entry == nullptr) {
            call.refuse(405, request.method + " is not allowed on " + request.path);
            response.headers.emplace_back("Allow", allowed);
            return;
        }
        if (route->access == Access::Session) {
            std::string reason;
            // Finding the session also extends it, so a request that is refused further down still
            // counts as a sign of life.
            Session* session = sessionOf(call, reason);
            if (session == nullptr) return refuseSignIn(call, reason);
            call.account = account(session->alias);
            // Only the version check signs in with the user name and password; every other request carries the
            // session's cookies (and under single sign-on a token) instead.
            const std::string authorization = request.header("Authorization");
            // An absent header gives an empty scheme and passes.
            if (wire::toLower(authorization.substr(0, authorization.find(' '))) == "basic") {
                return call.refuse(
                    400, "basic credentials on " + request.path + ": only the version check signs in with them");
            }
            if (call.account != nullptr && underSingleSignOn(call.account->user) &&
                !carriesToken(request, call.account->user)) {
                return refuseSignIn(call, "no bearer token of \"" + call.account->user.alias + "\" on " + request.path +
                                              " under single sign-on");
            }
        }
        // Every key has to be in the entry's list, and the values are left to the handler. A
        // parameter that is missing is not noticed here; handlers that need one check for it
        // themselves.
        for (const auto& [key, value] : call.query) {
            if (std::find(entry->query.begin(), entry->query.end(), key) == entry->query.end()) {
                return call.refuse(400,
                                   request.method + " " + request.path + " takes no query parameter \"" + key + "\"");
            }
        }
        // Comes last, so a body is parsed only for a request that has passed the checks of path,
        // method, session and query.
        if (!checkBody(call, entry->body)) return;
        // Taken before the action so that the record shows which changes the request could already
        // have seen: if there were 4 and the action adds one, 4 is recorded.
        const std::uint64_t changesBefore = changes.size();
        entry->action(call);
        // Reached also when the action itself has refused, so such a request appears both here and
        // among the refusals. The count of handshakes places the request in time against the
        // notification channel.
        handled.push_back({request.method, request.path, call.account ? call.account->user.alias : std::string(),
                           call.sessionId, changesBefore, handshakes});
    }
    // A change may have queued events for held connects.
    if (request.method != "GET") wakePollers();
}

}  // namespace devserver
