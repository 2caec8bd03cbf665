#pragma once

#include <QObject>

namespace hourlet::platform {

// A request to stop a pending asynchronous task, shared between the task and whoever may stop it.
// Cancelling is sticky: a task that asks after the request still sees it.
class Cancellation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCancelled() const { return m_cancelled; }
    // Marks the task cancelled; cancelled() is emitted at the first call only.
    void cancel();

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

} // namespace hourlet::platform
