#include "ui/prompts.h"

#include "ui/panel_style.h"
#include "ui/stoppable_work.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>

namespace {

// Message boxes break lines at LF; a CR left in would show as a glyph.
QString DisplayText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Every box wears the program's look, with or without a window over it.
void Dress(QWidget& box)
{
    box.setStyleSheet(QString::fromLatin1(DialogStyleSheet()));
}

} // namespace

bool TQtPrompts::Confirm(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), DisplayText(text),
                    QMessageBox::Yes | QMessageBox::No, m_parent);
    Dress(box);
    // Enter answers No: only a deliberate Yes deletes.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    // The close box and the window manager give the escape button: No.
    return box.exec() == QMessageBox::Yes;
}

TFileDialogOptions FileDialogOptions(const QString& title, const QString& filter, const QString& suffix)
{
    TFileDialogOptions options;
    options.Title = title;
    options.Filter = filter;
    options.DefaultSuffix = suffix;
    return options;
}

void TQtPrompts::Show(int icon, const QString& text)
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), QStringLiteral("Ambitone"), DisplayText(text),
                    QMessageBox::Ok, m_parent);
    Dress(box);
    box.exec();
}

void TQtPrompts::ShowMessage(const QString& text)
{
    Show(QMessageBox::Information, text);
}

void TQtPrompts::ShowError(const QString& text)
{
    Show(QMessageBox::Critical, text);
}

void TQtPrompts::ShowWarning(const QString& text)
{
    Show(QMessageBox::Warning, text);
}

namespace {

void Configure(QFileDialog& dialog, const TFileDialogOptions& options)
{
    // The desktop's own dialog could not wear the program's look.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dress(dialog);
    dialog.setWindowTitle(options.Title);
    if (!options.Filter.isEmpty())
        dialog.setNameFilter(options.Filter);
    if (!options.DefaultSuffix.isEmpty())
        dialog.setDefaultSuffix(options.DefaultSuffix);
    if (!options.Directory.isEmpty())
        dialog.setDirectory(options.Directory);
    if (!options.FileName.isEmpty())
        dialog.selectFile(options.FileName);
}

class TQtProgress : public IProgress {
public:
    TQtProgress(QWidget* parent, const QString& title, int maximum)
        : m_dialog(title, QStringLiteral("Cancel"), 0, maximum, parent)
    {
        Dress(m_dialog);
        m_dialog.setWindowTitle(title);
        m_dialog.setWindowModality(Qt::ApplicationModal);
        m_dialog.setAutoClose(false);
        m_dialog.setAutoReset(false);
        m_dialog.setMinimumDuration(500); // quick work never shows a box
        m_dialog.setMinimumWidth(std::max(360, m_dialog.fontMetrics().averageCharWidth() * 48));
        m_dialog.setValue(0);
    }

    bool Step(int done, const QString& text) override
    {
        m_dialog.setLabelText(text);
        m_dialog.setValue(done); // a modal progress box handles its events, Cancel included, here
        // Until it shows, it handles none; what is not the user's input
        // comes all the same (the end of the session, a second copy).
        if (!m_dialog.isVisible())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return !m_dialog.wasCanceled() && !TStoppableWork::StopRequested();
    }

private:
    TStoppableWork m_work;
    QProgressDialog m_dialog;
};

} // namespace

QString TQtPrompts::OpenFileName(const TFileDialogOptions& options)
{
    QFileDialog dialog(m_parent);
    Configure(dialog, options);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(options.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

QStringList TQtPrompts::OpenFileNames(const TFileDialogOptions& options)
{
    QFileDialog dialog(m_parent);
    Configure(dialog, options);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString TQtPrompts::SaveFileName(const TFileDialogOptions& options)
{
    QFileDialog dialog(m_parent);
    Configure(dialog, options);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.OverwritePrompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

int TQtPrompts::ChooseButton(const QString& title, const QString& text, const QStringList& buttons)
{
    QMessageBox box(QMessageBox::Question, title, DisplayText(text), QMessageBox::NoButton, m_parent);
    std::vector<QAbstractButton*> added;
    for (const QString& caption : buttons)
        added.push_back(box.addButton(caption, QMessageBox::AcceptRole));
    Dress(box);
    if (!added.empty()) {
        // The last button is the way out: Enter and Esc both press it.
        box.setDefaultButton(static_cast<QPushButton*>(added.back()));
        box.setEscapeButton(added.back());
    }
    box.exec();
    for (size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i])
            return static_cast<int>(i);
    return -1;
}

int TQtPrompts::ExecDialog(QDialog& dialog)
{
    return dialog.exec();
}

std::unique_ptr<IProgress> TQtPrompts::BeginProgress(const QString& title, int maximum)
{
    return std::make_unique<TQtProgress>(m_parent, title, maximum);
}
