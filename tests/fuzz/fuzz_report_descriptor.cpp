// Feeds arbitrary bytes to the report descriptor parser, as a device's descriptor reaches the
// search, and checks what it promises: it reads nothing outside the descriptor (the sanitizers
// see to that), the sizes it gives are those of reports that can exist, and a descriptor it
// refuses leaves the sizes untouched.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hid/report_descriptor.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Possible(int bytes) {
    return bytes >= 0 && bytes <= 65535;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HidReportSizes sizes{-1, -2, -3, true};
    if (ParseReportSizes(data, size, sizes)) {
        Check(Possible(sizes.inputBytes) && Possible(sizes.outputBytes) &&
              Possible(sizes.featureBytes));
        // The same bytes give the same sizes.
        HidReportSizes again;
        Check(ParseReportSizes(data, size, again));
        Check(again.inputBytes == sizes.inputBytes && again.outputBytes == sizes.outputBytes &&
              again.featureBytes == sizes.featureBytes && again.reportIds == sizes.reportIds);
    } else {
        Check(sizes.inputBytes == -1 && sizes.outputBytes == -2 && sizes.featureBytes == -3 &&
              sizes.reportIds);
    }
    return 0;
}
