#include "VoicemailTestClient.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cstring>

namespace vmtest {

namespace {

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::size_t appendHeader(char* data, std::size_t size, std::size_t count, void* target) {
    auto& headers = *static_cast<std::vector<std::pair<std::string, std::string>>*>(target);
    std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        headers.emplace_back(line.substr(0, colon), value);
    }
    return size * count;
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool whitespaceBeside(xmlNode* node) {
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) {
            if (whitespaceBeside(child)) return true;
            continue;
        }
        if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child) && child->content != nullptr &&
            child->content[0] != '\0') {
            for (xmlNode* other = node->children; other != nullptr; other = other->next) {
                if (other->type == XML_ELEMENT_NODE) return true;
            }
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> Reply::all(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) values.push_back(value);
    }
    return values;
}

Client::Client(std::string caFile) : caFile_(std::move(caFile)), curl_(curl_easy_init()) {
    curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl_, CURLOPT_COOKIEFILE,
                     "");  // the cookie engine, in memory
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, 20000L);
}

Client::~Client() {
    curl_easy_cleanup(curl_);
}

Reply Client::perform(curl_slist* headers) {
    Reply reply;
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, appendHeader);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply.headers);
    if (curl_easy_perform(curl_) == CURLE_OK) {
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
        const char* type = nullptr;
        curl_easy_getinfo(curl_, CURLINFO_CONTENT_TYPE, &type);
        if (type != nullptr) reply.contentType = type;
    }
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    return reply;
}

Reply Client::request(const std::string& method, const std::string& url, const std::string& body,
                      const std::vector<std::string>& headers) {
    Slist list;
    for (const auto& header : headers) list.reset(curl_slist_append(list.release(), header.c_str()));
    // No "Expect: 100-continue" pause before the body.
    list.reset(curl_slist_append(list.release(), "Expect:"));
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_MIMEPOST, nullptr);
    if (body.empty() && (method == "GET" || method == "DELETE")) {
        curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    }
    const bool plain = method == "POST" || (method == "GET" && body.empty());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, plain ? nullptr : method.c_str());
    return perform(list.get());
}

Reply Client::form(const std::string& url, const std::vector<FormPart>& parts) {
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(curl_), &curl_mime_free);
    for (const auto& part : parts) {
        curl_mimepart* added = curl_mime_addpart(mime.get());
        curl_mime_name(added, part.name.c_str());
        curl_mime_data(added, part.data.data(), part.data.size());
        if (!part.contentType.empty()) curl_mime_type(added, part.contentType.c_str());
    }
    Slist list(curl_slist_append(nullptr, "Expect:"));
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl_, CURLOPT_MIMEPOST, mime.get());
    Reply reply = perform(list.get());
    curl_easy_setopt(curl_, CURLOPT_MIMEPOST, nullptr);
    return reply;
}

void Client::basic(const std::string& alias, const std::string& password) {
    if (alias.empty()) {
        curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, CURLAUTH_NONE);
        curl_easy_setopt(curl_, CURLOPT_USERPWD, nullptr);
        return;
    }
    curl_easy_setopt(curl_, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl_, CURLOPT_USERPWD, (alias + ":" + password).c_str());
}

void Client::forgetCookies() {
    curl_easy_setopt(curl_, CURLOPT_COOKIELIST, "ALL");
}

std::string Client::cookie(const std::string& name) const {
    curl_slist* cookies = nullptr;
    curl_easy_getinfo(curl_, CURLINFO_COOKIELIST, &cookies);
    std::string value;
    // Netscape format: domain, flag, path, secure, expiry, name, value, separated by tabs.
    for (curl_slist* line = cookies; line != nullptr; line = line->next) {
        std::vector<std::string> fields;
        std::string text = line->data;
        std::size_t at = 0;
        for (std::size_t tab; (tab = text.find('\t', at)) != std::string::npos; at = tab + 1) {
            fields.push_back(text.substr(at, tab - at));
        }
        fields.push_back(text.substr(at));
        if (fields.size() == 7 && fields[5] == name) value = fields[6];
    }
    curl_slist_free_all(cookies);
    return value;
}

Session::Session(devserver::VoicemailServer& server, const std::string& alias, const std::string& password)
    : base(server.restUrl()), client(server.caFile()) {
    client.basic(alias, password);
    signIn = client.request("GET", url("/vmrest/version"));
    client.basic({}, {});
}

std::vector<std::string> xpath(const std::string& xml, const std::string& expression) {
    std::vector<std::string> texts;
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return texts;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(doc.get()),
                                                                             &xmlXPathFreeContext);
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()),
        &xmlXPathFreeObject);
    if (!result || result->nodesetval == nullptr) return texts;
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
        xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
        texts.emplace_back(content == nullptr ? "" : reinterpret_cast<const char*>(content));
        xmlFree(content);
    }
    return texts;
}

std::string first(const std::string& xml, const std::string& expression) {
    const auto texts = xpath(xml, expression);
    return texts.empty() ? "<none>" : texts.front();
}

bool hasWhitespaceBetweenElements(const std::string& xml) {
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    return !doc || whitespaceBeside(xmlDocGetRootElement(doc.get()));
}

Json parseJson(const std::string& text) {
    json_error_t error;
    return Json(json_loadb(text.data(), text.size(), 0, &error));
}

Json Bayeux::send(const std::string& suffix, const std::string& members) {
    const std::string body = "[{" + members + ",\"id\":\"" + std::to_string(nextId_++) + "\"}]";
    const Reply reply = client_.request("POST", url_ + suffix, body, {"Content-Type: application/json;charset=UTF-8"});
    lastStatus_ = reply.status;
    return parseJson(reply.body);
}

bool Bayeux::handshake() {
    const Json answer = send("/handshake", R"("channel":"/meta/handshake","version":"1.0","minimumVersion":"0.9")");
    json_t* reply = element(answer, "/meta/handshake");
    if (reply == nullptr || !json_is_true(json_object_get(reply, "successful"))) return false;
    clientId_ = json_string_value(json_object_get(reply, "clientId"));
    return true;
}

Json Bayeux::connect() {
    return send("/connect",
                R"("channel":"/meta/connect","clientId":")" + clientId_ + R"(","connectionType":"long-polling")");
}

Json Bayeux::subscribe(const std::string& subscriptionId) {
    return send("/subscribe", R"("channel":"/meta/subscribe","subscription":"/vmrest/mailbox/)" + subscriptionId +
                                  R"(","clientId":")" + clientId_ + "\"");
}

json_t* element(const Json& answer, const std::string& channel) {
    std::size_t index;
    json_t* value;
    json_array_foreach(answer.get(), index, value) {
        const char* text = json_string_value(json_object_get(value, "channel"));
        if (text != nullptr && channel == text && json_object_get(value, "data") == nullptr) return value;
    }
    return nullptr;
}

std::vector<json_t*> events(const Json& answer) {
    std::vector<json_t*> found;
    std::size_t index;
    json_t* value;
    json_array_foreach(answer.get(), index, value) {
        if (json_t* data = json_object_get(value, "data")) found.push_back(data);
    }
    return found;
}

}  // namespace vmtest
