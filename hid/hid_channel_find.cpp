// The search and the open of one board, the same for every backend: each backend lists its
// interfaces (CHidContext::List) and opens one (CHidChannel::OpenOne); the order, the first
// free match and the ranked reason of a failure are decided here once.

#include "hid/find_failure.h"
#include "hid/hid_channel.h"

CHidChannel::CHidChannel() : CHidChannel(CHidContext()) {}

int CHidChannel::Find(int vendorId, int productId) {
    Close();
    CFindFailure failure(vendorId, productId);
    for (const BootloaderInfo& board : m_context.List(vendorId, productId, &failure)) {
        // The listing's inUse was only a look: the lock taken by the open decides.
        if (OpenOne(board, failure)) {
            m_opened = board;
            m_opened.inUse = false;
            break;
        }
    }
    m_failureReason = IsOpen() != 0 ? std::string() : failure.Text();
    return IsOpen();
}

int CHidChannel::Open(const BootloaderInfo& board) {
    Close();
    CFindFailure failure(NotAttachedAtText(board.path));
    if (OpenOne(board, failure)) {
        m_opened = board;
        m_opened.inUse = false;
    }
    m_failureReason = IsOpen() != 0 ? std::string() : failure.Text();
    return IsOpen();
}

const BootloaderInfo& CHidChannel::Opened() const {
    static const BootloaderInfo kNone{std::string(), std::string(), std::string(), false};
    return IsOpen() != 0 ? m_opened : kNone;
}
