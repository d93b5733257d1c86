#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/CHandle.h"
#include "runtime/Data.h"
#include "runtime/Error.h"

// The one walk over the server's XML answers on which every operation of VMRESTParseXML is built: the frame that
// parses a body and checks its root, the tables that map element names to a record's fields, and the readers of
// lists. Only the parsers include it. Nothing here keeps state, so any number of threads may walk at once.

namespace zyn::xmlwalk {

// Why an answer cannot be used: the error's description, and the log line where that differs.
struct Failure {
    const char* description = nullptr;
    const char* logText = nullptr;

    explicit operator bool() const { return description != nullptr; }
};

// How an answer must begin.
struct AnswerShape {
    // The name of its root element.
    const char* root;
    // The failure when the root has another name; without one such an answer is ignored.
    const char* wrongRoot = nullptr;
    // The description when the body is not a plain, well-formed XML document.
    const char* notXml = "Error in XML from VMREST";
    // An answer without a root is ignored rather than failed.
    bool rootOptional = false;
};

// Compares names exactly, byte for byte, as written (no namespaces).
bool isElement(const xmlNode* node, const char* name);

// The element's character content, unchanged; nothing when it has none.
std::optional<std::string> textOf(const xmlNode& element);

using Document = CHandle<xmlDoc, xmlFreeDoc>;

// Empty for a body that is missing, empty, larger than the parser takes, not well-formed, or that carries a
// document type declaration: no DTD is read and no entity is declared, so no answer can reach a file, the network
// or an expansion without bound.
Document parse(const DataPtr& body);

// Logs the failure at error level under `function`, and stores it into `error` when there is one.
void report(const char* function, const Failure& failure, ErrorPtr* error);

// Parses the body and hands its root to `read` when the root is the expected one. Returns the failure, which has
// already been reported.
template <typename Read>
Failure readAnswer(const char* function, const DataPtr& body, const AnswerShape& shape, ErrorPtr* error, Read&& read) {
    const Document document = parse(body);
    Failure failure;
    if (!document) {
        failure = {shape.notXml, "Error in parsing XML"};
    } else if (const xmlNode* root = xmlDocGetRootElement(document.get()); !root) {
        if (!shape.rootOptional) failure = {"Root element is NULL"};
    } else if (!isElement(root, shape.root)) {
        if (shape.wrongRoot) failure = {shape.wrongRoot};
    } else {
        failure = read(*root);
    }
    if (failure) report(function, failure, error);
    return failure;
}

// What reading one element did to its record.
struct Step {
    // Counts as present for the record's required elements.
    bool present = true;
    Failure failure;
};

// One element that a record knows.
template <typename Record>
struct Field {
    const char* name;
    Step (*read)(Record& record, const xmlNode& element);
    // The failure when the record lacks the element; without one the element may be absent.
    const char* missing = nullptr;
};

template <typename Record>
using Fields = std::span<const Field<Record>>;

// Applies the children of `parent` to `record` in document order: each element goes to the field of its name, and
// a later one overwrites an earlier one. Other nodes are skipped. Then the first field, in table order, that is
// required and did not appear is the failure.
template <typename Record>
Failure readFields(const xmlNode& parent, Record& record, std::type_identity_t<Fields<Record>> fields) {
    std::vector<bool> present(fields.size());
    for (const xmlNode* child = parent.children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (!isElement(child, fields[i].name)) continue;
            const Step step = fields[i].read(record, *child);
            if (step.failure) return step.failure;
            if (step.present) present[i] = true;
            break;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].missing && !present[i]) return {fields[i].missing};
    }
    return {};
}

// How the entries of a list stand below their parent.
struct ListShape {
    // The name of one entry.
    const char* entry;
    // The failure when any other node stands in the list; without one such nodes are skipped.
    const char* notAnEntry = nullptr;
    // The failure when an entry has no child node; without one it reads as an empty record.
    const char* emptyEntry = nullptr;
};

// Reads each entry below `parent` into a new record and hands every complete one to `take`. The first failure ends
// the list; what was taken stays taken.
template <typename Record, typename Take>
Failure readList(const xmlNode& parent, const ListShape& shape, std::type_identity_t<Fields<Record>> fields,
                 Take&& take) {
    for (const xmlNode* node = parent.children; node; node = node->next) {
        if (!isElement(node, shape.entry)) {
            if (shape.notAnEntry) return {shape.notAnEntry};
            continue;
        }
        if (shape.emptyEntry && !node->children) return {shape.emptyEntry};
        auto record = std::make_shared<Record>();
        if (const Failure failure = readFields<Record>(*node, *record, fields)) return failure;
        take(std::move(record));
    }
    return {};
}

// The same for the lists whose first entry alone is checked, by the caller: `first` and every node after it are
// read as one entry each, whatever they are.
template <typename Record, typename Take>
Failure readRun(const xmlNode* first, const char* emptyEntry, std::type_identity_t<Fields<Record>> fields,
                Take&& take) {
    for (const xmlNode* node = first; node; node = node->next) {
        if (emptyEntry && !node->children) return {emptyEntry};
        auto record = std::make_shared<Record>();
        if (const Failure failure = readFields<Record>(*node, *record, fields)) return failure;
        take(std::move(record));
    }
    return {};
}

// Readers for the tables.

template <typename>
struct MemberOf;
template <typename Record, typename Type>
struct MemberOf<Type Record::*> {
    using type = Record;
};
// The record of a setter or of a data member.
template <auto Member>
using RecordOf = typename MemberOf<decltype(Member)>::type;

template <auto Member, typename Value>
void store(RecordOf<Member>& record, Value&& value) {
    if constexpr (std::is_member_function_pointer_v<decltype(Member)>) {
        (record.*Member)(std::forward<Value>(value));
    } else {
        record.*Member = std::forward<Value>(value);
    }
}

// The text itself without a conversion, else what the conversion makes of it.
template <auto Convert>
auto convert(std::string&& text) {
    if constexpr (std::is_null_pointer_v<decltype(Convert)>) {
        return std::move(text);
    } else {
        return Convert(text);
    }
}

// The element's text, converted, goes to the member; an element without text leaves the member as it was.
template <auto Member, auto Convert = nullptr>
Step readText(RecordOf<Member>& record, const xmlNode& element) {
    if (std::optional<std::string> text = textOf(element)) store<Member>(record, convert<Convert>(std::move(*text)));
    return {};
}

// The same, but an element without text stands for the empty text.
template <auto Member, auto Convert = nullptr>
Step readTextOrEmpty(RecordOf<Member>& record, const xmlNode& element) {
    store<Member>(record, convert<Convert>(textOf(element).value_or(std::string())));
    return {};
}

// The element's children go to the same record through a table of their own.
template <typename Record, const auto& Table>
Step readNested(Record& record, const xmlNode& element) {
    return {.failure = readFields<Record>(element, record, Table)};
}

}  // namespace zyn::xmlwalk
