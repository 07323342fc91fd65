// The parts of CDeviceLock that every platform shares; Take and Release are in the backend.

#include "hid/device_lock.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "hid/device_lock_name.h"

namespace {

// FNV-1a, wrapping modulo 2^64. Updaters must agree on the result to contend for one name, hence
// the unsigned cast: a signed char above 127 would otherwise spread its sign bit over the hash.
std::uint64_t Fnv1a(const std::string& text) {
    std::uint64_t hash = 0xCBF29CE484222325u;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    }
    return hash;
}

}  // namespace

std::string BoundedLockName(std::string_view prefix, const std::string& path,
                            std::size_t maxLength) {
    std::string name(prefix);
    if (prefix.size() + path.size() <= maxLength) {
        return name + path;
    }
    char hash[24];
    // '#' and 16 digits make 17 characters, which prefix must leave free within maxLength, as the
    // length is not tested again.
    std::snprintf(hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(Fnv1a(path)));
    return name + hash;
}

CDeviceLock::~CDeviceLock() {
    Release();
}

// The exchange leaves other holding nothing, so its destructor cannot drop the lock moved here.
CDeviceLock::CDeviceLock(CDeviceLock&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNone)),
      m_node(std::exchange(other.m_node, kNone)),
      m_name(std::move(other.m_name)),
      m_error(other.m_error) {}

CDeviceLock& CDeviceLock::operator=(CDeviceLock&& other) noexcept {
    if (this != &other) {
        // Must come before the handles are overwritten, or the old lock would stay taken with
        // nobody to release it.
        Release();
        m_handle = std::exchange(other.m_handle, kNone);
        m_node = std::exchange(other.m_node, kNone);
        m_name = std::move(other.m_name);
        m_error = other.m_error;
    }
    return *this;
}
