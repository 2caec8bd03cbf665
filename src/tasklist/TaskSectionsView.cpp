/*
 * Turns the task provider's tasks into category sections, flattens them into one list of header,
 * task and section-end lines, measures and paints those lines, and handles hover, header toggling
 * and drags. Work is lazy: invalidateSections and invalidateLines only set dirty flags and
 * schedule a repaint. ensureLaidOut, called from painting, hit testing and the accessors, then
 * rebuilds sections, lines and heights in that order. m_tops holds each line's top in content
 * coordinates plus one final bottom, and hit tests and painting search it. Toggling a header
 * starts a short reveal animation, during which spans() splits the list into offset and clipped
 * ranges, one of them a ghost of the lines being collapsed.
 */
#include "tasklist/TaskSectionsView.h"

#include "state/AppState.h"
#include "style/Theme.h"
#include "platform/Clock.h"
#include "tasklist/TaskHeaderPainter.h"
#include "tasklist/TaskListAccessible.h"
#include "tasklist/TaskRowView.h"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QThreadPool>

#include <algorithm>

namespace hourlet::tasklist {

using sources::TaskCategory;
using Kind = TaskListItem::Kind;

namespace {

constexpr int scrollStep = 16;
// How far beyond the viewport a section still counts as coming into view.
constexpr int viewMargin = 200;

} // namespace

int TaskSectionsView::Reveal::visibleHeight() const
{
    // Expanding shows the block in proportion to progress, collapsing shows the remainder: a
    // 120-point block at progress 0.25 shows 30 points when expanding and 90 when collapsing.
    const qreal shown = expanding ? progress : 1 - progress;
    return int(blockHeight * shown + 0.5);
}

TaskSectionsView::TaskSectionsView(state::AppState* appState, QWidget* parent)
    : QAbstractScrollArea(parent), m_appState(appState)
{
    // The static initialiser installs the accessibility factory once per process, however many
    // views are made.
    static const bool accessible = [] {
        QAccessible::installFactory(&TaskSectionsAccessible::factory);
        return true;
    }();
    Q_UNUSED(accessible);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(scrollStep);

    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    // Each animation step moves the reveal, which changes the content height, so the scroll range
    // is refreshed before repainting.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (!m_reveal)
            return;
        m_reveal->progress = value.toReal();
        updateScrollBars();
        viewport()->update();
    });
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        // Hover is held off while animating; it is worked out again for the pointer's last known
        // position.
        stopReveal();
        updateHover(m_pointer);
    });
}

TaskSectionsView::~TaskSectionsView() = default;

void TaskSectionsView::invalidateSections()
{
    // A closing block still points into the sections about to go.
    stopReveal();
    // Lines are made from sections, so both are marked; the actual work waits for the next
    // ensureLaidOut.
    m_sectionsDirty = true;
    m_linesDirty = true;
    viewport()->update();
}

void TaskSectionsView::scheduledTasksChanged()
{
    // A day loaded without time blocks of listed tasks (the start-up's, as a rule) changes
    // nothing shown, and making the sections of tens of thousands of tasks again is not free.
    if (!m_sectionsDirty && hiddenTaskIDs() == m_hiddenTaskIDs)
        return;
    invalidateSections();
}

QSet<QString> TaskSectionsView::hiddenTaskIDs() const
{
    // Empty when scheduled tasks are not hidden, so scheduling changes then compare equal to the
    // set the sections were built without and leave them alone.
    return m_appState->hideScheduledTasks() ? m_appState->scheduledTaskIDs() : QSet<QString>();
}

void TaskSectionsView::invalidateLines()
{
    // The counter is handed to each section's kept lines, so that lines kept under an earlier
    // value are told apart from current ones.
    ++m_lineInputs;
    m_linesDirty = true;
    viewport()->update();
}

TaskCategorySection* TaskSectionsView::section(TaskCategory category) const
{
    // Linear search; returns null when the category has no section, as when empty categories are
    // hidden.
    for (const auto& section : m_sections) {
        if (section->category() == category)
            return section.get();
    }
    return nullptr;
}

void TaskSectionsView::rebuildSections()
{
    // After one task changes, most categories hand over the very list they had: their sections
    // stay as they are, lines and all, and only the others are made again.
    std::vector<std::unique_ptr<TaskCategorySection>> previous = std::move(m_sections);
    m_sections.clear();
    // The sections that go may hold the last copies of tens of thousands of tasks: freed on a
    // worker, so that the window does not wait for it.
    auto releaseElsewhere = qScopeGuard([&previous] {
        // The guard runs on every return below, the early one without a provider included. Reused
        // sections were moved out and left null, so if nothing else remains there is nothing to
        // hand over.
        if (std::none_of(previous.cbegin(), previous.cend(), [](const auto& section) { return bool(section); }))
            return;
        auto released = std::make_shared<std::vector<std::unique_ptr<TaskCategorySection>>>(std::move(previous));
        QThreadPool::globalInstance()->start([released = std::move(released)] {});
    });
    m_sectionsDirty = false;
    const QDateTime now = platform::Clock::now();
    QSet<QString> hidden = hiddenTaskIDs();
    // Deadline labels speak of the day, and a section made without some tasks hides those.
    const bool keepSame = hidden == m_hiddenTaskIDs && now.toLocalTime().date() == m_sectionsDay;
    // The hidden set and day are recorded before the provider check, so they describe the sections
    // about to exist even when none are made.
    m_hiddenTaskIDs = std::move(hidden);
    m_sectionsDay = now.toLocalTime().date();
    const auto provider = m_appState->taskProvider();
    if (!provider)
        return;

    // The provider's own list, which it has grouped ahead of time off the main thread; the
    // scheduled tasks are taken out of the groups afterwards. Taking tasks out keeps the order
    // of the others, so this gives what grouping the remaining tasks would, without sorting
    // tens of thousands of tasks here.
    // Before a first read ends, the tasks it has read so far (all of them, without their tags,
    // which the list does not show).
    const QList<sources::TaskItem>& listed = provider->tasks().isEmpty() ? provider->arrivingTasks() : provider->tasks();
    // Groups come as pairs of category and task list; when empty categories are hidden, only these
    // groups are used, in the order group returns them.
    auto groups = TaskCategory::group(listed, now);
    const QSet<QString>& scheduled = m_hiddenTaskIDs;
    auto sectionOf = [&](TaskCategory category, QList<sources::TaskItem> grouped) {
        if (keepSame) {
            for (auto& section : previous) {
                // isSharedWith holds only when the provider handed over the very same list data.
                // An unchanged category's section, lines included, is then taken over, and its
                // slot in previous is left empty.
                if (section && section->category() == category && section->groupedTasks().isSharedWith(grouped))
                    return std::move(section);
            }
        }
        QList<sources::TaskItem> tasks = grouped;
        auto isScheduled = [&scheduled](const sources::TaskItem& task) { return scheduled.contains(task.id); };
        // The copy is only altered when some task is actually scheduled; otherwise the section's
        // tasks stay the same data as grouped.
        if (!scheduled.isEmpty() && std::any_of(tasks.cbegin(), tasks.cend(), isScheduled))
            tasks.removeIf(isScheduled);
        return std::make_unique<TaskCategorySection>(m_appState, category, std::move(tasks), std::move(grouped));
    };

    if (m_appState->hideEmptyCategories()) {
        for (auto& [category, tasks] : groups) {
            auto section = sectionOf(category, std::move(tasks));
            // A category can still end up empty once its scheduled tasks are removed, and it is
            // then dropped.
            if (!section->tasks().isEmpty())
                m_sections.push_back(std::move(section));
        }
        return;
    }
    // Without hiding, every category gets a section in allCases order, with an empty list where
    // grouping found no tasks.
    for (TaskCategory category : TaskCategory::allCases()) {
        QList<sources::TaskItem> tasks;
        for (auto& group : groups) {
            if (group.first == category) {
                tasks = std::move(group.second);
                break;
            }
        }
        m_sections.push_back(sectionOf(category, std::move(tasks)));
    }
}

void TaskSectionsView::rebuildLines()
{
    m_linesDirty = false;
    // A press on a line that is gone neither clicks nor drags.
    m_pressed = -1;
    m_heightsDirty = true;
    // Metrics are made again only when the text scale changes; the counter is raised because every
    // kept width was measured with the old fonts.
    if (!m_metrics || m_metrics->textScale != m_appState->textScale()) {
        m_metrics.emplace(m_appState->textScale());
        ++m_lineInputs;
    }

    QList<TaskListItem> items;
    const bool hideEmptyProjects = m_appState->hideEmptyProjects();
    const bool showDates = m_appState->showDates();
    // One label cache serves the whole pass, so sections share the labels of equal days.
    DeadlineLabels labels(platform::Clock::now().toLocalTime().date());
    for (const auto& section : m_sections) {
        // Sections whose inputs are unchanged hand back their lines, already measured, and skip
        // making and measuring them.
        if (const QList<TaskListItem>* kept = section->keptItems(m_lineInputs)) {
            items.append(*kept);
            continue;
        }
        QList<TaskListItem> made;
        section->appendItems(made, hideEmptyProjects);
        for (TaskListItem& item : made) {
            if (item.kind == Kind::task)
                TaskRowView::measure(item, *m_metrics, showDates, labels);
        }
        items.append(made);
        section->keepItems(m_lineInputs, std::move(made));
    }
    m_items = std::move(items);
    m_accessibleLines.clear();
    // Accessible lines are indices into m_items of everything except section ends.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).kind != Kind::sectionEnd)
            m_accessibleLines.append(int(i));
    }
    ++m_lineGeneration;
    if (QAccessible::isActive()) {
        QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reordered);
    }
}

const QList<int>& TaskSectionsView::accessibleLines()
{
    ensureLaidOut();
    return m_accessibleLines;
}

void TaskSectionsView::measureHeights()
{
    m_heightsDirty = false;
    const int width = viewport()->width();
    m_tops.resize(m_items.size() + 1);
    // Worked example: with list padding 16 and heights 40 and 30, the tops are 16, 56 and a final
    // 86; m_tops always ends one entry past the items, holding the list's bottom.
    int y = TaskListMetrics::listPadding;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        TaskListItem& item = m_items[i];
        item.height = item.kind == Kind::task ? TaskRowView::height(item, *m_metrics, width)
                                              : TaskHeaderPainter::height(item, *m_metrics);
        m_tops[i] = y;
        y += item.height;
    }
    m_tops[m_items.size()] = y;
}

void TaskSectionsView::ensureLaidOut()
{
    // updateHover calls itemAt, which calls ensureLaidOut, so nested calls return at once.
    if (m_layingOut)
        return;
    m_layingOut = true;
    // Applying defaults rewrites the expansion entries, which lays the lines out again; each
    // round settles at least one more section, so this ends after one round per category.
    for (int round = 0; round <= 6; ++round) {
        if (m_sectionsDirty)
            rebuildSections();
        // The scroll range and hover are only refreshed when lines or heights were actually redone
        // in this round.
        const bool changed = m_linesDirty || m_heightsDirty;
        if (m_linesDirty)
            rebuildLines();
        if (m_heightsDirty)
            measureHeights();
        if (changed) {
            updateScrollBars();
            if (!m_reveal)
                updateHover(m_pointer);
        }
        applyDefaultsInView();
        // Exact measuring only runs on a settled list, since it needs current tops; it may mark
        // heights dirty and force one more round.
        if (!m_sectionsDirty && !m_linesDirty && !m_heightsDirty)
            measureRowsInView();
        if (!m_sectionsDirty && !m_linesDirty && !m_heightsDirty)
            break;
    }
    m_layingOut = false;
}

void TaskSectionsView::applyDefaultsInView()
{
    // A header counts as in view within viewMargin above or below the viewport, in content
    // coordinates.
    const int top = verticalScrollBar()->value() - viewMargin;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + viewMargin;
    const auto expansion = m_appState->categoryExpansion();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const TaskListItem& item = m_items.at(i);
        if (item.kind != Kind::categoryHeader)
            continue;
        if (m_tops.at(i) > bottom || m_tops.at(i) + item.height < top)
            continue;
        // Defaults are applied once per category: a category whose entry has already set them is
        // skipped.
        if (expansion.value(item.category).didSetDefaults)
            continue;
        if (TaskCategorySection* owner = section(item.category))
            owner->applyExpansionDefaults();
    }
}

void TaskSectionsView::measureRowsInView()
{
    // Rows in view (and a margin) get their exact title width, so no row is drawn with the
    // height of the quick measure; a changed height lays the list out again.
    if (m_items.isEmpty())
        return;
    const int top = verticalScrollBar()->value() - viewMargin;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + viewMargin;
    const int width = viewport()->width();
    // The search leaves out the final bottom entry. The item containing top is the one before the
    // first top greater than it, or item 0 when top lies above the list.
    auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, top);
    for (qsizetype i = std::max<qsizetype>(0, it - m_tops.cbegin() - 1); i < m_items.size() && m_tops.at(i) < bottom; ++i) {
        TaskListItem& item = m_items[i];
        if (item.kind == Kind::task && TaskRowView::measureExactly(item, *m_metrics, width))
            m_heightsDirty = true;
    }
}

const QList<TaskListItem>& TaskSectionsView::items()
{
    ensureLaidOut();
    return m_items;
}

QList<TaskSectionsView::Span> TaskSectionsView::spans() const
{
    const int n = int(m_items.size());
    // Without a reveal, one live span covers all lines, neither shifted nor clipped.
    if (!m_reveal)
        return {{&m_items, &m_tops, 0, n, 0, std::nullopt, true}};
    const Reveal& r = *m_reveal;
    const int anchorY = m_tops.at(r.anchor);
    const int visible = r.visibleHeight();
    const std::pair<int, int> clip{anchorY, anchorY + visible};
    // Expanding: the new block is clipped to its visible height, and later lines are pulled up by
    // visible minus blockHeight, for example 30 − 120 = −90 points.
    if (r.expanding) {
        return {
            {&m_items, &m_tops, 0, r.anchor, 0, std::nullopt, true},
            {&m_items, &m_tops, r.anchor, r.blockEnd, 0, clip, true},
            {&m_items, &m_tops, r.blockEnd, n, visible - r.blockHeight, std::nullopt, true},
        };
    }
    // Collapsing: the current lines no longer hold the block, so the old lines draw it as a ghost
    // placed at anchorY and clipped. The ghost is not live, so it takes no hover or clicks. Later
    // lines are pushed down by the visible part.
    return {
        {&m_items, &m_tops, 0, r.anchor, 0, std::nullopt, true},
        {&r.ghostItems, &r.ghostTops, r.ghostBegin, r.ghostEnd, anchorY - r.ghostTops.at(r.ghostBegin), clip, false},
        {&m_items, &m_tops, r.anchor, n, visible, std::nullopt, true},
    };
}

int TaskSectionsView::contentHeight() const
{
    // The content height is the bottom of the last line, or the top padding alone for an empty
    // list, plus the reveal's height change and the bottom padding.
    int height = m_tops.isEmpty() ? TaskListMetrics::listPadding : m_tops.last();
    if (m_reveal)
        height += m_reveal->visibleHeight() - (m_reveal->expanding ? m_reveal->blockHeight : 0);
    return height + TaskListMetrics::listPadding;
}

void TaskSectionsView::updateScrollBars()
{
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    // The range never goes below 0, so content shorter than the viewport does not scroll.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight() - page));
}

int TaskSectionsView::itemAt(const QPoint& viewportPos)
{
    ensureLaidOut();
    if (!viewport()->rect().contains(viewportPos))
        return -1;
    // A viewport y becomes a content y by adding the scroll value.
    const int y = viewportPos.y() + verticalScrollBar()->value();
    for (const Span& span : spans()) {
        if (!span.live || span.begin >= span.end)
            continue;
        if (span.clip && (y < span.clip->first || y >= span.clip->second))
            continue;
        // Undoing the span's offset gives the position in the span's own tops.
        const int natural = y - span.offset;
        const auto first = span.tops->cbegin() + span.begin;
        const auto last = span.tops->cbegin() + span.end;
        auto it = std::upper_bound(first, last, natural);
        if (it == first)
            continue;
        const int index = int(it - span.tops->cbegin()) - 1;
        // The found line is returned only when the point lies inside its height.
        if (natural < span.tops->at(index) + span.items->at(index).height)
            return index;
    }
    return -1;
}

QRect TaskSectionsView::itemRect(int index)
{
    ensureLaidOut();
    if (index < 0 || index >= m_items.size())
        return {};
    for (const Span& span : spans()) {
        // Only live spans count, since the ghost's indices refer to the old lines.
        if (span.live && index >= span.begin && index < span.end)
            return QRect(0, m_tops.at(index) + span.offset - verticalScrollBar()->value(), viewport()->width(),
                         m_items.at(index).height);
    }
    return {};
}

int TaskSectionsView::findItem(Kind kind, TaskCategory category, const QString& key)
{
    ensureLaidOut();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const TaskListItem& item = m_items.at(i);
        if (item.kind != kind || item.category != category)
            continue;
        // Tasks are matched by id and headers by key, both within the given category.
        if (kind == Kind::task ? item.task->id == key : item.key == key)
            return int(i);
    }
    return -1;
}

QDrag* TaskSectionsView::makeDrag(int index)
{
    ensureLaidOut();
    if (index < 0 || index >= m_items.size() || m_items.at(index).kind != Kind::task)
        return nullptr;
    const sources::TaskItem& task = *m_items.at(index).task;
    auto* drag = new QDrag(this);
    // Built at the moment the drag starts, from the task as it is now.
    drag->setMimeData(TaskRowView::dragMimeData(task));
    QPoint hotSpot;
    drag->setPixmap(TaskRowView::dragPreview(task, m_appState->textScale(), palette(), devicePixelRatioF(), &hotSpot));
    drag->setHotSpot(hotSpot);
    return drag;
}

void TaskSectionsView::paintEvent(QPaintEvent*)
{
    ensureLaidOut();
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(viewport()->rect(), style::Theme::sidebarBackground().resolve(pal));

    const int scroll = verticalScrollBar()->value();
    const int viewHeight = viewport()->height();
    const int width = viewport()->width();
    for (const Span& span : spans()) {
        if (span.begin >= span.end)
            continue;
        painter.save();
        if (span.clip)
            painter.setClipRect(QRect(0, span.clip->first - scroll, width, span.clip->second - span.clip->first));
        const auto first = span.tops->cbegin() + span.begin;
        const auto last = span.tops->cbegin() + span.end;
        // Painting starts at the line containing the top of the view and stops at the first line
        // below its bottom.
        auto it = std::upper_bound(first, last, scroll - span.offset);
        int index = int(std::max(first, it - 1) - span.tops->cbegin());
        for (; index < span.end; ++index) {
            const int top = span.tops->at(index) + span.offset - scroll;
            if (top >= viewHeight)
                break;
            const TaskListItem& item = span.items->at(index);
            if (top + item.height <= 0)
                continue;
            const QRect rect(0, top, width, item.height);
            // Hover is drawn only in live spans, since a ghost index names an old line.
            if (item.kind == Kind::task)
                TaskRowView::paint(painter, rect, item, *m_metrics, pal, span.live && index == m_hovered);
            else
                TaskHeaderPainter::paint(painter, rect, item, *m_metrics, pal);
        }
        painter.restore();
    }
}

void TaskSectionsView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width can change how many lines titles take, so heights are measured again. A running
    // reveal is dropped, since its heights were measured for the old width.
    m_heightsDirty = true;
    stopReveal();
    ensureLaidOut();
}

void TaskSectionsView::scrollContentsBy(int, int)
{
    viewport()->update();
    // Skipped while laying out, because ensureLaidOut applies defaults and updates hover itself.
    if (!m_layingOut) {
        // Sections scrolled into view get their defaults before they are first painted.
        applyDefaultsInView();
        updateHover(m_pointer);
    }
}

bool TaskSectionsView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave) {
        // Leaving clears the stored pointer, so later hover refreshes find nothing to hover.
        m_pointer.reset();
        updateHover(std::nullopt);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void TaskSectionsView::updateHover(std::optional<QPoint> position)
{
    int hovered = -1;
    if (position && !m_reveal) {
        const int index = itemAt(*position);
        if (index >= 0 && m_items.at(index).kind == Kind::task)
            hovered = index;
    }
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    viewport()->update();
}

void TaskSectionsView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Only the pressed line and position are recorded; the release decides a click, and movement
    // decides a drag.
    m_pressed = itemAt(event->position().toPoint());
    m_pressPosition = event->position().toPoint();
    event->accept();
}

void TaskSectionsView::mouseMoveEvent(QMouseEvent* event)
{
    // The last pointer position is kept for hover refreshes after scrolling or animation.
    m_pointer = event->position().toPoint();
    updateHover(m_pointer);
    if (!(event->buttons() & Qt::LeftButton) || m_pressed < 0 || m_pressed >= m_items.size()
        || m_items.at(m_pressed).kind != Kind::task)
        return;
    // A drag starts only once the pointer has moved startDragDistance from the press, measured as
    // Manhattan length.
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    QDrag* drag = makeDrag(m_pressed);
    // The press is used up, so one press starts at most one drag.
    m_pressed = -1;
    if (!drag)
        return;
    // Qt deletes the drag (and its data) once it is done with it. On X11 that is well after exec()
    // returns: the program that took the drop fetches the data only then, so a drag deleted here
    // would hand it an empty payload.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void TaskSectionsView::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = m_pressed;
    m_pressed = -1;
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    // A click toggles only when press and release land on the same header line.
    if (itemAt(event->position().toPoint()) != pressed || !m_items.at(pressed).isHeader())
        return;
    toggleHeader(pressed);
}

void TaskSectionsView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // A font change remakes the lines but keeps the metrics, which only follow the text scale.
    if (event->type() == QEvent::FontChange)
        invalidateLines();
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}

void TaskSectionsView::toggleHeader(int index)
{
    ensureLaidOut();
    if (index < 0 || index >= m_items.size() || !m_items.at(index).isHeader())
        return;
    stopReveal();
    // Copied, because m_items is replaced by the toggle and the layout that follows.
    const TaskListItem header = m_items.at(index);
    TaskCategorySection* owner = section(header.category);
    if (!owner)
        return;
    // The old lines and tops are kept so that a collapse can still draw the lines it removes.
    const QList<TaskListItem> oldItems = m_items;
    const QList<int> oldTops = m_tops;
    switch (header.kind) {
    case Kind::categoryHeader: owner->toggleExpanded(); break;
    case Kind::areaHeader: owner->toggleArea(header.key, header.expanded); break;
    case Kind::projectHeader: owner->toggleProject(header.key, header.expanded); break;
    case Kind::task:
    case Kind::sectionEnd: return;
    }
    ensureLaidOut();
    // header.expanded is the state before toggling, and it decides the reveal's direction.
    startReveal(header, header.expanded, oldItems, oldTops, index);
}

void TaskSectionsView::startReveal(const TaskListItem& header, bool wasExpanded, const QList<TaskListItem>& oldItems,
                                   const QList<int>& oldTops, int oldHeaderIndex)
{
    const int newHeader = findItem(header.kind, header.category, header.key);
    // The header may be gone after the toggle; then no animation runs.
    if (newHeader < 0)
        return;
    // The lines a header owns are those after it until the next line at its depth or above.
    auto blockEnd = [&header](const QList<TaskListItem>& items, int from) {
        int end = from + 1;
        while (end < items.size() && items.at(end).depth() > header.depth())
            ++end;
        return end;
    };
    Reveal reveal;
    reveal.expanding = !wasExpanded;
    reveal.anchor = newHeader + 1;
    // Expanding measures the new block in the current tops; collapsing measures the old block in
    // the old tops.
    if (reveal.expanding) {
        reveal.blockEnd = blockEnd(m_items, newHeader);
        reveal.blockHeight = m_tops.at(reveal.blockEnd) - m_tops.at(reveal.anchor);
    } else {
        reveal.blockEnd = reveal.anchor;
        reveal.ghostItems = oldItems;
        reveal.ghostTops = oldTops;
        reveal.ghostBegin = oldHeaderIndex + 1;
        reveal.ghostEnd = blockEnd(oldItems, oldHeaderIndex);
        reveal.blockHeight = oldTops.at(reveal.ghostEnd) - oldTops.at(reveal.ghostBegin);
    }
    // An empty block, such as a header with no lines under it, gets no animation.
    if (reveal.blockHeight <= 0)
        return;
    m_reveal = std::move(reveal);
    // Hover is cleared for the animation, and updateHover keeps it at -1 while a reveal runs.
    m_hovered = -1;
    // The reveal lasts 200 ms for category headers and 150 ms for nested headers.
    m_animation.setDuration(header.kind == Kind::categoryHeader ? 200 : 150);
    m_animation.start();
    updateScrollBars();
    viewport()->update();
}

void TaskSectionsView::stopReveal()
{
    // Without a reveal there is nothing to stop, so callers may call this at any time.
    if (!m_reveal)
        return;
    m_reveal.reset();
    m_animation.stop();
    updateScrollBars();
    viewport()->update();
}

} // namespace hourlet::tasklist
