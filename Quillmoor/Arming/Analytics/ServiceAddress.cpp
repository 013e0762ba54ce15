/*
 * Reads the service address from the standard preferences anew on each call and joins request
 * paths onto it. An unset or empty address gives none silently; one that is not https gives none
 * and logs a line on each call.
 */
#include "Quillmoor/Arming/Analytics/ServiceAddress.h"

#include <QUrl>

#include "Platform/Network/Network.h"
#include "Platform/Preferences/Preferences.h"
#include "QuillmoorCore/DiagnosticLog.h"

std::optional<std::string> configuredServiceBaseURL(const std::string& feature) {
    const auto value = Preferences::Defaults::standard()->stringForKey(serviceBaseURLKey);
    if (!value || value->empty()) return std::nullopt;
    if (!Network::isHttpsURL(*value)) {
        // The address itself is left out: it may carry a user name or password.
        DiagnosticLog::log(feature + ": the service address is not a valid https address; sending is off");
        return std::nullopt;
    }
    return *value;
}

std::string appendingPathComponents(const std::string& base, const std::string& path) {
    QUrl url(QString::fromStdString(base));
    QString basePath = url.path();
    while (basePath.endsWith('/')) basePath.chop(1);
    // Slashes go only at the joint: "/api/" and "/analytics/events" give "/api/analytics/events".
    QString tail = QString::fromStdString(path);
    while (tail.startsWith('/')) tail.remove(0, 1);
    url.setPath(basePath + "/" + tail);
    return url.toString().toStdString();
}
