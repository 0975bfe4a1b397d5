#pragma once
// Window placement and splitter bar positions in the settings store. The
// value format is our own: "left,top,width,height,state" for a window (the
// normal geometry, so a maximised window comes back maximised over the place
// it had), the bar position in pixels for a splitter.

#include <QList>
#include <QRect>
#include <QString>

class QSettings;
class QSplitter;
class QWidget;

// Where a window goes on the screens there are now, given the available
// geometry of each (the primary first). A first start (`saved` invalid)
// takes three quarters of the primary screen, centred; a saved place keeps
// its screen but is cut to fit it and moved wholly onto it, and one on a
// screen no longer there (an unplugged monitor) comes to the primary.
QRect FitWindowRect(const QRect& saved, const QList<QRect>& screens);
// The window placed as saved, or on first start as FitWindowRect says, on
// the screens the system has now.
void RestoreWindowPlacement(QWidget* window, QSettings& settings, const QString& key);
void SaveWindowPlacement(const QWidget* window, QSettings& settings, const QString& key);

// The bar position is the size of the splitter's first pane.
void RestoreSplitterPosition(QSplitter* splitter, QSettings& settings, const QString& key, int firstRun);
void SaveSplitterPosition(const QSplitter* splitter, QSettings& settings, const QString& key);
int SplitterPosition(const QSplitter* splitter);
void SetSplitterPosition(QSplitter* splitter, int position);
// Applies the position once the splitter is shown and laid out; until then
// SplitterPosition reports it.
void DeferSplitterPosition(QSplitter* splitter, int position);
