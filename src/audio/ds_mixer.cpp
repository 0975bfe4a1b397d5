/*
 * Plays sound records through one platform device that the mixer opens on first need and closes
 * when told, or when a property change needs a reopen. Each TMMDSSoundBuffer is a record owned by
 * its channel; it caches volume, pan, frequency, pitch, boost, fade, dry and mute, and pushes them
 * to a platform buffer once the mixer lists it and builds one. Plays are counted: the first start
 * runs a timer whose EndPoll tops up streams and reports each play that ended, and the last end
 * stops it. Every end report can run handlers that destroy, remove or rebuild records, so each
 * step after a report rechecks the record's shared alive flag and whether it is still listed.
 * m_closing, m_reopening and m_destroying keep closes from nesting and keep reports quiet while
 * the mixer rebuilds or goes away.
 */
#include "audio/ds_mixer.h"

#include "audio/ds_channel.h"
#include "audio/mixer_errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Silence; volumes are held to MinVolume..0, so volume alone never amplifies (SetBoost does).
constexpr int32_t MinVolume = -10000;
constexpr int32_t MaxPan = 10000;
// Frequencies above this are held to it: 250000 becomes 100000.
constexpr int32_t MaxFrequency = 100000;
constexpr uint32_t PrimaryFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;  // 0xC1
constexpr uint32_t Primary3DFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME; // 0x91

// Both the product name while no device is chosen and the message OpenDevice raises when too few
// devices are listed.
const char* const NoDevices = "No DirectSound playing devices found";

// Any result other than DS_OK becomes an EDirectSoundError that carries the code.
void Check(TDSResult result)
{
    if (result != DS_OK)
        throw EDirectSoundError(result);
}

// A status the platform cannot give reads as idle: the buffer is then
// treated as having ended, which is what a caller can act on.
uint32_t StatusOf(ISoundBuffer& buffer)
{
    uint32_t status = 0;
    return buffer.GetStatus(status) == DS_OK ? status : 0;
}

// The 64-bit parameter lets callers pass any 32-bit value, signed or unsigned, without it wrapping
// before the clamp.
int32_t ClampVolume(int64_t volume)
{
    return static_cast<int32_t>(std::clamp<int64_t>(volume, MinVolume, 0));
}

int32_t ClampPan(int64_t pan)
{
    return static_cast<int32_t>(std::clamp<int64_t>(pan, -MaxPan, MaxPan));
}

// Negative rates have no meaning and would reach the platform as huge
// unsigned ones; they mean the wave's own rate, like 0.
int32_t ClampFrequency(int64_t frequency)
{
    // GetFrequency answers unsigned; as int64, 3000000000 stays positive and clamps to 100000
    // instead of wrapping negative to 0.
    return static_cast<int32_t>(std::clamp<int64_t>(frequency, 0, MaxFrequency));
}

} // namespace

// ---- TMMDSSoundBuffer -----------------------------------------------------

TMMDSSoundBuffer::TMMDSSoundBuffer() : m_alive(std::make_shared<bool>(true)) {}

// Clearing the shared flag tells every holder of an m_alive copy (ReportEnd, RemoveBuffer,
// EndPoll, PlayBuffer) that the record is gone; Forget unlists it without a stop or a report.
TMMDSSoundBuffer::~TMMDSSoundBuffer()
{
    *m_alive = false;
    if (m_mixer)
        m_mixer->Forget(*this);
}

// While muted the platform holds MinVolume, not the chosen volume, so it is read back only when
// unmuted.
int32_t TMMDSSoundBuffer::Volume()
{
    if (m_platform && !m_muted)
        m_volume = ClampVolume(m_platform->GetVolume());
    return m_volume;
}

// While muted only the stored value changes; SetMuted sends it when the mute lifts.
void TMMDSSoundBuffer::SetVolume(int32_t volume)
{
    volume = ClampVolume(volume);
    if (volume == m_volume)
        return;
    m_volume = volume;
    if (m_platform && !m_muted)
        m_platform->SetVolume(m_volume);
}

// A platform buffer, when there is one, is the authority; its answer refreshes the cache.
int32_t TMMDSSoundBuffer::Panning()
{
    if (m_platform)
        m_panning = ClampPan(m_platform->GetPan());
    return m_panning;
}

void TMMDSSoundBuffer::SetPanning(int32_t panning)
{
    panning = ClampPan(panning);
    if (panning == m_panning)
        return;
    m_panning = panning;
    if (m_platform)
        m_platform->SetPan(m_panning);
}

int32_t TMMDSSoundBuffer::Frequency()
{
    if (m_platform)
        m_frequency = ClampFrequency(m_platform->GetFrequency());
    return m_frequency;
}

void TMMDSSoundBuffer::SetFrequency(int32_t frequency)
{
    frequency = ClampFrequency(frequency);
    if (frequency == m_frequency)
        return;
    m_frequency = frequency;
    if (m_platform)
        m_platform->SetFrequency(static_cast<uint32_t>(m_frequency));
}

// Zero, negative, infinite or NaN factors mean 1. Unlike the other setters, equal values are sent
// again. m_playedPitch keeps what the platform says it plays, which is 1 where pitch cannot bend.
void TMMDSSoundBuffer::SetPitch(float factor)
{
    factor = std::isfinite(factor) && factor > 0 ? factor : 1.0f;
    m_pitch = factor;
    m_playedPitch = m_platform ? m_platform->SetPitch(m_pitch) : m_pitch;
}

void TMMDSSoundBuffer::SetDry(bool dry)
{
    if (dry == m_dry)
        return;
    m_dry = dry;
    if (m_platform)
        m_platform->SetDry(m_dry);
}

// Factors below 1 are raised to 1: boost only adds level on top of volume.
void TMMDSSoundBuffer::SetBoost(float factor)
{
    factor = std::max(factor, 1.0f);
    if (factor == m_boost)
        return;
    m_boost = factor;
    if (m_platform)
        m_platform->SetBoost(m_boost);
}

// 1.5 becomes 1, -0.2 becomes 0.
void TMMDSSoundBuffer::SetFade(float gain)
{
    gain = gain > 0 ? std::min(gain, 1.0f) : 0.0f; // NaN too is silence
    if (gain == m_fade)
        return;
    m_fade = gain;
    if (m_platform)
        m_platform->SetFade(m_fade);
}

// Muting sends MinVolume but keeps m_volume, so unmuting restores the level that was set.
void TMMDSSoundBuffer::SetMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    if (m_platform)
        m_platform->SetVolume(m_muted ? MinVolume : m_volume);
}

// During a static buffer's play the platform's looping bit answers; streams and idle buffers
// answer the stored flag.
bool TMMDSSoundBuffer::Looping()
{
    if (m_platform && !m_stream) {
        const uint32_t status = StatusOf(*m_platform);
        if (status & DSBSTATUS_PLAYING)
            return (status & DSBSTATUS_LOOPING) != 0;
    }
    return m_looping;
}

// A stream hands the flag to its feed. Turning looping on clears feed-ended (unless the feed
// failed), so EndPoll does not end a stream whose feed will now wrap. A playing static buffer is
// sent Play again with the new flag.
void TMMDSSoundBuffer::SetLooping(bool looping)
{
    if (looping == m_looping)
        return;
    m_looping = looping;
    // A stream loops by its feed, which wraps instead of ending.
    if (m_feed) {
        m_feed->SetLooping(m_looping);
        if (m_looping && !m_feedFailed)
            m_feedEnded = false;
        return;
    }
    if (m_platform && (StatusOf(*m_platform) & DSBSTATUS_PLAYING))
        m_platform->Play(m_looping);
}

bool TMMDSSoundBuffer::IsPlaying()
{
    return m_platform && (StatusOf(*m_platform) & DSBSTATUS_PLAYING);
}

// Raises EDirectSoundError when the platform cannot tell; without a platform buffer it answers the
// last stored cursor.
uint32_t TMMDSSoundBuffer::PlayCursor()
{
    if (m_platform) {
        uint32_t bytes = 0;
        Check(m_platform->GetCurrentPosition(bytes));
        m_cursor = bytes;
    }
    return m_cursor;
}

// Kept even without a platform buffer; ReopenDevice uses this to put a resumed play back where it
// was.
void TMMDSSoundBuffer::SetPlayCursor(uint32_t bytes)
{
    m_cursor = bytes;
    if (m_platform)
        m_platform->SetCurrentPosition(bytes);
}

// ---- TMMDSWaveMixer: properties and device --------------------------------

TMMDSWaveMixer::TMMDSWaveMixer(ISoundBackend& backend, IClock& clock)
    : m_backend(backend), m_clock(clock), m_productName(NoDevices)
{
    // The list is read once. Entry 0 is the default device, so SetDeviceID(0) picks it whenever
    // more than one entry exists.
    m_devices = m_backend.EnumerateDevices();
    SetDeviceID(0);
}

// m_destroying silences ReportEnd during the close. Clearing each channel's m_mixer keeps channels
// that die later from calling back into this mixer.
TMMDSWaveMixer::~TMMDSWaveMixer()
{
    m_destroying = true;
    if (m_pollTimer)
        m_clock.StopTimer(m_pollTimer);
    m_pollTimer = 0;
    // Nothing reports while the mixer goes, so nothing here can raise.
    CloseDevice();
    for (TMMDSMixChannel* channel : m_channels)
        channel->m_mixer = nullptr;
    m_channels.clear();
}

// The level is sent only at OpenDevice, so it cannot change while the device is open.
void TMMDSWaveMixer::SetLevel(TMMDSLevel level)
{
    if (IsOpen())
        throw EMMDSWaveMixError("Change to property while device was open");
    m_level = level;
}

// The platform counts configurations from 1 and the enum from 0: a low byte of 4 reads as enum
// value 3.
TMMDSSpeakerConfig TMMDSWaveMixer::SpeakerConfiguration()
{
    if (IsOpen()) {
        const uint32_t config = m_device->GetSpeakerConfig() & 0xFF;
        // A configuration outside the five known ones reads as the stored one.
        if (config >= 1 && config <= 5)
            return static_cast<TMMDSSpeakerConfig>(config - 1);
    }
    return m_speakerConfig;
}

// Always stored; OpenDevice sends it again to each device it opens.
void TMMDSWaveMixer::SetSpeakerConfiguration(TMMDSSpeakerConfig config)
{
    m_speakerConfig = config;
    if (IsOpen())
        m_device->SetSpeakerConfig(static_cast<uint32_t>(config) + 1);
}

// The format setters reach the primary buffer at once when open; ApplyPrimaryFormat ignores them
// while closed.
void TMMDSWaveMixer::SetBitLength(TMMBits bits)
{
    m_bitLength = bits;
    ApplyPrimaryFormat();
}

void TMMDSWaveMixer::SetSampleRate(int32_t rate)
{
    // Out-of-range rates are held to MinSampleRate..MaxSampleRate rather than refused.
    m_sampleRate = std::clamp(rate, MinSampleRate, MaxSampleRate);
    ApplyPrimaryFormat();
}

void TMMDSWaveMixer::SetMode(TMMMode mode)
{
    m_mode = mode;
    ApplyPrimaryFormat();
}

void TMMDSWaveMixer::SetUse3D(bool use3D)
{
    if (IsOpen())
        throw EMMDSWaveMixError("Change to property while device was open");
    m_use3D = use3D;
}

// Needs a list of more than one entry and an id in range; otherwise the mixer has NoDevice and the
// NoDevices name. A valid id also reads the capabilities, which briefly opens the device.
void TMMDSWaveMixer::SetDeviceID(int id)
{
    if (IsOpen())
        throw EMMDSWaveMixError("Change to property while device was open");
    m_productName = NoDevices;
    const int count = static_cast<int>(m_devices.size());
    if (count > 1 && id >= 0 && id < count) {
        m_deviceId = id;
        ReadCaps();
        m_productName = m_devices[static_cast<size_t>(id)].Description;
    } else {
        m_deviceId = NoDevice;
    }
}

// The backend is told at the next OpenDevice, since it applies to devices opened after that.
void TMMDSWaveMixer::SetHeadphones(bool on)
{
    if (IsOpen())
        throw EMMDSWaveMixError("Change to property while device was open");
    m_headphones = on;
}

// Applies change with the device closed and restores the sound around it. Static plays resume at
// their cursor, and streams resume from the frames they had queued but not played. While closed or
// mid-close, change simply runs.
void TMMDSWaveMixer::ReopenDevice(const std::function<void()>& change)
{
    if (!IsOpen() || m_closing) {
        change();
        return;
    }
    struct TResume {
        TMMDSMixChannel* Channel;
        uint32_t Cursor;
        std::vector<int16_t> Unplayed; // a stream's queued sound
    };
    std::vector<TResume> resume;
    // Plays that ran out before the end poll saw it: their end is still
    // owed, and is reported once the device is back.
    // A stream whose feed failed ends as stopped.
    std::vector<std::pair<TMMDSMixChannel*, TMMDSPlayEnd>> ended;
    for (TMMDSMixChannel* channel : m_channels) {
        TMMDSSoundBuffer& buffer = channel->m_buffer;
        if (buffer.m_mixer != this || !buffer.m_playing)
            continue;
        // Streams do not seek, so their cursor is 0; a stream whose feed ended plays only what is
        // left, like a static buffer.
        if (buffer.m_stream && !buffer.m_feedEnded)
            resume.push_back({channel, 0, StreamedFrames(buffer, SIZE_MAX)});
        else if (buffer.IsPlaying())
            resume.push_back({channel, buffer.PlayCursor(), StreamedFrames(buffer, SIZE_MAX)});
        else
            ended.emplace_back(channel, buffer.m_feedFailed ? TMMDSPlayEnd::peStopped : TMMDSPlayEnd::peFinished);
    }
    {
        // While this is set, ReportEnd is silent: plays cut by the close are resumed, not ended.
        // TQuiet clears it even if CloseDevice throws.
        m_reopening = true;
        struct TQuiet {
            bool& Flag;
            ~TQuiet() { Flag = false; }
        } quiet{m_reopening};
        CloseDevice();
    }
    // change, PrepareBuffer and the reports may unregister or destroy channels, so each pointer is
    // checked before it is used.
    auto stillRegistered = [this](TMMDSMixChannel* channel) {
        return std::find(m_channels.begin(), m_channels.end(), channel) != m_channels.end();
    };
    try {
        change();
        OpenDevice();
        for (const TResume& entry : resume) {
            if (!stillRegistered(entry.Channel))
                continue;
            // This builds a new platform buffer on the reopened device. Its record's m_playing was
            // cleared at release, so PlayBuffer counts the play as a new start.
            entry.Channel->PrepareBuffer();
            if (entry.Channel->m_buffer.m_stream) {
                ResumeStream(entry.Channel->m_buffer, entry.Unplayed);
                continue;
            }
            entry.Channel->m_buffer.SetPlayCursor(entry.Cursor);
            PlayBuffer(&entry.Channel->m_buffer);
        }
    } catch (...) {
        // On failure, owed ends go out first; then each resumed play that did not restart is
        // reported stopped, and the error passes on.
        for (const auto& [channel, reason] : ended)
            if (stillRegistered(channel))
                ReportEnd(channel->m_buffer, reason);
        // Whoever started those plays must learn that they are over.
        for (const TResume& entry : resume)
            if (stillRegistered(entry.Channel) && !entry.Channel->m_buffer.m_playing)
                ReportEnd(entry.Channel->m_buffer, TMMDSPlayEnd::peStopped);
        throw;
    }
    // Ends owed from before the close are reported only once the device is back, so handlers see
    // an open device.
    for (const auto& [channel, reason] : ended)
        if (stillRegistered(channel))
            ReportEnd(channel->m_buffer, reason);
}

void TMMDSWaveMixer::SetRoom(TRoom room)
{
    // RoomFromNumber brings the value to a room the mixer knows before it is compared.
    room = RoomFromNumber(static_cast<int32_t>(room));
    if (room == m_room)
        return;
    m_room = room;
    // A new room gets a fresh try even if the last one was refused.
    m_roomRefused = false;
    if (IsOpen())
        ApplyRoom();
}

void TMMDSWaveMixer::ApplyRoom()
{
    // A fresh device is dry already; only a room needs sending.
    m_roomRefused = m_device->SetRoom(m_room) != DS_OK && m_room != TRoom::None;
}

// A device that was closed is closed again before Check, so a failed read does not leave it open;
// m_caps changes only on success.
void TMMDSWaveMixer::ReadCaps()
{
    const bool wasOpen = IsOpen();
    OpenDevice();
    TDSCaps caps;
    const TDSResult result = m_device->GetCaps(caps);
    if (!wasOpen)
        CloseDevice();
    Check(result);
    m_caps.m_caps = caps;
}

// The order matters: the backend learns the headphone choice before it creates the device, the
// cooperative level (enum + 1) comes before the primary buffer, and the format, speakers and room
// follow. Any throw closes whatever was made.
void TMMDSWaveMixer::OpenDevice()
{
    if (IsOpen())
        return;
    // One entry means only the default listing, with no device behind it.
    if (m_devices.size() < 2)
        throw EMMDSWaveMixError(NoDevices);
    if (m_deviceId == NoDevice)
        throw EMMDSWaveMixError("Invalid DeviceID");
    try {
        std::unique_ptr<ISoundDevice> device;
        m_backend.SetHeadphones(m_headphones);
        const TDSResult result = m_backend.CreateDevice(m_devices.at(static_cast<size_t>(m_deviceId)), device);
        Check(result);
        if (!device)
            throw EDirectSoundError(DSERR_GENERIC);
        m_device = std::move(device);
        Check(m_device->SetCooperativeLevel(static_cast<uint32_t>(m_level) + 1));
        CreatePrimaryBuffer();
        ApplyPrimaryFormat();
        m_device->SetSpeakerConfig(static_cast<uint32_t>(m_speakerConfig) + 1);
        if (m_room != TRoom::None)
            ApplyRoom();
        // Keeps the device running between sounds.
        m_primary->Play(true);
    } catch (...) {
        CloseDevice();
        throw;
    }
}

// A 3D mixer needs a primary buffer with a listener and has no fallback. A plain one retries
// without pan and volume control when those are unavailable.
void TMMDSWaveMixer::CreatePrimaryBuffer()
{
    std::unique_ptr<IPrimaryBuffer> primary;
    if (m_use3D) {
        if (m_device->CreatePrimaryBuffer(Primary3DFlags, primary) != DS_OK || !primary)
            throw EDSMixError("3D sound not available");
        m_primary = std::move(primary);
        m_listener.Attach(m_primary.get());
        return;
    }
    TDSResult result = m_device->CreatePrimaryBuffer(PrimaryFlags, primary);
    if (result == DSERR_CONTROLUNAVAIL)
        result = m_device->CreatePrimaryBuffer(DSBCAPS_PRIMARYBUFFER, primary);
    Check(result);
    if (!primary)
        throw EDirectSoundError(DSERR_GENERIC);
    m_primary = std::move(primary);
}

void TMMDSWaveMixer::ApplyPrimaryFormat()
{
    if (!m_primary || m_level == TMMDSLevel::prNormal)
        return;
    // Channels are mode + 1 and bits are (bitLength + 1) * 8: mode 1 with bitLength 1 gives 2
    // channels of 16 bits.
    const TWaveFormat format = TWaveFormat::Pcm(static_cast<uint16_t>(static_cast<int>(m_mode) + 1),
                                                static_cast<uint32_t>(m_sampleRate),
                                                static_cast<uint16_t>((static_cast<int>(m_bitLength) + 1) * 8));
    if (m_primary->SetFormat(format) != DS_OK)
        throw EMMDSWaveMixError("DirectSound PrimaryBuffer SetFormat failed");
}

// Tears down in dependency order: buffers (each stopped with its report), then the listener, the
// primary buffer and the device.
void TMMDSWaveMixer::CloseDevice()
{
    // A handler that closes again while a close runs leaves it to the
    // running one.
    if (!IsOpen() || m_closing)
        return;
    m_closing = true;
    struct TClosing {
        bool& Flag;
        ~TClosing() { Flag = false; }
    } closing{m_closing};
    // The front is read each turn because a stop's end report may remove other records.
    while (!m_buffers.empty())
        FreeBuffer(m_buffers.front());
    m_listener.Detach();
    m_primary.reset();
    m_device.reset();
}

// ---- Buffers --------------------------------------------------------------

bool TMMDSWaveMixer::IsListed(const TMMDSSoundBuffer* buffer) const
{
    return std::find(m_buffers.begin(), m_buffers.end(), buffer) != m_buffers.end();
}

// With "a" and "a1" taken, "a" gives "a2"; an empty name always takes a number, starting at "1".
std::string TMMDSWaveMixer::UniqueBufferName(const std::string& name) const
{
    auto used = [this](const std::string& candidate) {
        return std::any_of(m_buffers.begin(), m_buffers.end(),
                           [&](const TMMDSSoundBuffer* buffer) { return buffer->m_name == candidate; });
    };
    if (!name.empty() && !used(name))
        return name;
    for (uint64_t n = 1;; ++n) {
        std::string candidate = name + std::to_string(n);
        if (!used(candidate))
            return candidate;
    }
}

void TMMDSWaveMixer::AddBuffer(const std::string& name, TMMWave& wave, TMMDSSoundBuffer& buffer)
{
    // A handler of the close in progress gets no new buffer: the device is
    // going away under it.
    if (m_closing)
        return;
    // The plan is made before the record is reset, so a wave that cannot be planned leaves the
    // existing buffer as it was.
    const TPcmBufferPlan plan = PlanPcmBuffer(wave);
    if (!ResetRecord(name, buffer))
        return;
    buffer.m_wave = &wave;
    buffer.m_plan = plan;
    TSoundBufferDesc desc;
    desc.BufferBytes = plan.Bytes;
    desc.Format = plan.Format;
    CreatePlatformBuffer(desc, buffer, false);
    try {
        // An EAmbitoneError while filling frees the buffer without raising; any other error frees
        // it and passes on.
        FillBuffer(buffer);
    } catch (const EAmbitoneError&) {
        // The play that asked for the buffer stays silent; the next one
        // tries again.
        FreeBuffer(&buffer);
    } catch (...) {
        FreeBuffer(&buffer);
        throw;
    }
}

// Opens the device and empties the record. A record already listed is removed first, which stops
// it and may report; false means a handler destroyed or relisted it.
bool TMMDSWaveMixer::ResetRecord(const std::string& name, TMMDSSoundBuffer& buffer)
{
    OpenDevice();
    // A record is listed once, with one platform buffer. Should the stop's
    // report destroy the record or build it anew, there is nothing left to do.
    if (buffer.m_mixer) {
        const std::shared_ptr<bool> alive = buffer.m_alive;
        buffer.m_mixer->RemoveBuffer(&buffer);
        if (!*alive || buffer.m_mixer)
            return false;
    }
    buffer.m_name = UniqueBufferName(name);
    buffer.m_wave = nullptr;
    buffer.m_feed.reset();
    buffer.m_stream = nullptr;
    ClearStream(buffer);
    buffer.m_platform.reset();
    buffer.m_cursor = 0;
    return true;
}

// Streams never carry DSBCAPS_STATIC. A 3D mixer raises EDSMixError rather than fall back to plain
// flags; a plain mixer retries with SecondaryPlainFlags. Cached settings are then pushed, sending
// boost, fade, pitch and dry only when they differ from their defaults. The record is listed last,
// so a throw leaves it unlisted.
void TMMDSWaveMixer::CreatePlatformBuffer(TSoundBufferDesc desc, TMMDSSoundBuffer& buffer, bool streaming)
{
    std::unique_ptr<ISoundBuffer> platform;
    ISoundStream* stream = nullptr;
    auto create = [&](uint32_t flags) {
        desc.Flags = streaming ? flags & ~DSBCAPS_STATIC : flags;
        if (!streaming)
            return m_device->CreateSoundBuffer(desc, platform);
        std::unique_ptr<ISoundStream> made;
        const TDSResult result = m_device->CreateSoundStream(desc, made);
        stream = made.get();
        platform = std::move(made);
        return result;
    };
    TDSResult result = create(m_use3D ? Secondary3DFlags : SecondaryFlags);
    if (result != DS_OK && m_use3D)
        throw EDSMixError("3D sound not available");
    if (result != DS_OK)
        result = create(SecondaryPlainFlags);
    Check(result);
    if (!platform)
        throw EDirectSoundError(DSERR_GENERIC);

    buffer.m_platform = std::move(platform);
    buffer.m_stream = stream;
    buffer.m_platform->SetVolume(buffer.m_muted ? MinVolume : buffer.m_volume);
    if (buffer.m_boost != 1)
        buffer.m_platform->SetBoost(buffer.m_boost);
    if (buffer.m_fade != 1)
        buffer.m_platform->SetFade(buffer.m_fade);
    buffer.m_platform->SetPan(buffer.m_panning);
    buffer.m_platform->SetFrequency(static_cast<uint32_t>(buffer.m_frequency));
    buffer.m_playedPitch = buffer.m_pitch != 1 ? buffer.m_platform->SetPitch(buffer.m_pitch) : 1.0f;
    if (buffer.m_dry)
        buffer.m_platform->SetDry(true);
    m_buffers.push_back(&buffer);
    buffer.m_mixer = this;
}

// Locks the whole buffer; a failed Lock releases the platform buffer before raising. TUnlock
// unlocks even when FillPcmBuffer throws. A null region counts as zero bytes.
void TMMDSWaveMixer::FillBuffer(TMMDSSoundBuffer& buffer)
{
    ISoundBuffer* platform = buffer.m_platform.get();
    if (!platform)
        return;
    uint8_t* region = nullptr;
    uint32_t bytes = 0;
    if (platform->Lock(region, bytes) != DS_OK) {
        ReleasePlatformBuffer(buffer);
        throw EMMDSWaveMixError("DirectSoundBuffer Lock failed");
    }
    struct TUnlock {
        ISoundBuffer* Buffer;
        ~TUnlock() { Buffer->Unlock(); }
    } unlock{platform};
    if (!region)
        bytes = 0;
    const uint32_t written = buffer.m_wave ? FillPcmBuffer(*buffer.m_wave, buffer.m_plan, region, bytes) : 0;
    // Whatever the data does not cover is silence, not stale memory.
    if (written < bytes) {
        // Unsigned 8-bit PCM is silent at its midpoint 0x80; wider signed samples are silent at 0.
        const uint8_t silence = buffer.m_plan.Format->wBitsPerSample == 8 ? 0x80 : 0x00;
        std::memset(region + written, silence, bytes - written);
    }
}

// Ignores records of another mixer, records without a platform buffer, and calls during a close.
// Streams go to PlayStream.
void TMMDSWaveMixer::PlayBuffer(TMMDSSoundBuffer* buffer)
{
    if (!buffer || buffer->m_mixer != this || !buffer->m_platform || m_closing)
        return;
    if (buffer->m_stream) {
        PlayStream(*buffer);
        return;
    }
    uint32_t status = StatusOf(*buffer->m_platform);
    // A lost buffer is restored, the OnBufferLost handler runs, and the wave is written again
    // before the play.
    if (status & DSBSTATUS_BUFFERLOST) {
        if (buffer->m_platform->Restore() != DS_OK)
            throw EMMDSWaveMixError("DirectSoundBuffer restore failed");
        if (m_onBufferLost) {
            const std::shared_ptr<bool> alive = buffer->m_alive;
            bool abort = false;
            m_onBufferLost(*this, *buffer, abort);
            // The handler may destroy, remove or release the record; the refill needs all three
            // still in place.
            if (!*alive || buffer->m_mixer != this || !buffer->m_platform)
                return;
        }
        FillBuffer(*buffer);
        status = StatusOf(*buffer->m_platform);
    }
    // A playing buffer is only rewound; Play is not called again.
    if (status & DSBSTATUS_PLAYING) {
        // A restart: the interrupted play reports nothing.
        if (!buffer->m_playing) {
            CountStart();
            buffer->m_playing = true;
        }
        buffer->m_platform->SetCurrentPosition(0);
        return;
    }
    if (buffer->m_playing) {
        // It ran out before the poll saw it: a restart too, from the first
        // sample rather than from wherever the platform left it.
        buffer->m_platform->SetCurrentPosition(0);
    } else {
        CountStart();
        buffer->m_playing = true;
    }
    buffer->m_platform->Play(buffer->m_looping);
}

void TMMDSWaveMixer::StopBuffer(TMMDSSoundBuffer* buffer)
{
    if (!buffer || buffer->m_mixer != this || !buffer->m_platform)
        return;
    // Read before the stop, so peStopped is reported only for a play the platform was still
    // sounding; a play that had ended unseen just leaves the count.
    const bool wasPlaying = (StatusOf(*buffer->m_platform) & DSBSTATUS_PLAYING) != 0;
    // Counted by the flag, so that a play that ended unseen is not counted
    // for ever.
    if (buffer->m_playing) {
        buffer->m_playing = false;
        CountEnd();
    }
    buffer->m_platform->Stop();
    buffer->m_platform->SetCurrentPosition(0);
    buffer->m_cursor = 0;
    ClearStream(*buffer);
    if (wasPlaying)
        ReportEnd(*buffer, TMMDSPlayEnd::peStopped);
}

// The stop may report; the record is released and unlisted only if it survives the report and is
// still listed.
void TMMDSWaveMixer::RemoveBuffer(TMMDSSoundBuffer* buffer)
{
    if (!buffer || !IsListed(buffer))
        return;
    const std::shared_ptr<bool> alive = buffer->m_alive;
    StopBuffer(buffer);
    // The end report may have removed or destroyed it already.
    if (!*alive || !IsListed(buffer))
        return;
    ReleasePlatformBuffer(*buffer);
    m_buffers.erase(std::find(m_buffers.begin(), m_buffers.end(), buffer));
    buffer->m_mixer = nullptr;
}

void TMMDSWaveMixer::FreeBuffer(TMMDSSoundBuffer* buffer)
{
    // The same as RemoveBuffer.
    RemoveBuffer(buffer);
}

// The record stays listed; its play, if counted, ends without a report. The release callback lets
// the channel drop its 3D interface before the platform buffer goes.
void TMMDSWaveMixer::ReleasePlatformBuffer(TMMDSSoundBuffer& buffer)
{
    if (buffer.m_playing) {
        buffer.m_playing = false;
        CountEnd();
    }
    if (!buffer.m_platform)
        return;
    // The 3D interface goes before the buffer it came from.
    if (buffer.m_onRelease)
        buffer.m_onRelease();
    buffer.m_stream = nullptr;
    buffer.m_platform.reset();
}

// Called from the record's destructor, so there is no stop, no report and no release callback,
// only the count and the list.
void TMMDSWaveMixer::Forget(TMMDSSoundBuffer& buffer)
{
    if (buffer.m_playing) {
        buffer.m_playing = false;
        CountEnd();
    }
    buffer.m_stream = nullptr;
    buffer.m_platform.reset();
    auto it = std::find(m_buffers.begin(), m_buffers.end(), &buffer);
    if (it != m_buffers.end())
        m_buffers.erase(it);
    buffer.m_mixer = nullptr;
}

// ---- End poll -------------------------------------------------------------

void TMMDSWaveMixer::CountStart()
{
    // Only the first active play starts the timer, which runs EndPoll every EndPollMs.
    if (++m_activePlays != 1)
        return;
    m_pollTimer = m_clock.StartTimer(EndPollMs, [this] { EndPoll(); });
    // An id of 0 or below means no timer. The count goes back to 0 and EOutOfResources is raised;
    // callers set m_playing only after this returns.
    if (m_pollTimer <= 0) {
        m_pollTimer = 0;
        m_activePlays = 0;
        throw EOutOfResources("Not enough timers available");
    }
}

void TMMDSWaveMixer::CountEnd()
{
    // A zero count stays zero; only the last end stops the timer.
    if (m_activePlays == 0 || --m_activePlays > 0)
        return;
    if (m_pollTimer)
        m_clock.StopTimer(m_pollTimer);
    m_pollTimer = 0;
}

void TMMDSWaveMixer::EndPoll()
{
    // Handlers may destroy, reload or replay any channel, so the walk goes
    // over a copy and looks at each record only while it is alive and
    // still listed.
    struct TWatched {
        TMMDSSoundBuffer* Buffer;
        std::shared_ptr<bool> Alive;
    };
    std::vector<TWatched> watched;
    watched.reserve(m_buffers.size());
    for (TMMDSSoundBuffer* buffer : m_buffers)
        watched.push_back({buffer, buffer->m_alive});
    for (const TWatched& entry : watched) {
        if (!*entry.Alive || !IsListed(entry.Buffer))
            continue;
        TMMDSSoundBuffer& buffer = *entry.Buffer;
        if (!buffer.m_playing || !buffer.m_platform)
            continue;
        // Streams are topped up first, which may set a dry stream playing again before its status
        // is read.
        if (buffer.m_stream)
            FillStream(buffer);
        if (StatusOf(*buffer.m_platform) & DSBSTATUS_PLAYING)
            continue;
        // A stream whose feed goes on is never over (the fill above set it
        // playing again).
        if (buffer.m_stream && !buffer.m_feedEnded)
            continue;
        // A play counts as ended only once the platform has stopped it and, for streams, the feed
        // has ended. It is then reported peStopped if the feed failed, and peFinished otherwise.
        buffer.m_playing = false;
        CountEnd();
        // Like a stop: the next play starts from the first sample wherever
        // the platform left the cursor.
        buffer.m_platform->SetCurrentPosition(0);
        buffer.m_cursor = 0;
        const bool failed = buffer.m_feedFailed;
        if (buffer.m_stream) {
            buffer.m_stream->Stop();
            ClearStream(buffer);
        }
        ReportEnd(buffer, failed ? TMMDSPlayEnd::peStopped : TMMDSPlayEnd::peFinished);
    }
}

void TMMDSWaveMixer::ReportEnd(TMMDSSoundBuffer& buffer, TMMDSPlayEnd reason)
{
    // Silent while the mixer is destroyed or reopens.
    if (m_destroying || m_reopening)
        return;
    const std::shared_ptr<bool> alive = buffer.m_alive;
    // The mixer-wide handler runs first, on a copy, since it may replace itself; the record's own
    // callback runs only if the record survived it.
    if (m_onBufferEnd) {
        TBufferEndEvent handler = m_onBufferEnd;
        handler(*this, buffer);
    }
    if (*alive && buffer.m_onEnd) {
        TMMDSSoundBuffer::TEndCallback callback = buffer.m_onEnd;
        callback(reason);
    }
}

void TMMDSWaveMixer::RegisterChannel(TMMDSMixChannel* channel)
{
    // Registering twice lists a channel once.
    if (std::find(m_channels.begin(), m_channels.end(), channel) == m_channels.end())
        m_channels.push_back(channel);
}

void TMMDSWaveMixer::UnregisterChannel(TMMDSMixChannel* channel)
{
    // Removes every entry for the channel; a channel that is not listed is ignored.
    m_channels.erase(std::remove(m_channels.begin(), m_channels.end(), channel), m_channels.end());
}
