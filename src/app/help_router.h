#pragma once
// The help topics compiled into the program (help/help.qrc, under /help) and
// the one non-modal window that shows them.
//
// Contract: the main window owns one THelpRouter and uses it on the
// user-interface thread only. It sets the dynamic int property "helpContext"
// on its controls and, on F1, calls ShowContext(FindHelpContext(focused)).
// While a modal dialog or a menu is open the window's own F1 cannot fire:
// a router with an owner answers F1 there itself, with the topic of the
// focused control in the dialog, or of the open menu: of the item under the
// mouse when that action carries a "helpContext" of its own, else of the
// menu (a menu's context may also sit on the action that opens it).
// The help window is made on first use, stays open beside the main window
// and is reused for every later topic. Shown over a modal dialog it moves
// in front of that dialog, so that it can be read and scrolled, and returns
// beside the main window when the dialog closes. Nothing throws.

#include <QObject>
#include <QPointer>
#include <QString>

class QTextBrowser;
class QWidget;

// The help contexts the controls carry.
enum THelpContext : int {
    hcNone = 0,
    hcGettingStarted = 10,
    hcKeyboard = 20,
    hcTitles = 90,
    hcSampleLibrary = 100,
    hcFrequencyPage = 130,
    hcFrequencySlider = 140,
    hcRepeatDialog = 145,
    hcLocationPage = 150,
    hcPatternDialog = 160,
    hcVariationDialog = 170,
    hcTakesDialog = 172,
    hcRoomsAndFades = 175, // the Ambitone Settings dialog and Keep Playing When Switching
    hcMusicPage = 200,
    hcListening = 210, // headphones and the output device
    hcRenderDialog = 220,
    hcSleepTimer = 230,
    hcMediaKeys = 240,
    hcPackages = 250,
};

class THelpRouter : public QObject {
    Q_OBJECT
public:
    explicit THelpRouter(QWidget* owner);
    ~THelpRouter() override;

    // Shows the table of contents.
    void ShowContents();
    // Shows the topic of helpContext; for a context without a topic shows
    // the contents and returns false.
    bool ShowContext(int helpContext);
    // The topic's resource URL ("qrc:/help/....html"), empty when none.
    QString TopicFor(int helpContext) const;
    // The help window, made on first call.
    QWidget* Window();
    // The <title> of the topic on show, empty before anything was shown.
    QString CurrentTopicTitle() const;

    // The first non-zero "helpContext" property from w up through its
    // parents; 0 when none has one.
    static int FindHelpContext(QWidget* w);

    static QString ContentsTopic();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowTopic(const QString& url);
    // Whether F1 was answered here, for a modal dialog or an open menu.
    bool HelpKey(QEvent* event);
    // Makes the help window a child of parent (the owner when null), so
    // that a modal parent does not block it; where it stood and whether it
    // showed stay as they were.
    void MoveWindowTo(QWidget* parent);

    QWidget* m_owner = nullptr;
    QPointer<QWidget> m_window;
    QTextBrowser* m_browser = nullptr;
    // The modal dialog the help window stands in front of, if any.
    QPointer<QWidget> m_host;
};
