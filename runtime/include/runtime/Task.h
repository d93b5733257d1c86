#pragma once

#include <memory>
#include <string>

namespace zyn {

// A unit of queued work, for the pool and the dispatchers alike.
class Task {
public:
    // Lets no exception escape.
    virtual void execute() = 0;
    virtual ~Task();
    // By default the qualified name of the object's class.
    virtual std::string getName() const;
};

using TaskPtr = std::shared_ptr<Task>;

}  // namespace zyn
