#include "coreutils/FunctionTask.h"

#include <exception>

#include "logging/Log.h"

namespace QorCoreUtils {

void FunctionTask::execute() {
    static const ZynLoggerHandle logger = ZynLogger_getLogger("QorCoreUtils");
    try {
        function_();  // an empty function raises std::bad_function_call, logged below
    } catch (const std::exception& error) {
        ZYN_LOG_ERROR(logger, "task " << name_ << " failed: " << error.what());
    } catch (...) {
        ZYN_LOG_ERROR(logger, "task " << name_ << " failed");
    }
}

}  // namespace QorCoreUtils
