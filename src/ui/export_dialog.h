#pragma once
// The progress window of a package export or import: a small tool window
// centred on the screen, naming the sample or category being written or
// read above a bar that shows its progress as a percentage, with Cancel.
// The work runs on the user-interface thread; each step handles the events
// that came meanwhile, with the window modal so that nothing but it takes
// the user's input (and nothing else can start on the store).

#include "base/error.h"
#include "ui/stoppable_work.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;

// Raised by a step once the user has cancelled: the work stops where it is,
// and its caller puts back what it had begun. Not an error to show.
class EProgressCancelled : public EAmbitoneError {
public:
    EProgressCancelled() : EAmbitoneError("Cancelled.") {}
};

class TfrmExportDialog : public QDialog {
    Q_OBJECT

public:
    // caption: "Export Ambitone", "Import Ambitone", "Export Ambitone
    // Category" or "Import Ambitone Category".
    TfrmExportDialog(QWidget* parent, const QString& caption, int maximum);

    QLabel* lblSound = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* CancelButton = nullptr;

    // Names the entry or node being processed and moves the bar to it, then
    // handles what came meanwhile; raises EProgressCancelled once the user
    // has cancelled.
    void Step(int position, const QString& name);
    // The same without a new name or position, for a long step's pieces.
    void Poll();
    bool Cancelled() const { return m_cancelled; }

protected:
    // Escape and the window's close button cancel, as Cancel does; the
    // window stays until the work has stopped.
    void reject() override { m_cancelled = true; }

private:
    static constexpr qint64 NameShownMs = 50;
    bool m_cancelled = false;
    TStoppableWork m_work; // an end asked for meanwhile stops it as Cancel does
    QElapsedTimer m_named; // since the name shown was set
};
