// Listening in the window: Options > Stop After fades the scene and stops
// it; Options > Headphones and Output Device choose how the 3D mixer's
// device opens, kept across runs; Ambitone > Render to File mixes the open
// scheme to a file on a worker while the window plays on.
#include "scheme_rows_fixture.h"

#include "app/listening_options.h"
#include "app/render_dialog.h"
#include "audio/backends/sound_backend.h"
#include "audio/ds_mixer.h"
#include "audio/sound_services.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QProgressBar>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

#include <sndfile.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

// Starts a looping scheme, chooses the 15-minute stop, and drives the virtual clock: 885000 ms in
// (15 s before the 900000 ms limit) the listener gain should be near half while everything still
// plays, and at 900000 ms the scheduler and row stop, the gain is back to exactly 1 and the label
// clears.
TEST_F(TSchemeRowsTest, StopAfterFadesTheSceneAndStopsItAsStopDoes)
{
    Start();
    Use("rain.wav");
    Row(0).FreqSlider->setValue(100); // loops while playing
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    ASSERT_TRUE(Ui().Trigger("Sleep15"));
    auto* left = Ui().Find<QLabel>("lblSleep");
    EXPECT_EQ(left->text(), "Stops in 15:00");
    EXPECT_TRUE(Ui().Action("Sleep15")->isChecked());
    EXPECT_FALSE(Ui().Action("Sleep0")->isChecked());
    // Held by reference across both runs below, so the same listener's gain is read after the stop
    // and after the restart.
    TMMDS3DListener& listener = Window->Sound().WaveMixer()->Sound3D();

    Clock.Advance(15 * 60000 - 15000);
    EXPECT_NEAR(listener.Gain(), 0.5f, 0.01f);
    EXPECT_EQ(left->text(), "Stops in 0:15");
    EXPECT_TRUE(Panel().Scheduler().Playing());
    EXPECT_TRUE(Row(0).Row->Channel().IsPlaying());

    Clock.Advance(15000);
    EXPECT_FALSE(Panel().Scheduler().Playing());
    EXPECT_FALSE(Ui().Action("PlayScheme")->isChecked());
    EXPECT_FALSE(Row(0).Row->Channel().IsPlaying());
    // Compared exactly rather than near: stopping restores full level, not a value close to it.
    EXPECT_EQ(listener.Gain(), 1.0f);
    EXPECT_TRUE(left->text().isEmpty());
    // Once the timer has fired, the menu's choice returns to off.
    EXPECT_TRUE(Ui().Action("Sleep0")->isChecked());

    // Off while fading puts the level back at once.
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    // The second run stops 10 s short of the limit, later in the fade than the 15 s mark, so the
    // gain should already be below half.
    ASSERT_TRUE(Ui().Trigger("Sleep15"));
    Clock.Advance(15 * 60000 - 10000);
    // Makes sure the fade has really begun before turning the timer off; otherwise the check that
    // follows could not tell a restore from no fade.
    ASSERT_LT(listener.Gain(), 0.5f);
    ASSERT_TRUE(Ui().Trigger("Sleep0"));
    EXPECT_EQ(listener.Gain(), 1.0f);
    EXPECT_TRUE(Panel().Scheduler().Playing());
}

namespace {

// The window's loopback device under other names, with or without
// headphone rendering; remembers which entries were opened.
class TNamedDevices : public ISoundBackend {
public:
    // m_opened is held by reference to the caller's vector, which must outlive this backend; the
    // fixture passes its own member.
    TNamedDevices(std::unique_ptr<ISoundBackend> inner, std::vector<std::string> names, std::string noHeadphones,
                  std::vector<std::string>& opened)
        : m_inner(std::move(inner)), m_names(std::move(names)), m_noHeadphones(std::move(noHeadphones)),
          m_opened(opened)
    {
    }
    std::vector<TSoundDeviceEntry> EnumerateDevices() override
    {
        // The first entry has no Guid and borrows the first name, so the menu shows it as the
        // default; each name then gets a Guid whose first byte is its index plus one. With
        // {"Speakers", "USB Headset"}: default/Speakers, Speakers (1), USB Headset (2). names must
        // not be empty, because front() is read.
        std::vector<TSoundDeviceEntry> entries{{std::nullopt, m_names.front(), "test"}};
        for (size_t i = 0; i < m_names.size(); ++i)
            entries.push_back({std::array<uint8_t, 16>{uint8_t(i + 1)}, m_names[i], "test"});
        return entries;
    }
    TDSResult CreateDevice(const TSoundDeviceEntry& entry, std::unique_ptr<ISoundDevice>& device) override
    {
        // Recorded before any failure, so a device that will not open still appears in the log;
        // the entry without a Guid is logged as "default".
        m_opened.push_back(entry.Guid ? entry.Description : "default");
        // "Broken" fails without reaching the inner backend, giving the fallback test an open
        // error.
        if (entry.Description == "Broken")
            return DSERR_NODRIVER;
        // Every other entry, named or default, opens the same inner device.
        return m_inner->CreateDevice(entry, device);
    }
    void SetHeadphones(bool on) override
    {
        // When a reason is given, headphone requests never reach the inner backend, so stereo
        // keeps playing.
        if (m_noHeadphones.empty())
            m_inner->SetHeadphones(on);
    }
    std::string HeadphonesUnavailable() const override
    {
        // The given reason replaces the inner backend's, and it becomes the command's tooltip.
        return m_noHeadphones.empty() ? m_inner->HeadphonesUnavailable() : m_noHeadphones;
    }

private:
    std::unique_ptr<ISoundBackend> m_inner;
    std::vector<std::string> m_names;
    std::string m_noHeadphones;
    // Not owned; it refers to the fixture's opened.
    std::vector<std::string>& m_opened;
};

class ListeningOptions : public TSchemeRowsTest {
protected:
    // Sets the hook that wraps the window's backend, so it must run before the window opens; one
    // test sets it again between closing and reopening.
    void Devices(std::vector<std::string> names, std::string noHeadphones = {})
    {
        // names and noHeadphones are copied into the closure, and `this` reaches opened, so the
        // hook works on each later open.
        WrapSoundBackend = [=, this](std::unique_ptr<ISoundBackend> inner) {
            return std::make_unique<TNamedDevices>(std::move(inner), names, noHeadphones, opened);
        };
    }
    // A looping row playing.
    void PlayARow()
    {
        Start();
        Use("rain.wav");
        Row(0).FreqSlider->setValue(100);
        ASSERT_TRUE(Ui().Trigger("PlayScheme"));
        // The device must be audibly playing before any option changes, so the tests that follow
        // check that sound survives the change.
        ASSERT_GT(RenderPeak(200), 1000);
    }
    // The scheme plays on, heard on the device.
    void ExpectPlaying()
    {
        EXPECT_TRUE(Panel().Scheduler().Playing());
        EXPECT_TRUE(Row(0).Row->Channel().IsPlaying());
        EXPECT_GT(RenderPeak(200), 1000);
    }
    // Plays the user's part in Render to File: a length, a file, Render;
    // the window's own device mixes on this thread meanwhile.
    // `whileRendering` runs once the worker is going.
    TScriptedPrompts::TDialogScript RenderScript(const QString& path, int seconds,
                                                 std::function<void(TfrmRenderDialog&)> whileRendering = {})
    {
        // Captures by value, so the returned script is still valid after this call returns.
        return [this, path, seconds, whileRendering](QDialog& d) {
            auto& dialog = static_cast<TfrmRenderDialog&>(d);
            dialog.SetLengthSeconds(seconds);
            dialog.edtFile->setText(path);
            dialog.btnRender->click();
            // The click must return with the worker already running, not after the render has
            // finished.
            EXPECT_TRUE(dialog.Rendering());
            if (whileRendering)
                whileRendering(dialog);
            // Keeps the window's own device mixing on this thread and delivers queued events until
            // the dialog reports the render is over.
            while (dialog.Rendering()) {
                RenderPeak(10);
                QCoreApplication::processEvents();
            }
            return dialog.result();
        };
    }
    TMMDSWaveMixer& Mixer() { return *Window->Sound().WaveMixer(); }
    QString StatusLine() { return Window->statusBar()->currentMessage(); }
    // Each entry passed to CreateDevice, in call order.
    std::vector<std::string> opened;
};

} // namespace

TEST_F(ListeningOptions, HeadphonesGoOnWhileASchemePlaysAndAreKept)
{
    PlayARow();
    Ui().Update();
    ASSERT_TRUE(Ui().Enabled("Headphones"));
    EXPECT_FALSE(Ui().Action("Headphones")->isChecked());
    // Switched while a scheme plays; the checks after it require the mixer to be open and the
    // sound uninterrupted.
    ASSERT_TRUE(Ui().Trigger("Headphones"));
    EXPECT_TRUE(Mixer().Headphones());
    EXPECT_TRUE(Mixer().IsOpen());
    ExpectPlaying();
    EXPECT_EQ(StatusLine(), "Headphones (3D audio) on.");

    // A new window afterwards must start with headphones on and the command checked.
    CloseAndDestroy();
    TWindowTest::Open();
    EXPECT_TRUE(Mixer().Headphones());
    Ui().Update();
    EXPECT_TRUE(Ui().Action("Headphones")->isChecked());
}

TEST_F(ListeningOptions, WithoutHeadphoneRenderingTheCommandSaysWhyAndStereoPlays)
{
    Devices({"Speakers"}, "No head-related transfer function data is installed for this output device.");
    // The stored true must lose to the device's lack of support: the command is disabled and
    // unchecked.
    Settings->setValue("Headphones", true); // kept from a machine that had it
    PlayARow();
    Ui().Update();
    EXPECT_FALSE(Ui().Enabled("Headphones"));
    EXPECT_FALSE(Ui().Action("Headphones")->isChecked());
    EXPECT_EQ(Ui().Action("Headphones")->toolTip(),
              "No head-related transfer function data is installed for this output device.");
    ExpectPlaying();
}

TEST_F(ListeningOptions, TheOutputDeviceIsChosenKeptAndFallsBackWhenGone)
{
    Devices({"Speakers", "USB Headset"});
    PlayARow();
    QMenu* menu = TWindowDriver::SubMenu(Ui().TopMenu("Options"), "Output Device");
    ASSERT_NE(menu, nullptr);
    QStringList captions;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            captions << action->text();
    // The default entry shows the first name in parentheses, ahead of each named device.
    EXPECT_EQ(captions, QStringList({"Default (Speakers)", "Speakers", "USB Headset"}));
    EXPECT_TRUE(menu->actions().front()->isChecked());

    // The last action is USB Headset, the third entry, which matches DeviceID 2.
    menu->actions().back()->trigger();
    EXPECT_EQ(Mixer().DeviceID(), 2);
    EXPECT_EQ(opened.back(), "USB Headset");
    ExpectPlaying();
    EXPECT_EQ(Settings->value("OutputDevice").toString(), "USB Headset");

    CloseAndDestroy();
    // The reopened window sees only Speakers, so the saved USB Headset is missing.
    Devices({"Speakers"});
    TWindowTest::Open();
    EXPECT_EQ(Mixer().DeviceID(), 0);
    EXPECT_EQ(StatusLine(), "The output device \"USB Headset\" is not connected; playing on the default device.");
    // The missing device's name is left in the settings rather than replaced by the default.
    EXPECT_EQ(Settings->value("OutputDevice").toString(), "USB Headset"); // back when it is
}

TEST_F(ListeningOptions, ADeviceThatWillNotOpenLeavesTheDefaultPlayingInItsPlace)
{
    Devices({"Speakers", "Broken"});
    PlayARow();
    // Choosing Broken makes CreateDevice fail, so the default device (ID 0) keeps playing.
    TWindowDriver::SubMenu(Ui().TopMenu("Options"), "Output Device")->actions().back()->trigger();
    EXPECT_EQ(Mixer().DeviceID(), 0);
    EXPECT_TRUE(StatusLine().startsWith("The output device \"Broken\" could not be opened (")) << StatusLine().toStdString();
    ExpectPlaying();
    EXPECT_EQ(Settings->value("OutputDevice").toString(), "Broken"); // tried again at the next start
}

TEST_F(ListeningOptions, RenderToFileMixesTheOpenSchemeAsStoredWhileTheWindowPlaysOn)
{
    PlayARow(); // its looping frequency is not stored yet
    // Taken before the render, so the change below shows that the render wrote the unsaved looping
    // frequency into the store.
    const std::vector<int32_t> storedBefore = Stored("Freq");
    int defaultLength = 0;
    const QString flac = TempPath("Alpha.flac");
    Prompts.AnswerDialog([&](QDialog& d) {
        // Read before the script sets 3 seconds, so it is the dialog's own default.
        defaultLength = static_cast<TfrmRenderDialog&>(d).LengthSeconds();
        return RenderScript(flac, 3)(d);
    });
    ASSERT_TRUE(Ui().Trigger("RenderToFile"));
    EXPECT_EQ(Prompts.Texts("error"), QStringList{});
    EXPECT_EQ(defaultLength, Panel().Scheduler().LoopLength()); // one loop unless chosen
    EXPECT_NE(Stored("Freq"), storedBefore); // the render read it from the store

    SF_INFO info{};
    SNDFILE* file = sf_open(flac.toLocal8Bit().constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Room for every frame of every channel: frames times channels shorts.
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
    // 3 seconds at 44100 frames per second is 132300 frames.
    EXPECT_EQ(info.frames, 3 * 44100);
    EXPECT_EQ(info.channels, 2);
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    // A peak above 1000 shows the file holds sound, not silence.
    EXPECT_GT(peak, 1000);
    EXPECT_EQ(StatusLine(), "Rendered \"Alpha\" to \"" + flac + "\".");
    ExpectPlaying();
}

TEST_F(ListeningOptions, ACancelledRenderLeavesNoFileAndAWrongNameIsRefused)
{
    Start();
    Use("rain.wav");
    const QString ogg = TempPath("long.ogg");
    // Three bytes, so an untouched file can be told apart by its size later.
    const QString kept = WriteFile("kept.wav", {1, 2, 3});
    bool refused = false;
    // Queued for the overwrite question that the second attempt raises.
    Prompts.AnswerNo(); // "kept.wav" already exists. Replace it?
    Prompts.AnswerDialog([&](QDialog& d) {
        auto& dialog = static_cast<TfrmRenderDialog&>(d);
        // First an .mp3 name, refused with a warning, then the existing file, refused because
        // replacing it was declined; refused stays true only if neither attempt starts a render.
        for (const QString& path : {TempPath("long.mp3"), kept}) {
            dialog.edtFile->setText(path);
            dialog.btnRender->click();
            refused = !dialog.Rendering();
            if (!refused)
                break;
        }
        // 36000 seconds (ten hours) cannot finish before the cancel.
        const int result = RenderScript(ogg, 36000, [](TfrmRenderDialog& running) {
            // Waits for the first progress, so the cancel lands while the worker is writing.
            while (running.Rendering() && running.Progress->value() == 0)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            running.btnCancel->click();
        })(d);
        EXPECT_EQ(dialog.lblStatus->text(), "Render cancelled; no file was written.");
        // After a cancel the dialog is ready to render again.
        EXPECT_TRUE(dialog.btnRender->isEnabled());
        return result;
    });
    ASSERT_TRUE(Ui().Trigger("RenderToFile"));
    EXPECT_TRUE(refused);
    EXPECT_EQ(Prompts.Texts("warning"),
              QStringList{"\"" + TempPath("long.mp3") + "\" is not a sound file this program writes: name it .flac, "
                                                        ".wav or .ogg."});
    // Declining the replace left the existing file at its three bytes.
    EXPECT_EQ(QFileInfo(kept).size(), 3);
    EXPECT_FALSE(QFileInfo::exists(ogg));
    // No partial or hidden file with "long" in its name is left in the folder.
    EXPECT_EQ(QDir(TempPath("")).entryList({"*long*"}, QDir::Files | QDir::Hidden), QStringList{});
}
