/*
 * Turns "workspace" events of the simulation into callbacks by wrapping a KindObserver whose
 * filter compares the event's name with the one asked for. The constructors hold the logic;
 * addObserver() only puts an observer on the heap for its caller to own.
 */
#include "Platform/Workspace/WorkspaceNotifications.h"

namespace Workspace {

NotificationObserver::NotificationObserver(std::string name, Sim::Executor queue, std::function<void(const std::string&)> handler)
    : observer_(
          "workspace", [name](const Sim::Event& e) { return e.data.value("name", "") == name; }, std::move(queue),
          [name, handler = std::move(handler)](const Sim::Event&) { handler(name); }) {}

VolumeObserver::VolumeObserver(std::string name, Sim::Executor queue,
                               std::function<void(const std::optional<std::string>&)> handler)
    : observer_(
          "workspace", [name](const Sim::Event& e) { return e.data.value("name", "") == name; }, std::move(queue),
          [handler = std::move(handler)](const Sim::Event& e) {
              // Stays empty when the field is missing or is not a string; the handler still runs
              // for such an event.
              std::optional<std::string> url;
              if (e.data.contains("volumeURL") && e.data["volumeURL"].is_string()) url = e.data["volumeURL"].get<std::string>();
              handler(url);
          }) {}

std::unique_ptr<NotificationObserver> addObserver(const std::string& name, Sim::Executor queue, std::function<void(const std::string&)> handler) {
    return std::make_unique<NotificationObserver>(name, std::move(queue), std::move(handler));
}

}  // namespace Workspace
