#pragma once

#include <functional>
#include <string>

#include "runtime/Task.h"

namespace QorCoreUtils {

// A named task that calls a function. What the function throws, and the error of calling an empty function, is
// logged and goes no further: a task's thread has nobody to catch it.
class FunctionTask : public zyn::Task {
public:
    FunctionTask(std::function<void()> function, std::string name)
        : function_(std::move(function)), name_(std::move(name)) {}

    void execute() override;
    std::string getName() const override { return name_; }

private:
    std::function<void()> function_;
    std::string name_;
};

}  // namespace QorCoreUtils
