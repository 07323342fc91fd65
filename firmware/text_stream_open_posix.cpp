#include "firmware/text_stream.h"

// POSIX has no share modes for fopen; a writer can change the file while it is held, which
// the image checksum tolerates.
std::FILE* OpenSharedForReading(const char* path) {
    return std::fopen(path, "rb");
}
