#pragma once

#include <string>
#include <string_view>

#include "runtime/Error.h"

// Server ids (messages, broadcast messages) as they go into the session's URLs. Ids come from the server's answers
// and from the store, so the session keeps them from changing the shape of a URL. No state; any thread.
namespace zyn {

// The id with every byte that would end or split a path segment or a query value percent-encoded: "/", "?", "#",
// "&", "%", blanks and control bytes. Every other byte, a colon too, stays as it is.
std::string escapeVMRESTId(std::string_view id);

// False, with code 16 in `error`, for an id that would address something else than one item: empty, "." or "..".
bool checkVMRESTId(const std::string& id, ErrorPtr& error);

}  // namespace zyn
