/*
 * Runs the first-run screen as a scroll area whose single content widget is rebuilt from scratch
 * whenever it must change. rebuild asks isThingsDataReachable which variant applies. Unless the
 * built content already matches, it assembles the icon, the welcome, the installed or
 * not-installed block, the sample-data button and the notice, then swaps the new content in.
 * Showing the view, the window becoming active and palette changes all call rebuild. Palette
 * changes go through one queued call that forces a rebuild even when the variant is unchanged. The
 * buttons hand off to the two callbacks given at construction.
 */
#include "window/OnboardingView.h"

#include "style/Theme.h"
#include "window/WebPages.h"
#include "platform/SymbolIcon.h"
#include "platform/Workspace.h"
#include "sources/DatabaseAccessManager.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace hourlet::window {

namespace {

// Text style sizes of the desktop's type ramp, fixed: onboarding does not follow the text scale.
constexpr double title2Size = 22;
constexpr double bodySize = 13;
constexpr double calloutSize = 12;
constexpr double captionSize = 10;

// Colours that follow the palette, so the screen keeps up with the appearance.
enum class Tone { primary, secondary, tertiary };

// A label whose colour is chosen once, at construction, from the application palette. It does not
// follow later palette changes by itself, so the view rebuilds all of its content when the palette
// changes.
class ToneLabel : public QLabel {
public:
    ToneLabel(const QString& text, Tone tone, double size, QFont::Weight weight = QFont::Normal)
        : QLabel(text), m_tone(tone)
    {
        setFont(style::Theme::systemFont(size, weight));
        // Plain text, so a line that happens to look like markup is shown as written.
        setTextFormat(Qt::PlainText);
        applyTone();
    }

private:
    void applyTone()
    {
        // Starts from the label's own palette and replaces only WindowText. The colour comes from
        // the application palette; primary keeps the plain window-text colour, and the other tones
        // derive theirs through the theme.
        QPalette p = palette();
        const QPalette base = QApplication::palette();
        QColor color = base.color(QPalette::WindowText);
        if (m_tone == Tone::secondary)
            color = style::Theme::secondaryText(base);
        else if (m_tone == Tone::tertiary)
            color = style::Theme::tertiaryText(base);
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
    }

    Tone m_tone;
};

// A symbol followed by a text, in one colour.
QWidget* symbolLabel(const QString& symbol, const QString& text, const QColor& color, double size,
                     QFont::Weight weight)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel;
    // The symbol is drawn 3 pixels larger than the text, so 13-point body text gets a 16-pixel
    // symbol, rendered at the row's device pixel ratio.
    icon->setPixmap(platform::symbolPixmap(symbol, int(size + 3), color, row->devicePixelRatioF()));
    layout->addWidget(icon);
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(style::Theme::systemFont(size, weight));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    layout->addWidget(label);
    return row;
}

// Returns a margin-less column whose items are centred horizontally. Its layout is handed back
// through layoutOut, which must not be null.
QWidget* centredColumn(int spacing, QVBoxLayout** layoutOut)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignHCenter);
    *layoutOut = layout;
    return column;
}

// Centred lines that wrap at maxWidth; a shorter text keeps its own width.
void limitWidth(QLabel* label, int maxWidth)
{
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    // Measured with the label's current font, so the font has to be set before this call. The
    // natural width is the widest line plus 2 pixels. With maxWidth 400, a 300-pixel line gets 302
    // and stays on one line; a 600-pixel line is held to 400 and wraps.
    int natural = 0;
    for (const QString& line : label->text().split(u'\n'))
        natural = std::max(natural, label->fontMetrics().horizontalAdvance(line) + 2);
    label->setFixedWidth(std::min(maxWidth, natural));
}

} // namespace

OnboardingView::OnboardingView(std::function<void()> onGrantAccess, std::function<void()> onPreviewDemo, QWidget* parent)
    : QScrollArea(parent), m_onGrantAccess(std::move(onGrantAccess)), m_onPreviewDemo(std::move(onPreviewDemo))
{
    setObjectName(QStringLiteral("onboardingView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setMinimumSize(500, 400);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    rebuild();
}

// A new access manager is built on every call, so no result about reachability is kept between
// checks.
bool OnboardingView::isThingsDataReachable()
{
    // Things 3 itself runs only on the Mac; what counts here is whether its data is on this
    // computer where Hourlet finds it.
    return sources::DatabaseAccessManager(nullptr).reachableDatabase().has_value();
}

void OnboardingView::showEvent(QShowEvent* event)
{
    // Rebuilt before the base handling, so the content matches the current data the first time it
    // shows.
    rebuild();
    QScrollArea::showEvent(event);
}

void OnboardingView::changeEvent(QEvent* event)
{
    // Coming back to the window after copying the Things data over shows the matching variant.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        rebuild();
    // The texts' tones are made from the palette: build them again once the palette change has
    // reached every widget (deleting widgets while it is being delivered is not safe).
    if (event->type() == QEvent::PaletteChange && !m_rebuildQueued) {
        // The flag folds a burst of palette changes into one queued rebuild. Clearing m_built
        // forces that rebuild even when the variant is the same, because the tones have to be
        // taken from the new palette.
        m_rebuildQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_rebuildQueued = false;
            m_built = false;
            rebuild();
        }, Qt::QueuedConnection);
    }
    QScrollArea::changeEvent(event);
}

void OnboardingView::rebuild()
{
    const bool installed = isThingsDataReachable();
    // Returns early when the content already shows the current variant, so repeated show and
    // activation events do not recreate the widgets.
    if (m_built && installed == m_installedVariant)
        return;
    m_built = true;
    m_installedVariant = installed;

    QVBoxLayout* layout = nullptr;
    QWidget* content = centredColumn(24, &layout);
    content->setObjectName(QStringLiteral("onboardingContent"));
    layout->setContentsMargins(24, 0, 24, 0);

    // A fixed 40 pixels at the top, plus equal stretches before the icon and after the sample
    // button, centre the main group vertically once the area is taller than the content.
    layout->addSpacing(40);
    layout->addStretch(1);

    auto* appIcon = new QLabel;
    appIcon->setObjectName(QStringLiteral("onboardingIcon"));
    // The icon colour is fixed and does not come from the palette.
    appIcon->setPixmap(platform::symbolPixmap(QStringLiteral("clock.badge.checkmark"), 56, QColor(10, 122, 255),
                                              devicePixelRatioF()));
    appIcon->setAccessibleName(tr("Hourlet app icon"));
    layout->addWidget(appIcon, 0, Qt::AlignHCenter);

    auto* welcome = new ToneLabel(tr("Welcome to Hourlet"), Tone::primary, title2Size, QFont::DemiBold);
    layout->addWidget(welcome, 0, Qt::AlignHCenter);

    // The middle block is the only part that differs between the two variants.
    layout->addWidget(installed ? makeInstalledBlock() : makeNotInstalledBlock(), 0, Qt::AlignHCenter);

    layout->addSpacing(4);
    auto* preview = new QPushButton(tr("Preview with Sample Data"));
    preview->setObjectName(QStringLiteral("previewDemoButton"));
    preview->setAccessibleDescription(tr("Explore Hourlet with sample tasks and a sample schedule"));
    preview->setMinimumHeight(30);
    preview->setFont(style::Theme::systemFont(bodySize));
    // The callback may be empty, so it is checked before the click calls it.
    connect(preview, &QPushButton::clicked, this, [this] {
        if (m_onPreviewDemo)
            m_onPreviewDemo();
    });
    layout->addWidget(preview, 0, Qt::AlignHCenter);

    layout->addSpacing(24);
    layout->addStretch(1);

    auto* notice = new ToneLabel(tr("Hourlet is an independent app and is not affiliated with or endorsed by Cultured "
                                    "Code. Things is a trademark of Cultured Code GmbH & Co. KG."),
                                 Tone::tertiary, captionSize);
    notice->setObjectName(QStringLiteral("onboardingNotice"));
    // Keeps the notice to lines of at most 400 pixels.
    limitWidth(notice, 400);
    layout->addWidget(notice, 0, Qt::AlignHCenter);
    layout->addSpacing(24);

    setWidget(content); // deletes the previous content
}

QWidget* OnboardingView::makeSelectButton(bool prominent)
{
    // The symbol takes the button's text colour, so it stays visible in the dark.
    auto* button = new QPushButton(
        QIcon(platform::symbolPixmap(QStringLiteral("folder"), 16, palette().color(QPalette::ButtonText), devicePixelRatioF())),
        tr("Select Things 3 Database"));
    button->setObjectName(QStringLiteral("selectDatabaseButton"));
    button->setAccessibleDescription(tr("Opens a file picker to select the Things 3 database folder"));
    button->setMaximumWidth(250 + 40);
    button->setMinimumHeight(30);
    button->setFont(style::Theme::systemFont(bodySize));
    // The prominent variant replaces the palette colours with a style sheet. It redraws the symbol
    // in white to match the fixed blue fill, replacing the icon set above.
    if (prominent) {
        // The filled accent button of the screen's main action.
        button->setDefault(true);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background-color: #0a7aff; color: white; border: none; border-radius: 6px;"
            " padding: 6px 14px; }"
            "QPushButton:hover { background-color: #2a8cff; }"
            "QPushButton:pressed { background-color: #0062cc; }"
            "QPushButton:focus { outline: none; }"));
        button->setIcon(QIcon(platform::symbolPixmap(QStringLiteral("folder"), 16, Qt::white, devicePixelRatioF())));
    }
    connect(button, &QPushButton::clicked, this, [this] {
        if (m_onGrantAccess)
            m_onGrantAccess();
    });
    return button;
}

// The variant shown when the data is reachable. It has the prominent select button and
// step-by-step help on finding the database.
QWidget* OnboardingView::makeInstalledBlock()
{
    QVBoxLayout* layout = nullptr;
    QWidget* block = centredColumn(24, &layout);

    auto* intro = new ToneLabel(tr("To get started, grant access to your Things 3 database.") + u'\n'
                                    + tr("Your data is read-only — we never modify your tasks."),
                                Tone::secondary, bodySize);
    limitWidth(intro, 400);
    layout->addWidget(intro, 0, Qt::AlignHCenter);
    layout->addWidget(makeSelectButton(true), 0, Qt::AlignHCenter);

    auto* help = new QWidget;
    help->setObjectName(QStringLiteral("databaseHelp"));
    auto* helpLayout = new QVBoxLayout(help);
    helpLayout->setContentsMargins(0, 0, 0, 0);
    helpLayout->setSpacing(6);
    helpLayout->addWidget(symbolLabel(QStringLiteral("questionmark.circle"), tr("How to find the database:"),
                                      palette().color(QPalette::WindowText), bodySize, QFont::Medium),
                          0, Qt::AlignLeft);
    auto* steps = new QWidget;
    auto* stepsLayout = new QVBoxLayout(steps);
    // Indents the steps 28 pixels below the heading.
    stepsLayout->setContentsMargins(28, 0, 0, 0);
    stepsLayout->setSpacing(3);
    const QStringList lines{
        tr("1. Click the button above"),
        tr("2. The panel opens at your Things 3 data folder — click Grant Access"),
        tr("3. If it opens elsewhere: go to the Things folder you copied from your Mac,"),
        tr("    and select the folder that holds ") + QStringLiteral("\"Things Database.thingsdatabase\""),
    };
    for (const QString& line : lines) {
        auto* step = new ToneLabel(line, Tone::secondary, calloutSize);
        // Word wrap is off, so each step stays on one line; the fourth line's leading spaces carry
        // on from the third.
        step->setWordWrap(false);
        stepsLayout->addWidget(step);
    }
    helpLayout->addWidget(steps);
    layout->addWidget(help, 0, Qt::AlignHCenter);
    return block;
}

// The variant shown when no data is reachable. It has a warning, an explanation, a link to the
// product page and a plain select button.
QWidget* OnboardingView::makeNotInstalledBlock()
{
    QVBoxLayout* layout = nullptr;
    QWidget* block = centredColumn(16, &layout);

    layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), tr("Your Things 3 data doesn't appear to be here"),
                                  QColor(255, 149, 0), bodySize, QFont::Medium),
                      0, Qt::AlignHCenter);

    auto* explanation = new ToneLabel(tr("Hourlet is a time-blocking companion for Things 3 and needs its data to show "
                                         "your tasks. Things 3 runs on your Mac: bring its data folder over with a file "
                                         "sync tool (Syncthing, Nextcloud, rsync), then select it here."),
                                      Tone::secondary, bodySize);
    limitWidth(explanation, 400);
    layout->addWidget(explanation, 0, Qt::AlignHCenter);

    // The label is rich text, so the link text is HTML-escaped and the address fully
    // percent-encoded. A click comes through linkActivated, and the handler ignores the href it is
    // given and opens the page through Workspace.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                .arg(WebPages::things3ProductPage().toString(QUrl::FullyEncoded),
                                     tr("Get Things 3").toHtmlEscaped()));
    link->setObjectName(QStringLiteral("getThings3Link"));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setFont(style::Theme::systemFont(bodySize, QFont::Medium));
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &QLabel::linkActivated, this, [](const QString&) {
        platform::Workspace::openURL(WebPages::things3ProductPage());
    });
    layout->addWidget(link, 0, Qt::AlignHCenter);

    layout->addSpacing(8);
    auto* unusual = new ToneLabel(tr("Already have your Things data somewhere on this computer?"), Tone::secondary, calloutSize);
    layout->addWidget(unusual, 0, Qt::AlignHCenter);
    // Same action as in the other variant, in its plain look.
    layout->addWidget(makeSelectButton(false), 0, Qt::AlignHCenter);
    return block;
}

} // namespace hourlet::window
