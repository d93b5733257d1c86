#pragma once

// Marks what the module shows the client: its entry, the business objects and the service-side classes that other
// parts of the client reach by casting. Everything else in the module is hidden.
#define ZYN_VOICEMAIL_EXPORT __attribute__((visibility("default")))
