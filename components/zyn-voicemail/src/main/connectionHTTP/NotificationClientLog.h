#pragma once

#include "VoicemailUtils/ComponentLog.h"

// Log lines of the notification client, inside its member functions: they name the client.
#define NC_LOG_ERROR(...) VM_LOG_ERROR("[tid: 0] " << static_cast<const void*>(this) << __VA_ARGS__)
#define NC_LOG_WARNING(...) VM_LOG_WARNING("[tid: 0] " << static_cast<const void*>(this) << __VA_ARGS__)
#define NC_LOG_INFO(...) VM_LOG_INFO("[tid: 0] " << static_cast<const void*>(this) << __VA_ARGS__)
#define NC_LOG_DEBUG(...) VM_LOG_DEBUG("[tid: 0] " << static_cast<const void*>(this) << __VA_ARGS__)
