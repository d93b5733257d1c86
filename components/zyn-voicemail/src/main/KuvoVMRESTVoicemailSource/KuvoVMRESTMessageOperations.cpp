/*
 * Reaches the server-backed operations of a weakly held source by locking it and casting at run
 * time.
 */
#include "KuvoVMRESTVoicemailSource/KuvoVMRESTMessageOperations.h"

#include "Voicemail/VoicemailSource.h"

namespace zyn {

std::shared_ptr<KuvoVMRESTMessageOperations> serverBackedSource(const std::weak_ptr<VoicemailSource>& source) {
    return std::dynamic_pointer_cast<KuvoVMRESTMessageOperations>(source.lock());
}

}  // namespace zyn
