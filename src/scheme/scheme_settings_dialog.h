#pragma once
// "Ambitone Settings": the open ambitone's room and its fades on Play and
// Stop. Each change is handed on at once, so that a playing scene is heard
// in the new room as it is chosen; Cancel hands back the settings it began
// with.

#include "playback/scheme_settings.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QDoubleSpinBox;

class TfrmSchemeSettings : public QDialog {
    Q_OBJECT

public:
    TfrmSchemeSettings(QWidget* owner, const TSchemeSettings& settings,
                       std::function<void(const TSchemeSettings&)> apply);

    // The settings as the fields show them.
    TSchemeSettings Settings() const;

    QComboBox* RoomBox = nullptr;
    QDoubleSpinBox* FadeInBox = nullptr;
    QDoubleSpinBox* FadeOutBox = nullptr;

    void reject() override;

private:
    TSchemeSettings m_before;
    std::function<void(const TSchemeSettings&)> m_apply;
};
