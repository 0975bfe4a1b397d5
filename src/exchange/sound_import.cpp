#include "exchange/sound_import.h"

#include "audio/riff_reader.h"
#include "exchange/sound_convert.h"
#include "exchange/sound_guard.h"
#include "store/database.h"
#include "store/edit_scope.h"
#include "store/library_tables.h"

#include <sndfile.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Frames decoded at a time: large enough that the store's writes stay few,
// small enough that an hour of sound never sits in memory.
constexpr sf_count_t PieceFrames = 65536;
constexpr size_t FilePieceBytes = size_t{1} << 20;
constexpr uint32_t WaveHeaderBytes = 44;
// The most channels a sound may have to be mixed down.
constexpr int MostChannels = 16;

constexpr const char* NotANumber = "the file is damaged: some of its samples are not numbers";

// Raised by a progress callback's refusal, and caught where the file's
// transaction is given up.
struct TImportCancelled {};

std::string LowerExtension(const fs::path& file)
{
    std::string ext = file.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

[[noreturn]] void Unreadable(const fs::path& file, const std::string& why)
{
    throw ESoundImportError(file.filename().string() + ": " + why);
}

// Codings whose frame count the file states truly: the lossless ones, and
// Ogg's, whose last page tells the exact sample count. The frames of any
// other (MP3 above all) are counted by decoding them.
bool IsCountKnown(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return true;
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
        return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    default:
        return false;
    }
}

// 24 bits keep what a deeper source holds; everything else fits in 16.
int StoredBits(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return 24;
    default:
        return 16;
    }
}

// The decoder on a regular file whose container passed the checks, drawing
// at most as many frames as a file of its size can hold.
class TSoundSource {
public:
    explicit TSoundSource(const fs::path& file) : m_file(file), m_data(file), m_most(MostFramesFor(m_data.Size()))
    {
        CheckSoundContainer(file, m_data);
        m_handle = sf_open_fd(m_data.Descriptor(), SFM_READ, &m_info, SF_FALSE);
        // An MP3 that does not begin with a frame or a tag is known by its
        // name alone; the name was just seen to be a regular file.
        if (!m_handle && sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT && LowerExtension(file) == "mp3") {
            m_info = {};
            m_handle = sf_open(file.c_str(), SFM_READ, &m_info);
        }
        if (!m_handle)
            Unreadable(file, std::string("not a sound file this program can read (") + sf_strerror(nullptr) + ")");
        if (m_info.channels < 1 || m_info.samplerate < 1) {
            sf_close(m_handle);
            Unreadable(file, "the file states no channels or no sample rate");
        }
        try {
            if ((m_info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
                CheckMpegFrames(file, m_data);
            if (m_info.frames > m_most && m_info.frames < SF_COUNT_MAX)
                Unreadable(file, "the file is damaged: it states " + std::to_string(m_info.frames) +
                                     " frames, more than its " + std::to_string(m_data.Size()) + " bytes can hold");
        } catch (...) {
            sf_close(m_handle);
            throw;
        }
    }
    ~TSoundSource() { sf_close(m_handle); }
    TSoundSource(const TSoundSource&) = delete;
    TSoundSource& operator=(const TSoundSource&) = delete;

    const SF_INFO& Info() const { return m_info; }
    // Up to `frames` frames, normalised to [-1, 1]; 0 at the end.
    sf_count_t Read(double* buffer, sf_count_t frames)
    {
        const sf_count_t got = sf_readf_double(m_handle, buffer, frames);
        if (got < frames && sf_error(m_handle) != SF_ERR_NO_ERROR)
            Unreadable(m_file, std::string("the file is damaged (") + sf_strerror(m_handle) + ")");
        m_drawn += std::max<sf_count_t>(got, 0);
        if (m_drawn > m_most)
            Unreadable(m_file, "the file is damaged: it yields more frames than its " + std::to_string(m_data.Size()) +
                                   " bytes can hold");
        return std::max<sf_count_t>(got, 0);
    }

private:
    fs::path m_file;
    TSoundFile m_data;
    const int64_t m_most;
    int64_t m_drawn = 0;
    SF_INFO m_info{};
    SNDFILE* m_handle = nullptr;
};

void PutLe16(uint8_t* at, uint16_t v)
{
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* at, uint32_t v)
{
    PutLe16(at, uint16_t(v));
    PutLe16(at + 2, uint16_t(v >> 16));
}

// The canonical 44-byte header of a PCM image: RIFF, a 16-byte fmt chunk
// and the data chunk, nothing else; an odd data chunk is followed by its
// pad byte, which the RIFF size counts.
std::array<uint8_t, WaveHeaderBytes> WaveHeader(int channels, int rate, int bits, uint32_t dataBytes)
{
    std::array<uint8_t, WaveHeaderBytes> h{};
    const uint16_t blockAlign = uint16_t(channels * (bits / 8));
    std::memcpy(&h[0], "RIFF", 4);
    PutLe32(&h[4], 36 + dataBytes + (dataBytes & 1));
    std::memcpy(&h[8], "WAVEfmt ", 8);
    PutLe32(&h[16], 16);
    PutLe16(&h[20], WAVE_FORMAT_PCM);
    PutLe16(&h[22], uint16_t(channels));
    PutLe32(&h[24], uint32_t(rate));
    PutLe32(&h[28], uint32_t(rate) * blockAlign);
    PutLe16(&h[32], blockAlign);
    PutLe16(&h[34], uint16_t(bits));
    std::memcpy(&h[36], "data", 4);
    PutLe32(&h[40], dataBytes);
    return h;
}

// Normalised samples as little-endian whole samples of `bits`, scaled by
// `gain`, rounded and held within full scale; a sample that is no number
// is silence (the decoders refuse such files before they get here).
void Quantise(const double* in, size_t count, double gain, int bits, uint8_t* out)
{
    const double scale = gain * double(1 << (bits - 1));
    const double lowest = -double(1 << (bits - 1)), highest = double(1 << (bits - 1)) - 1;
    const auto whole = [&](double sample) {
        const double v = std::nearbyint(sample * scale);
        return std::isnan(v) ? 0 : int32_t(std::clamp(v, lowest, highest));
    };
    if (bits == 16) {
        for (size_t i = 0; i < count; ++i) {
            const int32_t v = whole(in[i]);
            out[2 * i] = uint8_t(v);
            out[2 * i + 1] = uint8_t(v >> 8);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const int32_t v = whole(in[i]);
        out[3 * i] = uint8_t(v);
        out[3 * i + 1] = uint8_t(v >> 8);
        out[3 * i + 2] = uint8_t(v >> 16);
    }
}

// The file's frames as whole-sample pieces of the stored image, decoded
// and converted on a thread of its own so that decoding and the store's
// writes overlap; at most a few pieces wait, so memory stays bounded. The
// stored frames of exactly `frames` source frames, or the decoder's failure.
class TPieceDecoder {
public:
    TPieceDecoder(const fs::path& file, int64_t frames, const TConversion& plan, int bits, double gain)
        : m_file(file), m_frames(frames), m_plan(plan), m_bits(bits), m_gain(gain), m_thread([this] { Run(); })
    {
    }
    ~TPieceDecoder()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    TPieceDecoder(const TPieceDecoder&) = delete;
    TPieceDecoder& operator=(const TPieceDecoder&) = delete;

    // The next piece; empty after the last. Raises what the decoder raised.
    std::vector<uint8_t> Next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        if (m_ready.empty()) {
            if (m_error)
                std::rethrow_exception(m_error);
            return {};
        }
        std::vector<uint8_t> piece = std::move(m_ready.front());
        m_ready.pop_front();
        m_changed.notify_all();
        return piece;
    }

private:
    static constexpr size_t MostWaiting = 3;

    // Queues the converted samples as one piece; false when told to stop.
    bool Hand(const std::vector<double>& samples)
    {
        if (samples.empty())
            return true;
        std::vector<uint8_t> piece(samples.size() * size_t(m_bits / 8));
        Quantise(samples.data(), samples.size(), m_gain, m_bits, piece.data());
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready.size() < MostWaiting || m_stop; });
        if (m_stop)
            return false;
        m_ready.push_back(std::move(piece));
        m_changed.notify_all();
        return true;
    }

    void Run()
    {
        try {
            TSoundSource source(m_file);
            TSoundConverter converter(m_plan, m_frames);
            std::vector<double> buffer(size_t(PieceFrames) * m_plan.SourceChannels);
            for (int64_t done = 0; done < m_frames;) {
                const sf_count_t want = sf_count_t(std::min<int64_t>(PieceFrames, m_frames - done));
                const sf_count_t got = source.Read(buffer.data(), want);
                if (got <= 0)
                    Unreadable(m_file, "the file is damaged: it ends after " + std::to_string(done) + " of its " +
                                           std::to_string(m_frames) + " frames");
                if (!AllFinite(buffer.data(), size_t(got) * m_plan.SourceChannels))
                    Unreadable(m_file, NotANumber);
                done += got;
                if (!Hand(converter.Push(buffer.data(), size_t(got))))
                    return;
            }
            if (!Hand(converter.Finish()))
                return;
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }

    const fs::path m_file;
    const int64_t m_frames;
    const TConversion m_plan;
    const int m_bits;
    const double m_gain;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_ready;
    bool m_done = false, m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread; // last: started once everything above is made
};

// A size for the user: whole kB below a megabyte, MB with a tenth below a
// hundred, whole MB above.
std::string SizeText(uint64_t bytes)
{
    constexpr uint64_t Mega = uint64_t{1} << 20;
    if (bytes < Mega)
        return std::to_string((bytes + 1023) / 1024) + " kB";
    const uint64_t tenths = (bytes * 10 + Mega / 2) / Mega;
    if (tenths >= 1000 || tenths % 10 == 0)
        return std::to_string(tenths / 10) + " MB";
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// What the store writes beside a sound's image: the write-ahead log holds a
// second copy of its pages until the next checkpoint, and the table's own
// pages and the log's frames come on top.
constexpr uint64_t SoundRoomMargin = uint64_t{4} << 20;
// A row holds its name and numbers beside the image, within the store's
// largest value.
constexpr int64_t RowRoom = 4096;

// Refuses, naming the file, an image the store or its disk cannot keep.
void CheckRoom(TLibraryTables& tables, const fs::path& file, uint64_t size, const TFreeSpaceQuery& freeSpace)
{
    const int64_t most = std::min<int64_t>(tables.tblSounds->MaxBlobSize() - RowRoom, int64_t{0xFFFFFFFF});
    if (size > uint64_t(std::max<int64_t>(most, 0)))
        throw EPackageRoomError("The sound \"" + file.filename().string() + "\" takes " + SizeText(size) +
                                " as a wave; the library keeps samples of at most " + SizeText(uint64_t(most)) + ".");
    const uint64_t freeBytes = freeSpace(tables.Database.Directory());
    const uint64_t needed = 2 * size + SoundRoomMargin;
    if (freeBytes < needed)
        throw EPackageRoomError("There is not enough free disk space to import \"" + file.filename().string() +
                                "\": its sound takes " + SizeText(size) + ", storing it takes " + SizeText(needed) +
                                " with the library's log, and " + SizeText(freeBytes) +
                                " are free where the library is kept.");
}

// A new SoundCatalog row whose Sound blob is `size` zero bytes, then filled
// in place by `fill`; the table's cursor is left on it.
int32_t AppendSound(TLibraryTables& t, const std::string& name, int32_t category, uint32_t size,
                    const std::function<void(TBlobWriter&)>& fill)
{
    {
        TEditScope append(*t.tblSounds, TEditScope::Append);
        t.tblSoundsName->SetAsString(name);
        t.tblSoundsCategory->SetAsInteger(category);
        t.tblSounds->WriteZeroBlob("Sound", size);
        append.Post();
    }
    TBlobWriter writer = t.tblSounds->OpenBlobWriter("Sound");
    fill(writer);
    return t.tblSoundsRecordNo->AsInteger();
}

// Tells the progress how far, raising TImportCancelled on its refusal.
void Report(const TSoundImportProgress& progress, double done)
{
    if (progress && !progress(std::clamp(done, 0.0, 1.0)))
        throw TImportCancelled{};
}

TImportedSound StoreFileAsItIs(TLibraryTables& tables, const fs::path& file, const TSoundImportOptions& options,
                               const TSoundImportProgress& progress, const TFreeSpaceQuery& freeSpace)
{
    const TSoundFile in(file);
    const uint64_t size = in.Size();
    CheckRoom(tables, file, size, freeSpace);
    TImportedSound sound{0, file.filename().string(), false, {}};
    sound.SoundNo = AppendSound(tables, sound.Name, options.Category, uint32_t(size), [&](TBlobWriter& writer) {
        std::vector<uint8_t> piece(FilePieceBytes);
        for (uint64_t done = 0; done < size;) {
            const size_t want = size_t(std::min<uint64_t>(piece.size(), size - done));
            if (in.ReadAt(done, piece.data(), want) != want)
                Unreadable(file, "the file could not be read to its end");
            writer.Write(piece.data(), want);
            done += want;
            Report(progress, double(done) / double(size));
        }
    });
    return sound;
}

TChannelOrder ChannelOrder(int format)
{
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_OGG:
        return TChannelOrder::Vorbis;
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_FLAC:
    case SF_FORMAT_CAF:
        return TChannelOrder::Wave;
    default:
        return TChannelOrder::Unknown;
    }
}

bool IsFloat(int format)
{
    const int coding = format & SF_FORMAT_SUBMASK;
    return coding == SF_FORMAT_FLOAT || coding == SF_FORMAT_DOUBLE;
}

// Refuses a rate the import takes no sound at, naming it.
void CheckRate(const fs::path& file, int rate)
{
    if (rate < LowestImportRate)
        Unreadable(file, "its sample rate of " + std::to_string(rate) + " Hz is too low to be played; a sample needs " +
                             std::to_string(LowestImportRate) + " Hz or more");
    if (rate > HighestImportRate)
        Unreadable(file, "its sample rate of " + std::to_string(rate) + " Hz is beyond the " +
                             std::to_string(HighestImportRate) + " Hz a sample may have");
}

std::string Duration(double seconds)
{
    const auto whole = int64_t(seconds);
    return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

// Refuses a sound whose stored image would be longer than the store keeps
// in one blob, naming its length and the limit.
void CheckLength(const fs::path& file, const TConversion& plan, int64_t frames, int64_t mostBytes, int bits)
{
    const uint64_t frameBytes = uint64_t(plan.Channels) * uint64_t(bits / 8);
    const uint64_t dataBytes = uint64_t(plan.StoredFrames(frames)) * frameBytes;
    const uint64_t imageBytes = WaveHeaderBytes + dataBytes + (dataBytes & 1);
    if (imageBytes <= uint64_t(mostBytes))
        return;
    const double most = double((uint64_t(mostBytes) - WaveHeaderBytes) / frameBytes) / plan.Rate;
    Unreadable(file, "it lasts " + Duration(double(frames) / plan.SourceRate) + ", and stored it would take " +
                         std::to_string(imageBytes) + " bytes, more than the " + std::to_string(mostBytes) +
                         " bytes the library keeps of one sample (" + Duration(most) + " of a " +
                         (plan.Channels > 1 ? "stereo" : "mono") + " sample at " + std::to_string(plan.Rate) + " Hz)");
}

// "NAME" was A, B and C.
std::string Summary(const fs::path& file, const std::vector<std::string>& changes)
{
    if (changes.empty())
        return {};
    // Appended piece by piece: GCC 12 at -O3 reports a false overflow in
    // the temporaries of std::string's operator+ here.
    std::string text = "\"";
    text.append(file.filename().string()).append("\" was ");
    for (size_t i = 0; i < changes.size(); ++i)
        text.append(i == 0 ? "" : i + 1 == changes.size() ? " and " : ", ").append(changes[i]);
    return text.append(".");
}

TImportedSound StoreDecoded(TLibraryTables& tables, const fs::path& file, const TSoundImportOptions& options,
                            const TSoundImportProgress& progress, const TFreeSpaceQuery& freeSpace)
{
    SF_INFO info;
    TConversion plan;
    int64_t frames = 0;
    TLevelling level;
    bool firstPass = false;
    {
        TSoundSource source(file);
        info = source.Info();
        if (info.channels > MostChannels)
            Unreadable(file, "it has " + std::to_string(info.channels) + " channels; at most " +
                                 std::to_string(MostChannels) + " are mixed down to stereo");
        CheckRate(file, info.samplerate);
        plan = PlanConversion(info.channels, info.samplerate, ChannelOrder(info.format));
        const bool trusted = IsCountKnown(info.format) && info.frames > 0 && info.frames < SF_COUNT_MAX;
        frames = trusted ? info.frames : 0;
        if (trusted)
            CheckLength(file, plan, frames, tables.tblSounds->MaxBlobSize(), StoredBits(info.format));
        // The level is measured on the sound as stored whenever it is to be
        // evened out or could come out beyond full scale.
        const bool measured =
            options.LoudnessLufs.has_value() || IsFloat(info.format) || plan.MixesDown() || plan.Resamples();
        firstPass = !trusted || measured;
        if (firstPass) {
            std::unique_ptr<TLevelMeter> meter;
            std::unique_ptr<TSoundConverter> converter;
            if (measured) {
                meter = TLevelMeter::Make(plan.Channels, plan.Rate);
                if (!meter)
                    Unreadable(file, "its loudness cannot be measured at " + std::to_string(plan.Rate) + " Hz");
                converter = std::make_unique<TSoundConverter>(plan, trusted ? frames : -1);
            }
            const auto measure = [&](const std::vector<double>& samples) {
                if (!samples.empty() && !meter->Add(samples.data(), samples.size() / size_t(plan.Channels)))
                    throw std::bad_alloc();
            };
            std::vector<double> buffer(size_t(PieceFrames) * info.channels);
            const double estimate = double(std::max<sf_count_t>(info.frames, 1));
            int64_t counted = 0;
            for (sf_count_t got; (got = source.Read(buffer.data(), PieceFrames)) > 0;) {
                if (!AllFinite(buffer.data(), size_t(got) * info.channels))
                    Unreadable(file, NotANumber);
                if (meter)
                    measure(converter->Push(buffer.data(), size_t(got)));
                counted += got;
                Report(progress, 0.5 * std::min(double(counted) / estimate, 0.99));
            }
            if (trusted && counted < frames)
                Unreadable(file, "the file is damaged: it ends after " + std::to_string(counted) + " of its " +
                                     std::to_string(frames) + " frames");
            if (!trusted)
                frames = counted;
            if (meter) {
                measure(converter->Finish());
                level = LevelFor(*meter, options.LoudnessLufs ? &*options.LoudnessLufs : nullptr);
            }
        }
    }
    if (frames <= 0)
        Unreadable(file, "the file holds no sound");
    const int bits = StoredBits(info.format);
    CheckLength(file, plan, frames, tables.tblSounds->MaxBlobSize(), bits);
    const uint64_t frameBytes = uint64_t(plan.Channels) * (bits / 8);
    const uint64_t dataBytes = uint64_t(plan.StoredFrames(frames)) * frameBytes;
    const uint64_t imageBytes = WaveHeaderBytes + dataBytes + (dataBytes & 1);
    CheckRoom(tables, file, imageBytes, freeSpace);

    TImportedSound sound{0, file.stem().string(), true, {}};
    std::vector<std::string> changes = plan.Changes();
    if (!level.Change.empty())
        changes.push_back(level.Change);
    sound.Summary = Summary(file, changes);
    const double before = firstPass ? 0.5 : 0.0;
    sound.SoundNo = AppendSound(tables, sound.Name, options.Category, uint32_t(imageBytes), [&](TBlobWriter& writer) {
        const auto header = WaveHeader(plan.Channels, plan.Rate, bits, uint32_t(dataBytes));
        writer.Write(header.data(), header.size());
        TPieceDecoder decoder(file, frames, plan, bits, level.Gain);
        uint64_t written = 0;
        for (std::vector<uint8_t> piece; !(piece = decoder.Next()).empty();) {
            writer.Write(piece.data(), piece.size());
            written += piece.size();
            Report(progress, before + (1.0 - before) * double(written) / double(dataBytes));
        }
        // The pad byte is the zero the blob was made with.
    });
    return sound;
}

// True unless a float WAV peaks beyond full scale, where the mixer would
// clip it; a sample that is no number is damage.
bool WithinFullScale(const fs::path& file, const TWaveInfo& wave)
{
    // An extensible format names its coding in its sub-format's first word.
    const uint16_t tag = wave.Format->wFormatTag;
    const uint16_t coding = tag == WAVE_FORMAT_EXTENSIBLE ? wave.Format.Word(24) : tag;
    if (coding != WAVE_FORMAT_IEEE_FLOAT)
        return true;
    TSoundSource source(file);
    const size_t channels = size_t(source.Info().channels);
    std::vector<double> buffer(size_t(PieceFrames) * channels);
    for (sf_count_t got; (got = source.Read(buffer.data(), PieceFrames)) > 0;) {
        const size_t count = size_t(got) * channels;
        if (!AllFinite(buffer.data(), count))
            Unreadable(file, NotANumber);
        for (size_t i = 0; i < count; ++i)
            if (std::abs(buffer[i]) > 1.0)
                return false;
    }
    return true;
}

} // namespace

const std::vector<std::string>& ImportableSoundExtensions()
{
    static const std::vector<std::string> extensions{"wav",  "flac", "ogg", "oga", "opus", "mp3", "aif",
                                                     "aiff", "aifc", "w64", "caf", "au",   "snd"};
    return extensions;
}

bool IsImportableSoundFile(const std::string& fileName)
{
    const std::string ext = LowerExtension(fs::path(fileName));
    const auto& all = ImportableSoundExtensions();
    return !ext.empty() && std::find(all.begin(), all.end(), ext) != all.end();
}

TImportedSound ImportSoundFile(TLibraryTables& tables, const fs::path& file, const TSoundImportOptions& options,
                               const TSoundImportProgress& progress, const TFreeSpaceQuery& freeSpace)
{
    if (IsUnreadSoundFile(file.filename().string()))
        Unreadable(file, "this kind of sound file is not read; convert it to WAV, FLAC, Ogg or MP3 first");
    TSoundFile{file}; // a pipe or a device is refused before anything waits on it
    bool asItIs = false;
    if (LowerExtension(file) == "wav" && !options.LoudnessLufs) {
        try {
            // A WAV the device cannot play as it is, or a float one that
            // would clip, is converted like any other file.
            const std::optional<TWaveInfo> wave = ReadWaveFileInfo(file);
            asItIs = wave && WavePlaysAsItIs(*wave) && WithinFullScale(file, *wave);
        } catch (const EMMWaveError& e) {
            Unreadable(file, e.Message());
        }
    }
    try {
        TStoreTransaction transaction(tables.Database);
        const TImportedSound sound = asItIs ? StoreFileAsItIs(tables, file, options, progress, freeSpace)
                                            : StoreDecoded(tables, file, options, progress, freeSpace);
        transaction.Commit();
        return sound;
    } catch (...) {
        // The rolled-back row must not linger in the table's rows.
        try {
            tables.tblSounds->Refresh();
        } catch (...) {
        }
        try {
            throw;
        } catch (const TImportCancelled&) {
            return {};
        }
    }
}

std::optional<TStoredSoundShape> StoredSoundShape(TLibraryTables& tables, int32_t soundNo)
{
    sqlite3* db = tables.Database.Handle();
    const std::string table = tables.tblSounds->TableName();
    sqlite3_stmt* stmt = nullptr;
    int64_t rowId = 0;
    if (sqlite3_prepare_v2(db, ("SELECT rowid FROM \"" + table + "\" WHERE RecordNo = ?").c_str(), -1, &stmt,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_int(stmt, 1, soundNo);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            rowId = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    if (rowId == 0)
        return std::nullopt;
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", table.c_str(), "Sound", rowId, 0, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return std::nullopt;
    }
    std::unique_ptr<sqlite3_blob, int (*)(sqlite3_blob*)> closer(blob, sqlite3_blob_close);
    const int64_t size = sqlite3_blob_bytes(blob);
    // The header is read from the blob's front; chunks before the data that
    // outgrow the first piece make the piece grow, within a bound.
    for (int64_t piece = 65536; piece <= (int64_t{16} << 20); piece *= 4) {
        std::vector<uint8_t> head(size_t(std::min(piece, size)));
        if (head.empty() || sqlite3_blob_read(blob, head.data(), int(head.size()), 0) != SQLITE_OK)
            return std::nullopt;
        const std::optional<TWaveInfo> info = ReadWaveInfo(head);
        if (info && info->DataOffset >= 8) {
            const WAVEFORMATEX& f = info->Format.Header();
            uint32_t stated = 0;
            std::memcpy(&stated, &head[info->DataOffset - 4], 4);
            const uint64_t dataBytes = std::min<uint64_t>(stated, uint64_t(size) - info->DataOffset);
            TStoredSoundShape shape;
            shape.Rate = int(f.nSamplesPerSec);
            shape.Channels = f.nChannels;
            shape.Bits = f.wBitsPerSample;
            if (f.nAvgBytesPerSec > 0)
                shape.Seconds = double(dataBytes) / f.nAvgBytesPerSec;
            return shape;
        }
        if (piece >= size)
            return std::nullopt;
    }
    return std::nullopt;
}
