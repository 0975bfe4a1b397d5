#pragma once
// The ending-pop repair: a sample's stored WAV image cut at a byte position
// the user chooses by ear, auditioned alone or looped on the repair
// channel, and handed back on Update. The cut keeps the header bytes as they
// were; the wave loader plays an image cut short up to its last whole
// frame. Above the slider the sample's waveform shows where the cut falls.
// The stored image is read a piece at a time where it can be: a long
// sample is drawn, heard and cut without being held whole.

#include "audio/riff_reader.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <vector>

class IPrompts;
class ISampleFeed;
class QAction;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class TMMDSMixChannel;
struct TWaveformPeak;

class TfrmFixPopDialog : public QDialog {
    Q_OBJECT

public:
    // channel: the repair channel (nullptr without a sound device: nothing
    // plays). storedSize, read: the Sound blob as stored, which `read` gives
    // while the dialog is open.
    TfrmFixPopDialog(QWidget* parent, TMMDSMixChannel* channel, IPrompts& prompts, uint64_t storedSize,
                     TImageReader read);
    // The same over an image held in memory.
    TfrmFixPopDialog(QWidget* parent, TMMDSMixChannel* channel, IPrompts& prompts, std::vector<uint8_t> storedImage);
    ~TfrmFixPopDialog() override;

    uint64_t StoredSize = 0;
    // The candidate, what Update hands back: the stored image's first
    // TrimmedSize bytes.
    uint64_t TrimmedSize = 0;
    std::vector<uint8_t> TrimmedImage() const;
    const TImageReader& StoredReader() const { return m_read; }

    QSlider* Slider = nullptr; // P: bytes kept from the start; 0 keeps them all
    QToolButton *PlayButton = nullptr, *LoopButton = nullptr, *StopButton = nullptr;
    QPushButton *UpdateButton = nullptr, *CancelButton = nullptr;
    QAction *PlaySample = nullptr, *LoopSample = nullptr, *StopPlayback = nullptr;
    QLabel* lblKept = nullptr; // the kept length in seconds
    QWidget* Waveform = nullptr;

    void FormShow();
    void SliderTrackEnd();
    void PlaySampleExecute();
    void LoopSampleExecute();
    void StopPlaybackExecute();
    void StopPlaybackUpdate();
    void SampleChannelPlayEnd();
    void FormClose();
    // Update: only a cut that still holds a whole frame of sound is handed
    // back; otherwise the user hears why and the dialog stays.
    void UpdateClick();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    TfrmFixPopDialog(QWidget* parent, TMMDSMixChannel* channel, IPrompts& prompts,
                     std::shared_ptr<const std::vector<uint8_t>> image);
    // Above the streaming threshold, the cut sample as a feed over the
    // stored image; nullptr when it is loaded whole.
    std::shared_ptr<ISampleFeed> CutFeed() const;
    void Audition(bool looping);
    void ShowCut();
    // The seconds the stored image's first `kept` bytes play; -1 when they
    // do not load or cannot be read.
    double PlayableSecondsOf(uint64_t kept) const;

    TImageReader m_read;
    TMMDSMixChannel* m_channel;
    IPrompts& m_prompts;
    bool m_closed = false;
};
