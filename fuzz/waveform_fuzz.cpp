// links: ambitone_audio
// A stored image drawn as the ending-pop repair draws it: the PCM plan and
// fill that every sound buffer of the mixer goes through, then the
// envelope, and the seconds an image plays. Arbitrary bytes, and the same
// bytes as the chunk list of a RIFF WAVE image; the first byte chooses how
// many columns. The envelope has one peak per column or none, each within
// full scale; the seconds are -1 or what the data holds.
#include "audio/waveform.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Draw(const std::vector<uint8_t>& image, int columns)
{
    const std::vector<TWaveformPeak> peaks = WaveformPeaks(image, columns);
    Check(peaks.empty() || peaks.size() == static_cast<size_t>(columns));
    for (const TWaveformPeak& p : peaks)
        Check(p.Low >= -1 && p.Low <= p.High && p.High <= 1);
    const double seconds = PlayableSeconds(image);
    Check(seconds == -1 || (std::isfinite(seconds) && seconds >= 0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int columns = 1 + data[0] % 64;
    const std::vector<uint8_t> raw(data + 1, data + size);
    Draw(raw, columns);

    std::vector<uint8_t> wrapped = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const uint32_t riffSize = static_cast<uint32_t>(raw.size() + 4);
    std::memcpy(wrapped.data() + 4, &riffSize, 4);
    wrapped.insert(wrapped.end(), raw.begin(), raw.end());
    Draw(wrapped, columns);
    return 0;
}
