// The open ambitone's room and fades through the window: the settings dialog
// heard at once and kept with the scheme, Stop's fade, and the crossfade of
// Keep Playing When Switching, heard on the loopback device.
#include "scheme_rows_fixture.h"

#include "audio/ds_mixer.h"
#include "audio/sound_services.h"
#include "playback/scheduler.h"
#include "playback/scheme_session.h"
#include "playback/scheme_settings.h"
#include "scheme/scheme_settings_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>

#include <cmath>
#include <numbers>

namespace {

// The amplitude of one frequency in the left channel of a stereo mix.
double ToneAmplitude(const std::vector<int16_t>& mix, double hz)
{
    double re = 0, im = 0;
    const size_t frames = mix.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        const double phase = 2 * std::numbers::pi * hz * double(i) / 44100;
        re += mix[2 * i] * std::cos(phase);
        im += mix[2 * i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(frames);
}

class TRoomsAndFadesTest : public TSchemeRowsTest {
protected:
    // Alpha loops rain (300 Hz), Beta loops owl (500 Hz); Alpha is open.
    void StartTwoScenes()
    {
        Start();
        Open("Beta");
        Use("owl.wav");
        Row(0).FreqSlider->setValue(100);
        Open("Alpha");
        Use("rain.wav");
        Row(0).FreqSlider->setValue(100);
    }
    TfrmSchemeSettings* OpenSettings()
    {
        // One closed before is gone once the event loop has run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(Ui().Trigger("SchemeSettings"));
        return Window->findChild<TfrmSchemeSettings*>();
    }
    TSchemeSettings Stored()
    {
        return ReadSchemeSettings(*Tables().tblSchemes);
    }
    TMMDSWaveMixer& Mixer() { return *Window->Sound().WaveMixer(); }
};

} // namespace

TEST_F(TRoomsAndFadesTest, TheSettingsAreHeardAsChosenKeptOnOkAndPutBackOnCancel)
{
    StartTwoScenes();
    TfrmSchemeSettings* dialog = OpenSettings();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->RoomBox->currentText(), "None");
    dialog->RoomBox->setCurrentIndex(int(TRoom::Cave));
    EXPECT_EQ(Mixer().Room(), TRoom::Cave) << "heard before OK";
    dialog->FadeInBox->setValue(1.5);
    dialog->FadeOutBox->setValue(2.0);
    dialog->accept();
    EXPECT_EQ(Stored(), (TSchemeSettings{TRoom::Cave, 1500, 2000})) << "kept at once";

    dialog = OpenSettings();
    ASSERT_NE(dialog, nullptr);
    dialog->RoomBox->setCurrentIndex(int(TRoom::Hall));
    dialog->FadeOutBox->setValue(9);
    dialog->reject();
    EXPECT_EQ(Mixer().Room(), TRoom::Cave);
    EXPECT_EQ(Window->Session().Settings(), (TSchemeSettings{TRoom::Cave, 1500, 2000}));

    // The other ambitone has its own; coming back brings these again.
    Open("Beta");
    EXPECT_EQ(Mixer().Room(), TRoom::None);
    Open("Alpha");
    EXPECT_EQ(Mixer().Room(), TRoom::Cave);
    EXPECT_EQ(Window->Session().Settings().FadeOut, 2000);
}

TEST_F(TRoomsAndFadesTest, StopFadesOutWithTheButtonUpAndPlayDuringTheFadeStartsAfresh)
{
    StartTwoScenes();
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    const double full = ToneAmplitude(Render(200), 300);
    ASSERT_TRUE(Ui().Trigger("StopScheme"));
    Window->Session().SetSettings({TRoom::None, 1000, 2000});
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    EXPECT_NEAR(ToneAmplitude(Render(200), 300) / full, FadeInLevel(0.1), 0.05);
    Render(1000);
    ASSERT_TRUE(Ui().Trigger("StopScheme"));
    auto* play = Ui().Find<QAbstractButton>("PlaySchemeButton");
    EXPECT_FALSE(play->isChecked());
    Render(900);
    // Half-way through the fade: 3 dB down, still playing.
    EXPECT_NEAR(ToneAmplitude(Render(200), 300) / full, FadeOutLevel(0.5), 0.08);
    EXPECT_TRUE(Window->Session().Scheduler().Playing());
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    EXPECT_TRUE(play->isChecked());
    EXPECT_FALSE(Window->Session().FadingOut());
    EXPECT_LT(Window->Session().SceneGain(), 0.1) << "afresh: from silence";
    Render(1200);
    EXPECT_NEAR(ToneAmplitude(Render(200), 300) / full, 1, 0.08);
    // Stop After goes with the scene that fades out, as with a plain Stop.
    ASSERT_TRUE(Ui().Trigger("Sleep15"));
    ASSERT_TRUE(Ui().Trigger("StopScheme"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Ui().Action("Sleep0")->isChecked());
    EXPECT_TRUE(Ui().Find<QLabel>("lblSleep")->text().isEmpty());
    Render(2100);
    EXPECT_FALSE(Window->Session().Scheduler().Playing());
    EXPECT_LE(RenderPeak(200), 1);
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    Clock.Advance(15 * 60000 + 1000);
    EXPECT_TRUE(Window->Session().Scheduler().Playing()) << "no old timer stops the next Play";
}

// Stop in the last seconds of Stop After: the scene fades out from where
// the sleep timer had it, without coming up first.
TEST_F(TRoomsAndFadesTest, AStopDuringStopAftersFadeGoesOnFromItsLevel)
{
    StartTwoScenes();
    Window->Session().SetSettings({TRoom::None, 0, 4000});
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    Render(100);
    const double full = ToneAmplitude(Render(200), 300);
    ASSERT_GT(full, 500);
    ASSERT_TRUE(Ui().Trigger("Sleep15"));
    Clock.Advance(15 * 60000 - 15000);
    EXPECT_NEAR(ToneAmplitude(Render(200), 300) / full, 0.5, 0.03);
    ASSERT_TRUE(Ui().Trigger("StopScheme"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Ui().Action("Sleep0")->isChecked());
    EXPECT_NEAR(ToneAmplitude(Render(100), 300) / full, 0.49, 0.03) << "no jump up";
    Render(1900);
    EXPECT_NEAR(ToneAmplitude(Render(200), 300) / full, 0.49 * FadeOutLevel(0.5), 0.03);
    Render(2000);
    EXPECT_FALSE(Window->Session().Scheduler().Playing());
    EXPECT_EQ(Window->Sound().WaveMixer()->Sound3D().Gain(), 1.0f) << "full again for the next Play";
}

TEST_F(TRoomsAndFadesTest, KeepPlayingCrossfadesIntoTheNextAmbitoneAndOffStopsAsBefore)
{
    StartTwoScenes();
    TfrmSchemeSettings* dialog = OpenSettings();
    ASSERT_NE(dialog, nullptr);
    dialog->FadeOutBox->setValue(2); // Alpha's fade out
    dialog->accept();
    ASSERT_TRUE(Ui().Trigger("KeepPlaying"));
    ASSERT_TRUE(Ui().Action("KeepPlaying")->isChecked());
    ASSERT_TRUE(Ui().Trigger("Sleep30"));
    ASSERT_TRUE(Ui().Trigger("PlayScheme"));
    const double alpha = ToneAmplitude(Render(300), 300);
    ASSERT_GT(alpha, 500);

    Open("Beta");
    EXPECT_EQ(Tables().tblSchemes->FieldByName("FadeOut").AsInteger(), 0) << "Beta's own";
    EXPECT_TRUE(Ui().Find<QAbstractButton>("PlaySchemeButton")->isChecked()) << "Beta plays";
    EXPECT_TRUE(Ui().Action("Sleep30")->isChecked()) << "the sleep timer follows the new scene";
    Render(900);
    const std::vector<int16_t> middle = Render(200);
    EXPECT_NEAR(ToneAmplitude(middle, 300) / alpha, FadeOutLevel(0.5), 0.1) << "Alpha fading";
    EXPECT_GT(ToneAmplitude(middle, 500), 500) << "Beta sounding";
    Render(1200);
    const std::vector<int16_t> after = Render(300);
    EXPECT_LT(ToneAmplitude(after, 300), 5) << "Alpha gone";
    EXPECT_GT(ToneAmplitude(after, 500), 500);
    EXPECT_EQ(Window->Session().LeavingScenes(), 0u);

    // Alpha was written back as the switch began, its fade with it; Beta,
    // with none, goes over the shortest crossfade.
    Open("Alpha");
    EXPECT_EQ(Window->Session().Settings().FadeOut, 2000);
    Render(1100);
    const std::vector<int16_t> back = Render(300);
    EXPECT_LT(ToneAmplitude(back, 500), 5);
    EXPECT_GT(ToneAmplitude(back, 300), 500);
    ASSERT_TRUE(Ui().Trigger("KeepPlaying"));
    EXPECT_FALSE(Ui().Action("KeepPlaying")->isChecked());
    Open("Beta");
    EXPECT_FALSE(Ui().Find<QAbstractButton>("PlaySchemeButton")->isChecked()) << "off: the timers stop";
    EXPECT_LE(RenderPeak(300), 1);
}
