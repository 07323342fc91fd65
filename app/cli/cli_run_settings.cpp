/*
 * Turns the parsed command line into what a run needs: a firmware snapshot loaded ahead, and a
 * RunSettings filled the same way for each caller.
 */
#include "app/cli/cli_run_settings.h"

#include "app/cli/tally.h"
#include "firmware/executable_directory.h"
#include "firmware/hex_file.h"

FirmwareSnapshotPtr LoadFirmwareOnce(const CliOptions& options) {
    CHexFile file;
    file.SetDirectory(ExecutableDirectory());
    const bool loaded =
        options.firmwarePath.empty() ? file.Open() : file.OpenPath(options.firmwarePath);
    // The null pointer is the only sign of a failed load; nothing is reported here.
    return loaded ? file.Snapshot() : nullptr;
}

RunSettings SettingsFor(const CliOptions& options, const CHidContext& devices,
                        const BoardChoice& choice, const FirmwareSnapshotPtr& firmware,
                        const std::string& runLogFolder) {
    RunSettings settings;
    settings.devices = devices;
    settings.vendorId = options.vendorId;
    settings.productId = options.productId;
    settings.board = choice;
    settings.plan = options.plan;
    // Only one of directory and path is set; the other keeps its default.
    if (options.firmwarePath.empty()) {
        settings.firmwareDirectory = ExecutableDirectory();
    } else {
        settings.firmwarePath = options.firmwarePath;
    }
    settings.firmware = firmware;
    settings.runLogFolder = runLogFolder;
    settings.program = kCliProgramName;
    return settings;
}
