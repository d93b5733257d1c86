#pragma once

#include "logging/Log.h"

namespace zyn {

// The logger "zyn.voicemail", which the whole component shares. Obtained at first use.
ZynLoggerHandle componentLogger();

}  // namespace zyn

#define VM_LOG_ERROR(...) ZYN_LOG_ERROR(::zyn::componentLogger(), __VA_ARGS__)
#define VM_LOG_WARNING(...) ZYN_LOG_WARNING(::zyn::componentLogger(), __VA_ARGS__)
#define VM_LOG_INFO(...) ZYN_LOG_INFO(::zyn::componentLogger(), __VA_ARGS__)
#define VM_LOG_DEBUG(...) ZYN_LOG_DEBUG(::zyn::componentLogger(), __VA_ARGS__)
