#include "firmware/file_reader.h"

long CFileReader::Counted(long got, std::string& reason) {
    m_read += static_cast<std::size_t>(got);
    if (m_read > kMaxBytes) {
        reason = kFileTooLargeReason;  // it grew since it was opened
        return -1;
    }
    return got;
}
