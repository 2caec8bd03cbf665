#pragma once

#include "state/AppearanceMode.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QSlider;

namespace hourlet::state {
class AppState;
}

namespace hourlet::window {

// The content of the Settings window: every control edits one setting of the application state
// in place, through its setter, and follows changes made elsewhere (menus, a refused calendar
// access). There is no apply step and nothing of its own to keep.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(state::AppState* appState, QWidget* parent = nullptr);

    // The hours a picker can offer, 0 through 23.
    static QList<qint64> hourOptions();
    static QList<QPair<QString, state::AppearanceMode>> appearanceOptions();

    // The slider's positions are steps of 0.05 from 0.8 to 1.4.
    static constexpr int textScaleStepsPerUnit = 20;
    static constexpr int minimumTextScaleStep = 16;
    static constexpr int maximumTextScaleStep = 28;

    QComboBox* startPicker() const { return m_startPicker; }
    QComboBox* endPicker() const { return m_endPicker; }
    QSlider* textScaleSlider() const { return m_textScaleSlider; }
    QGroupBox* syncSection() const { return m_syncSection; }
    QLabel* syncProblem() const { return m_syncProblem; }
    QButtonGroup* themePicker() const { return m_themePicker; }

private:
    QGroupBox* makeSection(const QString& title);
    QCheckBox* addSwitch(QGroupBox* section, const QString& label, bool (state::AppState::*getter)() const,
                         void (state::AppState::*setter)(bool), void (state::AppState::*changed)());
    void refreshHourPickers();
    void refreshTextScale();
    void refreshTheme();
    void refreshSyncSection();

    QPointer<state::AppState> m_appState;
    QComboBox* m_startPicker = nullptr;
    QComboBox* m_endPicker = nullptr;
    QSlider* m_textScaleSlider = nullptr;
    QGroupBox* m_syncSection = nullptr;
    QLabel* m_syncProblem = nullptr;
    QButtonGroup* m_themePicker = nullptr;
};

} // namespace hourlet::window
