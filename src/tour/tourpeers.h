#pragma once

#include "fakehttpserver.h"
#include "fakemessagesapi.h"

#include "state/appstate.h"

// The outside services, played locally for the tour: the catalogue with a
// real listing (its covers drawn here), a book site whose downloads never
// finish within a scene, and a Messages API slow enough that a catch-up can
// be seen under way.
class TourPeers
{
public:
    static constexpr const char *apiKey = "sk-ant-tour-0000";

    explicit TourPeers(const QString &fixtures);

    [[nodiscard]] bool isListening() const { return m_listening; }
    [[nodiscard]] ServiceAddresses addresses() const;

private:
    FakeHttpServer m_catalogue;
    FakeMessagesApi m_messages;
    bool m_listening = false;
};
