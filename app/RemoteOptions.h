// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What `tempivo --tap`, `--start`, `--stop`, `--toggle` and `--tempo N` ask of
// the Tempivo that runs in the session, in the order given.
struct RemoteCommand {
    enum class Kind { Tap, Start, Stop, Toggle, Tempo };
    Kind kind;
    int32_t tempo = 0; // for Tempo: whole BPM, within the metronome's range
    bool operator==(const RemoteCommand&) const = default;
};

struct RemoteRequest {
    std::vector<RemoteCommand> commands;
    std::string error; // what is wrong with the command line, empty when nothing is
};

// Whether the first argument asks the running program to act (then every
// argument is an option); anything else is a file to play, as before.
bool isRemoteOption(const std::string& firstArgument);

// The options after the program's name. A tempo outside 50–200, one that is
// not a whole number, or an option not known, is an error and nothing is sent.
RemoteRequest parseRemoteOptions(const std::vector<std::string>& arguments);
