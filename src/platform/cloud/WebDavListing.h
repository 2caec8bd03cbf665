#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace hourlet::platform::cloud {

// What a fetch saw of a zone: per record name, the resource's entity tag and the record type
// read from it. Kept by the sync engine as the opaque fetch token, and compared with the next
// PROPFIND to find what changed and what vanished (with its type, which the deletion reports).
// With it go the zone collection's own change tags as they stood before that listing, so that
// the next fetch can ask the server whether anything changed at all before listing again.
struct WebDavListing {
    struct Entry {
        QByteArray etag;
        QString recordType;  // empty when the resource could not be read as a record

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Each empty when the server gave none (or, for the sync token, refused it).
    struct CollectionTags {
        QByteArray syncToken;  // RFC 6578
        QByteArray ctag;       // getctag, http://calendarserver.org/ns/
        QByteArray etag;       // the collection's strong getetag

        friend bool operator==(const CollectionTags&, const CollectionTags&) = default;
    };

    // The zone's identity file as the fetch saw it: the random id written into it when the zone
    // was made, and its entity tag. A zone deleted and made again under the same name has
    // another id. Empty in a token of a fetch that saw none (older tokens too).
    struct ZoneIdentity {
        QByteArray id;
        QByteArray etag;

        bool isEmpty() const { return id.isEmpty(); }
        friend bool operator==(const ZoneIdentity&, const ZoneIdentity&) = default;
    };

    // The devices' creation marks as the fetch saw them. Before a device creates records in a
    // zone it leaves a file there whose name carries its id and a count one higher than its
    // last (WebDavDatabase::creationMarkPrefix): a count only ever goes up. A zone whose marks
    // show a lower count than one seen before, or lack a device's mark, went back in time (a
    // folder restored from a backup): the records missing there were not deleted.
    struct CreationMarks {
        // The id under which this device marks its creations; empty before its first.
        QByteArray self;
        // Per device id, the highest count seen.
        QHash<QByteArray, qint64> counts;

        bool isEmpty() const { return self.isEmpty() && counts.isEmpty(); }
        friend bool operator==(const CreationMarks&, const CreationMarks&) = default;
    };

    QHash<QString, Entry> entries;
    CollectionTags collection;
    ZoneIdentity zone;
    CreationMarks marks;

    QByteArray toToken() const;
    // None when the token is not one this backend made. A token of the first version (no
    // collection tags) still reads.
    static std::optional<WebDavListing> fromToken(const QByteArray& token);
};

} // namespace hourlet::platform::cloud
