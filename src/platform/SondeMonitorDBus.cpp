// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SondeMonitorDBus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

#include <limits>

namespace sondalis {

namespace {

// A short fixed wait, since the daemon answers these itself instead of passing the call on to a
// provider.
constexpr int kDelaiBusMs = 500;  // questions to the bus daemon itself

// Sends a call and waits for its answer at most delaiMs, running pending
// events meanwhile. False when no answer came in time.
bool Attendre(const QDBusConnection& bus, const QDBusMessage& appel, int delaiMs, QDBusMessage& reponse) {
    // The call carries its own time-out too; the local loop runs pending events, bytes and timers
    // included, until the answer or the timer, whichever comes first.
    QDBusPendingCall pc = bus.asyncCall(appel, delaiMs);
    if (!pc.isFinished()) {
        QEventLoop boucle;
        QDBusPendingCallWatcher veilleur(pc);
        QObject::connect(&veilleur, &QDBusPendingCallWatcher::finished, &boucle, &QEventLoop::quit);
        QTimer minuterie;
        minuterie.setSingleShot(true);
        QObject::connect(&minuterie, &QTimer::timeout, &boucle, &QEventLoop::quit);
        minuterie.start(delaiMs);
        boucle.exec();
    }
    // Still unfinished here means the local timer ended the wait first.
    if (!pc.isFinished()) return false;
    reponse = pc.reply();
    // The library's own time-out ends the call with an error of its own.
    if (reponse.type() == QDBusMessage::ErrorMessage &&
        (reponse.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
         reponse.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout")))
        return false;
    return true;
}

std::string Texte(const QString& s) { return s.toStdString(); }

// The value of a reply argument, whatever D-Bus type it came as. A "v" reply
// arrives wrapped in a QDBusVariant: its own value has to be taken out first.
ReponseSM Valeur(QVariant v) {
    // A variant may wrap another; unwrapping stops after 8 levels, and whatever is left then goes
    // through the switch.
    for (int i = 0; i < 8 && v.userType() == qMetaTypeId<QDBusVariant>(); ++i) v = qvariant_cast<QDBusVariant>(v).variant();
    switch (v.userType()) {
    case QMetaType::QString:
        return ReponseSM::De(Texte(v.toString()));
    case QMetaType::Double:
        return ReponseSM::De(v.toDouble());
    case QMetaType::Bool:
        return ReponseSM::De(v.toBool());
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        // Every signed type and each smaller unsigned one fits in 64 bits and arrives as one
        // integer type.
        return ReponseSM::De(static_cast<std::int64_t>(v.toLongLong()));
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // Above the int64 maximum, 2^64-1 for instance, the value goes as a double, losing
        // precision but not sign.
        if (u > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) return ReponseSM::De(static_cast<double>(u));
        return ReponseSM::De(static_cast<std::int64_t>(u));
    }
    default:
        break;
    }
    // Object paths and signatures reach the caller as plain strings, e.g. "/a/b".
    if (v.userType() == qMetaTypeId<QDBusObjectPath>()) return ReponseSM::De(Texte(qvariant_cast<QDBusObjectPath>(v).path()));
    if (v.userType() == qMetaTypeId<QDBusSignature>()) return ReponseSM::De(Texte(qvariant_cast<QDBusSignature>(v).signature()));
    // A structure, array or dictionary stays a QDBusArgument: it is refused with its signature in
    // the reason.
    if (v.userType() == qMetaTypeId<QDBusArgument>())
        return ReponseSM::Echoue("valeur de type '" + Texte(qvariant_cast<QDBusArgument>(v).currentSignature()) +
                                 "' non convertible");
    return ReponseSM::Echoue(std::string("valeur de type '") + (v.typeName() ? v.typeName() : "?") + "' non convertible");
}

// A string, double or bool keeps its type; an integer goes out as a 32-bit int (i); anything else
// becomes an empty string.
QDBusVariant VersDBus(const ValeurSM& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return QDBusVariant(QString::fromStdString(*s));
    if (const auto* d = std::get_if<double>(&v)) return QDBusVariant(*d);
    if (const auto* i = std::get_if<std::int64_t>(&v)) return QDBusVariant(static_cast<qint32>(*i));
    if (const auto* b = std::get_if<bool>(&v)) return QDBusVariant(*b);
    return QDBusVariant(QString());
}

}  // namespace

// ---------------------------------------------------------------- the caller

QDBusConnection SondeMonitorDBus::Bus() const {
    // An empty address means the session bus; any other is a private bus reached under a fixed
    // connection name.
    if (adresseBus_.isEmpty()) return QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(adresseBus_, QStringLiteral("sondalis-sondemonitor"));
}

// Succeeds only when some program owns the service name on the bus; the provider's own methods are
// not called here.
bool SondeMonitorDBus::Creer(std::string& raison) {
    const QDBusConnection bus = Bus();
    if (!bus.isConnected()) {
        raison = "bus de session injoignable : " + Texte(bus.lastError().message());
        return false;
    }
    QDBusMessage appel = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    appel << QString::fromLatin1(kServiceSondeMonitor);
    QDBusMessage reponse;
    // A daemon silent for 500 ms gives its own reason, distinct from an answer that is an error.
    if (!Attendre(bus, appel, kDelaiBusMs, reponse)) {
        raison = "le bus de session ne repond pas";
        return false;
    }
    if (reponse.type() != QDBusMessage::ReplyMessage || reponse.arguments().isEmpty()) {
        raison = Texte(reponse.errorMessage());
        return false;
    }
    // Only a true first argument marks the object usable for GetSondeData.
    if (!reponse.arguments().constFirst().toBool()) {
        raison = std::string("personne ne publie ") + kServiceSondeMonitor + " sur le bus de session";
        return false;
    }
    tenu_ = true;
    return true;
}

// Answers are sorted: no object, no answer in time, owner gone, other D-Bus error, empty reply, or
// the converted value.
ReponseSM SondeMonitorDBus::GetSondeData(std::int32_t index, std::int32_t delaiMs) {
    if (!tenu_) return ReponseSM::Echoue("objet libere");
    QDBusMessage appel =
        QDBusMessage::createMethodCall(QString::fromLatin1(kServiceSondeMonitor), QString::fromLatin1(kCheminSondeMonitor),
                                       QString::fromLatin1(kInterfaceSondeMonitor), QStringLiteral("GetSondeData"));
    appel << static_cast<qint32>(index);
    QDBusMessage reponse;
    if (!Attendre(Bus(), appel, delaiMs, reponse)) return ReponseSM::HorsDelai();
    // Tested again because the wait runs the event loop, where the object may be released
    // meanwhile.
    if (!tenu_) return ReponseSM::Echoue("objet libere");
    // Nobody owns the name any more: the provider ended or crashed, and may come back.
    if (reponse.type() == QDBusMessage::ErrorMessage &&
        (reponse.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         reponse.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")))
        return ReponseSM::Disparu(Texte(reponse.errorMessage()));
    if (reponse.type() != QDBusMessage::ReplyMessage)
        return ReponseSM::Echoue(Texte(reponse.errorName()) + " : " + Texte(reponse.errorMessage()));
    if (reponse.arguments().isEmpty()) return ReponseSM::Echoue("reponse sans valeur");
    // Only the first argument is read; any more are ignored.
    return Valeur(reponse.arguments().constFirst());
}

// ---------------------------------------------------------------- the published object

ObjetSondeMonitorDBus::~ObjetSondeMonitorDBus() {
    // Nothing was registered unless Publier succeeded.
    if (!publie_) return;
    bus_.unregisterService(QString::fromLatin1(kServiceSondeMonitor));
    bus_.unregisterObject(QString::fromLatin1(kCheminSondeMonitor));
}

bool ObjetSondeMonitorDBus::Publier(const QDBusConnection& bus, std::string& raison) {
    if (!bus.isConnected()) {
        raison = "bus de session injoignable : " + Texte(bus.lastError().message());
        return false;
    }
    bus_ = bus;
    // The object goes first: once the name is taken calls may arrive, and the object must be there
    // to answer them.
    if (!bus_.registerVirtualObject(QString::fromLatin1(kCheminSondeMonitor), this)) {
        raison = std::string("l'objet ") + kCheminSondeMonitor + " existe deja sur cette connexion";
        return false;
    }
    if (!bus_.registerService(QString::fromLatin1(kServiceSondeMonitor))) {
        // Undoes the object, so a failed Publier leaves nothing registered and can be tried again.
        bus_.unregisterObject(QString::fromLatin1(kCheminSondeMonitor));
        raison = std::string("le nom ") + kServiceSondeMonitor + " a deja un proprietaire : " + Texte(bus_.lastError().message());
        return false;
    }
    publie_ = true;
    return true;
}

// A virtual object gives its introspection as interface elements only; with one object the path
// argument is not needed.
QString ObjetSondeMonitorDBus::introspect(const QString&) const {
    return QStringLiteral(
        "  <interface name=\"SondeMonitor.Document\">\n"
        "    <method name=\"GetSondeData\">\n"
        "      <arg name=\"index\" type=\"i\" direction=\"in\"/>\n"
        "      <arg name=\"valeur\" type=\"v\" direction=\"out\"/>\n"
        "    </method>\n"
        "  </interface>\n");
}

// Returning false leaves a message that is not a GetSondeData call to the connection's other
// handling; a call without an interface name is accepted as if it named this one.
bool ObjetSondeMonitorDBus::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage || message.member() != QLatin1String("GetSondeData") ||
        (!message.interface().isEmpty() && message.interface() != QLatin1String(kInterfaceSondeMonitor)))
        return false;
    QDBusMessage reponse;
    // Exactly one int32 argument is accepted; "ii" or "s" get an InvalidSignature error and are
    // not counted.
    if (message.signature() != QLatin1String("i")) {
        reponse = message.createErrorReply(QDBusError::InvalidSignature, QStringLiteral("GetSondeData attend un entier (i)"));
    } else {
        ++nbAppels_;
        const std::int32_t index = message.arguments().constFirst().toInt();
        // items_ answers monostate for an index it does not know, which becomes a named error
        // reply rather than an empty value.
        const ValeurSM v = items_(index);
        if (std::holds_alternative<std::monostate>(v))
            reponse = message.createErrorReply(QStringLiteral("SondeMonitor.Document.Error.IndexInconnu"),
                                               QStringLiteral("pas d'item %1").arg(index));
        else
            reponse = message.createReply(QVariant::fromValue(VersDBus(v)));
    }
    // A positive delay holds the reply back: setDelayedReply stops Qt from answering itself, and
    // the timer sends it later; the lambda keeps its own copies of the connection and reply, not
    // this object.
    if (delaiReponseMs_ <= 0) {
        connection.send(reponse);
    } else {
        message.setDelayedReply(true);
        QDBusConnection bus = connection;
        QTimer::singleShot(delaiReponseMs_, [bus, reponse]() mutable { bus.send(reponse); });
    }
    return true;
}

}  // namespace sondalis
