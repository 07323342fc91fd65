// A real device is plugged in by a person; nothing to prepare.
#include "app/backend_start.h"

std::unique_ptr<CBackendSession> StartBackend() {
    return std::make_unique<CBackendSession>();
}
