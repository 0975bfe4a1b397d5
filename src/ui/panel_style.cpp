/*
 * Builds the window's and the dialogs' style sheets from three fixed rule sets, sets the window's
 * font, and paints the program's icons and small styled widgets in code. Each sheet getter
 * registers the look images the sheets name, then joins its pieces once into a static string whose
 * buffer it returns for the rest of the run. UseWindowFont sizes the font through WindowFontSize
 * and maps its family to fallbacks that are installed. PaneHeader and BlackPanel make widgets that
 * the sheet's rules pick out by a property or an object name, and Column gives a widget a vertical
 * layout.
 */
#include "ui/panel_style.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <string>

namespace {

// Black panels with lime text, in the window's one font. Last in the
// window's sheet, so that the panes' own rules win over the controls' below.
const char* const kStyle = R"(
QWidget#AmbitonePage, QWidget#MusicPage, QWidget#TitlesPane, QWidget#PropGroup,
QWidget#LibraryPane, QWidget#FreqPage, QWidget#LocationPage, QWidget#LoopRow,
QWidget#ToolBar, QWidget#HidePanel, QWidget#LocationGraphArea, QWidget#FreqRows,
QWidget#LocationRows {
    background: black; color: lime;
}
QLabel#lblAmbitoneTitle { color: red; font-weight: bold; font-size: 10pt; }
QLabel[paneHeader="true"] {
    color: lime; font-weight: bold; padding: 3px 6px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2a2a2a, stop:1 #101010);
    border-bottom: 1px solid #1f5f1f;
}
QListWidget, QTreeWidget, QTableWidget, QScrollArea {
    background: black; color: lime; border: 1px solid #1f5f1f;
    selection-background-color: #006000; selection-color: white;
}
QListWidget:focus, QTreeWidget:focus, QTableWidget:focus { border-color: white; }
QLineEdit#TitleEdit, QLineEdit#TitleEdit:focus {
    background: white; color: black; border: 1px solid lime; padding: 0;
}
QStatusBar { background: black; color: lime; }
)";

// Every box and dialog over the window: black with lime text to its edges,
// so that no part falls back to the desktop's light grey under lime text.
const char* const kDialogStyle = R"(
QDialog { background: black; color: lime; }
)";

// The controls of every window, its menus and tool tips included: menus and
// tips are windows of their own that take their owner's sheet, not its
// colours. A control with the keyboard wears a white ring, which no other
// state uses; a greyed one a dim green that still reads.
const char* const kControlStyle = R"(
QLabel { color: lime; background: transparent; }
QLabel:disabled { color: #3f7f3f; }
QMenuBar { background: black; color: lime; border-bottom: 1px solid #1f5f1f; }
QMenuBar::item { background: transparent; color: lime; padding: 3px 8px; }
QMenuBar::item:selected, QMenuBar::item:pressed { background: #006000; color: white; }
QMenuBar:focus { border-bottom: 1px solid white; }
QMenu { background: black; color: lime; border: 1px solid #3f9f3f; padding: 2px 0; }
QMenu::item { background: transparent; padding: 3px 24px 3px 22px; }
QMenu::item:selected { background: #006000; color: white; }
QMenu::item:disabled { color: #3f7f3f; }
QMenu::item:disabled:selected { background: #102810; color: #4f8f4f; }
QMenu::separator { height: 1px; background: #1f5f1f; margin: 3px 8px; }
QMenu::indicator { width: 10px; height: 10px; left: 6px; border: 1px solid #3f9f3f; background: black; }
QMenu::indicator:checked { background: lime; border-color: lime; }
QMenu::indicator:exclusive { border-radius: 5px; }
QToolTip { background: black; color: lime; border: 1px solid lime; padding: 2px; }

QPushButton {
    color: lime; background: #101010; border: 1px solid #3f9f3f; padding: 3px 12px; min-width: 60px;
}
QPushButton:default { border: 2px solid lime; padding: 2px 11px; }
QPushButton:focus { border: 2px solid white; padding: 2px 11px; background: #1c3c1c; }
QPushButton:pressed, QToolButton:pressed { background: #006000; }
QPushButton:disabled, QToolButton:disabled { color: #3f7f3f; border-color: #1f3f1f; }
QToolButton { color: lime; background: #101010; border: 1px solid #1f5f1f; padding: 2px; }
QToolButton:checked { background: #006000; }
QToolButton:focus { border: 2px solid white; padding: 1px; }
QCheckBox, QRadioButton { color: lime; background: transparent; border: 1px solid transparent; padding: 1px; }
QCheckBox:focus, QRadioButton:focus { border-color: white; }
QCheckBox:disabled, QRadioButton:disabled { color: #3f7f3f; }
QCheckBox::indicator, QRadioButton::indicator { width: 11px; height: 11px; border: 1px solid #3f9f3f; background: black; }
QRadioButton::indicator { border-radius: 6px; }
QCheckBox::indicator:checked { background: lime; border-color: lime; }
QRadioButton::indicator:checked {
    border-color: lime;
    background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 lime, stop:0.55 lime, stop:0.65 black);
}
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: #1f3f1f; }

QLineEdit, QComboBox, QAbstractSpinBox {
    background: black; color: lime; border: 1px solid #3f9f3f; padding: 1px 4px;
    selection-background-color: #006000; selection-color: white;
}
QLineEdit:focus, QComboBox:focus, QAbstractSpinBox:focus { border: 2px solid white; padding: 0 3px; }
QLineEdit:disabled, QComboBox:disabled, QAbstractSpinBox:disabled { color: #3f7f3f; border-color: #1f3f1f; }
QComboBox QAbstractItemView { border: none; }
QComboBoxPrivateContainer { background: black; border: 1px solid #3f9f3f; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { width: 14px; background: #101010; border-left: 1px solid #1f5f1f; }
QAbstractSpinBox::up-arrow { image: url(:/look/up.png); }
QAbstractSpinBox::down-arrow { image: url(:/look/down.png); }
QAbstractSpinBox::up-arrow:disabled, QAbstractSpinBox::up-arrow:off { image: url(:/look/up_dim.png); }
QAbstractSpinBox::down-arrow:disabled, QAbstractSpinBox::down-arrow:off { image: url(:/look/down_dim.png); }

QAbstractItemView, QTextBrowser {
    background: black; color: lime; border: 1px solid #1f5f1f; alternate-background-color: #081808;
    selection-background-color: #006000; selection-color: white;
}
QAbstractItemView:focus, QTextBrowser:focus { border-color: white; }
QAbstractItemView::item:selected { background: #006000; color: white; }
QAbstractItemView::item:focus { border: 1px solid white; }
QAbstractItemView:disabled { color: #3f7f3f; }
QHeaderView { background: #101010; }
QHeaderView::section {
    background: #101010; color: lime; border: none; border-right: 1px solid #1f5f1f; padding: 2px 4px;
}
QScrollBar { background: #101010; border: none; }
QScrollBar:vertical { width: 12px; }
QScrollBar:horizontal { height: 12px; }
QScrollBar::handle { background: #2f6f2f; border-radius: 3px; }
QScrollBar::handle:hover { background: #3f9f3f; }
QScrollBar::handle:vertical { min-height: 20px; }
QScrollBar::handle:horizontal { min-width: 20px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: #101010; }
QProgressBar { background: black; color: lime; border: 1px solid #3f9f3f; text-align: center; }
QProgressBar::chunk { background: #008000; }
QSplitter::handle { background: #202020; }
QSlider::groove:horizontal { height: 4px; background: #1f5f1f; border-radius: 2px; }
QSlider::groove:vertical { width: 4px; background: #1f5f1f; border-radius: 2px; }
QSlider::sub-page:horizontal, QSlider::add-page:vertical { background: #3f9f3f; border-radius: 2px; }
QSlider::handle:horizontal { width: 8px; margin: -5px 0; background: lime; border-radius: 2px; }
QSlider::handle:vertical { height: 8px; margin: 0 -5px; background: lime; border-radius: 2px; }
QSlider::handle:disabled { background: #2f6f2f; }
QGroupBox { color: lime; }
QTabBar::tab { background: #101010; color: lime; padding: 3px 12px; border: 1px solid #1f5f1f; }
QTabBar::tab:selected { background: #004000; }
QTabBar::tab:selected:focus { border: 1px solid white; }
)";

} // namespace

// The arrows the sheets draw live in a static library: nothing would pull
// their object file into the program unless it is named, and the macro must
// stand outside any namespace.
// Appended in place: GCC 12 reports a false array-bounds fault in the
// temporaries of std::string's operator+ here.
static std::string Joined(std::initializer_list<const char*> parts)
{
    // Parts are appended in list order, so later rules of equal weight override earlier ones; an
    // empty list gives an empty string.
    std::string whole;
    for (const char* part : parts)
        whole.append(part);
    return whole;
}

// Wrapped in a plain function so that both sheet getters can run it from a static initialiser.
static void InitLookResources()
{
    Q_INIT_RESOURCE(look);
}

const char* WindowStyleSheet()
{
    // The comma expression runs the registration once, on this getter's first call, before the
    // sheet that names the look images is built; the language makes that static's initialisation
    // run once even across threads.
    static const bool loaded = (InitLookResources(), true);
    (void)loaded;
    // Kept for the whole run so the returned pointer never dangles; the order puts dialog rules
    // first, control rules next and the pane rules last.
    static const std::string whole = Joined({kDialogStyle, kControlStyle, kStyle});
    return whole.c_str();
}

const char* DialogStyleSheet()
{
    // Each getter keeps its own flag, so the images are registered whichever getter the program
    // calls first.
    static const bool loaded = (InitLookResources(), true);
    (void)loaded;
    // The dialog sheet is the window's sheet without the pane rules, which select only the
    // window's named panels.
    static const std::string whole = Joined({kDialogStyle, kControlStyle});
    return whole.c_str();
}

double WindowFontSize()
{
    // "MS Sans Serif" at 8 points reads too small on today's screens: the
    // desktop's own size, and never below 9 points.
    double desktop = QGuiApplication::font().pointSizeF();
    // pointSizeF is -1 when the application font was given in pixels; the general system font's
    // size then stands in.
    if (desktop <= 0)
        desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
    // For example, a desktop size of 8 gives 9 and 11 stays 11; if both sizes are -1 the result is
    // 9.
    return std::max(9.0, desktop);
}

void UseWindowFont(QWidget* window)
{
    // When the named family is not installed, Qt tries the listed families in order.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
    QFont font(QStringLiteral("MS Sans Serif"));
    // The size is set after construction, so the requested family keeps the desktop-derived size
    // rather than QFont's default.
    font.setPointSizeF(WindowFontSize());
    window->setFont(font);
    // Its menus, boxes and dialogs are windows of their own: they take the
    // same font.
    window->setAttribute(Qt::WA_WindowPropagation);
}

// The transport's own glyphs, lime like the rest of the panel.
QIcon TransportIcon(bool play)
{
    // A 20 by 20 pixmap cleared to transparent, so that only the glyph is opaque.
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 255, 0));
    // Play is a right-pointing triangle spanning x 5 to 17 and y 3 to 17; Stop is a 10 by 10
    // square from (5,5) to (15,15), centred in the 20-pixel square.
    if (play)
        painter.drawPolygon(QPolygon({QPoint(5, 3), QPoint(17, 10), QPoint(5, 17)}));
    else
        painter.drawRect(QRect(5, 5, 10, 10));
    // Painting is ended before the pixmap is handed to the icon and copied, so both take the
    // finished glyph.
    painter.end();
    QIcon icon(pixmap);
    QPixmap dim = pixmap;
    QPainter dimmer(&dim);
    // SourceIn recolours only the glyph's pixels and keeps their alpha, so the dim copy has the
    // same shape and soft edges while the transparent ground stays transparent.
    dimmer.setCompositionMode(QPainter::CompositionMode_SourceIn);
    dimmer.fillRect(dim.rect(), QColor(0x2f, 0x6f, 0x2f));
    dimmer.end();
    // An explicit Disabled pixmap makes Qt use this dim green instead of greying the lime glyph
    // itself.
    icon.addPixmap(dim, QIcon::Disabled);
    return icon;
}

QLabel* PaneHeader(const QString& text, QWidget* parent)
{
    auto* header = new QLabel(text, parent);
    // The dynamic property is what the sheet's QLabel[paneHeader="true"] rule matches; a header
    // label made without it gets only the plain label rule.
    header->setProperty("paneHeader", true);
    return header;
}

QWidget* BlackPanel(const char* name, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    // The name must be one of those listed in the sheet's pane rule for the panel to turn black.
    panel->setObjectName(name);
    // A plain QWidget paints no sheet background unless this attribute is set.
    panel->setAttribute(Qt::WA_StyledBackground, true);
    return panel;
}

QVBoxLayout* Column(QWidget* owner, int margin, int spacing)
{
    // Constructing the layout with its owner installs it as that widget's layout; the owner must
    // not already have one.
    auto* layout = new QVBoxLayout(owner);
    // The same margin on all four sides; the defaults of 0 give a column flush with its owner's
    // edges.
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}


QIcon AppIcon()
{
    QIcon icon;
    // One pixmap per size, so QIcon can pick the closest for each size it is asked for instead of
    // scaling a single image.
    for (int size : {16, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Everything is drawn in a 128-unit square and scaled down; at 16 pixels the factor is
        // 0.125, so the 116-unit frame becomes 14.5 pixels wide.
        p.scale(size / 128.0, size / 128.0);
        p.setPen(QPen(QColor(0x3f, 0x9f, 0x3f), 6));
        p.setBrush(Qt::black);
        // The outer frame: a black rounded box with a 6-unit green edge, inset so the pen's width
        // stays inside the square.
        p.drawRoundedRect(QRectF(6, 14, 116, 100), 16, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x10, 0x30, 0x10));
        // A darker inner panel, 8 units inside the frame on each side, drawn without an edge.
        p.drawRoundedRect(QRectF(14, 22, 100, 84), 10, 10);
        // Round caps give each bar rounded ends that reach 5 units past its end points.
        p.setPen(QPen(QColor(0, 255, 0), 10, Qt::SolidLine, Qt::RoundCap));
        // Each row is {x, top y, bottom y}; {28, 52, 76} is a vertical bar at x 28 from y 52 down
        // to 76, and the six rows step 14 units apart.
        const int bars[][3] = {{28, 52, 76}, {42, 34, 94}, {56, 44, 84}, {70, 28, 100}, {84, 48, 80}, {98, 40, 88}};
        for (const auto& bar : bars)
            p.drawLine(QPointF(bar[0], bar[1]), QPointF(bar[0], bar[2]));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
