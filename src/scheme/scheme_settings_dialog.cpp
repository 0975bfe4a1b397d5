/*
 * Builds the room and fade dialog and keeps the caller's apply callback in step with its fields.
 * The room list holds one item per room in numeric order, so an item's index is its room number,
 * both when the starting value is shown and when Settings() reads it back. Fades are shown in
 * seconds with one decimal and turned back into milliseconds, clamped by KeptInRange. Each field
 * change calls apply with Settings(); reject calls it once more with the starting settings if they
 * differ.
 */
#include "scheme/scheme_settings_dialog.h"

#include "ui/accessible.h"
#include "ui/hints.h"
#include "ui/panel_style.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {

// Black and lime like the window around it.
const char* const kStyle = R"(
QDialog#frmSchemeSettings { background: black; }
QLabel { color: lime; }
QComboBox, QDoubleSpinBox { background: black; color: lime; border: 1px solid #1f5f1f; padding: 1px 4px; }
QComboBox:focus, QDoubleSpinBox:focus { border-color: lime; }
QPushButton { color: lime; background: #101010; border: 1px solid #3f9f3f; padding: 3px 12px; min-width: 60px; }
QPushButton:default { border-color: lime; }
)";

// The help topic on rooms and fades (the window's help contexts).
constexpr int kHelpContext = 175;

QDoubleSpinBox* Seconds(QWidget* parent, const char* name, const QString& hint)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    // The top of the range is MaxFadeMs in seconds, so the box cannot hold a fade longer than the
    // stored limit.
    box->setRange(0, MaxFadeMs / 1000.0);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    box->setSuffix(QStringLiteral(" s"));
    box->setAccelerated(true);
    SetHint(box, hint);
    return box;
}

} // namespace

TfrmSchemeSettings::TfrmSchemeSettings(QWidget* owner, const TSchemeSettings& settings,
                                       std::function<void(const TSchemeSettings&)> apply)
    : QDialog(owner), m_before(settings), m_apply(std::move(apply))
{
    setObjectName("frmSchemeSettings");
    setWindowTitle(QStringLiteral("Ambitone Settings"));
    setProperty("helpContext", kHelpContext);
    setStyleSheet(QString::fromLatin1(WindowStyleSheet()) + QString::fromLatin1(kStyle));

    RoomBox = new QComboBox(this);
    RoomBox->setObjectName("RoomBox");
    // Items go in room order with the number as their data, which lets setCurrentIndex and
    // RoomFromNumber treat the index as the room.
    for (int32_t room = 0; room < RoomCount; ++room)
        RoomBox->addItem(QString::fromLatin1(RoomName(static_cast<TRoom>(room))), room);
    SetHint(RoomBox, QStringLiteral("Room|The space the ambitone sounds in: its reverb. None is dry."));
    FadeInBox = Seconds(this, "FadeInBox", QStringLiteral("Fade in|Play raises the ambitone from silence over this time."));
    FadeOutBox = Seconds(this, "FadeOutBox",
                         QStringLiteral("Fade out|Stop lowers the ambitone to silence over this time, then stops."));

    auto* form = new QFormLayout;
    const std::pair<const char*, QWidget*> rows[] = {
        {"&Room:", RoomBox}, {"Fade &in:", FadeInBox}, {"Fade &out:", FadeOutBox}};
    for (const auto& [caption, field] : rows) {
        auto* label = new QLabel(QString::fromLatin1(caption), this);
        label->setBuddy(field);
        // The accessible name drops the mnemonic and the colon, so "Fade &in:" is read as "Fade
        // in".
        field->setAccessibleName(QString::fromLatin1(caption).remove(QLatin1Char('&')).remove(QLatin1Char(':')));
        form->addRow(label, field);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // The fields are filled before their change signals are connected, so showing the starting
    // values calls no apply.
    const TSchemeSettings shown = KeptInRange(settings);
    RoomBox->setCurrentIndex(static_cast<int>(shown.Room));
    FadeInBox->setValue(shown.FadeIn / 1000.0);
    FadeOutBox->setValue(shown.FadeOut / 1000.0);
    // Heard at once, so that a room can be chosen by ear.
    auto changed = [this] {
        if (m_apply)
            m_apply(Settings());
    };
    connect(RoomBox, &QComboBox::currentIndexChanged, this, changed);
    connect(FadeInBox, &QDoubleSpinBox::valueChanged, this, changed);
    connect(FadeOutBox, &QDoubleSpinBox::valueChanged, this, changed);
    NameControls(this);
}

TSchemeSettings TfrmSchemeSettings::Settings() const
{
    TSchemeSettings settings;
    settings.Room = RoomFromNumber(RoomBox->currentIndex());
    // Seconds go back to whole milliseconds, rounded: 1.5 in the box gives 1500.
    settings.FadeIn = static_cast<int32_t>(std::lround(FadeInBox->value() * 1000));
    settings.FadeOut = static_cast<int32_t>(std::lround(FadeOutBox->value() * 1000));
    return KeptInRange(settings);
}

void TfrmSchemeSettings::reject()
{
    // The callback runs again only when the fields moved away from the start, so a Cancel with no
    // changes applies nothing.
    if (m_apply && Settings() != m_before)
        m_apply(m_before);
    QDialog::reject();
}
