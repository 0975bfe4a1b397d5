#pragma once
// Sound files of every common format into the sample catalogue. The library
// keeps whole WAV images, so a file is converted at the door: a WAV the wave
// loader plays goes in as it is, anything else is decoded and stored as a
// plain PCM WAV image, streamed into its blob so that an hour of audio never
// sits in memory whole.

#include "base/error.h"
#include "exchange/package_exchange.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TLibraryTables;

// The extensions a sound may come with, lower case without the dot.
const std::vector<std::string>& ImportableSoundExtensions();
// By the file name's extension, in any case.
bool IsImportableSoundFile(const std::string& fileName);

struct TSoundImportOptions {
    int32_t Category = -1;              // SoundCategory RecordNo, -1 Unfiled
    std::optional<double> LoudnessLufs; // even out loudness to this integrated loudness (EBU R128)
};

struct TImportedSound {
    int32_t SoundNo = 0;
    std::string Name;       // as stored
    bool Converted = false; // decoded and stored as PCM WAV (false: the file's own bytes)
    // What the import changed so that the sound plays as it should (mixed
    // down, resampled, scaled down), in a sentence naming the file; empty
    // when it is stored as it sounds in the file.
    std::string Summary;
};

// An input that cannot be read as sound: its message says why, for the user.
class ESoundImportError : public EAmbitoneError {
public:
    using EAmbitoneError::EAmbitoneError;
};

// Told how far the file is (0..1); returning false cancels (nothing of the
// file is stored).
using TSoundImportProgress = std::function<bool(double done)>;

// Imports one file as a new SoundCatalog row, in a form the sound device
// plays. A .wav the device plays as it is (one or two channels at 4 to
// 192 kHz, short enough for the mixer, float samples within full scale),
// with no loudness asked, is stored byte for byte under its file name with
// extension. Any other file is decoded and stored as a PCM WAV image,
// 16-bit, or 24-bit when the source has more than 16 bits, named by the file
// name without its extension: more than two channels are mixed down to
// stereo, a rate above 192 kHz is resampled to 96 kHz, and a sound that
// would clip is scaled down to full scale. With LoudnessLufs the sound is
// scaled to that integrated loudness (a sound too short to have one, to its
// loudness while it sounds), the gain lowered so that the true peak stays at
// or below full scale. A rate below 4 kHz or above 768 kHz, a sound longer
// than the mixer holds, and samples that are no numbers are refused.
// Raises EPackageRoomError when the store's disk would not keep the image or
// it exceeds the largest blob, ESoundImportError when the file cannot be
// read as sound. A failure or cancel leaves no row; a cancel raises nothing
// and returns SoundNo 0.
TImportedSound ImportSoundFile(TLibraryTables& tables, const std::filesystem::path& file,
                               const TSoundImportOptions& options = {}, const TSoundImportProgress& progress = {},
                               const TFreeSpaceQuery& freeSpace = FileSystemFreeSpace);

// A stored sample's shape, from its image's header alone; nullopt when the
// row is missing or its image is not a wave the loader plays.
struct TStoredSoundShape {
    double Seconds = 0;
    int Rate = 0;
    int Channels = 0;
    int Bits = 0;
};
std::optional<TStoredSoundShape> StoredSoundShape(TLibraryTables& tables, int32_t soundNo);
