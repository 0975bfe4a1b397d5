// ambitone-tool render-scheme DATA_DIR TITLE OUT.(wav|flac|ogg): a stored
// scheme played from its start by the scheduler and rendered offline
// (render/scheme_render.h), with one line per scheduler event (a firing's
// with its drawn level, pitch and place) and the usual
// Name=value summary; a sample left out is named on standard error.
#include "base/error.h"
#include "render/scheme_render.h"
#include "tool/commands.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Appended to several parse errors so the user sees the full syntax again.
const char* const kUsage = "Usage: ambitone-tool render-scheme DATA_DIR TITLE OUT.(wav|flac|ogg) [--seconds S] "
                           "[--start HH:MM:SS.mmm] [--headphones] [--sleep-after S] [--room N]\n"
                           "  N: 0 None, 1 Room, 2 Hall, 3 Forest, 4 Cave, 5 Mountains, 6 Underwater\n";

// "HH:MM:SS" or "HH:MM:SS.mmm" to milliseconds since midnight.
int64_t ParseTimeOfDay(const std::string& text)
{
    // Returns -1 for a non-digit or for a position past the end, so a short or malformed field
    // fails the range check below.
    auto digits = [&](size_t at, size_t count) {
        int value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (i >= text.size() || text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // Only lengths 8 and 12 are accepted. Because the size test comes first, the reads of
    // characters 2, 5 and 8 stay within the text.
    const bool withMs = text.size() == 12;
    const bool shapeOk =
        (text.size() == 8 || withMs) && text[2] == ':' && text[5] == ':' && (!withMs || text[8] == '.');
    // A bad shape leaves every field at -1, so one check below throws for every kind of malformed
    // input.
    const int hours = shapeOk ? digits(0, 2) : -1, minutes = shapeOk ? digits(3, 2) : -1;
    const int seconds = shapeOk ? digits(6, 2) : -1, ms = !shapeOk ? -1 : withMs ? digits(9, 3) : 0;
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || ms < 0)
        throw EAmbitoneError("ambitone-tool: --start takes HH:MM:SS.mmm (UTC), not \"" + text + "\"");
    // "01:02:03.004" gives ((1*60+2)*60+3)*1000+4 = 3723004. The 60LL keeps the sum in 64-bit
    // arithmetic.
    return ((hours * 60LL + minutes) * 60 + seconds) * 1000 + ms;
}

const char* EventName(TPlaybackEvent event)
{
    switch (event) {
    case TPlaybackEvent::Fire:
        return "fire";
    case TPlaybackEvent::Repeat:
        return "repeat";
    case TPlaybackEvent::End:
        return "end";
    }
    // Reached only for a value outside the three named events.
    return "?";
}

TSchemeRenderOptions ParseSchemeOptions(const std::vector<std::string>& args)
{
    TSchemeRenderOptions options;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i past the option's value, so the loop does not read that value as a positional
        // argument. Throws, with the usage text, when the option is the last argument.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw EAmbitoneError("ambitone-tool: " + a + " needs a value\n" + kUsage);
            return args[++i];
        };
        if (a == "--seconds") {
            // Both this option and --sleep-after are parsed against the same kLongestRenderSeconds
            // bound.
            options.Seconds = ParseSecondsOption(value(), kLongestRenderSeconds);
        } else if (a == "--start") {
            options.StartMs = ParseTimeOfDay(value());
        } else if (a == "--headphones") {
            options.Headphones = true;
        } else if (a == "--sleep-after") {
            options.SleepAfter = ParseSecondsOption(value(), kLongestRenderSeconds);
        } else if (a == "--room") {
            const std::string& text = value();
            // Accepts one character from '0' up to RoomCount-1: "3" gives room 3, while "10" is
            // refused because of its length.
            if (text.size() != 1 || text[0] < '0' || text[0] >= '0' + RoomCount) {
                std::string message = "ambitone-tool: --room takes a number from 0 to 6, not \"";
                message += text;
                message += "\"\n";
                message += kUsage;
                throw EAmbitoneError(message);
            }
            options.Room = RoomFromNumber(text[0] - '0');
        } else if (a.rfind("--", 0) == 0) {
            throw EAmbitoneError("ambitone-tool: unknown option " + a + "\n" + kUsage);
        } else {
            positional.push_back(a);
        }
    }
    // Options may appear anywhere, but exactly three positional arguments must remain.
    if (positional.size() != 3)
        throw EAmbitoneError(kUsage);
    options.DataDir = positional[0];
    options.Title = positional[1];
    options.Out = positional[2];
    if (options.Out.empty())
        throw EAmbitoneError(kUsage);
    return options;
}

} // namespace

int RunRenderSchemeCommand(const std::vector<std::string>& args)
{
    // Parse errors are thrown out of this function, not caught here.
    TSchemeRenderOptions options = ParseSchemeOptions(args);
    options.OnEvent = [](int64_t ms, int row, TPlaybackEvent event, const TFiringDraw& drawn) {
        // Splits the time into whole seconds and three-digit milliseconds: 3723004 prints
        // "t=3723.004".
        std::printf("t=%lld.%03lld row=%d event=%s", static_cast<long long>(ms / 1000),
                    static_cast<long long>(ms % 1000), row, EventName(event));
        // A firing also tells what it drew.
        if (event == TPlaybackEvent::Fire)
            std::printf(" gain=%.2f pitch=%.3f x=%.3f y=%.3f z=%.3f take=%d", drawn.Gain, drawn.Pitch,
                        static_cast<double>(drawn.Position.X), static_cast<double>(drawn.Position.Y),
                        static_cast<double>(drawn.Position.Z), static_cast<int>(drawn.Take));
        // Every event line ends here, whether or not the firing fields were added.
        std::printf("\n");
    };
    options.OnSegment = [](int64_t ms, int row, const TSegmentStart& segment) {
        std::printf("%s\n", SegmentEventLine(ms, row, segment).c_str());
    };
    const TSchemeRenderResult r = RenderScheme(options);
    // A left-out sample only warns on stderr; the command still returns 0.
    for (const TRowLeftOut& row : r.LeftOut)
        std::fprintf(stderr, "Warning: the sample \"%s\" could not be loaded and was left out: %s\n", row.Sample.c_str(),
                     row.Why.c_str());
    // Seconds comes from Milliseconds / 1000.0 with three decimals, and LeftOutRows repeats the
    // number of warnings printed above.
    std::printf("Title=%s\nRows=%d\nSkippedRows=%d\nLoopLength=%d\nSampleRate=%d\nChannels=%d\nFrames=%lld\n"
                "Seconds=%.3f\nHeadphones=%s\nRoom=%s\nFadeIn=%d\nFadeOut=%d\nFires=%d\nRepeats=%d\nEnds=%d\nPeak=%d\n"
                "LeftOutRows=%d\n",
                options.Title.c_str(), r.Rows, r.Skipped, r.LoopLength, r.SampleRate, r.Channels,
                static_cast<long long>(r.Frames), r.Milliseconds / 1000.0, options.Headphones ? "true" : "false",
                RoomName(r.Settings.Room), r.Settings.FadeIn, r.Settings.FadeOut, r.Fires, r.Repeats, r.Ends, r.Peak, static_cast<int>(r.LeftOut.size()));
    return 0;
}
