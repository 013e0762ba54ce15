#pragma once

// The user-notification centre of the simulated Mac: authorization, posting
// (a request replaces a delivered one with the same identifier), removal,
// and what is on screen now, which tests and `quillmoor-sim` can read.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Notifications {

// UNAuthorizationStatus raw values.
enum class AuthorizationStatus : int { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

struct Request {
    std::string identifier;
    std::string title;
    std::string body;
    std::string categoryIdentifier;
    bool operator==(const Request&) const = default;
};

struct Delivered {
    Request request;
    std::string application;  // the posting program's bundle identifier
    double deliveredAt = 0;   // Unix seconds
};

// What the user answers the next authorization request with (the simulated
// Mac keeps it; "allow" by default).
enum class UserAnswer { allow, deny };

class Center {
public:
    explicit Center(std::string application);

    AuthorizationStatus authorizationStatus() const;
    // Asks the user; `provisional` grants quietly without asking. Calls
    // `completion` with whether it was granted.
    void requestAuthorization(bool provisional, const std::function<void(bool granted)>& completion);
    // False when the centre refused the request.
    bool add(const Request& request);
    void removeDelivered(const std::vector<std::string>& identifiers);
    std::vector<Delivered> delivered() const;

    const std::string& application() const { return application_; }

private:
    std::string application_;
};

// Makes the centre's section known to the simulated Mac (status lines, reboot).
void registerWithSimulatedMac();

// Every notification on screen, of every program.
std::vector<Delivered> allDelivered();
// Sets what the user will answer and, when given, the current status.
void setUserAnswer(const std::string& application, UserAnswer answer,
                   std::optional<AuthorizationStatus> status = std::nullopt);

}  // namespace Notifications
