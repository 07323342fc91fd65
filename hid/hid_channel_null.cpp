// A backend with no device behind it, for tools that link the link but never open a device
// (zelvor-hexinfo --requests): Find finds nothing, and the channel is always closed.

#include "hid/hid_channel.h"

struct CHidChannel::Backend {};

CHidChannel::CHidChannel() : m_backend(std::make_unique<Backend>()) {}

CHidChannel::~CHidChannel() = default;

int CHidChannel::Find(int, int, void*) {
    return 0;
}

int CHidChannel::IsOpen() const {
    return 0;
}

void CHidChannel::Close() {}

int CHidChannel::Write(const std::uint8_t*, int) {
    return 0;
}

int CHidChannel::ReadReport(std::uint8_t*, int) {
    return 0;
}
