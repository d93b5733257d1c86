#include "VMREST/VMRESTXmlWalk.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <mutex>

#include "VoicemailUtils/ComponentLog.h"

namespace zyn::xmlwalk {
namespace {

constexpr const char* kErrorDomain = "vmrest.ErrorDomain";
// The code of an answer that cannot be used.
constexpr std::int32_t kBadAnswerCode = 16;

// Far beyond the longest folder list; the parser's own size arithmetic is in int.
constexpr std::uint32_t kLargestAnswer = 64u << 20;

// No network, and libxml2's limits on depth and text length stay in force (no XML_PARSE_HUGE). Entities are not
// substituted and no DTD is loaded; a document type declaration is refused outright (refuseDocumentType).
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// xmlFree is a variable, not a function, so it cannot be a CHandle's.
struct XmlTextDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

const xmlChar* xmlText(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// Called as soon as the parser meets <!DOCTYPE, before it reads any declaration inside.
void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    *static_cast<bool*>(parser->_private) = true;
    xmlStopParser(parser);
}

}  // namespace

bool isElement(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, xmlText(name)) == 0;
}

std::optional<std::string> textOf(const xmlNode& element) {
    if (!element.children) return std::nullopt;
    const std::unique_ptr<xmlChar, XmlTextDeleter> text(xmlNodeListGetString(element.doc, element.children, 1));
    if (!text) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text.get()));
}

Document parse(const DataPtr& body) {
    if (!body || body->getSize() == 0 || body->getSize() > kLargestAnswer) {
        VM_LOG_DEBUG("Answer of " << (body ? body->getSize() : 0) << " bytes not parsed");
        return nullptr;
    }
    // Before the first parse, once, whatever thread comes first.
    static std::once_flag initialised;
    std::call_once(initialised, xmlInitParser);

    const CHandle<xmlParserCtxt, xmlFreeParserCtxt> parser(
        xmlCreateMemoryParserCtxt(static_cast<const char*>(body->getBytes()), static_cast<int>(body->getSize())));
    if (!parser || !parser->sax) return nullptr;
    xmlCtxtUseOptions(parser.get(), kOptions);
    bool documentType = false;
    parser->_private = &documentType;
    parser->sax->internalSubset = refuseDocumentType;

    xmlParseDocument(parser.get());
    Document document(parser->myDoc);
    parser->myDoc = nullptr;
    if (documentType || (document && (document->intSubset || document->extSubset))) {
        VM_LOG_DEBUG("Answer with a document type declaration refused");
        return nullptr;
    }
    if (!parser->wellFormed) {
        VM_LOG_DEBUG("Answer not well-formed: libxml2 error " << parser->lastError.code << " at line "
                                                              << parser->lastError.line);
        return nullptr;
    }
    return document;
}

void report(const char* function, const Failure& failure, ErrorPtr* error) {
    const char* logText = failure.logText ? failure.logText : failure.description;
    if (const ZynLoggerHandle logger = componentLogger(); ZynLog_isEnabled(logger, ZynLogLevel::Error)) {
        ZynLog(logger, ZynLogLevel::Error, __FILE__, __LINE__, function, logText);
    }
    if (error) *error = std::make_shared<Error>(kErrorDomain, kBadAnswerCode, failure.description);
}

}  // namespace zyn::xmlwalk
