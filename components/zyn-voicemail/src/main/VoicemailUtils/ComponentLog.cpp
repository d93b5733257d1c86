#include "VoicemailUtils/ComponentLog.h"

namespace zyn {

ZynLoggerHandle componentLogger() {
    static const ZynLoggerHandle logger = ZynLog_getZynLogger("zyn.voicemail");
    return logger;
}

}  // namespace zyn
