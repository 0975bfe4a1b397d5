/*
 * Builds the "Variation" pop-up and ties its fields to a playback row's record. Each field edit
 * runs Apply, which reads every timing and spread field into a copy of the record's variation and
 * keeps it in range. Apply then stores the copy, shows it back and calls the changed callback with
 * the old value; a click on a timing choice takes the same steps in the constructor's handler. The
 * endless-bed controls go another way: ApplyEndless reads the store afresh, lays the controls over
 * it, writes it back and keeps a copy for ShowRecord. ShowRecord sets m_showing while it fills the
 * controls, so the handlers its writes reach return at once.
 */
#include "scheme/variation_dialog.h"

#include "playback/playback_row.h"
#include "ui/accessible.h"
#include "ui/hints.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <utility>

namespace {

// A row first put on its own clock fires every few seconds rather than at
// the fastest rate the limits allow.
constexpr double FirstGapMin = 3, FirstGapMax = 7, FirstPerMinute = 6;

// A number field with its captioned label in `form`, named for screen
// readers after its caption.
QDoubleSpinBox* AddField(QWidget* owner, QFormLayout* form, const char* name, const QString& caption, double low,
                         double high, int decimals, const QString& hint)
{
    auto* box = new QDoubleSpinBox(owner);
    box->setObjectName(name);
    box->setRange(low, high);
    box->setDecimals(decimals);
    // Holding an arrow speeds the steps up, which helps across ranges as wide as these.
    box->setAccelerated(true);
    // Checked and applied when the field is left or Enter is pressed, so
    // that a limit never rewrites a number half typed.
    box->setKeyboardTracking(false);
    auto* label = new QLabel(caption, owner);
    label->setBuddy(box);
    QString plain = caption;
    // The screen-reader name drops the mnemonic and the colon: "Gai&n (dB):" becomes "Gain (dB)".
    box->setAccessibleName(plain.remove(QLatin1Char('&')).remove(QLatin1Char(':')));
    SetHint(box, hint);
    form->addRow(label, box);
    return box;
}

} // namespace

TfrmVariation::TfrmVariation(QWidget* owner, TPlaybackRow& record, std::function<void(const TRowVariation&)> changed,
                             TEndlessSettingsStore endless)
    : TRowPopup(owner, QStringLiteral("Variation"), 170, QSize(220, 300)), m_record(record),
      m_changed(std::move(changed)), m_endless(std::move(endless))
{
    setObjectName("frmVariation");
    QVBoxLayout* layout = Content();

    auto* timing = new QGroupBox(QStringLiteral(" Timing "), this);
    timing->setObjectName("TimingBox");
    auto* timingColumn = new QVBoxLayout(timing);
    timingColumn->setContentsMargins(6, 2, 6, 2);
    TimingGroup = new QButtonGroup(this);
    // A button's id is cast straight to TRowTiming and back, so these captions must stay in that
    // enum's order.
    const char* const modes[] = {"&Loop frequency", "&Between", "On av&erage"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(modes[i]), timing);
        radio->setObjectName(QStringLiteral("Timing%1").arg(i));
        TimingGroup->addButton(radio, i);
        timingColumn->addWidget(radio);
    }
    layout->addWidget(timing);

    auto* form = new QFormLayout;
    form->setContentsMargins(2, 0, 2, 0);
    form->setVerticalSpacing(2);
    auto field = [&](QDoubleSpinBox*& box, const char* name, const QString& caption, double low, double high,
                     int decimals, const QString& hint) {
        box = AddField(this, form, name, caption, low, high, decimals, hint);
        // Any field's change runs Apply, which reads every field, not only the one that changed.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { Apply(); });
    };
    field(Gain, "Gain", QStringLiteral("Gai&n (dB):"), MinGain, MaxGain, 1,
          QStringLiteral("Level|The sample's own level, on top of its distance."));
    field(GapMin, "GapMin", QStringLiteral("Gap m&in (s):"), MinGap, MaxGap, 1,
          QStringLiteral("Shortest gap|Seconds at least from one firing's start to the next."));
    field(GapMax, "GapMax", QStringLiteral("Gap m&ax (s):"), MinGap, MaxGap, 1,
          QStringLiteral("Longest gap|Seconds at most from one firing's start to the next."));
    field(PerMinute, "PerMinute", QStringLiteral("&Per minute:"), MinPerMinute, MaxPerMinute, 1,
          QStringLiteral("Firings a minute|How many times a minute the sample fires, on average, at random."));
    field(VolumeSpread, "VolumeSpread", QStringLiteral("&Volume spread (dB):"), 0, MaxVolumeSpread, 1,
          QStringLiteral("Volume spread|Each firing is up to this much quieter than the level, at random."));
    field(PitchSpread, "PitchSpread", QStringLiteral("Pi&tch spread (semitones):"), 0, MaxPitchSpread, 1,
          QStringLiteral("Pitch spread|Each firing is up to this much higher or lower, at random."));
    field(ScatterAngle, "ScatterAngle", QStringLiteral("Scatter an&gle (degrees):"), 0, MaxScatterAngle, 0,
          QStringLiteral("Scatter angle|Each firing is turned about you by up to half this angle either way."));
    field(ScatterDistance, "ScatterDistance", QStringLiteral("Scatter &distance (units):"), 0, MaxScatterDistance, 1,
          QStringLiteral("Scatter distance|Each firing comes up to this much nearer or farther."));
    layout->addLayout(form);
    RateNote = new QLabel(this);
    RateNote->setObjectName("RateNote");
    RateNote->setWordWrap(true);
    layout->addWidget(RateNote);

    auto* endlessBox = new QGroupBox(QStringLiteral(" Endless bed "), this);
    endlessBox->setObjectName("EndlessBox");
    auto* endlessForm = new QFormLayout(endlessBox);
    endlessForm->setContentsMargins(6, 2, 6, 2);
    endlessForm->setVerticalSpacing(2);
    AddEndlessControls(endlessForm);
    layout->addWidget(endlessBox);
    // Without a Read, the cached settings stay at their defaults and Loops() keeps the endless
    // controls disabled.
    if (m_endless.Read)
        m_takeSettings = m_endless.Read();

    connect(TimingGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_showing)
            return;
        // Kept for the changed callback, which gets the settings as they were.
        const TRowVariation before = m_record.Variation;
        TRowVariation& v = m_record.Variation;
        v.Timing = static_cast<TRowTiming>(id);
        // A row leaving the loop has its gaps and rate unset, at 0. Between then starts at 3 to 7
        // seconds and On average at 6 a minute, instead of the fastest the limits allow.
        if (v.Timing == TRowTiming::Between && v.GapMin == 0 && v.GapMax == 0)
            v.GapMin = FirstGapMin, v.GapMax = FirstGapMax;
        if (v.Timing == TRowTiming::OnAverage && v.PerMinute == 0)
            v.PerMinute = FirstPerMinute;
        v = KeptInRange(v);
        // Shows the kept values and enables the fields that the new timing uses.
        ShowRecord();
        if (m_changed)
            m_changed(before);
    });
    ShowRecord();
    FitContent();
    NameControls(this);
}

void TfrmVariation::Apply()
{
    if (m_showing)
        return;
    TRowVariation v = m_record.Variation;
    v.Gain = Gain->value();
    v.GapMin = GapMin->value();
    // The longest gap is raised to the shortest: a minimum of 8 and a maximum of 5 give a maximum
    // of 8, which ShowRecord then puts back in the field.
    v.GapMax = std::max(GapMax->value(), v.GapMin);
    v.PerMinute = PerMinute->value();
    v.VolumeSpread = VolumeSpread->value();
    v.PitchSpread = PitchSpread->value();
    v.ScatterAngle = ScatterAngle->value();
    v.ScatterDistance = ScatterDistance->value();
    // A row on the loop keeps its gaps and rate unset, as a new row has them,
    // until it is put on its own clock.
    if (v.Timing == TRowTiming::Loop) {
        v.GapMin = m_record.Variation.GapMin;
        v.GapMax = m_record.Variation.GapMax;
        v.PerMinute = m_record.Variation.PerMinute;
    }
    const TRowVariation before = m_record.Variation;
    // Stored only after KeptInRange, so the record never holds a value past the limits.
    m_record.Variation = KeptInRange(v);
    ShowRecord();
    if (m_changed)
        m_changed(before);
}

void TfrmVariation::ShowRecord()
{
    m_showing = true;
    const TRowVariation& v = m_record.Variation;
    // An id with no button leaves the radios as they were.
    if (QAbstractButton* button = TimingGroup->button(static_cast<int>(v.Timing)))
        button->setChecked(true);
    const std::pair<QDoubleSpinBox*, double> shown[] = {
        {Gain, v.Gain},
        {GapMin, v.GapMin},
        {GapMax, v.GapMax},
        {PerMinute, v.PerMinute},
        {VolumeSpread, v.VolumeSpread},
        {PitchSpread, v.PitchSpread},
        {ScatterAngle, v.ScatterAngle},
        {ScatterDistance, v.ScatterDistance},
    };
    for (const auto& [box, value] : shown) {
        // Blocked, so filling the eight fields does not run Apply for each one.
        QSignalBlocker quiet(box);
        box->setValue(value);
    }
    // Gaps that long cannot make so many firings a minute: the row plays
    // the rate they leave, and says so here and on the row.
    const bool held = RateHeldByGapMin(v);
    if (held)
        RateNote->setText(QStringLiteral("Gaps of at least %1 s leave room for only %2 firings a minute.")
                              .arg(v.GapMin, 0, 'g', 4)
                              .arg(PlayedPerMinute(v), 0, 'g', 3));
    // When isHidden() equals `held`, the note's visibility must flip; only then is it changed and
    // the pop-up refitted to its new height.
    if (RateNote->isHidden() == held) {
        RateNote->setVisible(held);
        FitContent();
    }
    // The shortest gap is used in both Between and On average, where it can hold the rate down;
    // the longest gap is used only in Between, and the rate only in On average.
    GapMin->setEnabled(v.Timing != TRowTiming::Loop);
    GapMax->setEnabled(v.Timing == TRowTiming::Between);
    PerMinute->setEnabled(v.Timing == TRowTiming::OnAverage);
    const TRowTakeSettings& t = m_takeSettings;
    // Not blocked: the toggled signal reaches ApplyEndless, which returns while m_showing is set.
    Endless->setChecked(t.Endless);
    for (const auto& [box, value] :
         {std::pair{SegmentMin, t.SegmentMin}, {SegmentMax, t.SegmentMax}, {CrossFade, t.CrossFade}}) {
        QSignalBlocker quiet(box);
        box->setValue(value);
        // The stretch and crossfade fields are live only for a looping row with the bed turned on.
        box->setEnabled(Loops() && t.Endless);
    }
    Endless->setEnabled(Loops());
    // A crossfade longer than half the shortest stretch is held to that.
    const bool heldFade = t.Endless && t.CrossFade > t.SegmentMin / 2;
    if (heldFade)
        CrossFadeNote->setText(QStringLiteral("Crossfades last at most half the shortest stretch: %1 s.")
                                   .arg(t.SegmentMin / 2, 0, 'g', 4));
    if (CrossFadeNote->isHidden() == heldFade) {
        CrossFadeNote->setVisible(heldFade);
        FitContent();
    }
    // Runs after every setEnabled above, so each caption greys out with its field.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->buddy())
            label->setEnabled(label->buddy()->isEnabled());
    m_showing = false;
}

void TfrmVariation::AddEndlessControls(QFormLayout* form)
{
    // The endless controls belong to the group box that holds the form.
    QWidget* box = form->parentWidget();
    Endless = new QCheckBox(QStringLiteral("&Make it endless"), box);
    Endless->setObjectName("Endless");
    Endless->setAccessibleName(QStringLiteral("Endless bed"));
    SetHint(Endless, QStringLiteral("Endless bed|A looping row plays stretches of random length from random places "
                                    "of its takes, crossfaded, instead of its loop. For a row at Often on the loop."));
    form->addRow(Endless);
    SegmentMin = AddField(box, form, "SegmentMin", QStringLiteral("St&retches from (s):"), MinSegment, MaxSegment, 1,
                          QStringLiteral("Shortest stretch|Seconds at least that a stretch plays before the next."));
    SegmentMax = AddField(box, form, "SegmentMax", QStringLiteral("Stretches &up to (s):"), MinSegment, MaxSegment, 1,
                          QStringLiteral("Longest stretch|Seconds at most that a stretch plays before the next."));
    CrossFade = AddField(box, form, "CrossFade", QStringLiteral("&Crossfade (s):"), MinCrossFade, MaxCrossFade, 2,
                         QStringLiteral("Crossfade|Seconds over which one stretch fades into the next."));
    CrossFadeNote = new QLabel(box);
    CrossFadeNote->setObjectName("CrossFadeNote");
    CrossFadeNote->setWordWrap(true);
    form->addRow(CrossFadeNote);
    connect(Endless, &QCheckBox::toggled, this, [this] { ApplyEndless(); });
    // Any endless field's change reruns ApplyEndless, which reads every endless control.
    for (QDoubleSpinBox* field : {SegmentMin, SegmentMax, CrossFade})
        connect(field, &QDoubleSpinBox::valueChanged, this, [this] { ApplyEndless(); });
}

bool TfrmVariation::Loops() const
{
    // False without a Read, so a pop-up with no store never enables the endless controls;
    // otherwise the row must be on the loop with its slider at exactly 100.
    return m_endless.Read && m_record.Variation.Timing == TRowTiming::Loop && m_record.SliderPosition == 100;
}

void TfrmVariation::ApplyEndless()
{
    // Without a Write, the controls may change but nothing is stored and ShowRecord is not run.
    if (m_showing || !m_endless.Write)
        return;
    // Read afresh, so that the row's other take settings stay as stored.
    TRowTakeSettings t = m_endless.Read();
    t.Endless = Endless->isChecked();
    t.SegmentMin = SegmentMin->value();
    // As with the gaps, the longest stretch is raised to the shortest.
    t.SegmentMax = std::max(SegmentMax->value(), t.SegmentMin);
    t.CrossFade = CrossFade->value();
    t = KeptInRange(t);
    m_endless.Write(t);
    // Kept so that ShowRecord shows what was stored without reading the store again.
    m_takeSettings = t;
    ShowRecord();
}
