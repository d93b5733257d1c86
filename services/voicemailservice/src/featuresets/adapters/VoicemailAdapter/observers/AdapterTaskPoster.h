#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "coreutils/FunctionTask.h"
#include "featuresets/adapters/VoicemailAdapter/VoicemailAdapter.h"
#include "framework/Dispatchers.h"

namespace ZynUnified {

// How every observer of the adapter hands a report on: on the reporting thread it only makes a task that runs the
// adapter's member with copies of the report's arguments and a strong reference to the adapter, and enqueues it on
// the services dispatcher. Nothing is posted once the adapter has gone or its Destroy has begun.
template <typename Member, typename... Args>
void postToAdapter(const std::weak_ptr<VoicemailAdapter>& weakAdapter, const std::string& taskName, Member member,
                   Args&&... args) {
    const std::shared_ptr<VoicemailAdapter> adapter = weakAdapter.lock();
    if (!adapter) return;
    auto task = std::make_shared<QorCoreUtils::FunctionTask>(
        [adapter, member, arguments = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() mutable {
            std::apply([&](auto&... values) { ((*adapter).*member)(values...); }, arguments);
        },
        taskName);
    if (adapter->isStopping()) return;
    const auto factory = adapter->getUnifiedFactory();
    if (!factory) return;
    if (const auto dispatcher = factory->getServicesDispatcher()) dispatcher->enqueue(task, false, true);
}

}  // namespace ZynUnified
