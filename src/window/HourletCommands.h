#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace hourlet::state {
class AppState;
}

namespace hourlet::window {

// The program's menus: File (blocks, clearing a day, the Things 3 folder, Settings…, Quit), Go
// (days), View (display switches, text size) and Help (web pages). Every item acts on the one
// application state and keeps nothing of its own; the switches show the settings' values and
// write through their setters.
class HourletCommands : public QObject {
    Q_OBJECT
public:
    struct WindowActions {
        std::function<void()> openSettings;
        std::function<void()> quit;
    };

    HourletCommands(state::AppState* appState, QMenuBar* menuBar, WindowActions windowActions, QObject* parent = nullptr);

    // The largest and smallest text scale the menu items reach.
    static constexpr double maximumTextScale = 1.4;
    static constexpr double minimumTextScale = 0.8;
    static constexpr double textScaleStep = 0.05;

    // The item with this text, its mnemonic marker left out ("New Time Block"), or null.
    QAction* action(const QString& text) const;

    // A menu text as it reads: "&New Time Block" gives "New Time Block", "&&" one "&".
    static QString withoutMnemonic(const QString& text);

private:
    QAction* addItem(QMenu* menu, const QString& text, std::function<void()> handler);
    QAction* addSwitch(QMenu* menu, const QString& text, bool (state::AppState::*getter)() const,
                       void (state::AppState::*setter)(bool), void (state::AppState::*changed)());

    QPointer<state::AppState> m_appState;
    QPointer<QMenuBar> m_menuBar;
    WindowActions m_windowActions;
};

} // namespace hourlet::window
