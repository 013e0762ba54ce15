#pragma once
// What keeps the Mac awake with the lid open: claims, each tied to its
// holder, as an inhibitor lock dies with its descriptor. A claim ends when its
// holder lets it go or is destroyed, so the registry never keeps a name that
// nobody holds. The core ends every claim at a close's edge, at the hot turn
// and at the quit's first step; a module ends them through the hub's
// endOpenLidHolds. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Why the holds were asked to end.
struct OpenLidHoldEnding {
    enum class Why { lidClosed, armedClose, hot, quit, endedByModule };
    Why why = Why::endedByModule;
    std::string reason;  // endedByModule: the reason the module gave the hub ("sleep timer")
    bool operator==(const OpenLidHoldEnding&) const = default;
};
const char* openLidHoldEndingName(OpenLidHoldEnding::Why why);

class OpenLidHolds : public std::enable_shared_from_this<OpenLidHolds> {
public:
    class Claim {
    public:
        ~Claim();  // lets go
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;
        void release();
        bool released() const { return released_; }
        const std::string& holder() const { return holder_; }

    private:
        friend class OpenLidHolds;
        Claim(std::weak_ptr<OpenLidHolds> holds, std::string holder);
        std::weak_ptr<OpenLidHolds> holds_;
        std::string holder_;
        bool released_ = false;
    };
    // Told when the holds are asked to end; the holder ends what it keeps
    // awake and lets its claim go (a claim it keeps is released anyway).
    using Ending = std::function<void(const OpenLidHoldEnding&)>;

    static std::shared_ptr<OpenLidHolds> make();
    OpenLidHolds(const OpenLidHolds&) = delete;
    OpenLidHolds& operator=(const OpenLidHolds&) = delete;

    // None once the quit began: nothing holds the Mac awake after it.
    [[nodiscard]] std::unique_ptr<Claim> claim(std::string holder, Ending ending);
    bool any() const { return !entries_.empty(); }
    // In claim order.
    std::vector<std::string> holders() const;
    // Asks every claim held when it is called to let go, in claim order.
    void endAll(const OpenLidHoldEnding& ending);
    // Ends every claim as the quit and refuses any after it.
    void quitBegins();
    bool quitBegun() const { return quitBegun_; }

private:
    OpenLidHolds() = default;
    struct Entry {
        unsigned long long serial;  // a claim made at a freed one's address is another claim
        Claim* claim;
        Ending ending;
    };
    void drop(const Claim* claim);
    bool holds(unsigned long long serial) const;

    std::vector<Entry> entries_;
    unsigned long long nextSerial_ = 0;
    bool quitBegun_ = false;
};
