#pragma once
// One line of zelvor-uhid-bootloader's --log file: what the device made of one request frame.
//
//   t=1.234 command=3 name=program request=5 attempt=1 length=245 crc=good records=11
//   answer=answered
//
// t: seconds since the device started; command: the message's first byte; request and
// attempt: the request's number among those of its command and its re-send count (0 for a
// damaged frame, which is no request); length: the frame on the wire, SOH to EOT; crc: good or
// bad; records: only for program requests; answer: answered, dropped (a fault swallowed it),
// none (the command has no answer) or rejected (damaged or malformed, so no answer).

#include <cstdint>
#include <string>

#include "sim/sim_device.h"

std::string FormatRequestLine(const SimRequestRecord& record, std::uint32_t startMs);

// The command's name: version, erase, program, crc, silent, or unknown.
const char* CommandName(std::uint8_t command);
