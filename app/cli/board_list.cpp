/*
 * Writes one line per listed bootloader to out, as text or JSON. The same listing supplies the
 * boards and, through failure, the reason there are none. Whether the list came back empty is the
 * only thing that decides the exit code.
 */
#include "app/cli/board_list.h"

#include <string>
#include <vector>

#include "app/cli/json_report.h"
#include "app/exit_codes.h"
#include "hid/find_failure.h"

int ListBoards(const CHidContext& devices, int vendorId, int productId, bool json, std::FILE* out,
               std::FILE* err) {
    CFindFailure failure(vendorId, productId);
    const std::vector<BootloaderInfo> boards = devices.List(vendorId, productId, &failure);
    for (const BootloaderInfo& board : boards) {
        std::string line;
        if (json) {
            line = "{\"event\":\"device\"" + CJsonReport::BoardMembers(board) + "}\n";
        } else {
            line = board.path + "  serial " + (board.serial.empty() ? "-" : board.serial) +
                   "  location " + board.location + (board.inUse ? "  in use" : "  free") + "\n";
        }
        std::fputs(line.c_str(), out);
    }
    if (boards.empty()) {
        if (json) {
            // JSON mode puts the reason on out, so a program reading the events there gets it too.
            std::fputs(("{\"event\":\"log\",\"text\":" + CJsonReport::Quote(failure.Text()) + "}\n")
                           .c_str(),
                       out);
        } else {
            std::fprintf(err, "%s\n", failure.Text().c_str());
        }
    }
    std::fflush(out);
    std::fflush(err);
    return boards.empty() ? kExitDevice : kExitSuccess;
}
