#pragma once
// Plugging and unplugging in time: a list of events (at a moment, this device is plugged in
// with that attachment, or taken away) that is applied as a clock passes each one, the way an
// operator works a line of sockets. For tests on a virtual clock (boards come and go at chosen
// moments while a loop looks at the bus) and for the -sim programs' timed boards. The caller
// says when to apply it; it keeps no thread. Threads: one at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/sim_bus.h"

class SimDevice;

class CSimPlugSchedule {
public:
    struct Event {
        std::uint32_t atMs = 0;
        SimDevice* device = nullptr;
        bool plug = true;  // false: taken away
        // Plugging: how (identity, serial, location).
        CSimBus::Attachment attachment;
    };

    // The devices must outlive the schedule's use; bus, the schedule.
    explicit CSimPlugSchedule(CSimBus& bus) : m_bus(bus) {}

    // Adds an event; events of one moment apply in the order added.
    void Add(const Event& event);
    void Plug(std::uint32_t atMs, SimDevice& device, const CSimBus::Attachment& attachment) {
        Add({atMs, &device, true, attachment});
    }
    void Unplug(std::uint32_t atMs, SimDevice& device) { Add({atMs, &device, false, {}}); }

    // Applies every event not yet applied that is due at nowMs (in time order); returns how
    // many it applied.
    std::size_t ApplyDue(std::uint32_t nowMs);
    // True when every event has been applied.
    bool Done() const { return m_next == m_events.size(); }
    // The moment of the next event not yet applied (Done: none).
    std::uint32_t NextAtMs() const;

private:
    CSimBus& m_bus;
    std::vector<Event> m_events;  // in time order
    std::size_t m_next = 0;       // the first not applied
};
