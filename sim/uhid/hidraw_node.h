#pragma once
// Finding the hidraw node that the kernel made for one HID device, by the unique text it was
// created with (HID_UNIQ in its sysfs uevent). uhid adds the device from a worker, some tens
// of milliseconds after UHID_CREATE2, so callers ask again until it is there.

#include <string>

// "/dev/hidrawN" of the device whose HID_UNIQ equals uniq, or "" when there is none (yet).
// sysClassHidraw is the class folder to search (a test's own tree in tests).
std::string FindHidrawNode(const std::string& uniq,
                           const std::string& sysClassHidraw = "/sys/class/hidraw");
