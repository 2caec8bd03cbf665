/*
 * Builds three pages for the task list's non-task states: a busy indicator with a loading line, an
 * error with a warning symbol, a message and a reselect button, and an empty message with a change
 * button. A box layout holds all three, and showPage keeps at most one of them visible. Both
 * buttons only emit chooseFolderRequested. The message labels' colour and the warning symbol are
 * derived from this widget's palette, so they are set once here and again on every palette change.
 */
#include "tasklist/TaskListStatusView.h"

#include "style/Theme.h"
#include "tasklist/SymbolPainter.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace hourlet::tasklist {

namespace {

constexpr int minimumStatusHeight = 100;
constexpr int errorSymbolSize = 22;

// A word-wrapping message label; changeEvent relies on word wrap to pick out these labels for
// recolouring.
QLabel* messageLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(style::Theme::bodyFont());
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::WindowText);
    return label;
}

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(style::Theme::systemFont(11));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A page with a minimum height of 100 whose content sits between two stretches; `content` receives
// the inner layout that the caller fills.
QWidget* page(QWidget* parent, int padding, QVBoxLayout*& content)
{
    auto* frame = new QWidget(parent);
    frame->setMinimumHeight(minimumStatusHeight);
    auto* outer = new QVBoxLayout(frame);
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->addStretch();
    content = new QVBoxLayout;
    content->setSpacing(8);
    outer->addLayout(content);
    outer->addStretch();
    return frame;
}

// The colour comes from the status view's palette: when the appearance changes it is told
// before its pages, which would still hand out the old colours.
void colourSecondary(QLabel* label, const QPalette& from)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style::Theme::secondaryText(from));
    label->setPalette(palette);
}

} // namespace

TaskListStatusView::TaskListStatusView(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 16, 0, 16);

    QVBoxLayout* content = nullptr;
    m_loading = page(this, 0, content);
    auto* progress = new QProgressBar(m_loading);
    // A range of 0 to 0 makes the progress bar an indefinite busy indicator.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    content->addWidget(progress, 0, Qt::AlignHCenter);
    content->addWidget(new QLabel(tr("Loading Things 3..."), m_loading), 0, Qt::AlignHCenter);
    outer->addWidget(m_loading);

    // The toolkit's standard padding around the error.
    m_error = page(this, 12, content);
    m_errorSymbol = new QLabel(m_error);
    m_errorSymbol->setAlignment(Qt::AlignCenter);
    m_errorText = messageLabel(QString(), m_error);
    auto* reselect = smallButton(tr("Re-select Things 3 Database\u2026"), m_error);
    content->addWidget(m_errorSymbol, 0, Qt::AlignHCenter);
    content->addWidget(m_errorText);
    content->addWidget(reselect, 0, Qt::AlignHCenter);
    // The click is only forwarded; the owner decides what choosing a folder does.
    connect(reselect, &QPushButton::clicked, this, &TaskListStatusView::chooseFolderRequested);
    outer->addWidget(m_error);

    m_empty = page(this, 0, content);
    auto* emptyText = messageLabel(tr("No tasks found in Things 3"), m_empty);
    auto* change = smallButton(tr("Change Things 3 Database\u2026"), m_empty);
    content->addWidget(emptyText);
    content->addWidget(change, 0, Qt::AlignHCenter);
    connect(change, &QPushButton::clicked, this, &TaskListStatusView::chooseFolderRequested);
    outer->addWidget(m_empty);
    // The stretch takes all spare height, so a page is as tall as its content (at least the
    // minimum) and sits at the top of the list.
    outer->addStretch(1);

    colourSecondary(m_errorText, palette());
    colourSecondary(emptyText, palette());
    // The symbol is drawn before the view is first shown, so the error page never appears without
    // it.
    updateErrorSymbol();
    // The view starts on the empty page until a caller picks another.
    showEmpty();
}

void TaskListStatusView::showPage(QWidget* page)
{
    // One page at a time; a plain box layout (not a stack) so a wrapped message gets its height.
    for (QWidget* each : {m_loading, m_error, m_empty})
        each->setVisible(each == page);
}

void TaskListStatusView::showLoading()
{
    showPage(m_loading);
}

void TaskListStatusView::showError(const QString& description)
{
    m_errorText->setText(description);
    showPage(m_error);
}

void TaskListStatusView::showEmpty()
{
    showPage(m_empty);
}

void TaskListStatusView::showNothing()
{
    // No page equals nullptr, so every page is hidden.
    showPage(nullptr);
}

void TaskListStatusView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // findChildren searches the whole subtree, so the labels inside the pages are found too.
        for (QLabel* label : findChildren<QLabel*>()) {
            if (label->wordWrap())
                colourSecondary(label, palette());
        }
        // The warning colour is resolved against the palette, so the pixmap is painted again.
        updateErrorSymbol();
    }
}

void TaskListStatusView::updateErrorSymbol()
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels and tagged with the ratio: at ratio 2 it holds 44 by 44
    // pixels yet lays out as 22 by 22.
    QPixmap pixmap(QSize(errorSymbolSize, errorSymbolSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    SymbolPainter::paintSymbol(painter, QStringLiteral("exclamationmark.triangle"),
                               QRectF(0, 0, errorSymbolSize, errorSymbolSize),
                               style::Theme::warningRed().resolve(palette()));
    painter.end();
    m_errorSymbol->setPixmap(pixmap);
}

} // namespace hourlet::tasklist
