#!/usr/bin/env python3
"""Writes one business object of the voicemail service from its property table.

    generate_business_object.py TABLE OUTPUT_DIRECTORY

For an object X the table gives X.h (the interface X, the observer XObserver and the notifier set XNotifiers: the
client's API) and XBaseImpl.h with XBaseImpl.cpp (the storage class XBaseImpl and the notifier set XNotifiersImpl).

A table is a text file of lines; blank lines and lines that begin with '#' are ignored.

    object NAME                   the object; its interface answers NAME to getInterfaceName
    kind service                  a service: the object is built over the framework's service bases
    include PATH                  a header that the interface needs
    forward NAME...               classes of the namespace that the interface only names
    // TEXT                       documentation of the next object, property or operation
    property NAME TYPE [OF] [= DEFAULT] [writable]
    operation DECLARATION         an operation of the interface, as a C++ declaration without 'virtual' and '= 0'

Property types: bool, int, unsigned, int64, text, bytes (const void*, not copied), object OF (a shared pointer),
list OF (a shared pointer to a vector of shared pointers to OF), textlist (a shared pointer to a vector of
strings), enum OF (DEFAULT required, for example "= AttachmentsStateEnum::Undefined"). A writable property has its
setter in the interface; the setters of the others belong to the storage class.
"""

import os
import re
import sys
from dataclasses import dataclass, field

NAMESPACE = "ZynUnified"


@dataclass
class Property:
    name: str
    kind: str
    of: str = ""
    default: str = ""
    writable: bool = False
    doc: list = field(default_factory=list)

    @property
    def is_list(self):
        return self.kind in ("list", "textlist")

    @property
    def type(self):
        return {
            "bool": "bool",
            "int": "int",
            "unsigned": "unsigned int",
            "int64": "long long",
            "text": "std::string",
            "bytes": "const void*",
            "object": f"std::shared_ptr<{self.of}>",
            "list": f"{self.of}List",
            "textlist": "TextList",
            "enum": self.of,
        }[self.kind]

    @property
    def alias(self):
        """The declaration of a list type's name, which every header that uses it repeats."""
        if self.kind == "list":
            return f"using {self.of}List = std::shared_ptr<std::vector<std::shared_ptr<{self.of}>>>;"
        if self.kind == "textlist":
            return "using TextList = std::shared_ptr<std::vector<std::string>>;"
        return ""

    @property
    def parameter(self):
        """How a setter takes the value."""
        return "const std::string&" if self.kind == "text" else self.type

    @property
    def initial(self):
        """The value that the constructors give the field."""
        return {
            "bool": "false",
            "int": "0",
            "unsigned": "0",
            "int64": "0",
            "text": "",
            "bytes": "nullptr",
            "object": "",
            "list": f"std::make_shared<std::vector<std::shared_ptr<{self.of}>>>()",
            "textlist": "std::make_shared<std::vector<std::string>>()",
            "enum": self.default,
        }[self.kind]

    @property
    def notifier_interface(self):
        if self.kind == "list":
            return f"PropertyListNotifier<{self.of}>"
        if self.kind == "textlist":
            return "BasicPropertyListNotifier<std::string>"
        return "PropertyNotifier"

    @property
    def notifier_impl(self):
        if self.kind == "list":
            return f"PropertyListNotifierImpl<{self.of}>"
        if self.kind == "textlist":
            return "BasicPropertyListNotifierImpl<std::string>"
        return "PropertyNotifierImpl"

    @property
    def field(self):
        return lower_first(self.name) + "_"

    @property
    def notifier_field(self):
        return lower_first(self.name) + "Notifier_"

    @property
    def callback_parameters(self):
        return f"{self.type} added, {self.type} removed" if self.is_list else ""


@dataclass
class Table:
    name: str = ""
    service: bool = False
    includes: list = field(default_factory=list)
    forwards: list = field(default_factory=list)
    doc: list = field(default_factory=list)
    properties: list = field(default_factory=list)
    operations: list = field(default_factory=list)  # (declaration, doc)


def lower_first(text):
    return text[0].lower() + text[1:]


def fail(path, number, message):
    sys.exit(f"{path}:{number}: {message}")


# The word "writable" is never the type that a property holds.
PROPERTY = re.compile(
    r"^property\s+(\w+)\s+(\w+)(?:\s+(?!writable\b)([\w:]+))?(?:\s*=\s*([\w:\-]+))?(\s+writable)?\s*$")


def parse(path):
    table = Table()
    doc = []
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            if text.startswith("//"):
                doc.append(text)
                continue
            keyword, _, rest = text.partition(" ")
            rest = rest.strip()
            if keyword == "object":
                table.name, table.doc, doc = rest, doc, []
            elif keyword == "kind":
                if rest != "service":
                    fail(path, number, f"unknown kind {rest}")
                table.service = True
            elif keyword == "include":
                table.includes.append(rest)
            elif keyword == "forward":
                table.forwards.extend(rest.split())
            elif keyword == "property":
                match = PROPERTY.match(text)
                if not match:
                    fail(path, number, "expected: property NAME TYPE [OF] [= DEFAULT] [writable]")
                name, kind, of, default, writable = match.groups()
                if kind not in ("bool", "int", "unsigned", "int64", "text", "bytes", "object", "list", "textlist",
                                "enum"):
                    fail(path, number, f"unknown type {kind}")
                if kind in ("object", "list", "enum") and not of:
                    fail(path, number, f"{kind} needs the type it holds")
                if kind not in ("object", "list", "enum") and of:
                    fail(path, number, f"{kind} holds no other type: {of}")
                if kind == "enum" and not default:
                    fail(path, number, "an enumeration needs its default")
                table.properties.append(Property(name, kind, of or "", default or "", bool(writable), doc))
                doc = []
            elif keyword == "operation":
                table.operations.append((rest.rstrip(";"), doc))
                doc = []
            else:
                fail(path, number, f"unknown line: {text}")
    if not table.name:
        sys.exit(f"{path}: no object")
    return table


def wrap(declaration, width=116):
    """Breaks a long declaration after its opening parenthesis and between its parameters."""
    if len(declaration) <= width or "(" not in declaration:
        return [declaration]
    head, _, rest = declaration.partition("(")
    parameters = rest[: rest.rindex(")")].split(", ")
    tail = rest[rest.rindex(")"):]
    lines = [head + "("]
    for index, parameter in enumerate(parameters):
        lines.append("        " + parameter + ("," if index + 1 < len(parameters) else tail))
    return lines


def indent(lines, prefix="    "):
    return [prefix + line if line else line for line in lines]


def header_guard_free(lines):
    return "\n".join(lines).rstrip() + "\n"


def clang_overload_push():
    return [
        "#if defined(__clang__)",
        "#pragma clang diagnostic push",
        "// The typed observer operations stand beside those of the business object on purpose: a call through",
        "// the interface sees only the typed ones, so an observer of a derived class converts without ambiguity.",
        '#pragma clang diagnostic ignored "-Woverloaded-virtual"',
        "#endif",
    ]


def clang_overload_pop():
    return ["#if defined(__clang__)", "#pragma clang diagnostic pop", "#endif"]


def interface_header(table, source):
    x = table.name
    bases = ("UnifiedService", "UnifiedServiceObserver", "UnifiedServiceNotifiers") if table.service else (
        "UnifiedBusinessObject", "UnifiedBusinessObjectObserver", "UnifiedBusinessObjectNotifiers")
    out = [
        f"// Generated from {source} by generate_business_object.py. Do not edit.",
        "#pragma once",
        "",
        "#include <memory>",
        "#include <string>",
        "#include <vector>",
        "",
        '#include "framework/PropertyNotifier.h"',
        f'#include "framework/{"UnifiedService" if table.service else "UnifiedBusinessObject"}.h"',
        '#include "services/Export.h"',
    ]
    out += [f'#include "{include}"' for include in table.includes]
    out += ["", f"namespace {NAMESPACE} {{", ""]
    out += [f"class {name};" for name in sorted(set(table.forwards))]
    out += [""] if table.forwards else []
    aliases = sorted({p.alias for p in table.properties if p.alias})
    if aliases:
        out += ["// The lists of the properties: shared, never copied."] + aliases + [""]

    # The observer.
    out += [f"// Told of each change of a property of a {x}, on the thread that announces it.",
            f"class ZYN_VOICEMAIL_EXPORT {x}Observer : public virtual {bases[1]} {{", "public:"]
    out += indent([f"~{x}Observer() override = default;"])
    for p in table.properties:
        out += indent(wrap(f"virtual void On{p.name}Changed({p.callback_parameters}) = 0;"))
    out += indent([f'std::string getInterfaceName() const override {{ return "{x}Observer"; }}'])
    out += ["};", ""]

    # The notifier set.
    out += [f"// One notifier per property of a {x}, made on the first request.",
            f"class ZYN_VOICEMAIL_EXPORT {x}Notifiers : public virtual {bases[2]} {{", "public:"]
    out += indent([f"~{x}Notifiers() override = default;"])
    for p in table.properties:
        out += indent([f"virtual std::shared_ptr<{p.notifier_interface}> get{p.name}Notifier() = 0;"])
    out += ["};", ""]

    # The interface.
    out += clang_overload_push()
    out += table.doc
    out += [f"class ZYN_VOICEMAIL_EXPORT {x} : public virtual {bases[0]} {{", "public:"]
    body = [
        f"~{x}() override = default;",
        f"virtual void addObserver(std::weak_ptr<{x}Observer> observer) = 0;",
        f"virtual void removeObserver(std::weak_ptr<{x}Observer> observer) = 0;",
        f"virtual std::shared_ptr<{x}Notifiers> get{x}Notifiers() = 0;",
        "",
    ]
    for p in table.properties:
        body += p.doc
        body += [f"virtual {p.type} get{p.name}() = 0;"]
        if p.writable:
            body += [f"virtual void set{p.name}({p.parameter} value) = 0;"]
    if table.operations:
        body += [""]
    for declaration, doc in table.operations:
        body += doc + wrap(f"virtual {declaration} = 0;")
    body += ["", f'std::string getInterfaceName() const override {{ return "{x}"; }}']
    out += indent(body)
    out += ["};"]
    out += clang_overload_pop()
    out += ["", f"}}  // namespace {NAMESPACE}"]
    return header_guard_free(out)


def storage_header(table, source):
    x = table.name
    base = "UnifiedServiceImpl" if table.service else "UnifiedBusinessObjectImpl"
    notifiers_base = "UnifiedServiceNotifiersImpl" if table.service else "UnifiedBusinessObjectNotifiersImpl"
    out = [
        f"// Generated from {source} by generate_business_object.py. Do not edit.",
        "#pragma once",
        "",
        "#include <memory>",
        "#include <mutex>",
        "#include <string>",
        "#include <vector>",
        "",
        f'#include "framework/{"UnifiedService" if table.service else "UnifiedBusinessObject"}.h"',
        f'#include "services/{x}.h"',
        "",
        f"namespace {NAMESPACE} {{",
        "",
    ]

    # The notifier set.
    opening = f"class ZYN_VOICEMAIL_EXPORT {x}NotifiersImpl : "
    out += [
        f"// The notifier set of a {x}: it observes its object and fires the notifier of each",
        "// property that somebody asked for. Safe to call from any thread.",
        f"{opening}public {notifiers_base},",
        f"{' ' * len(opening)}public virtual {x}Notifiers,",
        f"{' ' * len(opening)}public virtual {x}Observer {{",
        "public:",
    ]
    body = [
        f"{x}NotifiersImpl() = default;",
        "// A copy shares the notifiers of its source and a move takes them over.",
        f"{x}NotifiersImpl(const {x}NotifiersImpl& other);",
        f"{x}NotifiersImpl({x}NotifiersImpl&& other) noexcept;",
        f"{x}NotifiersImpl& operator=(const {x}NotifiersImpl& other);",
        f"{x}NotifiersImpl& operator=({x}NotifiersImpl&& other) noexcept;",
        "",
    ]
    for p in table.properties:
        body += [f"std::shared_ptr<{p.notifier_interface}> get{p.name}Notifier() override;"]
    body += [""]
    for p in table.properties:
        body += wrap(f"void On{p.name}Changed({p.callback_parameters}) override;")
    body += [
        "",
        "// Fires every notifier that was made; list notifiers announce a reset.",
        "void OnInfoChanged() override;",
        "void OnGuidChanged() override;",
        "std::string getInterfaceName() const override;",
        "",
        f"std::shared_ptr<{x}NotifiersImpl> shared_from_this();",
    ]
    out += indent(body)
    out += ["", "private:"]
    out += indent([f"std::shared_ptr<{p.notifier_impl}> {p.notifier_field};" for p in table.properties])
    out += ["};", ""]

    # The storage class.
    out += [
        f"// The properties of a {x}. Getters and setters lock the fields for the moment of the copy,",
        "// so any thread may read while another writes. Setters only store: whoever changes a property calls",
        "// its fire operation afterwards, which tells the observers from a snapshot, with no lock held. Lists",
        "// are shared, not copied.",
        f"class ZYN_VOICEMAIL_EXPORT {x}BaseImpl : public {base}, public virtual {x} {{",
        "public:",
    ]
    body = [
        "static const std::string className;",
        "",
        f"explicit {x}BaseImpl(std::shared_ptr<UnifiedFactory> factory);",
        f"{x}BaseImpl(std::shared_ptr<UnifiedFactory> factory, bool dispatcherOwned);",
        f"~{x}BaseImpl() override;",
        "",
        f"using {base}::addObserver;",
        f"using {base}::removeObserver;",
        f"void addObserver(std::weak_ptr<{x}Observer> observer) override;",
        f"void removeObserver(std::weak_ptr<{x}Observer> observer) override;",
        f"std::shared_ptr<{x}Notifiers> get{x}Notifiers() override;",
        "std::string getGuid() override;",
        "",
    ]
    for p in table.properties:
        body += [f"{p.type} get{p.name}() override;"]
        if p.writable:
            body += [f"void set{p.name}({p.parameter} value) override;"]
        else:
            body += [f"virtual void set{p.name}({p.parameter} value);"]
    body += [""]
    for p in table.properties:
        body += wrap(f"void fire{p.name}({p.callback_parameters});")
    body += ["", "std::string getInterfaceName() const override;"]
    out += indent(body)
    out += ["", "protected:"]
    out += indent(["void initNotifiers() override;"])
    out += ["", "private:"]
    private = ["mutable std::mutex propertyMutex_;  // guards the fields below"]
    for p in table.properties:
        initial = f" = {p.initial}" if p.initial else ""
        private += [f"{p.type} {p.field}{initial};"]
    out += indent(private)
    out += ["};", "", f"}}  // namespace {NAMESPACE}"]

    return header_guard_free(out)


def storage_source(table, source):
    x = table.name
    base = "UnifiedServiceImpl" if table.service else "UnifiedBusinessObjectImpl"
    notifiers_base = "UnifiedServiceNotifiersImpl" if table.service else "UnifiedBusinessObjectNotifiersImpl"
    out = [
        f"// Generated from {source} by generate_business_object.py. Do not edit.",
        f'#include "services/{x}BaseImpl.h"',
        "",
        f"namespace {NAMESPACE} {{",
        "",
    ]

    # Notifier set.
    def take(move):
        source = "std::move(other.{0})" if move else "other.{0}"
        return [f"    takeNotifiers(other, [&] {{"] + [
            f"        {p.notifier_field} = {source.format(p.notifier_field)};" for p in table.properties] + ["    });"]
    out += [f"{x}NotifiersImpl::{x}NotifiersImpl(const {x}NotifiersImpl& other) : {notifiers_base}(other) {{"]
    out += take(False) + ["}", ""]
    out += [f"{x}NotifiersImpl::{x}NotifiersImpl({x}NotifiersImpl&& other) noexcept",
            f"    : {notifiers_base}(std::move(other)) {{"]
    out += take(True) + ["}", ""]
    out += [f"{x}NotifiersImpl& {x}NotifiersImpl::operator=(const {x}NotifiersImpl& other) {{",
            f"    {notifiers_base}::operator=(other);"]
    out += take(False) + ["    return *this;", "}", ""]
    out += [f"{x}NotifiersImpl& {x}NotifiersImpl::operator=({x}NotifiersImpl&& other) noexcept {{",
            f"    {notifiers_base}::operator=(std::move(other));"]
    out += take(True) + ["    return *this;", "}", ""]
    for p in table.properties:
        out += [f"std::shared_ptr<{p.notifier_interface}> {x}NotifiersImpl::get{p.name}Notifier() {{",
                f"    return notifier({p.notifier_field});", "}", ""]
    for p in table.properties:
        arguments = "added, removed" if p.is_list else ""
        out += [f"void {x}NotifiersImpl::On{p.name}Changed({p.callback_parameters}) {{",
                f"    if (const auto made = this->made({p.notifier_field})) made->fire({arguments});", "}", ""]
    out += [f"void {x}NotifiersImpl::OnInfoChanged() {{"]
    for p in table.properties:
        out += [f"    if (const auto made = this->made({p.notifier_field})) made->{'fireReset' if p.is_list else 'fire'}();"]
    out += ["}", "",
            f"void {x}NotifiersImpl::OnGuidChanged() {{", f"    {notifiers_base}::OnGuidChanged();", "}", "",
            f"std::string {x}NotifiersImpl::getInterfaceName() const {{", f'    return "{x}Observer";', "}", "",
            f"std::shared_ptr<{x}NotifiersImpl> {x}NotifiersImpl::shared_from_this() {{",
            f"    return std::dynamic_pointer_cast<{x}NotifiersImpl>(UnifiedBusinessObjectNotifiersImpl::shared_from_this());",
            "}", ""]

    # Storage class.
    initializers = ""
    out += [
        f'const std::string {x}BaseImpl::className = "{x}BaseImpl";',
        "",
        f"{x}BaseImpl::{x}BaseImpl(std::shared_ptr<UnifiedFactory> factory)",
        f"    : {base}(std::move(factory), className){initializers} {{}}",
        "",
        f"{x}BaseImpl::{x}BaseImpl(std::shared_ptr<UnifiedFactory> factory, bool dispatcherOwned)",
        f"    : {base}(std::move(factory), dispatcherOwned, className){initializers} {{}}",
        "",
        f"{x}BaseImpl::~{x}BaseImpl() = default;",
        "",
        f"void {x}BaseImpl::addObserver(std::weak_ptr<{x}Observer> observer) {{",
        f"    UnifiedBusinessObjectImpl::addObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));",
        "}",
        "",
        f"void {x}BaseImpl::removeObserver(std::weak_ptr<{x}Observer> observer) {{",
        f"    UnifiedBusinessObjectImpl::removeObserver(std::weak_ptr<UnifiedBusinessObjectObserver>(observer));",
        "}",
        "",
        f"std::shared_ptr<{x}Notifiers> {x}BaseImpl::get{x}Notifiers() {{",
        f"    return std::dynamic_pointer_cast<{x}Notifiers>(getUnifiedBusinessObjectNotifiers());",
        "}",
        "",
        f"std::string {x}BaseImpl::getGuid() {{",
        "    return UnifiedBusinessObjectImpl::getGuid();",
        "}",
        "",
        f"void {x}BaseImpl::initNotifiers() {{",
        f"    ensureNotifiers<{x}NotifiersImpl, {x}Observer>();",
        "}",
        "",
        f"std::string {x}BaseImpl::getInterfaceName() const {{",
        f"    return {x}::getInterfaceName();",
        "}",
        "",
    ]
    for p in table.properties:
        out += [
            f"{p.type} {x}BaseImpl::get{p.name}() {{",
            "    EnsureUpdateAccess(true);",
            "    std::lock_guard lock(propertyMutex_);",
            f"    return {p.field};",
            "}",
            "",
            f"void {x}BaseImpl::set{p.name}({p.parameter} value) {{",
            "    EnsureUpdateAccess(true);",
            "    std::lock_guard lock(propertyMutex_);",
            f"    {p.field} = value;",
            "}",
            "",
        ]
    for p in table.properties:
        arguments = "added, removed" if p.is_list else ""
        out += [
            f"void {x}BaseImpl::fire{p.name}({p.callback_parameters}) {{",
            "    EnsureUpdateAccess(true);",
            f"    for (const auto& observer : observerSnapshot<{x}Observer>()) observer->On{p.name}Changed({arguments});",
            "}",
            "",
        ]
    out += [f"}}  // namespace {NAMESPACE}"]
    return header_guard_free(out)


def write(path, text):
    # Unchanged files keep their time, so that nothing that includes them is built again.
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as output:
        output.write(text)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    table_path, directory = sys.argv[1], sys.argv[2]
    table = parse(table_path)
    source = os.path.basename(table_path)
    os.makedirs(directory, exist_ok=True)
    write(os.path.join(directory, f"{table.name}.h"), interface_header(table, source))
    write(os.path.join(directory, f"{table.name}BaseImpl.h"), storage_header(table, source))
    write(os.path.join(directory, f"{table.name}BaseImpl.cpp"), storage_source(table, source))


if __name__ == "__main__":
    main()
