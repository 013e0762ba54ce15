/*
 * Carries fan reads and writes to the privileged helper through asynchronous replies, and words
 * the results as text. Lists of requests run strictly one after another, each sent from the reply
 * to the one before, with the shared state kept alive by the callbacks. Writes go through a lease
 * and stop at the first missing reply, while reads carry on past one. Either way the result has
 * one slot per request, in request order. The reading texts depend on that order: mode, target and
 * actual for fan 0, then the same for fan 1.
 */
#include "Quillmoor/Modules/ClosedLid/FanBoost/FanBoostHelper.h"

#include "Quillmoor/ModuleFramework/Helper/HelperLease.h"
#include "Quillmoor/ModuleFramework/Helper/PrivilegedHelperClient.h"
#include "QuillmoorCore/Privileged/HelperSettingMachine.h"

void FanBoostHelperLease::write(SMCWriteRequest request, std::int64_t argument, std::optional<Time::Date> sentAt, double timeout,
                                std::function<void(FanBoostReply)> reply) {
    // Without a lease nothing is sent, and the caller gets the empty reply before write returns.
    if (!lease) {
        reply(std::nullopt);
        return;
    }
    lease->smcWrite(request, argument, sentAt, timeout, std::move(reply));
}

void FanBoostHelper::waitForStart(std::function<void(bool answered)> reply) {
    // Shared by both callbacks, since they run after this method may have returned. The result is
    // just whether a version came back; the number itself is not passed on.
    auto box = std::make_shared<ReplyBox>();
    helper()->call(
        startTimeout,
        [box](QuillmoorHelperProtocol& proxy, PrivilegedHelperClient::Completion completion) {
            proxy.protocolVersion([box, completion](std::int64_t v) {
                // Stored before completion is called, so the version is already in the box if that
                // call leads straight to the final callback.
                box->store(v);
                completion(true, std::nullopt);
            });
        },
        [box, reply](bool replied, std::optional<std::string>) { reply(box->finish(replied).has_value()); });
}

void FanBoostHelper::read(SMCReadRequest request, std::int64_t fan, std::function<void(std::optional<std::int64_t>)> reply) {
    helper()->smcRead(request, fan, std::move(reply));
}

void to_json(nlohmann::json& j, const FanBoostJournalEntry& entry) { j = {{"since", entry.since.sinceReferenceDate}}; }
// A missing key or a value that is not a number throws, so whoever parses a journal entry has to
// be ready for that. The key must stay the same as in to_json.
void from_json(const nlohmann::json& j, FanBoostJournalEntry& entry) { entry.since = Time::Date{j.at("since").get<double>()}; }

namespace {

// Sends the write at index and continues from its reply, so a later write never overtakes an
// earlier one. The lease must not be null; fanBoostWriteAll checks that before it starts.
void writeNext(std::shared_ptr<std::vector<FanBoostWrite>> requests, size_t index, std::shared_ptr<FanBoostLeasing> lease,
               std::function<Time::Date()> now, std::shared_ptr<std::vector<FanBoostReply>> replies,
               std::function<void(std::vector<FanBoostReply>)> completion) {
    if (index >= requests->size()) {
        completion(*replies);
        return;
    }
    const auto [request, argument] = (*requests)[index];
    // The helper takes a speed change only with a recent send time.
    const bool speed = request == SMCWriteRequest::fanFullSpeed || request == SMCWriteRequest::fanSpeed;
    // The time is taken when this write's turn comes, not when the list starts, because waiting
    // for earlier replies would already have aged it.
    const std::optional<Time::Date> sentAt = speed ? std::optional<Time::Date>(now()) : std::nullopt;
    lease->write(request, argument, sentAt, speed ? 5.0 : 10.0,
                 [requests, index, lease, now, replies, completion](FanBoostReply reply) {
                     replies->push_back(reply);
                     if (!reply) {
                         // The remaining writes are not sent, and their slots are filled with
                         // empty replies. If the second of four gets no answer, the result is one
                         // reply and three empties. A reply of any kind, whatever it says, lets
                         // the list go on.
                         replies->resize(requests->size());
                         completion(*replies);
                         return;
                     }
                     writeNext(requests, index + 1, lease, now, replies, completion);
                 });
}

void readNext(std::shared_ptr<std::vector<FanBoostRead>> requests, size_t index, std::shared_ptr<FanBoostHelperDriving> driver,
              std::shared_ptr<std::vector<std::optional<std::int64_t>>> replies,
              std::function<void(std::vector<std::optional<std::int64_t>>)> completion) {
    if (index >= requests->size()) {
        completion(*replies);
        return;
    }
    const auto [request, fan] = (*requests)[index];
    driver->read(request, fan, [requests, index, driver, replies, completion](std::optional<std::int64_t> value) {
        // An empty value is kept in its slot and the next read still goes out, so one unreadable
        // value doesn't shift those after it.
        replies->push_back(value);
        readNext(requests, index + 1, driver, replies, completion);
    });
}

}  // namespace

void fanBoostWriteAll(const std::vector<FanBoostWrite>& requests, std::shared_ptr<FanBoostLeasing> lease, std::function<Time::Date()> now,
                      std::function<void(std::vector<FanBoostReply>)> completion) {
    // Gives one empty reply per request, the same shape as a list whose first write got no answer.
    if (!lease) {
        completion(std::vector<FanBoostReply>(requests.size()));
        return;
    }
    // The requests are copied, so the caller's vector may go away while replies are pending. An
    // empty list completes at once.
    writeNext(std::make_shared<std::vector<FanBoostWrite>>(requests), 0, std::move(lease), std::move(now),
              std::make_shared<std::vector<FanBoostReply>>(), std::move(completion));
}

void fanBoostReadAll(const std::vector<FanBoostRead>& requests, std::shared_ptr<FanBoostHelperDriving> driver,
                     std::function<void(std::vector<std::optional<std::int64_t>>)> completion) {
    readNext(std::make_shared<std::vector<FanBoostRead>>(requests), 0, std::move(driver),
             std::make_shared<std::vector<std::optional<std::int64_t>>>(), std::move(completion));
}

// Yields six reads. Whoever changes the order or number per fan must change the offsets in
// fanBoostFanText too.
std::vector<FanBoostRead> fanBoostReadingsRequests() {
    std::vector<FanBoostRead> reads;
    for (std::int64_t fan : {0, 1}) {
        reads.emplace_back(SMCReadRequest::fanMode, fan);
        reads.emplace_back(SMCReadRequest::fanTarget, fan);
        reads.emplace_back(SMCReadRequest::fanActual, fan);
    }
    return reads;
}

// Position picks the group of three readings, while fan is just the number printed. Position 1
// starts at index 3 and so needs at least six readings.
std::optional<std::string> fanBoostFanText(size_t position, std::int64_t fan, const std::vector<std::optional<std::int64_t>>& readings) {
    const size_t first = 3 * position;
    if (readings.size() < first + 3) return std::nullopt;
    const auto mode = readings[first], target = readings[first + 1], actual = readings[first + 2];
    // A fan with nothing readable is left out altogether; with even one value it is shown. Mode 1,
    // target 5000 and no actual for fan 0 give "fan 0 manual, target 5000 rpm, actual unreadable".
    if (!mode && !target && !actual) return std::nullopt;
    std::string modeText;
    if (!mode) modeText = "mode unreadable";
    else if (*mode == 0) modeText = "automatic";
    else if (*mode == 1) modeText = "manual";
    else modeText = "mode " + std::to_string(*mode);
    auto speed = [](std::optional<std::int64_t> v) { return v ? std::to_string(*v) + " rpm" : std::string("unreadable"); };
    return "fan " + std::to_string(fan) + " " + modeText + ", target " + speed(target) + ", actual " + speed(actual);
}

std::string fanBoostReadingsText(const std::vector<std::optional<std::int64_t>>& readings) {
    std::string text;
    const std::int64_t fans[] = {0, 1};
    for (size_t i = 0; i < 2; ++i) {
        // The separator depends on text already written, not on the index, so a missing fan 0
        // leaves no stray "; " in front of fan 1.
        if (auto fanText = fanBoostFanText(i, fans[i], readings)) text += (text.empty() ? "" : "; ") + *fanText;
    }
    return text.empty() ? "fans unreadable" : text;
}

std::string fanBoostRepliesText(const std::vector<FanBoostReply>& replies) {
    std::string text = "[";
    for (size_t i = 0; i < replies.size(); ++i) {
        if (i) text += ", ";
        // An empty reply is written as "nothing", which keeps unanswered and unsent writes visible
        // in their places. An empty list gives "[]".
        text += "\"" + (replies[i] ? std::string(caseName(*replies[i])) : std::string("nothing")) + "\"";
    }
    return text + "]";
}
