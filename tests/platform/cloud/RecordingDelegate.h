#pragma once

#include "platform/cloud/SyncEngine.h"

#include <QList>

namespace hourlet::test {

// A sync engine delegate that keeps every event and sends each pending save as a small "Note"
// record. It fails the test run (through a flag) when an event arrives off the main thread or
// while another is being handled.
class RecordingDelegate : public platform::cloud::SyncEngineDelegate {
public:
    void handleEvent(const platform::cloud::SyncEngineEvent& event, platform::cloud::SyncEngine& engine) override;
    QCoro::Task<std::optional<platform::cloud::RecordZoneChangeBatch>> nextRecordZoneChangeBatch(
        platform::cloud::SendChangesContext context, platform::cloud::SyncEngine& engine) override;

    template<class Event>
    QList<Event> eventsOf() const
    {
        QList<Event> found;
        for (const auto& event : events) {
            if (const auto* wanted = std::get_if<Event>(&event))
                found.append(*wanted);
        }
        return found;
    }

    QList<platform::cloud::SyncEngineEvent> events;
    int batchRequests = 0;
    bool deliveredBadly = false;
    // Called inside handleEvent after recording, for tests that react to an event.
    std::function<void(const platform::cloud::SyncEngineEvent&)> onEvent;

private:
    bool m_handling = false;
};

// A "Note" record in the zone "Notes" of the current user.
platform::cloud::Record noteRecord(const QString& name, const QString& text = QStringLiteral("note"));
platform::cloud::RecordID noteID(const QString& name);

} // namespace hourlet::test
