/*
 * Builds the modal About dialog: a sunken black panel with green text that holds the program name
 * (bold, twice the normal size), the version and a one-paragraph description, all centred, with an
 * OK button below that accepts the dialog. The version comes from the application's own version
 * string.
 */
#include "app/about_box.h"

#include "ui/accessible.h"
#include "ui/panel_style.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Ambitone"));
    setModal(true);

    // Black and lime like every window of the program; the panel is framed
    // like the main window's LED displays.
    setStyleSheet(QString::fromLatin1(DialogStyleSheet()));
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    // Auto-fill makes the panel paint its palette's Window colour, so the black set below shows
    // behind the labels.
    panel->setAutoFillBackground(true);
    QPalette led = panel->palette();
    led.setColor(QPalette::Window, Qt::black);
    led.setColor(QPalette::WindowText, QColor(0, 255, 0));
    panel->setPalette(led);

    // An application that never set a version shows 0.1 rather than a bare "Version ".
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("0.1");

    auto* name = new QLabel(QStringLiteral("Ambitone"), panel);
    QFont big = name->font();
    // Doubling the point size turns a 9 pt window font into 18 pt for the name.
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    name->setFont(big);
    auto* versionLabel = new QLabel(QStringLiteral("Version %1").arg(version), panel);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    auto* what = new QLabel(QStringLiteral("Composes and plays ambient sound scenes: samples placed "
                                           "around the listener, each firing at its own frequency "
                                           "inside a repeating loop."),
                            panel);
    what->setWordWrap(true);
    for (QLabel* label : {name, versionLabel, what})
        label->setAlignment(Qt::AlignCenter);

    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(24, 18, 24, 18);
    panelLayout->setSpacing(8);
    panelLayout->addWidget(name);
    panelLayout->addWidget(versionLabel);
    panelLayout->addWidget(what);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(buttons);
    // Room for the description in a few lines at any font size.
    setFixedWidth(std::max(360, fontMetrics().averageCharWidth() * 50));
    NameControls(this);
}
