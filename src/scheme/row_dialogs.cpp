/*
 * Builds small frameless popups that edit one playback row in place. TRowPopup gives each popup a
 * fixed client size, a close button in its top-right corner, closing on Escape and deletion once
 * closed; while its flag is set, it also closes when it loses activation. A subclass calls
 * Content() for its layout, adds its controls, then calls FitContent() to grow the window to what
 * they need. The repeat popup writes its values into the row only as it closes, while the pattern
 * popup writes at each click.
 */
#include "scheme/row_dialogs.h"

#include "playback/playback_row.h"
#include "ui/accessible.h"
#include "ui/panel_style.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Ahead of the look every box shares, which draws the controls and their
// focus rings.
const char* const kPopupStyle = R"(
QWidget { background: black; color: lime; }
QGroupBox { border: 1px solid #1f5f1f; margin-top: 8px; padding-top: 4px; }
QGroupBox::title { subcontrol-origin: margin; left: 6px; }
QToolButton#CloseButton { padding: 0; }
)";

// Radio buttons carry ids 0 upwards and sit in a titled box appended to the layout. The group
// belongs to owner, so it lives as long as the popup. An id out of range, such as -1, leaves none
// checked.
QButtonGroup* RadioGroup(QWidget* owner, QVBoxLayout* into, const char* name, const QString& caption,
                         const QStringList& items, int checked)
{
    auto* box = new QGroupBox(caption, owner);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(6, 2, 6, 2);
    column->setSpacing(0);
    auto* group = new QButtonGroup(owner);
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], box);
        // Names such as MethodGroup0 and MethodGroup1 tell the buttons apart.
        radio->setObjectName(QString::fromLatin1(name) + QString::number(i));
        group->addButton(radio, i);
        column->addWidget(radio);
    }
    if (QAbstractButton* button = group->button(checked))
        button->setChecked(true);
    into->addWidget(box);
    return group;
}

} // namespace

TRowPopup::TRowPopup(QWidget* owner, const QString& caption, int helpContext, QSize client)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_client(client)
{
    setWindowTitle(caption);
    setProperty("helpContext", helpContext);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QString::fromLatin1(kPopupStyle) + QString::fromLatin1(DialogStyleSheet()));
    setFixedSize(client);
    CloseButton = new QToolButton(this);
    CloseButton->setObjectName("CloseButton");
    CloseButton->setText(QStringLiteral("x"));
    CloseButton->setAccessibleName(QStringLiteral("Close"));
    // 13 pixels square at the classic font; what its caption needs at a larger one.
    const QSize wanted = CloseButton->sizeHint();
    // At least 13, and widened to the hint's larger side, so that the button stays square.
    const int side = std::max({13, wanted.width(), wanted.height()});
    CloseButton->setFixedSize(side, side);
    // Two pixels from the top and right edges: at 136 wide and 13 square, x = 121.
    CloseButton->move(client.width() - side - 2, 2);
    connect(CloseButton, &QToolButton::clicked, this, &QWidget::close);
}

QVBoxLayout* TRowPopup::Content()
{
    // Below the close button's strip.
    auto* layout = new QVBoxLayout(this);
    // Called once, before any control is added, since it installs the popup's only layout; the top
    // margin clears the close button.
    layout->setContentsMargins(4, CloseButton->height() + 1, 4, 4);
    layout->setSpacing(4);
    return layout;
}

void TRowPopup::FitContent()
{
    // Each side is the larger of the given size and the layout's need: a client of 136x144 with a
    // hint of 150x130 gives 150x144.
    const QSize size = m_client.expandedTo(sizeHint());
    setFixedSize(size);
    CloseButton->move(size.width() - CloseButton->width() - 2, 2);
    // Widgets added to the layout after the button would otherwise be stacked over it.
    CloseButton->raise();
}

void TRowPopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
    else
        QWidget::keyPressEvent(event);
}

bool TRowPopup::event(QEvent* event)
{
    // Closing here does not stop the event from reaching QWidget.
    if (event->type() == QEvent::WindowDeactivate && m_closesWhenLeft)
        close();
    return QWidget::event(event);
}

TfrmRepeatDialog::TfrmRepeatDialog(QWidget* owner, TPlaybackRow& record)
    : TRowPopup(owner, QStringLiteral("Repeat Play"), 145, QSize(136, 144)), m_record(record)
{
    setObjectName("frmRepeatDialog");
    QVBoxLayout* layout = Content();
    MethodGroup = RadioGroup(this, layout, "MethodGroup", QStringLiteral(" Method "),
                             {"No Repeat", "Normal", "Increment", "Decrement", "Randomize"}, record.RepeatMethod);
    auto* count = new QHBoxLayout;
    count->addWidget(new QLabel(QStringLiteral("Repeat count: "), this));
    RepeatCount = new QSpinBox(this);
    RepeatCount->setObjectName("RepeatCount");
    RepeatCount->setAccessibleName(QStringLiteral("Repeat count"));
    RepeatCount->setRange(0, 100);
    RepeatCount->setValue(record.RepeatCount);
    count->addWidget(RepeatCount);
    layout->addLayout(count);
    FitContent();
    NameControls(this);
}

void TfrmRepeatDialog::closeEvent(QCloseEvent* event)
{
    // The burst counters go on with the new values; a load sets them afresh.
    if (MethodGroup->checkedId() >= 0)
        m_record.RepeatMethod = MethodGroup->checkedId();
    // The spin box's range of 0 to 100 fits a uint16_t.
    m_record.RepeatCount = static_cast<uint16_t>(RepeatCount->value());
    TRowPopup::closeEvent(event);
}

TfrmSoundPattern::TfrmSoundPattern(QWidget* owner, TPlaybackRow& record)
    : TRowPopup(owner, QStringLiteral("Sound Pattern"), 160, QSize(139, 245)), m_record(record)
{
    setObjectName("frmSoundPattern");
    QVBoxLayout* layout = Content();
    PatternGroup = RadioGroup(this, layout, "PatternGroup", QStringLiteral(" Pattern "),
                              {"None", "Circle", "Pass from Behind", "Pass from Left"}, record.Pattern);
    SpeedGroup = RadioGroup(this, layout, "SpeedGroup", QStringLiteral(" Speed "),
                            {"Slow", "Medium", "Fast", "Faster", "Fastest"}, record.PatternSpeed);
    chkReverse = new QCheckBox(QStringLiteral("Reverse"), this);
    chkReverse->setObjectName("chkReverse");
    chkReverse->setChecked(record.ReversePattern);
    layout->addWidget(chkReverse);
    // Each choice takes effect at once; the motion follows at its next tick.
    connect(PatternGroup, &QButtonGroup::idClicked, this, [this](int id) { m_record.Pattern = id; });
    connect(SpeedGroup, &QButtonGroup::idClicked, this, [this](int id) { m_record.PatternSpeed = id; });
    connect(chkReverse, &QCheckBox::clicked, this, [this](bool on) { m_record.ReversePattern = on; });
    FitContent();
    NameControls(this);
}
