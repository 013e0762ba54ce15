#pragma once

// Remote sessions on the simulated Mac: someone logged in over SSH or
// watching the screen over Screen Sharing. An open session shows as an
// established TCP connection in the Mac's netstat (local port 22 or 5900)
// and, for SSH, as a login record in the login accounting database whose
// process is a real one (a small holder process that lives until the
// session closes, or until the simulated Mac's state directory is gone).

#include "Platform/Sim/Control.h"

#include <optional>
#include <string>
#include <vector>

namespace Sim {
struct MachineState;
}

namespace RemoteSessionsSim {

enum class Kind { ssh, screenSharing };
// "ssh", "screen sharing"
std::string kindText(Kind kind);

struct OpenOptions {
    Kind kind = Kind::ssh;
    std::string from = "10.0.0.5";  // the other computer's address
    bool socket = true;             // an established connection in netstat
    bool login = true;              // a login record (SSH only)
    bool stale = false;             // the record's process has already ended
};

struct Session {
    int id = 0;
    Kind kind = Kind::ssh;
    std::string from;
    int fromPort = 0;
    bool socket = true;
    bool login = false;
    int pid = 0;  // the login record's process; 0 without a record
    std::string line;
    bool operator==(const Session&) const = default;
};

struct Opened {
    Sim::Control::Result result = Sim::Control::Result::failed;
    std::optional<Session> session;
};

Opened open(const OpenOptions& options);
// notFound for an unknown id.
Sim::Control::Result close(int id);
// unchanged when none was open.
Sim::Control::Result closeAll();
std::vector<Session> sessions();

// The text the Mac's `netstat -an -p tcp` prints for the machine now.
std::string netstatText(Sim::MachineState& state);

// Gives `quillmoor-sim status` its lines and lets a reboot end the sessions.
void registerWithSimulatedMac();

}  // namespace RemoteSessionsSim
