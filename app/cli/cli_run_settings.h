#pragma once
// The settings of one board's run as the terminal tool's command line asks for them: shared by
// the single run, --loop and --all, so that a board is run the same way whichever of them
// runs it. Each caller then sets only what is its own (the board's path, the wait, the loop's
// board number, the program's name in the run log).

#include <string>

#include "app/cli/cli_options.h"
#include "app/run_settings.h"

// The firmware file that options name (or the fixed name beside the program), loaded and
// checked once for runs over several boards; null when it cannot be loaded (a run then loads it
// itself, and reports why as a single run would).
FirmwareSnapshotPtr LoadFirmwareOnce(const CliOptions& options);

// The run on choice over devices, with the plan, the USB identity and the firmware that
// options name; firmware: the snapshot loaded once (null: the run loads the file itself);
// runLogFolder: where the run's log goes (empty: none). The program is the terminal tool's.
RunSettings SettingsFor(const CliOptions& options, const CHidContext& devices,
                        const BoardChoice& choice, const FirmwareSnapshotPtr& firmware,
                        const std::string& runLogFolder);
