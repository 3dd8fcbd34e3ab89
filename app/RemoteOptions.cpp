// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RemoteOptions.h"

#include "app/TempoRange.h"

#include <charconv>

namespace {
// Turns the command line into a RemoteRequest, or into one error text. isRemoteOption looks at the
// first argument alone to tell commands from a file to play; parseRemoteOptions then reads all the
// arguments. Each error return carries an empty command list, so a mistake in the last option also
// drops the good ones before it.
const std::string RangeText = std::to_string(SlowestTempo) + " to " + std::to_string(FastestTempo);

// A whole number of BPM, all of the text; none for "90.5", "90x", "" or overflow.
bool readWholeNumber(const std::string& text, long long& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars skips no spaces and takes no plus sign, so " 90" and "+90" fail here; "-5" is
    // read and left to the range check.
    return !text.empty() && error == std::errc() && stop == end;
}
} // namespace

bool isRemoteOption(const std::string& firstArgument)
{
    return firstArgument == "--tap" || firstArgument == "--start" || firstArgument == "--stop" ||
           firstArgument == "--toggle" || firstArgument == "--tempo" ||
           firstArgument.starts_with("--tempo=");
}

RemoteRequest parseRemoteOptions(const std::vector<std::string>& arguments)
{
    using Kind = RemoteCommand::Kind;
    RemoteRequest request;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--tap")
            request.commands.push_back({Kind::Tap});
        else if (option == "--start")
            request.commands.push_back({Kind::Start});
        else if (option == "--stop")
            request.commands.push_back({Kind::Stop});
        else if (option == "--toggle")
            request.commands.push_back({Kind::Toggle});
        else if (option == "--tempo" || option.starts_with("--tempo=")) {
            std::string value;
            if (option != "--tempo")
                value = option.substr(std::string("--tempo=").size());
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                return {{}, "--tempo needs a tempo, a whole number from " + RangeText};
            long long tempo = 0;
            if (!readWholeNumber(value, tempo))
                return {{}, "--tempo " + value + ": not a whole number from " + RangeText};
            // Compared as long long, before the cast to int32_t: 4294967386 would otherwise wrap
            // to 90 and pass.
            if (tempo < SlowestTempo || tempo > FastestTempo)
                return {{},
                        "--tempo " + value + ": outside the metronome's range, " + RangeText +
                            " BPM"};
            request.commands.push_back({Kind::Tempo, int32_t(tempo)});
        } else
            return {{}, "unknown option '" + option + "' (tempivo --help lists the options)"};
    }
    return request;
}
