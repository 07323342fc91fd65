// A real device is plugged in by a person; nothing to prepare.
#include "app/backend_start.h"

std::unique_ptr<CBackendSession> StartBackend(BoardFeed /*feed: the person's*/) {
    return std::make_unique<CBackendSession>();
}
