#include "scripted_backend.h"

#include <algorithm>
#include <sstream>

namespace {

// Writes flags in lowercase hex with a 0x prefix, so 255 logs as "0xff" and flag masks stay
// readable in the call log.
std::string Hex(uint32_t value)
{
    std::ostringstream out;
    out << "0x" << std::hex << value;
    return out.str();
}

std::string Apply(uint32_t apply)
{
    // Only DS3D_DEFERRED logs as "def"; any other apply value, known or not, logs as "imm".
    return apply == DS3D_DEFERRED ? "def" : "imm";
}

std::string Vec(const TVector3& v)
{
    std::ostringstream out;
    // Joins the components with bare commas at the stream's default six significant digits, so {1,
    // 2.5, 1.2345678} logs as "1,2.5,1.23457".
    out << v.X << ',' << v.Y << ',' << v.Z;
    return out.str();
}

std::string Num(float value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

template <typename T>
void Erase(std::vector<T*>& list, T* item)
{
    // Erase-remove drops every copy of the pointer, and does nothing when it is absent, so
    // unregistering an unlisted object is a no-op.
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

// ---- 3D buffer ------------------------------------------------------------

TScripted3DBuffer::TScripted3DBuffer(TScriptedBackend& backend, std::string name)
    : m_backend(backend), m_name(std::move(name))
{
    // Registration makes the 3D buffer findable through Buffer3D, and the device destructor counts
    // it as still alive.
    m_backend.m_buffers3D.push_back(this);
}

TScripted3DBuffer::~TScripted3DBuffer()
{
    // The owner's name is this name minus its last three characters: "buf2.3d" gives "buf2",
    // undoing the ".3d" suffix that Query3DBuffer appends. A violation is recorded when no live
    // secondary buffer has that name.
    const std::string owner = m_name.substr(0, m_name.size() - 3);
    if (!m_backend.Buffer(owner))
        m_backend.Violation(m_name + " outlived its buffer");
    Erase(m_backend.m_buffers3D, this);
}

TDSResult TScripted3DBuffer::Call(const std::string& method, const std::string& args)
{
    // The name becomes the object part of the log entry, so calls read "buf2.3d.SetPosition(...)".
    // A failure can target "buf2.3d.SetPosition" or every "SetPosition".
    return m_backend.Answer(m_name, method, args);
}

TDSResult TScripted3DBuffer::SetAllParameters(const TDS3DBufferParams& params, uint32_t apply)
{
    // Only the position and apply mode reach the log, but the whole params struct is stored. On a
    // failure Params keeps its old value.
    TDSResult result = Call("SetAllParameters", Vec(params.Position) + "," + Apply(apply));
    if (result == DS_OK)
        Params = params;
    return result;
}

TDSResult TScripted3DBuffer::GetAllParameters(TDS3DBufferParams& params)
{
    // Returns the stored Params; on a failure the caller's struct is left untouched.
    TDSResult result = Call("GetAllParameters", "");
    if (result == DS_OK)
        params = Params;
    return result;
}

TDSResult TScripted3DBuffer::SetPosition(const TVector3& position, uint32_t apply)
{
    TDSResult result = Call("SetPosition", Vec(position) + "," + Apply(apply));
    if (result == DS_OK)
        Params.Position = position;
    return result;
}

TDSResult TScripted3DBuffer::SetVelocity(const TVector3& velocity, uint32_t apply)
{
    TDSResult result = Call("SetVelocity", Vec(velocity) + "," + Apply(apply));
    if (result == DS_OK)
        Params.Velocity = velocity;
    return result;
}

TDSResult TScripted3DBuffer::SetConeOrientation(const TVector3& orientation, uint32_t apply)
{
    TDSResult result = Call("SetConeOrientation", Vec(orientation) + "," + Apply(apply));
    if (result == DS_OK)
        Params.ConeOrientation = orientation;
    return result;
}

TDSResult TScripted3DBuffer::SetConeAngles(uint32_t inside, uint32_t outside, uint32_t apply)
{
    // Inside 30 and outside 90, applied immediately, log as "SetConeAngles(30,90,imm)". Both
    // angles are stored together or not at all.
    TDSResult result = Call("SetConeAngles", std::to_string(inside) + "," + std::to_string(outside) + "," + Apply(apply));
    if (result == DS_OK) {
        Params.InsideConeAngle = inside;
        Params.OutsideConeAngle = outside;
    }
    return result;
}

TDSResult TScripted3DBuffer::SetConeOutsideVolume(int32_t volume, uint32_t apply)
{
    TDSResult result = Call("SetConeOutsideVolume", std::to_string(volume) + "," + Apply(apply));
    if (result == DS_OK)
        Params.ConeOutsideVolume = volume;
    return result;
}

TDSResult TScripted3DBuffer::SetMinDistance(float distance, uint32_t apply)
{
    TDSResult result = Call("SetMinDistance", Num(distance) + "," + Apply(apply));
    if (result == DS_OK)
        Params.MinDistance = distance;
    return result;
}

TDSResult TScripted3DBuffer::SetMaxDistance(float distance, uint32_t apply)
{
    TDSResult result = Call("SetMaxDistance", Num(distance) + "," + Apply(apply));
    if (result == DS_OK)
        Params.MaxDistance = distance;
    return result;
}

TDSResult TScripted3DBuffer::SetMode(uint32_t mode, uint32_t apply)
{
    TDSResult result = Call("SetMode", std::to_string(mode) + "," + Apply(apply));
    if (result == DS_OK)
        Params.Mode = mode;
    return result;
}

// ---- Listener -------------------------------------------------------------

TScriptedListener::TScriptedListener(TScriptedBackend& backend, std::string name)
    : m_backend(backend), m_name(std::move(name))
{
    // The pointer is replaced with no check, so a second listener takes over from the first
    // without a violation.
    m_backend.m_listener = this;
}

TScriptedListener::~TScriptedListener()
{
    // A listener destroyed after the primary buffer is a violation; the pointer is cleared either
    // way.
    if (!m_backend.m_primary)
        m_backend.Violation(m_name + " outlived the primary buffer");
    m_backend.m_listener = nullptr;
}

TDSResult TScriptedListener::Call(const std::string& method, const std::string& args)
{
    return m_backend.Answer(m_name, method, args);
}

TDSResult TScriptedListener::SetAllParameters(const TDS3DListenerParams& params, uint32_t apply)
{
    // Only the front vector and apply mode are logged, though the whole struct is stored on DS_OK.
    TDSResult result = Call("SetAllParameters", Vec(params.OrientFront) + "," + Apply(apply));
    if (result == DS_OK)
        Params = params;
    return result;
}

TDSResult TScriptedListener::GetAllParameters(TDS3DListenerParams& params)
{
    TDSResult result = Call("GetAllParameters", "");
    if (result == DS_OK)
        params = Params;
    return result;
}

TDSResult TScriptedListener::SetPosition(const TVector3& position, uint32_t apply)
{
    TDSResult result = Call("SetPosition", Vec(position) + "," + Apply(apply));
    if (result == DS_OK)
        Params.Position = position;
    return result;
}

TDSResult TScriptedListener::SetVelocity(const TVector3& velocity, uint32_t apply)
{
    TDSResult result = Call("SetVelocity", Vec(velocity) + "," + Apply(apply));
    if (result == DS_OK)
        Params.Velocity = velocity;
    return result;
}

TDSResult TScriptedListener::SetOrientation(const TVector3& front, const TVector3& top, uint32_t apply)
{
    TDSResult result = Call("SetOrientation", Vec(front) + "," + Vec(top) + "," + Apply(apply));
    if (result == DS_OK) {
        Params.OrientFront = front;
        Params.OrientTop = top;
    }
    return result;
}

TDSResult TScriptedListener::SetDistanceFactor(float factor, uint32_t apply)
{
    TDSResult result = Call("SetDistanceFactor", Num(factor) + "," + Apply(apply));
    if (result == DS_OK)
        Params.DistanceFactor = factor;
    return result;
}

TDSResult TScriptedListener::SetDopplerFactor(float factor, uint32_t apply)
{
    TDSResult result = Call("SetDopplerFactor", Num(factor) + "," + Apply(apply));
    if (result == DS_OK)
        Params.DopplerFactor = factor;
    return result;
}

TDSResult TScriptedListener::SetRolloffFactor(float factor, uint32_t apply)
{
    TDSResult result = Call("SetRolloffFactor", Num(factor) + "," + Apply(apply));
    if (result == DS_OK)
        Params.RolloffFactor = factor;
    return result;
}

TDSResult TScriptedListener::SetGain(float gain)
{
    // SetGain and CommitDeferredSettings change no state; they are only logged and answered.
    return Call("SetGain", Num(gain));
}

TDSResult TScriptedListener::CommitDeferredSettings()
{
    return Call("CommitDeferredSettings", "");
}

// ---- Secondary buffer -----------------------------------------------------

TScriptedBuffer::TScriptedBuffer(TScriptedBackend& backend, std::string name, const TSoundBufferDesc& desc,
                                 bool streaming)
    : Streaming(streaming), m_backend(backend), m_name(std::move(name)), m_desc(desc),
      m_data(streaming ? 0 : desc.BufferBytes + backend.ExtraBufferBytes, 0xCD)
{
    // A static buffer's memory is BufferBytes plus ExtraBufferBytes, filled with 0xCD, so 1000
    // asked plus 24 extra gives 1024 bytes. A stream gets no memory, so Lock hands it an empty
    // region and GetCaps reports 0.
    m_backend.m_buffers.push_back(this);
}

TScriptedBuffer::~TScriptedBuffer()
{
    // A buffer destroyed while locked, or after its device, is recorded as a violation.
    if (m_locked)
        m_backend.Violation(m_name + " released while locked");
    if (!m_backend.m_device)
        m_backend.Violation(m_name + " outlived the device");
    Erase(m_backend.m_buffers, this);
}

TDSResult TScriptedBuffer::Call(const std::string& method, const std::string& args)
{
    return m_backend.Answer(m_name, method, args);
}

TDSResult TScriptedBuffer::GetCaps(uint32_t& flags, uint32_t& bufferBytes)
{
    // bufferBytes is the real memory size, including the extra bytes, not desc.BufferBytes.
    TDSResult result = Call("GetCaps");
    if (result == DS_OK) {
        flags = m_desc.Flags;
        bufferBytes = static_cast<uint32_t>(m_data.size());
    }
    return result;
}

TDSResult TScriptedBuffer::Lock(uint8_t*& region, uint32_t& regionBytes)
{
    // A scripted failure comes first. When the answer is DS_OK but the buffer is lost, Lock
    // returns DSERR_BUFFERLOST. In either failing case the lock flag and the out-parameters stay
    // unchanged.
    TDSResult result = Call("Lock");
    if (result == DS_OK && Lost)
        result = DSERR_BUFFERLOST;
    if (result != DS_OK)
        return result;
    // A second Lock is recorded as a violation but still succeeds and hands out the same memory.
    if (m_locked)
        m_backend.Violation(m_name + " locked twice");
    m_locked = true;
    region = m_data.data();
    regionBytes = static_cast<uint32_t>(m_data.size());
    return DS_OK;
}

void TScriptedBuffer::Unlock()
{
    // The answer is ignored, and the lock flag is cleared even when Unlock had no Lock.
    Call("Unlock");
    if (!m_locked)
        m_backend.Violation(m_name + " unlocked without a lock");
    m_locked = false;
}

void TScriptedBuffer::Play(bool looping)
{
    Call("Play", looping ? "loop" : "once");
    // A stream marks itself started, but plays only once bytes are queued; its Looping flag is
    // never set. A lost static buffer ignores Play.
    if (Streaming) {
        Started = true;
        Playing = !QueuedData.empty();
        return;
    }
    if (Lost)
        return;
    Playing = true;
    Looping = looping;
}

void TScriptedBuffer::Stop()
{
    Call("Stop");
    Playing = false;
    // Stopping a stream discards the bytes still queued, so the next Play stays silent until Queue
    // is called.
    if (Streaming) {
        Started = false;
        QueuedData.clear();
    }
}

void TScriptedBuffer::SetCurrentPosition(uint32_t bytes)
{
    Call("SetCurrentPosition", std::to_string(bytes));
    // The cursor is clamped to the memory size: 5000 on a 1024-byte buffer gives 1024. A stream
    // has no memory, so its cursor is always 0.
    Position = std::min<uint32_t>(bytes, static_cast<uint32_t>(m_data.size()));
}

TDSResult TScriptedBuffer::GetCurrentPosition(uint32_t& playBytes)
{
    TDSResult result = Call("GetCurrentPosition");
    if (result == DS_OK)
        playBytes = Position;
    return result;
}

TDSResult TScriptedBuffer::GetStatus(uint32_t& status)
{
    TDSResult result = Call("GetStatus");
    // The looping bit is reported only while playing, so after Finish a looped buffer shows
    // neither bit even though Looping is still true.
    if (result == DS_OK)
        status = (Playing ? DSBSTATUS_PLAYING : 0) | (Playing && Looping ? DSBSTATUS_LOOPING : 0) |
                 (Lost ? DSBSTATUS_BUFFERLOST : 0);
    return result;
}

TDSResult TScriptedBuffer::Queue(const uint8_t* data, uint32_t bytes)
{
    TDSResult result = Call("Queue", std::to_string(bytes));
    // The answer is checked before the static-buffer violation. When the call goes through, the
    // bytes are appended even on a static buffer.
    if (result != DS_OK)
        return result;
    if (!Streaming)
        m_backend.Violation(m_name + " queued on a static buffer");
    QueuedData.insert(QueuedData.end(), data, data + bytes);
    // Queuing into a started stream whose queue ran dry makes it play again; before Play, Started
    // is false and so is Playing.
    Playing = Started;
    return DS_OK;
}

uint32_t TScriptedBuffer::QueuedBytes()
{
    // The answer is logged but ignored; the count comes from the queue alone.
    Call("QueuedBytes");
    return static_cast<uint32_t>(QueuedData.size());
}

void TScriptedBuffer::Consume(uint32_t bytes)
{
    // At most the queued amount is removed: consuming 500 of 300 queued bytes empties the queue.
    // Started stays true, so a later Queue resumes play.
    QueuedData.erase(QueuedData.begin(), QueuedData.begin() + std::min<size_t>(bytes, QueuedData.size()));
    if (QueuedData.empty())
        Playing = false;
}

TDSResult TScriptedBuffer::Restore()
{
    // Restore clears only the lost flag; the memory keeps the fill written by Lose until the
    // caller writes it again.
    TDSResult result = Call("Restore");
    if (result == DS_OK)
        Lost = false;
    return result;
}

void TScriptedBuffer::SetVolume(int32_t volume)
{
    // Like SetPan and SetFrequency, this stores the value whatever the scripted answer; the
    // getters return the stored value after logging.
    Call("SetVolume", std::to_string(volume));
    Volume = volume;
}

int32_t TScriptedBuffer::GetVolume()
{
    Call("GetVolume");
    return Volume;
}

void TScriptedBuffer::SetPan(int32_t pan)
{
    Call("SetPan", std::to_string(pan));
    Pan = pan;
}

int32_t TScriptedBuffer::GetPan()
{
    Call("GetPan");
    return Pan;
}

void TScriptedBuffer::SetFrequency(uint32_t frequency)
{
    Call("SetFrequency", std::to_string(frequency));
    Frequency = frequency;
}

uint32_t TScriptedBuffer::GetFrequency()
{
    Call("GetFrequency");
    return Frequency;
}

TDSResult TScriptedBuffer::Query3DBuffer(std::unique_ptr<ISound3DBuffer>& buffer3D)
{
    // The call is answered before the capability check, so a buffer without DSBCAPS_CTRL3D still
    // logs Query3DBuffer and then gets DSERR_CONTROLUNAVAIL.
    TDSResult result = Call("Query3DBuffer");
    if (result != DS_OK)
        return result;
    if (!(m_desc.Flags & DSBCAPS_CTRL3D))
        return DSERR_CONTROLUNAVAIL;
    buffer3D = std::make_unique<TScripted3DBuffer>(m_backend, m_name + ".3d");
    return DS_OK;
}

void TScriptedBuffer::Finish()
{
    Playing = false;
    // The cursor moves to the end of memory; Looping is left as it was.
    Position = static_cast<uint32_t>(m_data.size());
}

void TScriptedBuffer::Lose()
{
    Lost = true;
    Playing = false;
    // The 0xEE fill differs from the 0xCD fill of a new buffer, so a test reading Data can tell
    // whether content was written again after Restore.
    std::fill(m_data.begin(), m_data.end(), uint8_t{0xEE});
}

// ---- Primary buffer -------------------------------------------------------

TScriptedPrimary::TScriptedPrimary(TScriptedBackend& backend, uint32_t flags) : Flags(flags), m_backend(backend)
{
    // A second primary is recorded as a violation but still replaces the registered one.
    if (m_backend.m_primary)
        m_backend.Violation("two primary buffers");
    m_backend.m_primary = this;
}

TScriptedPrimary::~TScriptedPrimary()
{
    if (!m_backend.m_device)
        m_backend.Violation("primary outlived the device");
    // The pointer is cleared only when it is this primary, so destroying a replaced primary leaves
    // the newer one registered.
    if (m_backend.m_primary == this)
        m_backend.m_primary = nullptr;
}

TDSResult TScriptedPrimary::SetFormat(const TWaveFormat& format)
{
    // Primary calls go straight to Answer under the object name "primary", for example
    // "primary.SetFormat(2,44100,16,4,176400)". Format is stored only on DS_OK.
    TDSResult result = m_backend.Answer("primary", "SetFormat",
                                        std::to_string(format->nChannels) + "," +
                                            std::to_string(format->nSamplesPerSec) + "," +
                                            std::to_string(format->wBitsPerSample) + "," +
                                            std::to_string(format->nBlockAlign) + "," +
                                            std::to_string(format->nAvgBytesPerSec));
    if (result == DS_OK)
        Format = format;
    return result;
}

void TScriptedPrimary::Play(bool looping)
{
    // The answer is ignored; Playing is set regardless.
    m_backend.Answer("primary", "Play", looping ? "loop" : "once");
    Playing = true;
}

TDSResult TScriptedPrimary::QueryListener(std::unique_ptr<ISound3DListener>& listener)
{
    TDSResult result = m_backend.Answer("primary", "QueryListener", "");
    if (result != DS_OK)
        return result;
    if (!(Flags & DSBCAPS_CTRL3D))
        return DSERR_CONTROLUNAVAIL;
    // The listener always gets the name "listener", so failures can target "listener.SetPosition".
    listener = std::make_unique<TScriptedListener>(m_backend, "listener");
    return DS_OK;
}

// ---- Device ---------------------------------------------------------------

TScriptedDevice::TScriptedDevice(TScriptedBackend& backend, std::string description)
    : m_backend(backend), m_description(std::move(description))
{
    // A second open device is recorded as a violation but still replaces the registered one.
    if (m_backend.m_device)
        m_backend.Violation("two devices open");
    m_backend.m_device = this;
}

TScriptedDevice::~TScriptedDevice()
{
    // ReleaseDevice has an empty object name and logs as "ReleaseDevice()"; its answer is ignored.
    // Anything the device made that is still registered counts as a violation.
    m_backend.Answer("", "ReleaseDevice", "");
    if (!m_backend.m_buffers.empty() || m_backend.m_primary || m_backend.m_listener || !m_backend.m_buffers3D.empty())
        m_backend.Violation("device released before what it made");
    if (m_backend.m_device == this)
        m_backend.m_device = nullptr;
}

TDSResult TScriptedDevice::SetCooperativeLevel(uint32_t level)
{
    return m_backend.Answer("", "SetCooperativeLevel", std::to_string(level));
}

TDSResult TScriptedDevice::CreatePrimaryBuffer(uint32_t flags, std::unique_ptr<IPrimaryBuffer>& primary)
{
    // The flags are logged in hex. The primary exists only on DS_OK; otherwise the out-pointer is
    // left untouched.
    TDSResult result = m_backend.Answer("", "CreatePrimaryBuffer", Hex(flags));
    if (result == DS_OK)
        primary = std::make_unique<TScriptedPrimary>(m_backend, flags);
    return result;
}

TDSResult TScriptedDevice::CreateSoundBuffer(const TSoundBufferDesc& desc, std::unique_ptr<ISoundBuffer>& buffer)
{
    TDSResult result = m_backend.Answer("", "CreateSoundBuffer", Hex(desc.Flags) + "," + std::to_string(desc.BufferBytes));
    if (result == DS_OK) {
        // The counter advances only on success, and buffers and streams share it, so after a
        // failed create the next success is still the next number ("buf1", "buf2", ...).
        ++m_backend.m_buffersCreated;
        buffer = std::make_unique<TScriptedBuffer>(m_backend, "buf" + std::to_string(m_backend.m_buffersCreated), desc);
    }
    return result;
}

TDSResult TScriptedDevice::CreateSoundStream(const TSoundBufferDesc& desc, std::unique_ptr<ISoundStream>& stream)
{
    TDSResult result =
        m_backend.Answer("", "CreateSoundStream", Hex(desc.Flags) + "," + std::to_string(desc.BufferBytes));
    if (result == DS_OK) {
        ++m_backend.m_buffersCreated;
        stream = std::make_unique<TScriptedBuffer>(m_backend, "buf" + std::to_string(m_backend.m_buffersCreated), desc,
                                                   true);
    }
    return result;
}

TDSResult TScriptedDevice::GetCaps(TDSCaps& caps)
{
    TDSResult result = m_backend.Answer("", "GetCaps", "");
    if (result == DS_OK) {
        // Every successful call reports the same fixed capabilities over a zeroed struct.
        caps = TDSCaps{};
        caps.Flags = 0x0F00;
        caps.MaxSecondarySampleRate = 100000;
        caps.MaxHw3DAllBuffers = 32;
    }
    return result;
}

void TScriptedDevice::SetSpeakerConfig(uint32_t config)
{
    m_backend.Answer("", "SetSpeakerConfig", std::to_string(config));
    // The stored value changes whatever the answer; before any set, GetSpeakerConfig returns the
    // initial 4.
    SpeakerConfig = config;
}

uint32_t TScriptedDevice::GetSpeakerConfig()
{
    m_backend.Answer("", "GetSpeakerConfig", "");
    return SpeakerConfig;
}

TDSResult TScriptedDevice::SetRoom(TRoom room)
{
    // The room is logged as its underlying integer.
    return m_backend.Answer("", "SetRoom", std::to_string(static_cast<int>(room)));
}

// ---- Back end -------------------------------------------------------------

TScriptedBackend::TScriptedBackend()
    : TScriptedBackend({TSoundDeviceEntry{std::nullopt, "Primary Sound Driver", ""},
                        TSoundDeviceEntry{std::array<uint8_t, 16>{1, 2, 3}, "Scripted Output", "scripted"}})
{
}

TScriptedBackend::TScriptedBackend(std::vector<TSoundDeviceEntry> devices) : m_devices(std::move(devices)) {}

TScriptedBackend::~TScriptedBackend() = default;

std::vector<TSoundDeviceEntry> TScriptedBackend::EnumerateDevices()
{
    // Logged directly rather than through Answer, so Fail cannot make enumeration fail; the list
    // is returned by value.
    Log("EnumerateDevices()");
    return m_devices;
}

TDSResult TScriptedBackend::CreateDevice(const TSoundDeviceEntry& entry, std::unique_ptr<ISoundDevice>& device)
{
    // The device's description is the logged argument, and the creation counter advances only on
    // DS_OK.
    TDSResult result = Answer("", "CreateDevice", entry.Description);
    if (result == DS_OK) {
        ++m_devicesCreated;
        device = std::make_unique<TScriptedDevice>(*this, entry.Description);
    }
    return result;
}

void TScriptedBackend::Fail(const std::string& call, TDSResult code, int times)
{
    // Arming a call again replaces its earlier failure. With times 0 the entry is never counted
    // down, so, like a negative count, it fails every call until Heal.
    m_failures[call] = TFailure{code, times};
}

void TScriptedBackend::Heal(const std::string& call)
{
    m_failures.erase(call);
}

TDSResult TScriptedBackend::Answer(const std::string& object, const std::string& method, const std::string& args)
{
    // With no object name, qualified and method are the same string. Otherwise "buf2" and "Lock"
    // make the key "buf2.Lock", which is looked up before plain "Lock", so a per-object failure
    // wins.
    const std::string qualified = object.empty() ? method : object + "." + method;
    Log(qualified + "(" + args + ")");
    for (const std::string& key : {qualified, method}) {
        auto it = m_failures.find(key);
        if (it == m_failures.end())
            continue;
        const TDSResult code = it->second.Code;
        // With times 2, the first hit leaves 1 and the second reaches 0 and removes the entry;
        // negative counts are never decremented. The call is logged whether or not it fails.
        if (it->second.Remaining > 0 && --it->second.Remaining == 0)
            m_failures.erase(it);
        return code;
    }
    return DS_OK;
}

std::vector<std::string> TScriptedBackend::CallsOf(const std::string& prefix) const
{
    std::vector<std::string> calls;
    // The match is a plain prefix, so "buf1" also selects "buf10.Play(once)".
    for (const std::string& call : m_calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            calls.push_back(call);
    return calls;
}

TScriptedBuffer* TScriptedBackend::Buffer(const std::string& name) const
{
    // Returns the first live buffer with that name; numbering from the creation counter keeps
    // names unique.
    for (TScriptedBuffer* buffer : m_buffers)
        if (buffer->Name() == name)
            return buffer;
    return nullptr;
}

TScripted3DBuffer* TScriptedBackend::Buffer3D(const std::string& name) const
{
    for (TScripted3DBuffer* buffer : m_buffers3D)
        if (buffer->Name() == name)
            return buffer;
    return nullptr;
}

void LoadWaveImage(TMMWave& wave, const std::vector<uint8_t>& image)
{
    // The bytes are copied into a string stream so the wave's stream loader can parse an image
    // held in memory.
    std::istringstream stream(std::string(image.begin(), image.end()));
    wave.LoadFromStream(stream);
}
