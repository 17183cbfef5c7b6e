// SPDX-License-Identifier: GPL-3.0-or-later
// The outside decoder's document object on the D-Bus session bus, both ways:
// SondeMonitorDBus is the bridge's way to it (a FournisseurSondeMonitor);
// ObjetSondeMonitorDBus publishes one, so that any program can feed the station.
//
//   bus name     SondeMonitor.Document
//   object path  /SondeMonitor/Document
//   interface    SondeMonitor.Document
//   method       GetSondeData(i index) -> v value
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>

#include <cstdint>
#include <functional>
#include <string>

#include "bridge/FournisseurSondeMonitor.h"

namespace sondalis {

inline constexpr const char* kServiceSondeMonitor = "SondeMonitor.Document";
inline constexpr const char* kCheminSondeMonitor = "/SondeMonitor/Document";
inline constexpr const char* kInterfaceSondeMonitor = "SondeMonitor.Document";

// Calls go to whoever owns the bus name at the time, so a decoder that is
// restarted is found again. While a call waits, the calling thread runs its
// pending events (window timers, commands) in a local loop.
class SondeMonitorDBus final : public FournisseurSondeMonitor {
public:
    // Without a connection given, the session bus (DBUS_SESSION_BUS_ADDRESS).
    SondeMonitorDBus() = default;
    explicit SondeMonitorDBus(const QString& adresseBus) : adresseBus_(adresseBus) {}

    bool Creer(std::string& raison) override;
    ReponseSM GetSondeData(std::int32_t index, std::int32_t delaiMs) override;
    void Liberer() override { tenu_ = false; }
    bool Tenu() const { return tenu_; }

private:
    QDBusConnection Bus() const;
    QString adresseBus_;
    bool tenu_ = false;
};

// A published document object. Each call is answered by `items` (index ->
// value; std::monostate: no such item, the caller gets an error reply),
// after `delaiReponseMs` when set (to try a station against a slow decoder).
class ObjetSondeMonitorDBus final : public QDBusVirtualObject {
public:
    using Items = std::function<ValeurSM(std::int32_t index)>;
    explicit ObjetSondeMonitorDBus(Items items, int delaiReponseMs = 0)
        : items_(std::move(items)), delaiReponseMs_(delaiReponseMs) {}
    ~ObjetSondeMonitorDBus() override;

    // Registers the object and takes the bus name; false, with the reason,
    // when the bus cannot be reached or the name has another owner.
    bool Publier(const QDBusConnection& bus, std::string& raison);
    // Calls answered so far.
    std::int64_t NbAppels() const { return nbAppels_; }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    Items items_;
    int delaiReponseMs_;
    std::int64_t nbAppels_ = 0;
    bool publie_ = false;
    QDBusConnection bus_{QString()};
};

}  // namespace sondalis
