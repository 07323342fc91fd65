#include <share.h>

#include "firmware/text_stream.h"

// Others may read the firmware file while the update holds it, but not change it between the
// count, the programming and the verification.
std::FILE* OpenSharedForReading(const char* path) {
    return _fsopen(path, "rb", _SH_DENYWR);
}
