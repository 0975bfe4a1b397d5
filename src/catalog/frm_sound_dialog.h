#pragma once
// TfrmSoundDialog, "Import Sound": the user picks sound files of any
// format the import takes, auditioning WAV files on the dialog's own
// channel of the program's mixer, and confirms. The dialog exists only while it is shown; its channel goes with
// it, which closes the mixer's device (the open scheme's sounds stop and
// the device opens again at the next Play).

#include <QDialog>
#include <QModelIndex>
#include <QStringList>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QSlider;
class QToolButton;
class QTreeView;
class IPrompts;
class TMMDSMixChannel;
class TMMDSWaveMixer;

class TfrmSoundDialog : public QDialog {
    Q_OBJECT

public:
    // Without a mixer (no sound device) the dialog still chooses files; it
    // only cannot audition them.
    TfrmSoundDialog(QWidget* parent, TMMDSWaveMixer* mixer, IPrompts& prompts);
    ~TfrmSoundDialog() override;

    // The full paths chosen with OK, in the file list's order.
    QStringList SelectedFiles;

    // The place list (file system root, home folder, mounted volumes) over
    // the directory list that drives the file list.
    QComboBox* DriveComboBox1 = nullptr;
    QTreeView* Directory = nullptr;
    // Every importable extension, in any case; several selectable.
    QListWidget* FileList = nullptr;
    QToolButton* PlayButton = nullptr;
    QToolButton* StopButton = nullptr;
    QSlider* Volume = nullptr; // 0 to 100, at 100 to start with
    // "Even out loudness": the caller sets and reads it; the dialog
    // only shows it.
    QCheckBox* chkEvenLoudness = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QAction* PlaySound = nullptr;
    QAction* StopSound = nullptr;
    std::unique_ptr<TMMDSMixChannel> SampleChannel;

    QString CurrentDirectory() const;
    // Shows the directory, or its nearest existing ancestor, and lists its
    // sound files. The place list follows to the place that holds it.
    void SetCurrentDirectory(const QString& path);

    // The handlers show what they raise through the prompts: none
    // of them lets an exception out.
    // A WAV file is loaded for auditioning; the channel plays WAV only, so
    // any other file leaves it empty and Play says why it is off.
    void FileListClick();
    void PlaySoundExecute();
    void StopSoundExecute();
    void VolumeTrack(int position);
    // Nothing selected: nothing happens and the dialog stays open (OK is
    // disabled then, too).
    void OkButtonClick();
    void SampleChannelPlayEnd();
    // PlaySoundUpdate and StopSoundUpdate, run when the application is idle.
    void UpdateActions();

private:
    void BuildTransport();
    void ConnectSignals();

    class TFolderFileChooser* m_chooser = nullptr;
    IPrompts& m_prompts;
    bool m_currentPlays = false;  // the current file is a WAV the channel holds
};
