#include "grid/StandaloneBlockView.h"

#include "style/BlockPalette.h"
#include "style/Theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

#include <cmath>

namespace hourlet::grid {

StandaloneBlockView::StandaloneBlockView(store::StandaloneBlock block, BlockCardActions actions, QWidget* parent)
    : BlockCard(block.id, block.startTime, block.duration, std::move(actions), parent)
    , m_block(std::move(block))
{
}

StandaloneBlockView::~StandaloneBlockView()
{
    qApp->removeEventFilter(this);
}

QLineEdit* StandaloneBlockView::titleField()
{
    // Made on the first edit: most cards are never renamed, and a day switch makes fifty of them.
    if (!m_titleField) {
        m_titleField = new QLineEdit(this);
        m_titleField->setPlaceholderText(tr("Title"));
        m_titleField->setFrame(false);
        QPalette fieldColors;
        fieldColors.setColor(QPalette::Base, Qt::transparent);
        m_titleField->setPalette(fieldColors);
        m_titleField->setFont(titleFieldFont());
        m_titleField->hide();
    }
    return m_titleField;
}

void StandaloneBlockView::beginEditing()
{
    titleField()->setText(m_block.title);
    if (!m_editing) {
        m_editing = true;
        // Watches the whole program while editing: a click anywhere but on the card ends it.
        qApp->installEventFilter(this);
    }
    placeTitleField();
    m_titleField->show();
    m_titleField->setFocus(Qt::OtherFocusReason);
    contentLinesChanged();
}

void StandaloneBlockView::keepPendingEdit()
{
    if (m_editing)
        commitTitle();
}

void StandaloneBlockView::rebind(store::StandaloneBlock block, BlockCardActions actions)
{
    m_block = std::move(block);
    BlockCard::rebind(m_block.id, m_block.startTime, m_block.duration, std::move(actions));
}

QString StandaloneBlockView::accessibleLabel() const
{
    return tr("%1, %2").arg(m_block.title, timeRangeText());
}

QStringList StandaloneBlockView::accessibleActionNames() const
{
    return BlockCard::accessibleActionNames() << renameActionName();
}

void StandaloneBlockView::triggerAccessibleAction(const QString& name)
{
    if (name == renameActionName())
        beginEditing();
    else
        BlockCard::triggerAccessibleAction(name);
}

QString StandaloneBlockView::renameActionName()
{
    return tr("Rename");
}

BlockCard::Look StandaloneBlockView::look() const
{
    return {.fillOpacity = 0.12, .borderOpacity = 0.4, .dashedBorder = true};
}

QColor StandaloneBlockView::blockColor() const
{
    return style::paletteColor(m_block.colorIndex).resolve(this);
}

QList<BlockCardLine> StandaloneBlockView::contentLines() const
{
    if (m_editing)
        return {};
    const double scale = textScale();
    QFont titleFont = style::scaledFont(12, scale);
    titleFont.setItalic(true);
    return {
        {m_block.title, titleFont, style::Theme::primaryText(palette()), 0},
        {timeRangeText(), style::scaledFont(10, scale), style::Theme::secondaryText(palette()), 0},
    };
}

bool StandaloneBlockView::handleDoubleClick(const QPointF& position)
{
    if (m_editing || !contentText().entryRect(0).contains(position))
        return false;
    beginEditing();
    return true;
}

void StandaloneBlockView::textScaleChanged()
{
    if (!m_titleField)
        return;
    m_titleField->setFont(titleFieldFont());
    placeTitleField();
}

void StandaloneBlockView::resizeEvent(QResizeEvent* event)
{
    BlockCard::resizeEvent(event);
    placeTitleField();
}

void StandaloneBlockView::hideEvent(QHideEvent* event)
{
    BlockCard::hideEvent(event);
    // The grid hides a card it replaces after a change of its block. The actions of this card
    // still carry the block as it was, so a title reported now would write back the old place or
    // colour; the edit ends without a report. (A card whose block left the day shown has kept its
    // edit before; when only the window goes, the card stays and the focus it loses commits as
    // usual.)
    if (m_editing && isHidden())
        cancelEditing();
}

bool StandaloneBlockView::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_editing)
        return false;
    // The grid may replace this card from inside a report; an event whose receiver went with it
    // must not be delivered any further.
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == m_titleField) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                cancelEditing();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                commitTitle();
                return true;
            }
        }
        break;
    case QEvent::FocusOut:
        // The field's own context menu takes the focus only for a moment.
        if (watched == m_titleField && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
            QPointer<QObject> receiver(watched);
            commitTitle();
            return !receiver;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        // A click on something that takes no focus leaves the field focused; it ends editing too.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && !isInsideCard(widget) && widget->window()->windowType() != Qt::Popup) {
            QPointer<QObject> receiver(watched);
            commitTitle();
            return !receiver;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

QFont StandaloneBlockView::titleFieldFont() const
{
    return style::scaledFont(12, textScale());
}

void StandaloneBlockView::placeTitleField()
{
    if (!m_titleField)
        return;
    const QRectF area = contentArea();
    const int fieldHeight = QFontMetrics(m_titleField->font()).height() + 4;
    const int top = int(std::lround((height() - fieldHeight) / 2.0));
    // A frameless line edit still keeps 2 pixels before its text; start it that much further
    // left so the typed text stands where the title stood.
    constexpr int textInset = 2;
    m_titleField->setGeometry(int(area.left()) - textInset, top, int(area.width()) + textInset, fieldHeight);
}

void StandaloneBlockView::commitTitle()
{
    const QString title = m_titleField->text().trimmed();
    endEditing();
    if (!title.isEmpty()) {
        if (auto onTitleChange = actions().onTitleChange)
            onTitleChange(title);
    }
}

void StandaloneBlockView::cancelEditing()
{
    endEditing();
}

void StandaloneBlockView::endEditing()
{
    // Off before the field hides, so the focus it gives up does not commit a second time.
    m_editing = false;
    qApp->removeEventFilter(this);
    if (m_titleField)
        m_titleField->hide();
    contentLinesChanged();
}

bool StandaloneBlockView::isInsideCard(const QObject* object) const
{
    for (auto* widget = qobject_cast<const QWidget*>(object); widget; widget = widget->parentWidget()) {
        if (widget == this)
            return true;
    }
    return false;
}

} // namespace hourlet::grid
