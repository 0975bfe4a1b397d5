#include "app/help_router.h"

#include "ui/accessible.h"
#include "ui/panel_style.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariant>

#include <array>
#include <utility>

// The resources live in a static library: nothing would pull their object
// file into the program unless it is named, and the macro must stand outside
// any namespace.
static void InitHelpResources()
{
    Q_INIT_RESOURCE(help);
}

namespace {

const std::array<std::pair<int, const char*>, 18> kTopics = {{
    {hcGettingStarted, "getting_started.html"},
    {hcKeyboard, "keyboard.html"},
    {hcTitles, "titles.html"},
    {hcSampleLibrary, "samples.html"},
    {hcFrequencyPage, "frequency_page.html"},
    {hcFrequencySlider, "frequency_slider.html"},
    {hcRepeatDialog, "repeat.html"},
    {hcLocationPage, "location_page.html"},
    {hcPatternDialog, "patterns.html"},
    {hcVariationDialog, "variation.html"},
    {hcTakesDialog, "takes.html"},
    {hcRoomsAndFades, "rooms_and_fades.html"},
    {hcMusicPage, "music_page.html"},
    {hcListening, "listening.html"},
    {hcRenderDialog, "render_to_file.html"},
    {hcSleepTimer, "stop_after.html"},
    {hcMediaKeys, "media_keys.html"},
    {hcPackages, "packages.html"},
}};

// The topics read lime on black like the rest of the program: headings a
// paler green and larger, links white and underlined so that they stand
// out from the text around them.
const char* const kTopicStyle = R"(
body { color: lime; }
h1 { color: #b0ffb0; font-size: x-large; font-weight: bold; }
h2 { color: #b0ffb0; font-size: large; font-weight: bold; margin-top: 12px; }
a { color: white; text-decoration: underline; }
td { vertical-align: top; }
)";

// A menu's context: its own, or that of the item that opens it, or of the
// menu it hangs on, and so on up to the menu bar's window.
int MenuContext(QMenu* menu)
{
    for (QMenu* m = menu; m; m = qobject_cast<QMenu*>(m->parentWidget())) {
        if (const int context = m->property("helpContext").toInt())
            return context;
        if (const int context = m->menuAction()->property("helpContext").toInt())
            return context;
    }
    return THelpRouter::FindHelpContext(menu);
}

QString TopicUrl(const char* file)
{
    return QStringLiteral("qrc:/help/") + QLatin1String(file);
}

} // namespace

THelpRouter::THelpRouter(QWidget* owner) : QObject(owner), m_owner(owner)
{
    InitHelpResources();
    // The main window's router answers F1 where the window's own key cannot
    // reach; one without an owner only shows topics.
    if (owner)
        qApp->installEventFilter(this);
}

THelpRouter::~THelpRouter()
{
    // Owned by the owner window when there is one; otherwise by us.
    if (!m_owner)
        delete m_window.data();
}

QString THelpRouter::ContentsTopic()
{
    return TopicUrl("index.html");
}

void THelpRouter::ShowContents()
{
    ShowTopic(ContentsTopic());
}

bool THelpRouter::ShowContext(int helpContext)
{
    const QString topic = TopicFor(helpContext);
    if (topic.isEmpty()) {
        ShowContents();
        return false;
    }
    ShowTopic(topic);
    return true;
}

QString THelpRouter::TopicFor(int helpContext) const
{
    for (const auto& [context, file] : kTopics) {
        if (context == helpContext)
            return TopicUrl(file);
    }
    return {};
}

QWidget* THelpRouter::Window()
{
    if (m_window)
        return m_window;

    auto* dialog = new QDialog(m_owner);
    dialog->setWindowTitle(QStringLiteral("Ambitone Help"));
    dialog->setModal(false);
    dialog->setSizeGripEnabled(true);
    dialog->setMinimumSize(320, 240);
    dialog->resize(640, 560);

    m_browser = new QTextBrowser(dialog);
    m_browser->setObjectName(QStringLiteral("helpBrowser"));
    m_browser->setAccessibleName(QStringLiteral("Help topic"));
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(false);
    dialog->setStyleSheet(QString::fromLatin1(DialogStyleSheet()));
    m_browser->document()->setDefaultStyleSheet(QString::fromLatin1(kTopicStyle));

    auto* contents = new QPushButton(QStringLiteral("&Contents"), dialog);
    auto* back = new QPushButton(QStringLiteral("&Back"), dialog);
    auto* forward = new QPushButton(QStringLiteral("&Forward"), dialog);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    back->setEnabled(false);
    forward->setEnabled(false);
    contents->setObjectName(QStringLiteral("contentsButton"));
    back->setObjectName(QStringLiteral("backButton"));
    forward->setObjectName(QStringLiteral("forwardButton"));
    connect(contents, &QPushButton::clicked, this, &THelpRouter::ShowContents);
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(buttons);
    layout->addWidget(m_browser);
    close->setObjectName(QStringLiteral("closeButton"));
    NameControls(dialog);

    m_window = dialog;
    return dialog;
}

QString THelpRouter::CurrentTopicTitle() const
{
    return m_window && m_browser ? m_browser->documentTitle() : QString();
}

void THelpRouter::ShowTopic(const QString& url)
{
    QWidget* window = Window();
    // A modal dialog blocks every window but its own children.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != window && window->parentWidget() != modal) {
        MoveWindowTo(modal);
        m_host = modal;
    }
    m_browser->setSource(QUrl(url));
    window->show();
    window->raise();
    window->activateWindow();
}

int THelpRouter::FindHelpContext(QWidget* w)
{
    for (; w; w = w->parentWidget()) {
        const int context = w->property("helpContext").toInt();
        if (context != 0)
            return context;
    }
    return 0;
}

void THelpRouter::MoveWindowTo(QWidget* parent)
{
    if (!parent)
        parent = m_owner;
    const bool shown = m_window->isVisible();
    const QRect geometry = m_window->geometry();
    m_window->setParent(parent, m_window->windowFlags());
    m_window->setGeometry(geometry);
    if (shown)
        m_window->show();
}

bool THelpRouter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Hide:
        // The dialog the help stands in front of closes: the help goes back
        // beside the main window, or in front of a dialog still open, before
        // the dialog can take it along when it goes.
        if (m_host && watched == m_host && m_window && !event->spontaneous()) {
            QWidget* modal = QApplication::activeModalWidget();
            m_host = modal != watched ? modal : nullptr;
            MoveWindowTo(m_host);
        }
        return false;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        return HelpKey(event);
    default:
        return false;
    }
}

bool THelpRouter::HelpKey(QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
        return false;
    QWidget* popup = QApplication::activePopupWidget();
    QWidget* modal = QApplication::activeModalWidget();
    if (!popup && (!modal || modal == m_window))
        return false; // the main window's own F1 answers
    // Taken from every shortcut, so that it arrives here as a key press.
    event->accept();
    if (event->type() == QEvent::ShortcutOverride || key->isAutoRepeat())
        return true;
    int context = 0;
    if (auto* menu = qobject_cast<QMenu*>(popup)) {
        // The item under the mouse tells more than the menu it hangs on.
        if (QAction* active = menu->activeAction())
            context = active->property("helpContext").toInt();
        if (context == 0)
            context = MenuContext(menu);
    } else if (popup) {
        context = FindHelpContext(popup);
    } else {
        QWidget* focus = QApplication::focusWidget();
        context = FindHelpContext(focus && focus->window() == modal ? focus : modal);
    }
    // An open menu would stand over the topic.
    for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    ShowContext(context);
    return true;
}
