#pragma once

#include <QScrollArea>

#include <functional>

class QVBoxLayout;
class QWidget;

namespace hourlet::window {

// The first-run screen: a welcome, how to give Hourlet read access to the Things 3 data, and the
// sample data instead. Its variant follows whether the Things 3 data is reachable on this
// computer, checked again each time the screen is shown or its window becomes active, never
// cached.
class OnboardingView : public QScrollArea {
    Q_OBJECT
public:
    OnboardingView(std::function<void()> onGrantAccess, std::function<void()> onPreviewDemo,
                   QWidget* parent = nullptr);

    // Whether the Things 3 data is reachable here: a database in the Things 3 group container
    // or in the folder chosen last time.
    static bool isThingsDataReachable();

    // Builds the content again for the current installation state.
    void rebuild();
    bool showsInstalledVariant() const { return m_installedVariant; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* makeInstalledBlock();
    QWidget* makeNotInstalledBlock();
    QWidget* makeSelectButton(bool prominent);

    std::function<void()> m_onGrantAccess;
    std::function<void()> m_onPreviewDemo;
    bool m_installedVariant = false;
    bool m_built = false;
    bool m_rebuildQueued = false;
};

} // namespace hourlet::window
