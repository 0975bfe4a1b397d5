#include "ui/export_dialog.h"

#include "ui/panel_style.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

TfrmExportDialog::TfrmExportDialog(QWidget* parent, const QString& caption, int maximum) : QDialog(parent)
{
    setObjectName("frmExportDialog");
    setWindowTitle(caption);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 6);
    lblSound = new QLabel(this);
    lblSound->setObjectName("lblSound");
    column->addWidget(lblSound);
    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    Progress->setAccessibleName(caption);
    Progress->setRange(0, std::max(maximum, 0));
    Progress->setValue(0);
    Progress->setFormat(QStringLiteral("%p%"));
    Progress->setTextVisible(true);
    column->addWidget(Progress);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setAccessibleName(QStringLiteral("Cancel"));
    CancelButton->setToolTip(QStringLiteral("Stop, and keep nothing of what was begun (Escape)"));
    connect(CancelButton, &QPushButton::clicked, this, [this] { m_cancelled = true; });
    column->addWidget(CancelButton, 0, Qt::AlignRight);
    // Only this window takes input while the work runs: the steps handle
    // events, and no other command may reach the store meanwhile.
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(QString::fromLatin1(DialogStyleSheet()));
    // Wide enough for a long sample name at any font size; as tall as its two lines need.
    lblSound->setMinimumWidth(lblSound->fontMetrics().averageCharWidth() * 36);
    setFixedSize(QSize(287, 85).expandedTo(sizeHint()));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmExportDialog::Step(int position, const QString& name)
{
    // The bar repaints itself only when its look changes; the name is shown
    // a few times a second, not at every one of a hundred thousand steps.
    Progress->setValue(position);
    if (!m_named.isValid() || m_named.elapsed() >= NameShownMs) {
        lblSound->setText(name);
        m_named.start();
    }
    Poll();
}

void TfrmExportDialog::Poll()
{
    // Paints what changed, and takes a click on Cancel or Escape.
    if (!m_cancelled)
        QCoreApplication::processEvents();
    if (m_cancelled || TStoppableWork::StopRequested())
        throw EProgressCancelled();
}
