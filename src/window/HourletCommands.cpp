/*
 * Builds the File, Go, View and Help menus on the given menu bar and ties each item to the
 * application state or to the window's callbacks. Items are made through addItem or addSwitch.
 * Both give the item a shortcut that works across the whole window. Both route its trigger through
 * a check on the state pointer, so nothing runs once the state is gone. State calls that start a
 * task are handed to state::detach. Switches read through a getter, write through a setter and
 * follow the state's change signal, so their check mark keeps up with changes made elsewhere.
 * action() finds an item afterwards by its visible text.
 */
#include "window/HourletCommands.h"

#include "state/AppState.h"
#include "state/Detach.h"
#include "platform/Clock.h"
#include "platform/HelpPages.h"
#include "platform/Workspace.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace hourlet::window {

namespace {

// The command modifier of the desktop.
QKeySequence command(int key)
{
    return QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(key)));
}

} // namespace

// Walks the text once. An ampersand with a character after it is skipped and that character is
// copied as is, so "&New" gives "New" and "A&&B" gives "A&B". A trailing ampersand has nothing
// after it and is kept.
QString HourletCommands::withoutMnemonic(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "&&" is a shown ampersand; a single one marks the next letter.
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        plain.append(text.at(i));
    }
    return plain;
}

HourletCommands::HourletCommands(state::AppState* appState, QMenuBar* menuBar, WindowActions windowActions, QObject* parent)
    : QObject(parent), m_appState(appState), m_menuBar(menuBar), m_windowActions(std::move(windowActions))
{
    // The asynchronous items start their task and return at once; the task keeps running on its
    // own and the state orders the effects of several.
    QMenu* file = menuBar->addMenu(tr("&File"));
    addItem(file, tr("&New Time Block"), [this] { m_appState->newStandaloneBlock(); })->setShortcut(command(Qt::Key_N));
    // Only raises a pending-confirmation flag in the state; nothing is cleared by this item.
    addItem(file, tr("&Clear This Day…"), [this] { m_appState->setClearDayConfirmationPending(true); });
    file->addSeparator();
    addItem(file, tr("C&hange Things 3 Database…"), [this] { state::detach(m_appState->changeDatabase()); });
    file->addSeparator();
    // The window callbacks may be empty, so each is checked before it is called.
    QAction* settings = addItem(file, tr("&Settings…"), [this] {
        if (m_windowActions.openSettings)
            m_windowActions.openSettings();
    });
    settings->setShortcut(command(Qt::Key_Comma));
    // NoRole stops Qt from moving Settings and Quit into the application menu on the Mac because
    // of their text.
    settings->setMenuRole(QAction::NoRole);
    file->addSeparator();
    QAction* quit = addItem(file, tr("&Quit"), [this] {
        if (m_windowActions.quit)
            m_windowActions.quit();
    });
    quit->setShortcut(command(Qt::Key_Q));
    quit->setMenuRole(QAction::NoRole);

    QMenu* go = menuBar->addMenu(tr("&Go"));
    // Today is read from the platform clock when the item fires, not when the menu is built.
    addItem(go, tr("&Today"), [this] { state::detach(m_appState->selectDate(platform::Clock::now())); })->setShortcut(command(Qt::Key_T));
    go->addSeparator();
    // Steps one day back and one day forward; each change runs as a detached task.
    addItem(go, tr("&Previous Day"), [this] { state::detach(m_appState->changeDay(-1)); })->setShortcut(command(Qt::Key_Left));
    addItem(go, tr("&Next Day"), [this] { state::detach(m_appState->changeDay(1)); })->setShortcut(command(Qt::Key_Right));

    QMenu* view = menuBar->addMenu(tr("&View"));
    addSwitch(view, tr("Show &Calendar Events"), &state::AppState::showCalendarEvents, &state::AppState::setShowCalendarEvents,
              &state::AppState::showCalendarEventsChanged);
    addSwitch(view, tr("Show Current &Time Line"), &state::AppState::showCurrentTimeLine, &state::AppState::setShowCurrentTimeLine,
              &state::AppState::showCurrentTimeLineChanged);
    addSwitch(view, tr("&Hide Scheduled Tasks"), &state::AppState::hideScheduledTasks, &state::AppState::setHideScheduledTasks,
              &state::AppState::hideScheduledTasksChanged);
    view->addSeparator();
    // Clamped to the range: from 1.38, adding 0.05 would give 1.43, so 1.4 is set instead.
    QAction* increase = addItem(view, tr("&Increase Text Size"), [this] {
        m_appState->setTextScale(std::min(m_appState->textScale() + textScaleStep, maximumTextScale));
    });
    // "+" needs Shift on most keyboards; Ctrl+= is the same key without it.
    increase->setShortcuts({command(Qt::Key_Plus), command(Qt::Key_Equal)});
    // From 0.82, subtracting 0.05 would give 0.77, so the scale stops at 0.8.
    addItem(view, tr("&Decrease Text Size"), [this] {
        m_appState->setTextScale(std::max(m_appState->textScale() - textScaleStep, minimumTextScale));
    })->setShortcut(command(Qt::Key_Minus));

    QMenu* help = menuBar->addMenu(tr("&Help"));
    addItem(help, tr("Hourlet &Help"), [] { platform::Workspace::openURL(platform::HelpPages::userGuide()); })
        ->setShortcuts({command(Qt::Key_Question), QKeySequence(Qt::Key_F1)});
    addItem(help, tr("&Privacy Policy"), [] { platform::Workspace::openURL(platform::HelpPages::privacyPolicy()); });
}

// Searches every action below the menu bar at any depth and returns the first whose text, without
// mnemonic markers, equals the given text. Returns null once the menu bar has been destroyed.
QAction* HourletCommands::action(const QString& text) const
{
    if (!m_menuBar)
        return nullptr;
    const auto actions = m_menuBar->findChildren<QAction*>();
    const auto found = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return withoutMnemonic(a->text()) == text; });
    return found == actions.end() ? nullptr : *found;
}

// The handler moves into the triggered slot, which has this object as context. It runs only while
// m_appState still points at a live state, so items do nothing after the state is destroyed.
QAction* HourletCommands::addItem(QMenu* menu, const QString& text, std::function<void()> handler)
{
    QAction* item = menu->addAction(text);
    // Shortcuts work anywhere in the main window, not only while the menu bar has the focus.
    item->setShortcutContext(Qt::WindowShortcut);
    connect(item, &QAction::triggered, this, [this, handler = std::move(handler)] {
        if (m_appState)
            handler();
    });
    return item;
}

// When triggered fires, the action has already flipped its own check mark. The slot ignores that
// and writes the negation of the state's current value, so the state, not the action, decides the
// new value.
QAction* HourletCommands::addSwitch(QMenu* menu, const QString& text, bool (state::AppState::*getter)() const,
                                    void (state::AppState::*setter)(bool), void (state::AppState::*changed)())
{
    QAction* item = menu->addAction(text);
    item->setCheckable(true);
    const auto refresh = [this, item, getter] {
        if (m_appState)
            item->setChecked((m_appState->*getter)());
    };
    connect(item, &QAction::triggered, this, [this, getter, setter, refresh] {
        if (!m_appState)
            return;
        (m_appState->*setter)(!(m_appState->*getter)());
        // The setter may have refused; the check mark shows what the setting now holds.
        refresh();
    });
    // The item is the connection's context, so the connection ends when the item is destroyed.
    // Without a state there is no signal to follow.
    if (m_appState)
        connect(m_appState, changed, item, refresh);
    // Sets the first check mark from the state's current value.
    refresh();
    return item;
}

} // namespace hourlet::window
